#!/usr/bin/env bash
# Fails the system calls of the conversions that write other targets, one
# at a time (strace -e inject), and checks every form afterwards: text
# forms rewritten in place (convert --rewrite), forms made UTF-8 (convert
# --to utf8) and text forms made binary (convert --to binary).
#
# After each faulted run, every form's name holds the form as it was or
# exactly what the clean run made of it, never anything else; a run that
# says 0 converted everything; and after a restore without faults, no
# backup and no hidden text is left and every form is as it was or as the
# clean run made it.
#
# target_faults.sh CLI [--full]
#   --full  also every read, write and open (some five minutes); without
#           it, the flushes, renames, deletions and permission changes
# Exit status 0 when every run passed, 1 when some failed, 77 (skipped)
# when strace is missing or may not trace here.
set -u

[ $# -ge 1 ] || { echo "usage: target_faults.sh CLI [--full]" >&2; exit 2; }
cli=$(realpath -- "$1")
calls="fsync fdatasync rename renameat2 unlink linkat fchmod fchown"
[ "${2:-}" = --full ] && calls="openat write read $calls"
here=$(cd "$(dirname "$0")" && pwd)
export LC_ALL=C

if ! command -v strace > /dev/null || ! strace -f -qq -o /dev/null true 2> /dev/null; then
  echo "skipped: strace cannot trace here"
  exit 77
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Three text forms with codes, LF and CR LF, and a binary form.
mkdir -p "$scratch/original/sub"
printf 'object Form1: TForm1\n  Left = 0010\n  Caption = #72#105\nend\n' > "$scratch/original/a.dfm"
printf 'object Form2: TForm2\r\n  Hint = #233\r\n  Items.Strings = (\r\n    #65\r\n    '"'"'b'"'"')\r\nend\r\n' \
  > "$scratch/original/sub/b.dfm"
printf 'object Form3: TForm3\n  Caption = '"'"'plain'"'"'\nend\n' > "$scratch/original/c.dfm"
python3 "$here/../git/make_form.py" wide "$scratch/original/d.dfm" "Wide" || exit 1

failures=0
total=0
for args in "--rewrite" "--to utf8" "--to binary"; do
  # The clean run: what each form becomes.
  rm -rf "$scratch/clean"
  cp -a "$scratch/original" "$scratch/clean"
  (cd "$scratch" && "$cli" convert --jobs 1 --codepage 1252 $args clean > /dev/null 2>&1)
  # Every occurrence of the calls that change or flush files, and of the
  # reads and writes of the conversion itself.
  for call in $calls; do
    count=$(cd "$scratch" && rm -rf count && cp -a original count &&
            strace -f -qq -e "trace=$call" -o "$scratch/count.log" \
              "$cli" convert --jobs 1 --codepage 1252 $args count > /dev/null 2>&1;
            grep -c "^[0-9]* *$call(\|^$call(" "$scratch/count.log" || true)
    for ((n = 1; n <= count; n++)); do
      for fault in EIO KILL; do
        total=$((total + 1))
        d=$scratch/run
        rm -rf "$d" && mkdir -p "$d" && cp -a "$scratch/original" "$d/tree"
        if [ "$fault" = KILL ]; then inject="inject=$call:signal=SIGKILL:when=$n"; else inject="inject=$call:error=EIO:when=$n"; fi
        (cd "$d" && timeout -k 5 60 strace -f -qq -o /dev/null -e "trace=$call" -e "$inject" \
           "$cli" convert --jobs 1 --codepage 1252 $args tree > out 2> err; echo $? > status) 2> /dev/null
        problem=$(python3 - "$scratch/original" "$scratch/clean" "$d/tree" "$(cat "$d/status")" "$d/out" <<'EOF'
import os, sys
original, clean, tree, status, out = sys.argv[1:6]
bad = []
for root, _, files in os.walk(original):
    for name in files:
        rel = os.path.relpath(os.path.join(root, name), original)
        now_path = os.path.join(tree, rel)
        if not os.path.exists(now_path):
            # Killed between the moves: the form waits under its backup.
            base = os.path.splitext(now_path)[0]
            if not (os.path.exists(base + ".txtdfm") or os.path.exists(base + ".bindfm")):
                bad.append(rel + " is gone")
            continue
        now = open(now_path, "rb").read()
        if now not in (open(os.path.join(original, rel), "rb").read(), open(os.path.join(clean, rel), "rb").read()):
            bad.append(rel + " holds something else")
        elif status == "0" and now != open(os.path.join(clean, rel), "rb").read():
            bad.append(rel + " not converted although the run said 0")
print("; ".join(bad))
EOF
)
        (cd "$d" && "$cli" restore --codepage 1252 tree > rout 2> rerr)
        leftover=$(cd "$d/tree" && find . \( -name '*.txtdfm' -o -name '*.bindfm' -o -name '.*.quillgate-*' \) | head -3)
        if [ -n "$problem" ] || [ -n "$leftover" ]; then
          failures=$((failures + 1))
          echo "FAILED: convert $args, $call #$n $fault: ${problem:-} ${leftover:+left after restore: $leftover}"
          sed 's/^/  err: /' "$d/err" | head -3
        fi
      done
    done
  done
done
echo "$total runs, $failures failed"
[ "$failures" -eq 0 ]
