#!/usr/bin/env bash
# The Windows build's extract against the Linux build's, on programs that
# mingw-w64's windres, as and ld link from generated forms (32- and 64-bit
# programs and libraries, resource files), and on damaged copies of them:
# the same lines, counts and exit status, and the same files byte for byte.
#
#   tools/check_extract_windows.sh LINUX_BUILD WINDOWS_BUILD
#
# Run with WINEPREFIX set to the Windows build's prefix (make
# extract-windows does).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
linux_cli=$(realpath "$1/cli/quillgate-cli")
windows_cli=$(realpath "$2/cli/quillgate-cli.exe")
writer=$(realpath "$1/bench/write_generated_form")
work=$(mktemp -d "${TMPDIR:-/tmp}/quillgate-extract-windows-XXXXXX")
trap 'rm -rf "$work"' EXIT

FORMS=12 PROGRAMS=4 CODE_MB=1 "$here/../bench/make_programs.sh" "$writer" "$work" > "$work/make.log" 2>&1 || {
  cat "$work/make.log"
  exit 1
}
programs=$work/programs
# Damaged copies: cut short, a text, and a program whose forms lie past its
# end.
head -c 5000 "$programs/program0.exe" > "$programs/cut.exe"
printf 'object Form1: TForm1\r\nend\r\n' > "$programs/text.exe"
cp "$programs/forms1.res" "$programs/short.res"
truncate -s -100 "$programs/short.res"

failures=0
# run NAME ARGS...: both builds in copies of the programs' folder; their
# standard output and error (CR LF and "\" made LF and "/"), exit status
# and files must be the same.
run() {
  local name=$1
  shift
  local side
  for side in linux windows; do
    rm -rf "$work/$side"
    cp -r "$programs" "$work/$side"
    (
      cd "$work/$side"
      set +e
      if [ $side = linux ]; then
        "$linux_cli" "$@" > ../$side.out 2> ../$side.err
      else
        wine "$windows_cli" "$@" > ../$side.out 2> ../$side.err
      fi
      echo "exit $?" >> ../$side.err
    )
    sed -i 's/\r$//; s|\\|/|g' "$work/$side.out" "$work/$side.err"
  done
  if ! diff -u "$work/linux.out" "$work/windows.out" > "$work/diff" ||
     ! diff -u "$work/linux.err" "$work/windows.err" >> "$work/diff" ||
     ! diff -r "$work/linux" "$work/windows" >> "$work/diff"; then
    echo "MISMATCH $name:"
    head -40 "$work/diff"
    failures=$((failures + 1))
  else
    echo "same: $name ($(tail -1 "$work/linux.err"), $(($(wc -l < "$work/linux.err") - 1)) lines on standard error)"
  fi
}

names() { (cd "$programs" && ls "$@"); }
# shellcheck disable=SC2046
run "list" extract --list $(names)
# shellcheck disable=SC2046
run "extract, ANSI" extract --codepage 936 $(names)
# One folder for three programs of the same forms: the second and third
# find every name taken.
# shellcheck disable=SC2046
run "extract, UTF-8, one folder" extract --to utf8 -o out $(names program0.exe library2.dll forms1.res)
run "print" print --to utf8 program1.exe:TBENCHFORM3
run "print, binary" print --to binary forms2.res:tbenchform7

[ $failures = 0 ] || { echo "$failures runs differ"; exit 1; }
echo "the Windows build extracts as the Linux build does"
