#!/usr/bin/env bash
# Installs the Debian package with apt in a minimal Debian 12 root, as on a
# fresh machine, and tries what it installed there: both programs, a form
# printed and converted byte-exact, the manual pages, the completion, the
# desktop entry and its icons; then removes it. Needs root (debootstrap,
# chroot) and the Debian archive.
#
#   tools/test_package.sh BUILD [PACKAGE.deb]
#
# The root made by debootstrap is kept in BUILD/debian-root/bookworm and the
# packages apt fetched in BUILD/debian-root/archives, so a rerun is quick;
# each run works in a fresh copy of that root.
set -euo pipefail
started=$(date +%s)
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:?usage: test_package.sh BUILD [PACKAGE.deb]}")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb=$(realpath "${2:-$build/package/quillgate_${version}_amd64.deb}")
[ -f "$deb" ] || { echo "test_package.sh: no $deb; run make package first" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "test_package.sh: needs root for debootstrap and chroot" >&2; exit 2; }

cache=$build/debian-root/bookworm
archives=$build/debian-root/archives
root=$build/debian-root/run

mkdir -p "$build/debian-root"
if [ ! -e "$cache/.complete" ]; then
  echo "Making a minimal Debian 12 root in $cache (once)"
  rm -rf "$cache"
  # man-db and bash-completion: what a user who reads manuals and presses
  # Tab has; everything else the package must bring.
  debootstrap --variant=minbase --include=man-db,bash-completion bookworm "$cache" \
    >"$build/debian-root/debootstrap.log" 2>&1 ||
    { tail -n 20 "$build/debian-root/debootstrap.log" >&2; exit 1; }
  touch "$cache/.complete"
  echo "debootstrap: $(($(date +%s) - started)) s"
fi
rm -rf "$root"
cp -a "$cache" "$root"
mkdir -p "$archives"
find "$archives" -name '*.deb' -exec cp -t "$root/var/cache/apt/archives" {} +
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
# A throwaway root: dpkg need not flush every file it unpacks.
echo force-unsafe-io >"$root/etc/dpkg/dpkg.cfg.d/quillgate-test-unsafe-io"
cp "$deb" "$root/tmp/"

in_root() {
  chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
}

echo "apt install ./$(basename "$deb") in a fresh copy of the root"
in_root apt-get update -qq
in_root apt-get install -y -qq "/tmp/$(basename "$deb")" >"$build/debian-root/install.log" 2>&1 ||
  { tail -n 30 "$build/debian-root/install.log" >&2; exit 1; }
find "$root/var/cache/apt/archives" -maxdepth 1 -name '*.deb' -exec cp -n -t "$archives" {} +
echo "installed with $(grep -c '^Setting up' "$build/debian-root/install.log") packages it needs," \
     "$(($(date +%s) - started)) s since the start"

# A small binary form: a UTF-8 caption that code page 932 holds, and an
# integer; its text form, byte for byte.
printf '\xff\x0a\x00FORM1\x00\x30\x10\x00\x00\x00\x00TPF0\x06TForm1\x05Form1\x07Caption' \
  >"$root/tmp/Form1.dfm"
printf '\x14\x06\x00\x00\x00\xe6\x97\xa5\xe6\x9c\xac\x04Left\x02\x08\x00\x00' >>"$root/tmp/Form1.dfm"
printf "object Form1: TForm1\r\n  Caption = '\x93\xfa\x96\x7b'\r\n  Left = 8\r\nend\r\n" \
  >"$root/tmp/Form1.expected"

# A few forms of the reference corpus, when it lies beside the repository,
# checked by the same script as the whole corpus is.
corpus=$repo/../shared/corpus
if [ -d "$corpus" ]; then
  cp "$repo/tools/check_corpus.sh" "$root/tmp/"
  for dir in "$corpus"/real/* "$corpus"/generated/*; do
    [ -d "$dir" ] || continue
    into=$root/tmp/corpus/${dir#"$corpus"/}
    mkdir -p "$into"
    mapfile -t forms < <(find "$dir" -maxdepth 1 -iname '*.dfm' | sort)
    for form in "${forms[@]:0:3}"; do
      for file in "$form" "$form.expected" "${form%.*}.expected" "${form%.*}.err"; do
        if [ -f "$file" ]; then cp "$file" "$into/"; fi
      done
    done
    if [ -f "$dir/manifest.tsv" ]; then cp "$dir/manifest.tsv" "$into/"; fi
  done
fi

cat >"$root/tmp/checks.sh" <<'CHECKS'
set -uo pipefail
version=$1
failed=0
check() {  # check WHAT COMMAND...
  local what=$1
  shift
  if "$@" >/tmp/check.out 2>&1; then
    echo "ok   $what"
  else
    echo "FAIL $what"
    sed 's/^/     /' /tmp/check.out | head -n 20
    failed=1
  fi
}

check "quillgate-cli --version says $version" \
  sh -c "[ \"\$(quillgate-cli --version)\" = 'quillgate-cli $version' ]"
check "quillgate is on PATH as /usr/bin/quillgate" \
  sh -c '[ "$(command -v quillgate)" = /usr/bin/quillgate ]'
check "every library of both programs and of the X11 platform plugin is there" \
  sh -c '! ldd /usr/bin/quillgate /usr/bin/quillgate-cli \
           /usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqxcb.so | grep "not found"'
check "the window starts (offscreen) and stays up" \
  sh -c 'QT_QPA_PLATFORM=offscreen timeout 5 quillgate; [ $? -eq 124 ]'
check "print writes the text form byte for byte" \
  sh -c 'quillgate-cli print --codepage 932 /tmp/Form1.dfm | cmp - /tmp/Form1.expected'
check "convert turns the form into its text, no backup left" \
  sh -c 'mkdir -p /tmp/forms && cp /tmp/Form1.dfm /tmp/forms/ &&
         quillgate-cli convert --codepage 932 /tmp/forms &&
         cmp /tmp/forms/Form1.dfm /tmp/Form1.expected && [ ! -e /tmp/forms/Form1.bindfm ]'
if [ -d /tmp/corpus ]; then
  check "forms of the reference corpus print as expected" \
    bash /tmp/check_corpus.sh /usr/bin/quillgate-cli /tmp/corpus
fi
check "man finds both manual pages" \
  sh -c '[ "$(man -w quillgate-cli)" = /usr/share/man/man1/quillgate-cli.1.gz ] &&
         [ "$(man -w quillgate)" = /usr/share/man/man1/quillgate.1.gz ]'
check "man shows quillgate-cli(1) with its exit statuses" \
  sh -c 'MANWIDTH=80 man quillgate-cli 2>/dev/null | grep -q "^EXIT STATUS"'
check "bash-completion loads the completion and Tab completes a command" \
  bash -c 'source /usr/share/bash-completion/bash_completion &&
           __load_completion quillgate-cli &&
           complete -p quillgate-cli | grep -q _quillgate_cli &&
           COMP_WORDS=(quillgate-cli con) COMP_CWORD=1 && _quillgate_cli &&
           [ "${COMPREPLY[*]}" = convert ]'
check "the desktop entry starts quillgate with the quillgate icon" \
  sh -c 'grep -qx Exec=quillgate /usr/share/applications/quillgate.desktop &&
         grep -qx Icon=quillgate /usr/share/applications/quillgate.desktop'
for size in 16 22 24 32 48 64 128 256; do
  check "the icon at ${size}x${size} is a PNG of that size" \
    bash -c "icon=/usr/share/icons/hicolor/${size}x${size}/apps/quillgate.png &&
           [ \"\$(od -An -tx1 -N8 \$icon | tr -d ' ')\" = 89504e470d0a1a0a ] &&
           [ \$((16#\$(od -An -tx1 -j16 -N4 \$icon | tr -d ' '))) -eq $size ] &&
           [ \$((16#\$(od -An -tx1 -j20 -N4 \$icon | tr -d ' '))) -eq $size ]"
done
check "the copyright and changelog are where Debian keeps them" \
  test -s /usr/share/doc/quillgate/copyright -a -s /usr/share/doc/quillgate/changelog.gz
dpkg -L quillgate >/tmp/installed.list
check "apt-get purge removes every file it installed" \
  sh -c 'apt-get purge -y -qq quillgate >/dev/null &&
         ! while read -r path; do [ -f "$path" ] && echo "left: $path"; done </tmp/installed.list | grep .'
exit $failed
CHECKS
status=0
in_root bash /tmp/checks.sh "$version" || status=$?
if [ $status -eq 0 ]; then rm -rf "$root"; fi
echo "test_package.sh: $([ $status -eq 0 ] && echo passed || echo FAILED) in $(($(date +%s) - started)) s"
exit $status
