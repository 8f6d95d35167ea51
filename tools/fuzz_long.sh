#!/usr/bin/env bash
# A long run of fuzz_convert on several cores, over the project's seeds and
# the reference corpus (when it is there).
#
#   tools/fuzz_long.sh FUZZ_BUILD_DIR [REFERENCE_CORPUS]
#
# FUZZ_RUNS=N stops after N executions in all; otherwise FUZZ_SECONDS=N
# (default 3600) after N seconds. FUZZ_JOBS=N fuzzing processes (default 2).
#
# The reference forms are copied into FUZZ_BUILD_DIR/fuzz/long/reference at
# each run, each behind the byte that makes fuzz_convert use its folder's
# code page; what the run finds is kept in FUZZ_BUILD_DIR/fuzz/long/corpus
# for the next one, and crashes, timeouts and memory blow-ups go to
# FUZZ_BUILD_DIR/fuzz/long/artifacts. Exits non-zero when this run left any.
set -euo pipefail

build=${1:?usage: fuzz_long.sh FUZZ_BUILD_DIR [REFERENCE_CORPUS]}
reference=${2:-../shared/corpus}
fuzz=$build/fuzz
long=$fuzz/long
jobs=${FUZZ_JOBS:-2}

# fuzz_convert's first byte for each code page (see fuzz/fuzz_convert.cc).
declare -A code_page_byte=([1252]=0 [932]=1 [936]=2 [949]=3)

rm -rf "$long/reference"
mkdir -p "$long/reference" "$long/corpus" "$long/artifacts"
copied=0
if [ -d "$reference" ]; then
  # REFERENCE/KIND/CODEPAGE/NAME.dfm (also .DFM)
  while IFS= read -r -d '' form; do
    # Parameter expansion rather than dirname and basename: a process per
    # call, for hundreds of files, is slow.
    folder=${form%/*}
    code_page=${folder##*/}
    kind=${folder%/*}
    kind=${kind##*/}
    byte=${code_page_byte[$code_page]:-}
    if [ -z "$byte" ]; then
      echo "fuzz_long: $form: fuzz_convert has no byte for code page $code_page; left out" >&2
      continue
    fi
    { printf "\\x0$byte"; cat "$form"; } >"$long/reference/${kind}_${code_page}_${form##*/}"
    copied=$((copied + 1))
  done < <(find "$reference" -type f -iname '*.dfm' -print0)
fi
echo "fuzz_long: $copied reference forms from $reference"

# Long enough for the largest input, so that none is cut short on loading.
max_len=4096
for size in $(find "$fuzz/corpus" "$long/corpus" "$long/reference" -type f -printf '%s\n'); do
  [ "$size" -gt "$max_len" ] && max_len=$size
done

if [ -n "${FUZZ_RUNS:-}" ]; then
  limit=(-runs="$FUZZ_RUNS")
else
  limit=(-max_total_time="${FUZZ_SECONDS:-3600}")
fi

before=$(find "$long/artifacts" -type f | wc -l)
# The first folder receives what the run finds; the seeds and the reference
# copy stay as they are.
status=0
"$fuzz/fuzz_convert" -fork="$jobs" "${limit[@]}" -max_len="$max_len" -timeout=30 \
  -rss_limit_mb=2048 -artifact_prefix="$long/artifacts/" -print_final_stats=1 \
  "$long/corpus" "$fuzz/corpus" "$long/reference" || status=$?
after=$(find "$long/artifacts" -type f | wc -l)
if [ "$after" -gt "$before" ]; then
  echo "fuzz_long: $((after - before)) new finding(s) in $long/artifacts" >&2
  [ "$status" -ne 0 ] || status=1
fi
exit "$status"
