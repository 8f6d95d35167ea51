#!/usr/bin/env bash
# Every figure of the command line's speed in one run (make bench):
#
#   bench/bench_all.sh BUILD [BASE_BUILD]
#
#  - engine throughput of the three generated corpora, as medians of
#    ENGINE_ROUNDS (3) interleaved rounds: binary in, text in, text
#    converted, and the check of a conversion (its text read back and
#    compared), and the peak memory of a conversion of a 100 MB form
#    (BUILD/bench/bench_convert);
#  - start-up: `quillgate-cli print` of a small form against `cat` of it,
#    whole processes, as a ratio of medians (hyperfine);
#  - text forms in: `print --to binary` of the ANSI text of a generated
#    form of TEXT_FORM_SIZE (23 MB) bytes against `print` of the binary
#    form, and Free Pascal's ObjectTextToBinary on the same text (fpc);
#  - forms recovered from programs: `quillgate-cli extract` of every form
#    of 12 programs and libraries and 2 resource files that
#    bench/make_programs.sh links from generated forms with mingw-w64,
#    against `cat` of the same files to /dev/null, as a ratio of medians
#    (hyperfine);
#  - a batch: `quillgate-cli convert` of FILES (10000) forms, durable,
#    against `cp -r` of the same tree followed by `sync`, as a ratio of
#    medians of ROUNDS (3) interleaved rounds. The forms are copies of the
#    binary forms of the reference corpus (../shared/corpus/real) when it is
#    there, else generated ones; and this build's convert --no-verify, for
#    the cost of checking each result.
# With BASE_BUILD, another build's figures stand beside BUILD's, measured in
# the same rounds. Timings on a shared machine are noisy: compare the two
# columns of one run, not figures of different runs.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "$1")
base=${2:+$(realpath "$2")}
files=${FILES:-10000}
rounds=${ROUNDS:-3}
corpus=$here/../../shared/corpus/real

work=$(mktemp -d "${TMPDIR:-/tmp}/quillgate-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

builds=("$build")
[ -n "$base" ] && builds+=("$base")
label() { [ "$1" = "$build" ] && echo "this build" || echo "base"; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
calc() { awk "BEGIN { printf \"%.2f\", $1 }"; }
now() { date +%s.%N; }

echo "== Engine throughput and peak memory (bench_convert)"
# Throughput: medians of ENGINE_ROUNDS (3) rounds, the builds taking turns
# in each, so that a busy moment of the machine weighs on both alike.
engine_rounds=${ENGINE_ROUNDS:-3}
for ((round = 1; round <= engine_rounds; round++)); do
  for b in "${builds[@]}"; do
    "$b/bench/bench_convert" --benchmark_filter='^(Convert|ReadText|ConvertText|Verify)/' 2>/dev/null |
      awk -v build="$(label "$b")" '/^(Convert|ReadText|ConvertText|Verify)\// { for (i = 1; i <= NF; i++) if ($i ~ /^input_MB_per_s=/) { sub("input_MB_per_s=", "", $i); sub("/s$", "", $i); if ($i ~ /k$/) { sub("k$", "", $i); $i = $i * 1000 } print build "\t" $1 "\t" $i } }'
  done
done > "$work/engine.tsv"
python3 - "$work/engine.tsv" <<'EOF'
import collections, statistics, sys
runs = collections.defaultdict(list)
for line in open(sys.argv[1]):
    build, name, value = line.rstrip("\n").split("\t")
    runs[(build, name)].append(float(value))
for name in dict.fromkeys(name for _, name in runs):
    mine = statistics.median(runs[("this build", name)])
    line = "   %-36s this build %7.1f MB/s" % (name + ":", mine)
    if ("base", name) in runs:
        base = statistics.median(runs[("base", name)])
        line += "   base %7.1f MB/s   ratio %.2f" % (base, mine / base)
    print(line)
EOF
# Text in against binary in, and a checked conversion against an unchecked
# one, from the same rounds: Verify is in bytes of binary form per second,
# as Convert, so that a checked conversion takes 1 + Convert / Verify times
# an unchecked one.
python3 - "$work/engine.tsv" <<'EOF'
import collections, statistics, sys
runs = collections.defaultdict(list)
for line in open(sys.argv[1]):
    build, name, value = line.rstrip("\n").split("\t")
    runs[(build, name)].append(float(value))
for corpus in ("typical", "string_heavy", "float_heavy"):
    convert = runs.get(("this build", "Convert/%s/1048576" % corpus))
    verify = runs.get(("this build", "Verify/%s/1048576" % corpus))
    read = runs.get(("this build", "ReadText/%s/1048576" % corpus))
    if convert and verify and read:
        c, v, r = (statistics.median(x) for x in (convert, verify, read))
        print("   %-14s text in %6.0f MB/s of text, binary in %6.0f MB/s of binary;"
              " checked / unchecked conversion %.2f (engine alone)" % (corpus + ":", r, c, 1 + c / v))
EOF
for b in "${builds[@]}"; do
  "$b/bench/bench_convert" --benchmark_filter='104857600' 2>/dev/null |
    awk -v build="$(label "$b")" '/^PeakMemory.*104857600/ { for (i = 1; i <= NF; i++) if ($i ~ /^peak_rss_MB=/) { sub("peak_rss_MB=", "", $i); print "   " build ", " $1 ": peak RSS " $i " MB" } }'
done

echo
echo "== Start-up: print of a small form against cat (whole processes, medians)"
python3 - "$work/small.dfm" <<'EOF'
import struct, sys
body = b"TPF0" + b"\x06TForm1\x05Form1" + b"\x04Left\x02\x0a" + b"\x00\x00"
head = b"\xff\x0a\x00FORM1\x00\x30\x10" + struct.pack("<I", len(body))
open(sys.argv[1], "wb").write(head + body)
EOF
commands=("cat $work/small.dfm")
for b in "${builds[@]}"; do commands+=("$b/cli/quillgate-cli print $work/small.dfm"); done
hyperfine -N --warmup 20 --min-runs 300 --export-json "$work/startup.json" "${commands[@]}" > /dev/null 2>&1
python3 - "$work/startup.json" "$build" "${base:-}" <<'EOF'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
cat = results[0]["median"]
print("   cat:        %.2f ms" % (cat * 1e3))
for result, name in zip(results[1:], ["this build", "base"]):
    print("   %-11s %.2f ms  ratio to cat %.2f (target: at most 1.5)"
          % (name + ":", result["median"] * 1e3, result["median"] / cat))
EOF

echo
echo "== Text forms in: generated forms as whole commands, against Free Pascal's ObjectTextToBinary"
# Each generated form (TEXT_FORM_SIZE bytes, 23 MB) as its ANSI text, read
# into a binary form by print --to binary (the text reader and the binary
# writer), beside print of the binary form (the binary reader and the text
# writer), and Free Pascal's classes reading the same text when fpc is there.
fpc_program=""
if command -v fpc > /dev/null 2>&1; then
  mkdir -p "$work/fpc"
  if fpc -O2 -FE"$work/fpc" "$here/fpc_text_to_binary.pas" > "$work/fpc/log" 2>&1; then
    fpc_program="$work/fpc/fpc_text_to_binary"
  fi
fi
text_size=${TEXT_FORM_SIZE:-23000000}
best_of() {  # best_of ROUNDS COMMAND...: the best wall time in seconds
  local rounds=$1 best="" t start end r
  shift
  for ((r = 0; r < rounds; r++)); do
    start=$(now); "$@" > /dev/null 2>&1 || true; end=$(now)
    t=$(awk "BEGIN { printf \"%.4f\", $end - $start }")
    if [ -z "$best" ] || awk "BEGIN { exit !($t < $best) }"; then best=$t; fi
  done
  echo "$best"
}
for form in typical strings floats; do
  code_page=1252
  [ "$form" = strings ] && code_page=936
  "$build/bench/write_generated_form" "$form" "$text_size" "$work/$form.dfm"
  "$build/cli/quillgate-cli" print --codepage "$code_page" "$work/$form.dfm" > "$work/$form.txt" 2> /dev/null || true
  binary_mb=$(calc "$(stat -c %s "$work/$form.dfm") / 1e6")
  text_mb=$(calc "$(stat -c %s "$work/$form.txt") / 1e6")
  for b in "${builds[@]}"; do
    binary_in=$(best_of "$rounds" "$b/cli/quillgate-cli" print --codepage "$code_page" "$work/$form.dfm")
    if "$b/cli/quillgate-cli" print --codepage "$code_page" --to binary "$work/$form.txt" > /dev/null 2>&1; then
      text_in=$(best_of "$rounds" "$b/cli/quillgate-cli" print --codepage "$code_page" --to binary "$work/$form.txt")
      printf '   %-8s %-11s text in %6.1f MB/s (%.1f MB in %.2f s)   binary in %6.1f MB/s (%.1f MB in %.2f s)\n' \
        "$form" "$(label "$b"):" "$(calc "$text_mb / $text_in")" "$text_mb" "$text_in" \
        "$(calc "$binary_mb / $binary_in")" "$binary_mb" "$binary_in"
    else
      printf '   %-8s %-11s reads no text forms; binary in %6.1f MB/s\n' "$form" "$(label "$b"):" \
        "$(calc "$binary_mb / $binary_in")"
    fi
  done
  if [ -n "$fpc_program" ]; then
    # Free Pascal refuses an item's order value ("item [3]"): it reads the
    # text without them.
    sed 's/^\( *item\) \[-\{0,1\}[0-9]*\]\r$/\1\r/' "$work/$form.txt" > "$work/$form.fpc.txt"
    fpc_time=$("$fpc_program" "$work/$form.fpc.txt" "$rounds" 2> /dev/null || echo "")
    if [ -n "$fpc_time" ] && awk "BEGIN { exit !($fpc_time > 0) }"; then
      ours=$(best_of "$rounds" "$build/cli/quillgate-cli" print --codepage "$code_page" --to binary "$work/$form.txt")
      engine=$(awk -F'\t' -v name="ReadText/$(case $form in typical) echo typical;; strings) echo string_heavy;; *) echo float_heavy;; esac)/1048576" \
        '$1 == "this build" && $2 == name { print $3; exit }' "$work/engine.tsv")
      printf '   %-8s %-11s text in %6.1f MB/s (%.2f s, in memory): the command is %.1f times as fast, the engine (%s MB/s) %.1f times (goal: at least 25)\n' \
        "$form" "fpc:" "$(calc "$text_mb / $fpc_time")" "$fpc_time" "$(calc "$fpc_time / $ours")" \
        "${engine:-?}" "$(calc "${engine:-0} / ($text_mb / $fpc_time)")"
    else
      printf '   %-8s fpc could not read the text\n' "$form"
    fi
  fi
done
[ -z "$fpc_program" ] && echo "   (Free Pascal not found: install fp-compiler and fp-units-rtl for its figures)"
echo
echo "== Forms recovered from programs: extract against cat of the same files (medians)"
if "$here/make_programs.sh" "$build/bench/write_generated_form" "$work/extract" > "$work/extract.log" 2>&1; then
  programs_dir=$work/extract/programs
  printf '#!/bin/sh\nrm -rf %s/*.forms\n' "$programs_dir" > "$work/extract/clean.sh"
  for set in programs resources; do
    if [ $set = programs ]; then
      set_files=$(ls "$programs_dir"/*.exe "$programs_dir"/*.dll)
    else
      set_files=$(ls "$programs_dir"/*.res)
    fi
    # shellcheck disable=SC2086
    form_mb=$("$build/cli/quillgate-cli" extract --list $set_files | awk -F'\t' '{ s += $3 } END { printf "%.1f", s / 1e6 }')
    # shellcheck disable=SC2086
    total_mb=$(calc "$(cat $set_files | wc -c) / 1e6")
    commands=("cat $(echo $set_files)")
    # The default target, as a user runs it: the forms of long Chinese and
    # Japanese strings lose characters in code page 1252, which fails the
    # run (-i), and --to utf8 beside it.
    for b in "${builds[@]}"; do
      commands+=("$b/cli/quillgate-cli extract $(echo $set_files)")
      commands+=("$b/cli/quillgate-cli extract --to utf8 $(echo $set_files)")
    done
    hyperfine -N -i --warmup 2 --min-runs 15 --prepare "sh $work/extract/clean.sh" \
      --export-json "$work/extract-$set.json" "${commands[@]}" > /dev/null 2>&1
    sh "$work/extract/clean.sh"
    python3 - "$work/extract-$set.json" "$set" "$(echo $set_files | wc -w)" "$total_mb" "$form_mb" <<'PYEOF'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
kind, count, total, forms = sys.argv[2], sys.argv[3], float(sys.argv[4]), float(sys.argv[5])
cat = results[0]["median"]
label = "programs and libraries" if kind == "programs" else "resource files (forms alone)"
print("   %s %s: %.1f MB, of which forms %.1f MB (%.0f%%)" % (count, label, total, forms, 100 * forms / total))
print("   cat:        %.1f ms" % (cat * 1e3))
names = ["this build", "this build, --to utf8", "base", "base, --to utf8"]
for result, name in zip(results[1:], names):
    goal = " (goal: at most 2)" if kind == "programs" else ""
    print("   %-23s %.1f ms  ratio to cat %.2f%s" % (name + ":", result["median"] * 1e3, result["median"] / cat, goal))
PYEOF
  done
else
  echo "   the programs could not be built (mingw-w64's binutils missing?): see $work/extract.log"
  cat "$work/extract.log"
fi
echo
if [ -d "$corpus" ]; then
  echo "== Batch: $files copies of the reference corpus's forms, durable, against cp -r + sync"
  python3 "$here/make_form_tree.py" --files "$files" --from "$corpus" "$work/tree"
else
  echo "== Batch: $files generated forms, durable, against cp -r + sync"
  python3 "$here/make_form_tree.py" --files "$files" "$work/tree"
fi
echo "   tree: $(( $(du -sb "$work/tree" | cut -f1) / 1024 / 1024 )) MB"
cat $(find "$work/tree" -type f) > /dev/null  # the page cache warm for every round
declare -A times
for ((round = 1; round <= rounds; round++)); do
  rm -rf "$work/copy"; sync
  start=$(now); cp -r "$work/tree" "$work/copy"; sync; end=$(now)
  times[copy]+=" $(calc "$end - $start")"
  for b in "${builds[@]}"; do
    rm -rf "$work/copy"
    cp -r "$work/tree" "$work/copy"; sync
    start=$(now); "$b/cli/quillgate-cli" convert "$work/copy" > "$work/out" 2> /dev/null || true; end=$(now)
    times[$b]+=" $(calc "$end - $start")"
  done
  # This build without the check of each result.
  if "$build/cli/quillgate-cli" convert --help 2>/dev/null | grep -q -- --no-verify; then
    rm -rf "$work/copy"
    cp -r "$work/tree" "$work/copy"; sync
    start=$(now); "$build/cli/quillgate-cli" convert --no-verify "$work/copy" > /dev/null 2>&1 || true; end=$(now)
    times[unchecked]+=" $(calc "$end - $start")"
  fi
done
rm -rf "$work/copy"
copy=$(median ${times[copy]})
printf '   cp -r + sync: %.2f s (runs:%s)\n' "$copy" "${times[copy]}"
for b in "${builds[@]}"; do
  t=$(median ${times[$b]})
  printf '   %-12s %.2f s (runs:%s)  ratio %.2f (target: at most 1.5)\n' "$(label "$b"):" "$t" "${times[$b]}" "$(calc "$t / $copy")"
done
if [ -n "${times[unchecked]:-}" ]; then
  unchecked=$(median ${times[unchecked]})
  printf '   this build without the check (--no-verify): %.2f s (runs:%s); checked / unchecked %.2f (goal: at most 1.25)\n' \
    "$unchecked" "${times[unchecked]}" "$(calc "$(median ${times[$build]}) / $unchecked")"
fi
echo "   counts of the last run: $(tail -1 "$work/out")"
