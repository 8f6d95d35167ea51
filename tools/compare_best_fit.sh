#!/usr/bin/env bash
# Compares what the Linux build (ICU) and the Windows build (the system's
# conversion) write for every BMP character in each code page, and prints a
# Markdown table: the characters written differently per code page, with a
# few examples. The README's table comes from here.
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
import sys, unicodedata

def load(path):
    table = {}
    with open(path) as f:
        for line in f:
            cp, char, data, lost = line.split()
            table[(int(cp), int(char[2:], 16))] = (data, lost == "1")
    return table

linux, windows = load(sys.argv[1]), load(sys.argv[2])
if linux.keys() != windows.keys():
    sys.exit("the two programs did not list the same characters")

def shown(data):
    return "nothing" if data == "-" else " ".join(data[i:i + 2] for i in range(0, len(data), 2))

print("| code page | written differently | of which the system has a closest fit and ICU a \"?\" | examples (character: Linux / Windows) |")
print("|---|---|---|---|")
for cp in sorted({cp for cp, _ in linux}):
    diffs = sorted(c for (p, c) in linux if p == cp and linux[(p, c)][0] != windows[(p, c)][0])
    fits = sum(1 for c in diffs if linux[(cp, c)][0] == "3F" and windows[(cp, c)][0] != "3F")
    examples = []
    for c in diffs[:3]:
        examples.append("U+%04X %s: %s / %s" % (c, unicodedata.name(chr(c), "").lower() or "?",
                                               shown(linux[(cp, c)][0]), shown(windows[(cp, c)][0])))
    print("| %d | %d | %d | %s |" % (cp, len(diffs), fits, "; ".join(examples)))
PY
