#!/usr/bin/env bash
# Builds a set of Windows programs holding generated forms, for the
# benchmark of extract, with mingw-w64's windres, as and ld:
#
#   bench/make_programs.sh WRITE_GENERATED_FORM FOLDER
#
# FORMS (30) generated forms, 2 KB to 120 KB each, are
# linked into PROGRAMS (12) programs and libraries, 32- and 64-bit by
# turns, beside CODE_MB (9) MB of code-like bytes each: a real program
# holds its forms in a tenth of its size or less. Two resource files hold
# the forms alone. Everything lands in FOLDER/programs; the same arguments
# give the same bytes. Two forms in three hold typical controls, one in six
# long strings of Chinese and Japanese text and one in six mostly floating
# values, the slowest kind to convert.
set -euo pipefail

writer=$1
out=$2
forms=${FORMS:-30}
programs=${PROGRAMS:-12}
code_mb=${CODE_MB:-9}

work=$out/build
mkdir -p "$work" "$out/programs"
kinds=(typical typical strings typical typical floats)
sizes=(2000 5000 10000 20000 50000 120000)
rc=$work/forms.rc
: > "$rc"
for ((i = 0; i < forms; i++)); do
  "$writer" "${kinds[i % 6]}" "${sizes[(i / 6 + i) % 6]}" "$work/form$i.dfm"
  # The stream alone, from its signature on, as a program holds it.
  python3 - "$work/form$i.dfm" "$work/form$i.bin" <<'EOF'
import sys
data = open(sys.argv[1], "rb").read()
open(sys.argv[2], "wb").write(data[data.index(b"TPF0"):])
EOF
  echo "TBENCHFORM$i RCDATA \"form$i.bin\"" >> "$rc"
done
python3 - "$work/code.bin" "$code_mb" <<'EOF'
import random, sys
open(sys.argv[1], "wb").write(random.Random(1).randbytes(int(sys.argv[2]) * 1024 * 1024))
EOF
printf '.text\n.globl start\nstart:\n ret\n.incbin "code.bin"\n' > "$work/start.s"
(
  cd "$work"
  for arch in i686 x86_64; do
    "$arch-w64-mingw32-windres" --preprocessor=cat forms.rc -O coff -o "forms-$arch.o"
    "$arch-w64-mingw32-as" start.s -o "start-$arch.o"
  done
  i686-w64-mingw32-windres --preprocessor=cat forms.rc -O res -o forms.res
)
for ((p = 0; p < programs; p++)); do
  arch=$([ $((p % 2)) = 0 ] && echo i686 || echo x86_64)
  case $((p % 4)) in
    0 | 1) name=program$p.exe; kind=(--subsystem windows) ;;
    *) name=library$p.dll; kind=(--dll) ;;
  esac
  "$arch-w64-mingw32-ld" -e start "${kind[@]}" -o "$out/programs/$name" \
    "$work/start-$arch.o" "$work/forms-$arch.o"
done
cp "$work/forms.res" "$out/programs/forms1.res"
cp "$work/forms.res" "$out/programs/forms2.res"
rm -rf "$work"
