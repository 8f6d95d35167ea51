#!/usr/bin/env bash
# The batch converter against a plain copy of the same tree.
#
#   bench/batch_bench.sh [QUILLGATE_CLI] [FILES] [BIG_MB]
#
# Generates FILES (10000) binary form files of 2 to 50 KB in nested folders,
# times `cp -r` of the tree and `quillgate-cli convert` on a fresh copy (best
# of ROUNDS, 5, each; page cache warm for both), and gives the ratio and files per
# second; the target is a ratio of at most 3. Then converts one form of
# BIG_MB (200) megabytes under /usr/bin/time -v (Debian package "time") and
# gives its peak resident set size, which must stay within the file's size
# plus a few megabytes.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cli=$(realpath "${1:-$here/../build/cli/quillgate-cli}")
files=${2:-10000}
big_mb=${3:-200}
rounds=${ROUNDS:-5}

work=$(mktemp -d "${TMPDIR:-/tmp}/quillgate-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }
seconds() { calc "$2 - $1"; }
best() { printf '%s\n' "$@" | sort -g | head -1; }

echo "generating $files forms in $work/tree"
python3 "$here/make_form_tree.py" --files "$files" "$work/tree"
bytes=$(du -sb "$work/tree" | cut -f1)
echo "tree: $files files, $((bytes / 1024 / 1024)) MB"
cat $(find "$work/tree" -type f) > /dev/null  # warm the page cache

copy_times=()
convert_times=()
for ((round = 1; round <= rounds; round++)); do
  # sync first, so that neither timing pays for an earlier round's writeback.
  rm -rf "$work/copy" "$work/conv"
  sync
  start=$(now); cp -r "$work/tree" "$work/copy"; end=$(now)
  copy_times+=("$(seconds "$start" "$end")")

  rm -rf "$work/copy"
  sync
  cp -r "$work/tree" "$work/conv"  # the fresh copy, converted at once
  start=$(now); "$cli" convert "$work/conv" > "$work/convert.out"; end=$(now)
  convert_times+=("$(seconds "$start" "$end")")
  tail -1 "$work/convert.out"
done
copy=$(best "${copy_times[@]}")
convert=$(best "${convert_times[@]}")
printf 'cp -r:   %.3f s (runs: %s)\n' "$copy" "${copy_times[*]}"
printf 'convert: %.3f s (runs: %s)\n' "$convert" "${convert_times[*]}"
printf 'ratio:   %.2f (target: at most 3)\n' "$(calc "$convert / $copy")"
printf 'speed:   %.0f files/s\n' "$(calc "$files / $convert")"

# For reference: the same on a copy that lies on disk (synced). Deleting the
# backups then frees disk blocks, which on some file systems (ext4 mounted
# with "discard", say) waits for the device; rm -rf of such a tree shows what
# deleting that many files costs there by itself.
rm -rf "$work/conv"
cp -r "$work/tree" "$work/conv"; sync
start=$(now); "$cli" convert "$work/conv" > /dev/null; end=$(now)
printf 'convert of a synced copy: %.3f s\n' "$(seconds "$start" "$end")"
rm -rf "$work/conv"
cp -r "$work/tree" "$work/conv"; sync
start=$(now); rm -rf "$work/conv"; end=$(now)
printf 'rm -rf of a synced copy:  %.3f s\n' "$(seconds "$start" "$end")"
rm -rf "$work/tree"

echo "generating one form of $big_mb MB"
python3 "$here/make_form_tree.py" --big-mb "$big_mb" "$work/big.dfm"
size_kb=$(( $(stat -c %s "$work/big.dfm") / 1024 ))
/usr/bin/time -v "$cli" convert "$work/big.dfm" 2> "$work/time.txt" > /dev/null
peak_kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$work/time.txt")
echo "big form: $((size_kb / 1024)) MB, converted in $wall, peak RSS $((peak_kb / 1024)) MB" \
     "(limit: the file's size plus a few MB)"
