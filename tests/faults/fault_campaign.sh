#!/usr/bin/env bash
# Fails the system calls of convert and restore one by one (strace -e
# inject) and checks, over the whole tree after each run and after the
# restore that follows it, that nothing was lost and nothing was silent:
# every form's name holds its binary form or its whole text, in its own
# letter case; a backup holds the binary form; whatever a run leaves (a
# form still binary, a backup, a hidden text) is named on standard error
# unless the run was killed; the exit status and the counts agree with the
# lines; and restore never reports success while a backup or a hidden text
# stays.
#
# fault_campaign.sh CLI [--full]
#   CLI     the quillgate-cli to try
#   --full  every call at every occurrence with every fault; without it, a
#           bounded subset: every occurrence of the renames, deletions and
#           flushes, the stats of backups and hidden texts and of the paths
#           about to be renamed or deleted, and a sample of every other call
#
# Three campaigns, each planned from one clean strace run of the same
# command (fault_check.py plan):
#   convert[mixed]  convert --jobs 1 --codepage 1252 on six forms in two
#                   folders (plain, named in capitals, lossy in 1252,
#                   damaged, already text, in a subfolder); errors and kills
#   convert[clean]  the same without the lossy and the damaged form, whose
#                   exit status 1 would hide every other: exit 0 means
#                   every form converted and nothing left; errors only
#   restore[mixed]  restore --codepage 1252 after a convert --keep-backup of
#                   the mixed tree, with a stale hidden text beside a form;
#                   errors and kills, then a second restore that must mend
# strace 6.1 counts a call's occurrences per thread, so when=N fails the
# N-th call of every thread that makes that many (the helper threads that
# flush texts and folders, mostly): each failing run's line shows the calls
# really hit, from the run's own strace log; -P narrows a folder's flush to
# that folder alone. Each run's result is kept until the end and judged in
# one go (fault_check.py check). A failing run is reproduced on a copy of its
# tree with the -e inject=... and -P options its line shows:
#   strace -f -qq -o /dev/null -e inject=unlink:error=EIO:when=2 \
#     quillgate-cli convert --jobs 1 --codepage 1252 tree
# QUILLGATE_FAULTS_KEEP=1 keeps every run's trees and outputs.
#
# Exit status 0 when every run passed, 1 when some failed, 77 (skipped)
# when strace is missing or may not trace here.
set -u

usage() { echo "usage: fault_campaign.sh CLI [--full]" >&2; exit 2; }
[ $# -ge 1 ] || usage
cli=$(realpath -- "$1") || usage
mode=default
case ${2:-} in
  --full) mode=full ;;
  "") ;;
  *) usage ;;
esac
here=$(cd "$(dirname "$0")" && pwd)
forms_maker=$here/../git/make_form.py
export LC_ALL=C

if ! command -v strace > /dev/null; then
  echo "skipped: strace is not installed (make deps installs it)"
  exit 77
fi
if ! strace -f -qq -o /dev/null true 2> /dev/null; then
  echo "skipped: strace may not trace processes here"
  exit 77
fi

scratch=$(mktemp -d)
if [ -n "${QUILLGATE_FAULTS_KEEP:-}" ]; then
  echo "runs kept in $scratch"
else
  trap 'rm -rf "$scratch"' EXIT
fi
fixtures=$scratch/fixtures
mkdir -p "$fixtures" "$scratch/runs"

convert_args=(convert --jobs 1 --codepage 1252 tree)
restore_args=(restore --codepage 1252 tree)

setup_failed() { echo "setup failed: $*" >&2; exit 1; }

# make_tree VARIANT: the original forms in $fixtures/VARIANT/original and
# their kinds in $fixtures/VARIANT/forms.
make_tree() {
  local variant=$1 base=$fixtures/$1
  local -a rows
  if [ "$variant" = mixed ]; then
    rows=("a/F01.dfm form Plain" "a/F05.DFM form Upper" "a/lossy.dfm wide 中文"
          "a/sub/deep.dfm form Deep" "b/bad.dfm damaged Broken" "b/txt.dfm text Text")
  else
    rows=("a/F01.dfm form Plain" "a/F05.DFM form Upper" "a/sub/deep.dfm form Deep"
          "b/F02.dfm form Second" "b/txt.dfm text Text")
  fi
  mkdir -p "$base/original"
  : > "$base/forms"
  local row rel kind text path
  for row in "${rows[@]}"; do
    read -r rel kind text <<<"$row"
    path=$base/original/$rel
    mkdir -p "$(dirname "$path")"
    if [ "$kind" = text ]; then
      if ! python3 "$forms_maker" form "$path.bin" "$text" ||
         ! "$cli" print --codepage 1252 "$path.bin" > "$path"; then
        setup_failed "cannot make the text form $rel"
      fi
      rm "$path.bin"
    else
      python3 "$forms_maker" "$kind" "$path" "$text" || setup_failed "cannot make $rel"
    fi
    case $kind in
      form) kind=plain ;;
      wide) kind=lossy ;;
    esac
    printf '%s\t%s\n' "$rel" "$kind" >> "$base/forms"
  done
}

# One clean traced convert gives the plan and each form's expected text,
# which print must agree with.
clean_convert() {
  local variant=$1 base=$fixtures/$1
  mkdir -p "$base/clean"
  cp -a "$base/original" "$base/clean/tree"
  (cd "$base/clean" && strace -f -qq -o "$base/convert.trace" "$cli" "${convert_args[@]}" \
     > "$base/convert.out" 2> "$base/convert.err")
  local rel kind
  while IFS=$'\t' read -r rel kind; do
    case $kind in plain | lossy) ;; *) continue ;; esac
    mkdir -p "$(dirname "$base/expected/$rel")"
    cp "$base/clean/tree/$rel" "$base/expected/$rel"
    "$cli" print --codepage 1252 "$base/original/$rel" 2> /dev/null | cmp -s - "$base/expected/$rel" ||
      setup_failed "$variant: convert and print disagree on the text of $rel"
  done < "$base/forms"
}

# Every run: a fresh tree, the faulted command, a snapshot, then a restore
# without faults.
do_run() {  # PHASE VARIANT CALL N FAULT FOLDER
  local phase=$1 variant=$2 call=$3 n=$4 fault=$5 only=$6
  runs=$((runs + 1))
  local d
  d=$scratch/runs/$(printf '%04d' $runs)
  mkdir -p "$d"
  printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$@" > "$d/injection"
  local -a command inject=()
  if [ "$phase" = convert ]; then
    cp -a "$fixtures/$variant/original" "$d/tree"
    command=("${convert_args[@]}")
  else
    cp -a "$fixtures/$variant/restore-start/tree" "$d/tree"
    command=("${restore_args[@]}")
  fi
  case $fault in
    none) ;;
    KILL) inject=(-e "trace=$call" -e "inject=$call:signal=SIGKILL:when=$n") ;;
    *) inject=(-e "trace=$call" -e "inject=$call:error=$fault:when=$n") ;;
  esac
  [ "$only" = - ] || inject+=(-P "$d/$only")
  (cd "$d" && timeout -k 5 60 strace -f -qq -o inject.log "${inject[@]}" "$cli" "${command[@]}" \
     > out1 2> err1; echo $? > status1) 2> /dev/null
  cp -a "$d/tree" "$d/after1"
  (cd "$d" && timeout -k 5 60 "$cli" "${restore_args[@]}" > out2 2> err2; echo $? > status2)
}

runs=0
make_tree mixed
make_tree clean
clean_convert mixed
clean_convert clean

# The start of the restore campaign: every form converted with its backup
# kept, and the hidden text of a conversion that was killed.
start=$fixtures/mixed/restore-start
mkdir -p "$start"
cp -a "$fixtures/mixed/original" "$start/tree"
(cd "$start" && "$cli" convert --keep-backup --jobs 1 --codepage 1252 tree > /dev/null 2>&1)
head -c 20 "$fixtures/mixed/expected/a/F01.dfm" > "$start/tree/a/.F01.dfm.quillgate-Stale1"
mkdir -p "$fixtures/mixed/restore-clean"
cp -a "$start/tree" "$fixtures/mixed/restore-clean/tree"
(cd "$fixtures/mixed/restore-clean" && strace -f -qq -o "$fixtures/mixed/restore.trace" "$cli" \
   "${restore_args[@]}" > /dev/null 2> "$fixtures/mixed/restore.err")

# How convert names a folder that cannot be searched, for restore to match.
mkdir -p "$fixtures/folder"
cp -a "$fixtures/mixed/original" "$fixtures/folder/tree"
(cd "$fixtures/folder" && strace -f -qq -o /dev/null -e inject=getdents64:error=EIO:when=1 \
   "$cli" "${convert_args[@]}" > /dev/null 2> "$fixtures/folder.err")

{
  printf 'convert\tmixed\t-\t0\tnone\t-\n'
  printf 'convert\tclean\t-\t0\tnone\t-\n'
  printf 'restore\tmixed\t-\t0\tnone\t-\n'
  python3 "$here/fault_check.py" plan convert mixed "$fixtures/mixed/convert.trace" $mode &&
    python3 "$here/fault_check.py" plan convert clean "$fixtures/clean/convert.trace" $mode &&
    python3 "$here/fault_check.py" plan restore mixed "$fixtures/mixed/restore.trace" $mode
} > "$scratch/plan" || setup_failed "cannot plan the runs"
echo "$(wc -l < "$scratch/plan") runs ($mode)"

while IFS=$'\t' read -r phase variant call n fault only; do
  do_run "$phase" "$variant" "$call" "$n" "$fault" "$only"
done < "$scratch/plan"

python3 "$here/fault_check.py" check "$scratch"
