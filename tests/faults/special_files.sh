#!/usr/bin/env bash
# A FIFO, a unix socket and a character device named like forms, each beside
# a real binary form, under every command that opens forms and under both
# pre-commit hooks; and under print, which reads a FIFO (its writer coming
# after it) and refuses the others. Opening a FIFO for reading waits for a writer, so a
# command that opens one as if it were a file hangs: every command here runs
# under a time limit. Each must name the special file on standard error with
# a line, exit non-zero, and convert the real form (convert, the converting
# hook) or leave it as it was (--dry-run, check, restore, the checking hook).
# One special file per case, so that a hang on one kind hides no other.
#
# special_files.sh CLI HOOKS_FOLDER
# The device needs root (mknod); without it that kind is skipped with a note.
set -u

[ $# -eq 2 ] || { echo "usage: special_files.sh CLI HOOKS_FOLDER" >&2; exit 2; }
cli=$(realpath -- "$1")
hooks=$(realpath -- "$2")
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

PATH="$(dirname "$cli"):$PATH"
export PATH
export HOME="$scratch" GIT_CONFIG_NOSYSTEM=1 LC_ALL=C
git config --global user.name tester
git config --global user.email tester@example.org
git config --global init.defaultBranch main

limit=20
passed=0 failed=0 failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

kinds=(fifo socket)
if [ "$(id -u)" = 0 ]; then
  kinds+=(device)
else
  echo "note: not root, so no device node (mknod needs root): that kind is skipped"
fi

make_special() {  # KIND PATH
  case $1 in
    fifo) mkfifo -- "$2" ;;
    socket) python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$2" ;;
    device) mknod -- "$2" c 1 3 ;;
  esac
}

make_form() {  # PATH [TEXT]
  python3 "$here/../git/make_form.py" form "$@"
}

# The real form and its text, made once.
make_form "$scratch/Main.dfm" Real
"$cli" print --codepage 1252 "$scratch/Main.dfm" > "$scratch/Main.txt" 2> /dev/null ||
  { echo "cannot print the real form"; exit 1; }

# new_folder FOLDER KIND [backup]: FOLDER holding Main.dfm and the special
# file KIND.dfm; with "backup", beside it a backup KIND.bindfm, a real binary
# form, as a conversion leaves it.
new_folder() {
  rm -rf "${scratch:?}/$1"
  mkdir -p "$scratch/$1"
  cp "$scratch/Main.dfm" "$scratch/$1/Main.dfm"
  make_special "$2" "$scratch/$1/$2.dfm"
  if [ "${3:-}" = backup ]; then make_form "$scratch/$1/$2.bindfm" Kept; fi
}

# run LABEL COMMAND...: runs COMMAND in $scratch under the time limit; sets
# status, out and err; false when it hung.
run() {
  local label=$1
  shift
  (cd "$scratch" && timeout -k 5 $limit "$@" > "$scratch/out" 2> "$scratch/err" < /dev/null)
  status=$?
  out=$(cat "$scratch/out")
  err=$(cat "$scratch/err")
  if [ $status = 124 ] || [ $status = 137 ]; then
    fail "$label: hung (stopped after $limit s)"
    return 1
  fi
}

expect_named() {  # LABEL PATH: named on standard error, and a non-zero status
  grep -qF -- "$2" <<<"$err" || fail "$1: $2 is not named; stderr: ${err:-(empty)}"
  [ $status != 0 ] || fail "$1: exit status 0"
}

still_special() {  # LABEL PATH
  if [ ! -e "$scratch/$2" ] || [ -f "$scratch/$2" ]; then fail "$1: the special file $2 was replaced"; fi
}

form_is() {  # LABEL PATH binary|text
  local want=$scratch/Main.dfm
  [ "$3" = text ] && want=$scratch/Main.txt
  cmp -s -- "$want" "$scratch/$2" || fail "$1: $2 is not its $3 form"
}

case_begin() { failures=0; }
case_end() {  # LABEL
  if [ $failures = 0 ]; then
    passed=$((passed + 1))
    echo "passed: $1"
  else
    failed=$((failed + 1))
  fi
}

# --- the commands ----------------------------------------------------------
for kind in "${kinds[@]}"; do
  label="convert, $kind"
  case_begin
  new_folder "c-$kind" "$kind"
  if run "$label" "$cli" convert --codepage 1252 "c-$kind"; then
    expect_named "$label" "c-$kind/$kind.dfm"
    form_is "$label" "c-$kind/Main.dfm" text
    [ ! -e "$scratch/c-$kind/Main.bindfm" ] || fail "$label: Main.bindfm left behind"
  fi
  still_special "$label" "c-$kind/$kind.dfm"
  case_end "$label"

  label="convert --dry-run, $kind"
  case_begin
  new_folder "d-$kind" "$kind"
  if run "$label" "$cli" convert --dry-run --codepage 1252 "d-$kind"; then
    expect_named "$label" "d-$kind/$kind.dfm"
    grep -qxF "d-$kind/Main.dfm" <<<"$out" || fail "$label: Main.dfm is not listed"
  fi
  form_is "$label" "d-$kind/Main.dfm" binary
  case_end "$label"

  label="check, $kind"
  case_begin
  new_folder "k-$kind" "$kind"
  if run "$label" "$cli" check "k-$kind"; then
    expect_named "$label" "k-$kind/$kind.dfm"
    grep -qxF "k-$kind/Main.dfm" <<<"$out" || fail "$label: Main.dfm is not listed"
  fi
  form_is "$label" "k-$kind/Main.dfm" binary
  case_end "$label"

  # The special file stands where the text of a conversion would be, beside
  # its backup: the backup stays, and so does Main.dfm, which has none.
  label="restore, $kind"
  case_begin
  new_folder "r-$kind" "$kind" backup
  if run "$label" "$cli" restore --codepage 1252 "r-$kind"; then
    expect_named "$label" "r-$kind/$kind.dfm"
  fi
  [ -f "$scratch/r-$kind/$kind.bindfm" ] || fail "$label: r-$kind/$kind.bindfm is gone"
  still_special "$label" "r-$kind/$kind.dfm"
  form_is "$label" "r-$kind/Main.dfm" binary
  case_end "$label"
done

# --- print ------------------------------------------------------------------
# print reads what the user names: a named pipe as cat reads it, its open
# waiting for the writer that comes after it; a socket or a device (a link
# to /dev/zero too, which would never end) is not a regular file.
for kind in "${kinds[@]}" zero-link; do
  label="print, $kind"
  case_begin
  rm -rf "${scratch:?}/p-$kind"
  mkdir -p "$scratch/p-$kind"
  if [ $kind = zero-link ]; then
    ln -s /dev/zero "$scratch/p-$kind/$kind.dfm"
  else
    make_special "$kind" "$scratch/p-$kind/$kind.dfm"
  fi
  if [ $kind = fifo ]; then
    (cd "$scratch" && timeout -k 5 $limit "$cli" print --codepage 1252 "p-$kind/$kind.dfm" \
       > "$scratch/out" 2> "$scratch/err" < /dev/null) &
    printer=$!
    sleep 0.3
    timeout 5 sh -c 'cat "$1" > "$2"' sh "$scratch/Main.dfm" "$scratch/p-$kind/$kind.dfm" ||
      fail "$label: the writer could not open the pipe"
    wait $printer
    status=$?
    err=$(cat "$scratch/err")
    if [ $status = 124 ] || [ $status = 137 ]; then
      fail "$label: hung (stopped after $limit s)"
    else
      [ $status = 0 ] || fail "$label: exit status $status; stderr: ${err:-(empty)}"
      cmp -s "$scratch/out" "$scratch/Main.txt" || fail "$label: the form written to the pipe is not printed"
    fi
  elif run "$label" "$cli" print --codepage 1252 "p-$kind/$kind.dfm"; then
    expect_named "$label" "p-$kind/$kind.dfm: Cannot open file p-$kind/$kind.dfm: not a regular file"
    [ -z "$out" ] || fail "$label: printed something"
  fi
  case_end "$label"
done

# --- the pre-commit hooks --------------------------------------------------
hook_repo() {  # FOLDER HOOK
  rm -rf "${scratch:?}/$1"
  git init -q "$scratch/$1"
  cp "$hooks/$2" "$scratch/$1/.git/hooks/pre-commit"
  git -C "$scratch/$1" config quillgate.codepage 1252
}

# git stages no special file, so a hook meets one only where a form was
# staged and then replaced in the work tree by the special file: the staged
# form is binary and its work-tree file cannot be read as one.
for hook in pre-commit-check pre-commit-convert; do
  for kind in "${kinds[@]}"; do
    label="$hook, staged form replaced by a $kind"
    case_begin
    repo=h-$hook-$kind
    hook_repo "$repo" "$hook"
    cp "$scratch/Main.dfm" "$scratch/$repo/Main.dfm"
    cp "$scratch/Main.dfm" "$scratch/$repo/$kind.dfm"
    git -C "$scratch/$repo" add -A
    rm "$scratch/$repo/$kind.dfm"
    make_special "$kind" "$scratch/$repo/$kind.dfm"
    if run "$label" git -C "$repo" commit -qm forms; then
      expect_named "$label" "$kind.dfm"
      if [ $status = 0 ]; then
        for name in Main $kind; do
          [ "$(git -C "$scratch/$repo" show "HEAD:$name.dfm" | head -c 6 | tr -d '\0')" = object ] ||
            fail "$label: $name.dfm committed as a binary form"
        done
      fi
    fi
    if [ $hook = pre-commit-convert ]; then
      # Converted, or left as it was when the hook refused before changing anything.
      cmp -s "$scratch/Main.txt" "$scratch/$repo/Main.dfm" || form_is "$label" "$repo/Main.dfm" binary
    else
      form_is "$label" "$repo/Main.dfm" binary
    fi
    case_end "$label"

    # Special files that were never staged are no part of the commit: the
    # hook only must not trip over them.
    label="$hook, a $kind beside, not staged"
    case_begin
    repo=u-$hook-$kind
    hook_repo "$repo" "$hook"
    new_folder "$repo/forms" "$kind"
    git -C "$scratch/$repo" add forms/Main.dfm
    if run "$label" git -C "$repo" commit -qm forms; then
      if [ $hook = pre-commit-convert ]; then
        [ $status = 0 ] || fail "$label: refused the commit: ${err:-(no line)}"
        form_is "$label" "$repo/forms/Main.dfm" text
      else
        expect_named "$label" "forms/Main.dfm: a binary form file"
        form_is "$label" "$repo/forms/Main.dfm" binary
      fi
    fi
    case_end "$label"
  done
done

echo "$passed passed, $failed failed"
[ $failed = 0 ]
