#!/bin/sh
# The Windows installer under Wine, in a fresh prefix of its own: a silent
# install with and without /PATH puts both programs, the README, the
# Start-menu shortcut, the Explorer's folder entry and the uninstall entry
# in place and touches the machine's PATH only when asked; the silent
# uninstaller then leaves nothing. Installing again replaces the install
# there, in its folder or in another; neither runs while the window is
# open.
#
#   tests/packaging/windows_installer_test.sh quillgate-setup-VERSION.exe
set -u

installer=$(realpath "$1")
version=$(basename "$installer" .exe | sed 's/^quillgate-setup-//')

work=$(mktemp -d)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k 2>/dev/null; rm -rf "$work"' EXIT

passed=0
failed=0
check() {  # check LABEL COMMAND...: one result line per check
  label=$1; shift
  if "$@"; then passed=$((passed + 1)); echo "ok: $label"
  else failed=$((failed + 1)); echo "FAILED: $label"; fi
}
same() { [ "$1" = "$2" ] || { printf "  got: '%s'\n  expected: '%s'\n" "$1" "$2"; return 1; }; }

uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillgate'
instdir_win='C:\Program Files\Quillgate'
instdir="$WINEPREFIX/drive_c/Program Files/Quillgate"
shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Quillgate.lnk"

# reg_query ARGS...: wine reg query's output, CRs removed. reg always says
# something, even "Unable to find ..."; nothing at all means Wine ended it
# before it spoke (seen now and then under load), so it runs again.
reg_query() {
  for attempt in 1 2 3; do
    out=$(wine reg query "$@" 2>&1 | tr -d '\r')
    if [ -n "$out" ]; then printf '%s\n' "$out"; return 0; fi
  done
  echo "  wine reg query $* said nothing three times" >&2
}
# reg_value KEY NAME: the value's data; nothing when it is absent. Under
# load Wine's reg has also been seen to print something else than the value
# or "Unable to find" (its own warnings): that is asked again.
reg_value() {
  local out attempt
  for attempt in 1 2 3; do
    out=$(reg_query "$1" /v "$2")
    if printf '%s\n' "$out" | grep -q "^ *$2  *REG_" || printf '%s\n' "$out" | grep -q 'Unable to find'; then
      break
    fi
  done
  printf '%s\n' "$out" | sed -n "s/^ *$2  *REG_[A-Z_]* *//p"
}
reg_type() {
  local out attempt
  for attempt in 1 2 3; do
    out=$(reg_query "$1" /v "$2")
    if printf '%s\n' "$out" | grep -q "^ *$2  *REG_" || printf '%s\n' "$out" | grep -q 'Unable to find'; then
      break
    fi
  done
  printf '%s\n' "$out" | sed -n "s/^ *$2  *\(REG_[A-Z_]*\).*/\1/p"
}
key_absent() { reg_query "$1" | grep -q 'Unable to find'; }
# reg_default KEY: the data of the key's unnamed value.
reg_default() {
  local out attempt
  for attempt in 1 2 3; do
    out=$(reg_query "$1" /ve)
    if printf '%s\n' "$out" | grep -q "^ *(Default)  *REG_" || printf '%s\n' "$out" | grep -q 'Unable to find'; then
      break
    fi
  done
  printf '%s\n' "$out" | sed -n "s/^ *(Default)  *REG_[A-Z_]* *//p"
}
environment_key='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
folder_menu_key='HKLM\Software\Classes\Directory\shell\Quillgate'
background_menu_key='HKLM\Software\Classes\Directory\Background\shell\Quillgate'
machine_path() { reg_value "$environment_key" Path; }
set_machine_path() {  # and again if Wine ended reg before it wrote
  for attempt in 1 2 3; do
    if [ -z "$1" ]; then wine reg delete "$environment_key" /v Path /f >/dev/null 2>&1
    else wine reg add "$environment_key" /v Path /t REG_EXPAND_SZ /d "$1" /f >/dev/null; fi
    [ "$(machine_path)" = "$1" ] && return 0
  done
  echo "  could not set PATH to '$1'" >&2
}

install() { wine "$installer" /S "$@"; }
# The silent uninstaller copies itself to a temporary folder, starts the
# copy and returns at once: wait until the copy has removed the folder and
# the uninstall entry, for at most a minute.
uninstall() {
  wine "$instdir_win\\uninstall.exe" /S
  i=0
  while [ $i -lt 120 ]; do
    if [ ! -e "$instdir" ] && key_absent "$uninstall_key"; then
      return 0
    fi
    sleep 0.5; i=$((i + 1))
  done
  return 1
}

installed() {
  check "$1: quillgate.exe" test -f "$instdir/quillgate.exe"
  check "$1: quillgate-cli.exe" test -f "$instdir/quillgate-cli.exe"
  check "$1: README.txt" test -f "$instdir/README.txt"
  check "$1: uninstall.exe" test -f "$instdir/uninstall.exe"
  check "$1: Start-menu shortcut" test -f "$shortcut"
  check "$1: DisplayName" same "$(reg_value "$uninstall_key" DisplayName)" "Quillgate"
  check "$1: DisplayVersion" same "$(reg_value "$uninstall_key" DisplayVersion)" "$version"
  check "$1: Publisher" same "$(reg_value "$uninstall_key" Publisher)" "Quillgate Team"
  check "$1: URLInfoAbout" same "$(reg_value "$uninstall_key" URLInfoAbout)" "http://quillgate.example.org"
  check "$1: InstallLocation" same "$(reg_value "$uninstall_key" InstallLocation)" "$instdir_win"
  check "$1: UninstallString" same "$(reg_value "$uninstall_key" UninstallString)" "\"$instdir_win\\uninstall.exe\""
  check "$1: QuietUninstallString" same "$(reg_value "$uninstall_key" QuietUninstallString)" "\"$instdir_win\\uninstall.exe\" /S"
  check "$1: DisplayIcon" same "$(reg_value "$uninstall_key" DisplayIcon)" "$instdir_win\\quillgate.exe,0"
  check "$1: NoModify" same "$(reg_value "$uninstall_key" NoModify)" "0x1"
  check "$1: NoRepair" same "$(reg_value "$uninstall_key" NoRepair)" "0x1"
  check "$1: EstimatedSize in KiB" sh -c '[ "$(($1))" -gt 100 ]' sh "$(reg_value "$uninstall_key" EstimatedSize)"
  check "$1: the folder menu's entry" same "$(reg_default "$folder_menu_key")" "Open with Quillgate"
  check "$1: the folder menu's command" same "$(reg_default "$folder_menu_key\\command")" "\"$instdir_win\\quillgate.exe\" \"%1\""
  check "$1: the background menu's command" same "$(reg_default "$background_menu_key\\command")" "\"$instdir_win\\quillgate.exe\" \"%V\""
}

removed() {
  check "$1: the folder is gone" test ! -e "$instdir"
  check "$1: the shortcut is gone" test ! -e "$shortcut"
  check "$1: the uninstall entry is gone" key_absent "$uninstall_key"
  check "$1: the folder menu is gone" key_absent "$folder_menu_key"
  check "$1: the background menu is gone" key_absent "$background_menu_key"
}

wineboot --init >/dev/null 2>&1

# One too long to read whole (over 1024 characters), one that the entry
# would take over that length.
long_path=$(printf 'C:\\a-folder-with-a-long-name-%04d;' $(seq 1 40))C:\\last
near_full_path=$(printf 'C:\\a-folder-with-a-long-name-%04d;' $(seq 1 29))C:\\last-folder

# Each case: its name, the user's PATH before (empty: none), the installer's
# switches, the PATH expected while installed, and an entry the user adds
# to it meanwhile (kept by the uninstaller).
while IFS='|' read -r name before switches during later; do
  [ -n "$name" ] || continue
  set_machine_path "$before"
  # shellcheck disable=SC2086
  install $switches
  check "$name: the installer succeeds" test $? -eq 0
  installed "$name"
  check "$name: PATH while installed" same "$(machine_path)" "$during"
  if [ -n "$switches" ] && [ "$during" != "$before" ]; then
    check "$name: PATH is REG_EXPAND_SZ" same "$(reg_type "$environment_key" Path)" REG_EXPAND_SZ
  fi
  after=$before
  if [ -n "$later" ]; then
    set_machine_path "$during;$later"
    after="$before;$later"
  fi
  uninstall
  check "$name: the uninstaller finishes" test $? -eq 0
  removed "$name"
  check "$name: PATH after removal" same "$(machine_path)" "$after"
done <<EOF
without /PATH|C:\\keep;C:\\other||C:\\keep;C:\\other
/PATH appends to PATH|C:\\keep;C:\\other|/PATH|C:\\keep;C:\\other;$instdir_win
/PATH, an entry added after it|C:\\keep;C:\\other|/PATH|C:\\keep;C:\\other;$instdir_win|C:\\later
/PATH with no PATH||/PATH|$instdir_win
/PATH case-insensitive, already there|C:\\keep;c:\\program files\\quillgate;C:\\other|/path|C:\\keep;c:\\program files\\quillgate;C:\\other
/PATH when PATH is too long to read|$long_path|/PATH|$long_path
/PATH when PATH would grow too long|$near_full_path|/PATH|$near_full_path
EOF

# /D= installs elsewhere (the last switch, unquoted, as the installer
# reads it); the entry, the shortcut, PATH and the uninstaller follow.
instdir_win='C:\Tools\Quillgate'
instdir="$WINEPREFIX/drive_c/Tools/Quillgate"
set_machine_path 'C:\keep'
install /PATH "/D=$instdir_win"
check "/D=: the installer succeeds" test $? -eq 0
installed "/D="
check "/D=: nothing in the default folder" test ! -e "$WINEPREFIX/drive_c/Program Files/Quillgate"
check "/D=: PATH while installed" same "$(machine_path)" "C:\keep;$instdir_win"
uninstall
check "/D=: the uninstaller finishes" test $? -eq 0
removed "/D="
check "/D=: PATH after removal" same "$(machine_path)" 'C:\keep'

# Installing again into another folder replaces the first install: no copy
# is left whose uninstaller would remove the second's entry and menu.
instdir_win='C:\Program Files\Quillgate'
instdir="$WINEPREFIX/drive_c/Program Files/Quillgate"
set_machine_path 'C:\keep'
install /PATH
instdir_win='C:\Tools\Quillgate'
instdir="$WINEPREFIX/drive_c/Tools/Quillgate"
install /PATH "/D=$instdir_win"
check "elsewhere: the installer succeeds" test $? -eq 0
installed "elsewhere"
check "elsewhere: the first install is gone" test ! -e "$WINEPREFIX/drive_c/Program Files/Quillgate"
check "elsewhere: PATH holds the new folder alone" same "$(machine_path)" "C:\keep;$instdir_win"
# Then again with no folder given: into the folder of the install there.
install
check "again: the installer succeeds" test $? -eq 0
installed "again"
check "again: nothing in the default folder" test ! -e "$WINEPREFIX/drive_c/Program Files/Quillgate"
check "again: PATH kept" same "$(machine_path)" "C:\keep;$instdir_win"

window_shown() { xwininfo -root -tree 2>/dev/null | grep -q '"Quillgate 1.12 Freeware"'; }
# While the window is open, neither the installer nor the uninstaller runs:
# each ends with status 2 and changes nothing.
wine "$instdir_win\\quillgate.exe" > /dev/null 2>&1 &
window_process=$!
i=0
until window_shown || [ $i -ge 120 ]; do
  sleep 0.5; i=$((i + 1))
done
check "window open: it shows" window_shown
wine "$instdir_win\\uninstall.exe" /S "_?=$instdir_win"
check "window open: the uninstaller refuses" test $? -eq 2
install
check "window open: the installer refuses" test $? -eq 2
installed "window open"
# The window's end, as a user's closing it: every process of the prefix.
wineserver -k 2>/dev/null
wait "$window_process" 2>/dev/null
uninstall
check "window closed: the uninstaller finishes" test $? -eq 0
removed "window closed"
check "window closed: PATH after removal" same "$(machine_path)" 'C:\keep'

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
