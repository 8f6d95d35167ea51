#!/usr/bin/env bash
# Drives the bash completion of quillgate-cli as bash does: COMP_WORDS and
# COMP_CWORD set, the completion function called, COMPREPLY compared.
#
#   tests/packaging/completion_test.sh PATH/TO/completion/quillgate-cli
set -uo pipefail
completion=$(realpath "${1:?usage: completion_test.sh COMPLETION_FILE}")
export LC_ALL=C
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
mkdir -p forms/sub 'with space'
touch forms/Main.dfm forms/About.DFM forms/Old.bindfm forms/notes.txt -- -odd.dfm
mkdir -p bin
touch bin/Project1.exe bin/Tools.DLL bin/Pkg.bpl bin/Ctl.ocx bin/Project1.res bin/readme.txt
# shellcheck source=/dev/null
source "$completion"

passed=0 failed=0
# expect "WORD1 WORD2 ..." WORD...: the sorted replies when the last WORD
# is being completed.
expect() {
  local expected=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  _quillgate_cli
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd ' ')
  if [[ $got == "$expected" ]]; then
    passed=$((passed + 1))
  else
    echo "FAIL: completing '$*'"
    echo "  expected: $expected"
    echo "  got:      $got"
    failed=$((failed + 1))
  fi
}

all_codepages='1250 1251 1252 1253 1254 1255 1256 1257 1258 874 932 936 949 950'

expect '--help --version check convert extract print prune restore' quillgate-cli ''
expect 'convert' quillgate-cli co
expect '-- --allow-loss --codepage --dry-run --exact-case --files-from --help --jobs --keep-backup --no-verify --null --rewrite --to --verbose --wait' quillgate-cli convert --
expect '-- --ansi --codepage --help --textconv --to --utf8' quillgate-cli print --
expect '-- --allow-loss --codepage --dry-run --exact-case --files-from --help --jobs --keep-backup --no-verify --null --rewrite --to --verbose --wait -h -v -z' quillgate-cli convert -
expect '-- --codepage --exact-case --files-from --help --null --strict --verify --wait -h -z' quillgate-cli check -
expect 'utf8' quillgate-cli convert --to u
expect 'ansi binary utf8' quillgate-cli print --to = ''
expect '-- --codepage --dry-run --exact-case --files-from --help --null --verbose -h -v -z' quillgate-cli prune -
expect '-- --codepage --dry-run --exact-case --files-from --help --null' quillgate-cli restore --
expect '--keep-backup' quillgate-cli convert --dry-run --ke
expect '932 936' quillgate-cli print --codepage 93
expect "$all_codepages" quillgate-cli restore --codepage ''
expect "$all_codepages" quillgate-cli convert --codepage =
expect '1250 1251 1252 1253 1254 1255 1256 1257 1258' quillgate-cli convert --codepage = 125
expect '--codepage=932 --codepage=936' quillgate-cli print --codepage=93
expect '' quillgate-cli convert --jobs ''
expect '' quillgate-cli convert --wait ''
expect 'forms' quillgate-cli check --files-from fo
expect 'forms' quillgate-cli print f
expect 'with space' quillgate-cli check wi
expect 'forms/About.DFM forms/Main.dfm forms/Old.bindfm forms/sub' quillgate-cli print forms/
expect 'forms/About.DFM forms/Main.dfm forms/sub' quillgate-cli convert forms/
expect 'forms/About.DFM forms/Main.dfm forms/sub' quillgate-cli check --exact-case forms/
expect 'forms/About.DFM forms/Main.dfm forms/Old.bindfm forms/sub' quillgate-cli restore forms/
expect 'forms/About.DFM forms/Main.dfm forms/sub' quillgate-cli convert --codepage 932 forms/
expect '-odd.dfm' quillgate-cli convert -- -
expect '-odd.dfm' quillgate-cli print -- -o
expect '-- --codepage --files-from --help --list --null --output --to -h -o -z' quillgate-cli extract -
expect 'ansi utf8' quillgate-cli extract --to ''
expect 'bin/Ctl.ocx bin/Pkg.bpl bin/Project1.exe bin/Project1.res bin/Tools.DLL' quillgate-cli extract bin/
expect 'forms' quillgate-cli extract -o f
expect 'bin' quillgate-cli extract --output = b
expect '' quillgate-cli frobnicate ''

echo "$passed passed, $failed failed"
((failed == 0))
