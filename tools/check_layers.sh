#!/usr/bin/env bash
# Checks that the folders depend on each other one way only:
#   platform <- conversion <- files <- app <- ui
#                                  files <- cli
# that no toolkit reaches below the windows (app/, the window logic, holds
# no toolkit's or system's window header and no POSIX-only one, so that a
# window of any toolkit can stand on it), and that files/ holds no window
# state. With the core library given, also checks that the conversion
# engine keeps no writable global state, so that conversions can run side
# by side.
#
#   tools/check_layers.sh SOURCE_DIR [libquillgate_core.a]
set -uo pipefail

source_dir=${1:?usage: check_layers.sh SOURCE_DIR [CORE_LIBRARY]}
core_library=${2:-}
cd "$source_dir" || exit 2

failures=0
fail() {
  printf 'layer check: %s\n' "$*" >&2
  failures=$((failures + 1))
}

# The project's folders that a source may include from, per folder.
declare -A allowed=(
  [platform]=""
  [conversion]="platform"
  [files]="platform conversion"
  [app]="platform conversion files app"
  [cli]="platform conversion files cli"
  [ui]="platform conversion files app ui"
  [winui]="platform conversion files app winui"
  [testing]="platform conversion files testing"
)
project_folders="platform conversion files app cli ui winui tests testing bench fuzz tools"

for folder in "${!allowed[@]}"; do
  [ -d "$folder" ] || continue
  while IFS= read -r line; do
    file=${line%%:*}
    included=$(sed -E 's/^[^"]*"([^"]*)".*/\1/' <<<"${line#*:}")
    top=${included%%/*}
    [ "$top" = "$included" ] && continue  # a file beside the includer
    [[ " $project_folders " == *" $top "* ]] || continue
    [ "$top" = "$folder" ] && continue
    [[ " ${allowed[$folder]} " == *" $top "* ]] || fail "$file includes $included"
  done < <(grep -rnE --include='*.h' --include='*.cc' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$folder" |
           sed -E 's/^([^:]*):[0-9]+:/\1:/')
done

# Qt only in the window code and its tests and benchmarks.
for folder in platform conversion files app cli; do
  [ -d "$folder" ] || continue
  while IFS= read -r hit; do
    fail "Qt outside ui/: $hit"
  done < <(grep -rnE --include='*.h' --include='*.cc' '^[[:space:]]*#[[:space:]]*include[[:space:]]*<Q' "$folder")
done

# The window logic: no window header of the system, and nothing that only
# POSIX systems have; the system's services come through platform/.
if [ -d app ]; then
  while IFS= read -r hit; do
    fail "toolkit or system header in app/: $hit"
  done < <(grep -rniE --include='*.h' --include='*.cc' --include='*.in' \
             '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(windows|windowsx|commctrl|commdlg|shellapi|shlobj|winuser|x11/|gtk/|unistd|dirent|fcntl|pwd|grp|poll|termios|sys/)' app)
fi

# The system's window headers only in the Windows window, platform/win/
# and the Windows tests.
while IFS= read -r hit; do
  fail "windows.h outside winui/, platform/win/ and the Windows tests: $hit"
done < <(grep -rniE --include='*.h' --include='*.cc' '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(windows|commctrl)\.h>' \
           platform conversion files app cli ui testing 2>/dev/null | grep -v '^platform/win/')

# No window state in files/: the tree, its ticks and its icons are app/'s.
if [ -d files ]; then
  while IFS= read -r hit; do
    fail "window state in files/: $hit"
  done < <(grep -rnwE --include='*.h' --include='*.cc' 'FileTreeNode|FileTree|CheckState|ClassIcon|PartlyChecked|OpenFolderIcon|ClosedFolderIcon|FileIcon' files)
fi

# No writable data in the engine's objects: nothing in .data or .bss.
if [ -n "$core_library" ]; then
  members=$(cd conversion && ls -- *.cc | sed 's/$/.o/')
  while IFS= read -r symbol; do
    member=${symbol#*:}
    member=${member%%:*}
    rest=${symbol#*:}
    grep -qxF -- "$member" <<<"$members" && fail "writable global in conversion/$member: ${rest#*:}"
  # The sanitizers' and the fuzzer's own bookkeeping is no state of ours.
  done < <(nm -A -C "$core_library" 2>/dev/null | grep -E ' [bBdD] ' |
           grep -vE ' [bBdD] _*(odr_asan|asan|ubsan|sancov|llvm|profc|profd)')
fi

if [ "$failures" -gt 0 ]; then
  echo "layer check: $failures problem(s)" >&2
  exit 1
fi
echo "layer check: every include runs platform <- conversion <- files <- app <- ui and files <- cli; no toolkit or POSIX-only header in app/; no window state in files/"
