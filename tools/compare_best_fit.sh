#!/usr/bin/env bash
# Compares what the Linux build (the code page tables) and the Windows build
# (the system's conversion) write for every unit outside ASCII and for runs
# of surrogates in each code page, bytes and lost count both, and prints
# per code page how many are written differently, with a few examples.
# Exits 1 when any is.
#
#   tools/compare_best_fit.sh LINUX_PROGRAM "WINDOWS_COMMAND"
#   (e.g. build/tools/compare_best_fit "wine build-windows/tools/compare_best_fit.exe")
set -euo pipefail
linux=${1:?usage: compare_best_fit.sh LINUX_PROGRAM WINDOWS_COMMAND}
windows=${2:?usage: compare_best_fit.sh LINUX_PROGRAM WINDOWS_COMMAND}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$linux" >"$work/linux"
# shellcheck disable=SC2086  # the command may be "wine PROGRAM"
$windows >"$work/windows"

python3 - "$work/linux" "$work/windows" <<'PY'
import sys

def load(path):
    table = {}
    with open(path) as f:
        for line in f:
            cp, units, data, lost = line.split()
            table[(int(cp), units)] = (data, lost)
    return table

linux, windows = load(sys.argv[1]), load(sys.argv[2])
if not linux or linux.keys() != windows.keys():
    sys.exit("the two programs did not list the same runs")

def shown(entry):
    data, lost = entry
    text = "nothing" if data == "-" else " ".join(data[i:i + 2] for i in range(0, len(data), 2))
    return "%s (%s lost)" % (text, lost)

total = 0
print("| code page | runs compared | written differently | examples (units: Linux / Windows) |")
print("|---|---|---|---|")
for cp in sorted({cp for cp, _ in linux}):
    keys = [k for k in linux if k[0] == cp]
    diffs = [k for k in keys if linux[k] != windows[k]]
    total += len(diffs)
    examples = "; ".join("%s: %s / %s" % (k[1], shown(linux[k]), shown(windows[k])) for k in diffs[:3])
    print("| %d | %d | %d | %s |" % (cp, len(keys), len(diffs), examples))
print("%d written differently" % total)
sys.exit(1 if total else 0)
PY
