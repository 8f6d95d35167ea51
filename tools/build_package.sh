#!/usr/bin/env bash
# Builds the Debian package quillgate_VERSION_amd64.deb from a configured
# and built build folder with CPack, then checks it: the package holds the
# same files as `cmake --install`, lintian finds no error and the desktop
# entry is valid. Prints the package's path last.
#
#   tools/build_package.sh BUILD
set -euo pipefail
build=$(realpath "${1:?usage: build_package.sh BUILD}")
cd "$(dirname "$0")/.."

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
if grep -q '^QUILLGATE_CORE_ONLY:BOOL=ON' "$build/CMakeCache.txt"; then
  echo "build_package.sh: $build is a core-only build; the package needs the application" >&2
  exit 1
fi
newest=$(sed -n '1s/^quillgate (\([^)]*\)).*/\1/p' packaging/debian/changelog)
if [ "$newest" != "$version" ]; then
  echo "build_package.sh: the newest entry of packaging/debian/changelog is $newest," \
       "the project's version is $version: add an entry for $version" >&2
  exit 1
fi

deb=$build/package/quillgate_${version}_amd64.deb
rm -f "$deb"
(cd "$build" && cpack --config CPackConfig.cmake -G DEB)
[ -f "$deb" ] || { echo "build_package.sh: cpack made no $deb" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One set of install rules feeds both: the package must hold exactly what
# `make install` installs, relative to the prefix.
DESTDIR=$work/installed cmake --install "$build" --prefix /usr >/dev/null
(cd "$work/installed" && find . ! -type d | sed 's|^\.||' | sort) >"$work/installed.list"
dpkg-deb -x "$deb" "$work/packaged"
(cd "$work/packaged" && find . ! -type d | sed 's|^\.||' | sort) >"$work/packaged.list"
if ! diff -u --label 'cmake --install' --label "$(basename "$deb")" \
     "$work/installed.list" "$work/packaged.list"; then
  echo "build_package.sh: the package and cmake --install differ (above)" >&2
  exit 1
fi
echo "package and cmake --install: the same $(wc -l <"$work/installed.list") files"

desktop-file-validate "$work/packaged/usr/share/applications/quillgate.desktop"
echo "desktop-file-validate: quillgate.desktop is valid"
lintian --fail-on error "$deb" || {
  echo "build_package.sh: lintian reports errors on $deb (above)" >&2
  exit 1
}
echo "lintian: no errors"
dpkg-deb --field "$deb" Depends
echo "$deb"
