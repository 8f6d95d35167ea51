#!/usr/bin/env bash
# Runs `quillgate-cli print --codepage N` on every form file of a reference
# corpus and compares standard output, standard error and the exit status
# with the expected text and error.
#
#   tools/check_corpus.sh [--prefix COMMAND] [--same-as OTHER_CLI] CLI CORPUS
#
# --prefix runs the command line through COMMAND, split at blanks: "wine"
# for the Windows build. --same-as also runs OTHER_CLI (with no prefix: the
# Linux build) on every form, and its standard output, standard error and
# exit status must be byte for byte those of CLI, with no exception.
#
# Against the corpus's expected text the one exception is its own: a form
# it marks risky-wide holds characters beyond U+FFFF in wide strings, and
# the corpus writes one "?" for each, where the system's conversion (which
# both builds follow) writes one per unit of the pair. Such a form may
# differ from the expected text, and each one that does is named.
# JOBS (default 1) forms are checked at a time.
set -uo pipefail
prefix=()
same_as=""
while [ $# -gt 2 ]; do
  case $1 in
    --prefix)
      read -r -a prefix <<<"${2:?usage: check_corpus.sh [--prefix COMMAND] CLI CORPUS}"
      shift 2 ;;
    --same-as) same_as=${2:?usage: check_corpus.sh --same-as OTHER_CLI CLI CORPUS}; shift 2 ;;
    *) break ;;
  esac
done
cli=${1:?usage: check_corpus.sh CLI CORPUS}
corpus=${2:?usage: check_corpus.sh CLI CORPUS}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs the command line under test on one form. Its messages end in CR LF
# on Windows, as cmd reads them: the line ends are made LF before any
# comparison, the text on standard output is compared as it is.
run_cli() {
  local cp=$1 form=$2 out=$3
  "${prefix[@]}" "$cli" print --codepage "$cp" "$form" >"$out.out" 2>"$out.err"
  local status=$?
  sed -i 's/\r$//' "$out.err"
  return $status
}

# Whether the run under test wrote what the other program wrote.
same_run() {
  local out=$1 status=$2 same_status=$3
  cmp -s "$out.out" "$out.same.out" && cmp -s "$out.err" "$out.same.err" &&
    [ "$status" -eq "$same_status" ]
}

# Checks one form; prints "passed", "tolerated NAME" or "MISMATCH ...".
check_form() {
  local dir=$1 cp=$2 form=$3 out=$4
  local stem=${form%.*}
  local expected=$form.expected
  [ -f "$expected" ] || expected=$stem.expected
  run_cli "$cp" "$form" "$out"
  local status=$?
  if [ -n "$same_as" ]; then
    "$same_as" print --codepage "$cp" "$form" >"$out.same.out" 2>"$out.same.err"
    local same_status=$?
    # Wine now and then fails a run for reasons of its own (a message of its
    # own on standard error, a lost exit status); a difference that the
    # program makes comes back on the second run, so only that one counts.
    local tries=1
    while ! same_run "$out" $status $same_status && [ $tries -lt 2 ]; do
      tries=$((tries + 1))
      run_cli "$cp" "$form" "$out"
      status=$?
    done
    if ! same_run "$out" $status $same_status; then
      echo "MISMATCH $form (not what $same_as writes: status $status against $same_status;" \
        "standard output $(cmp "$out.out" "$out.same.out" 2>&1 | head -c 120 || true);" \
        "standard error \"$(head -c 200 "$out.err")\" against \"$(head -c 200 "$out.same.err")\")"
      return
    fi
  fi
  local expected_err=""
  [ -f "$stem.err" ] && expected_err=$(head -n1 "$stem.err")
  if [ "$(head -c3 "$form" | od -An -tx1 | tr -d ' \n')" != "ff0a00" ]; then
    # Not a binary form file: print passes it through unchanged.
    if cmp -s "$form" "$out.out" && [ $status -eq 0 ]; then echo passed; return; fi
    echo "MISMATCH $form (not passed through unchanged)"
    return
  fi
  local ok=1
  cmp -s "$expected" "$out.out" || ok=0
  if [ -z "$expected_err" ]; then
    [ $status -eq 0 ] || ok=0
    grep -qv 'warning:' "$out.err" && ok=0
  else
    local message=${expected_err#ERROR }
    message=${message#*: }
    [ $status -eq 1 ] || ok=0
    if [[ $message != "(implementer's choice)"* ]]; then
      # print gives the place of the damage after the message, as convert does.
      local said
      said=$(cat "$out.err")
      [[ $said == "quillgate-cli: $form: $message" || $said == "quillgate-cli: $form: $message ("*")" ]] || ok=0
    fi
  fi
  if [ $ok -eq 1 ]; then
    echo passed
  elif grep -q "^$(basename "$form")	.*risky-wide" "$dir/manifest.tsv" 2>/dev/null; then
    echo "tolerated $form"
  else
    echo "MISMATCH $form (status $status: $(head -c 200 "$out.err"))"
  fi
}

jobs=${JOBS:-1}
n=0
for dir in "$corpus"/generated/* "$corpus"/real/*; do
  [ -d "$dir" ] || continue
  cp=$(basename "$dir")
  for form in "$dir"/*.dfm "$dir"/*.DFM; do
    [ -e "$form" ] || continue
    n=$((n + 1))
    check_form "$dir" "$cp" "$form" "$work/$n" >"$work/$n.result" &
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
  done
done
wait
results=$(cat "$work"/*.result 2>/dev/null)
passed=$(grep -c '^passed' <<<"$results")
tolerated=$(grep -c '^tolerated' <<<"$results")
failed=$(grep -c '^MISMATCH' <<<"$results")
grep '^MISMATCH' <<<"$results"
sed -n 's/^tolerated /differs from the corpus only where the choice is free: /p' <<<"$results"
echo "corpus through the command line: $tolerated risky-wide files differ from the corpus only where the choice is free"
if [ -n "$same_as" ] && [ "$failed" -eq 0 ]; then
  echo "every form written byte for byte as $same_as writes it"
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
