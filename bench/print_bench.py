#!/usr/bin/env python3
"""Whole-process speed of `quillgate-cli print FILE > /dev/null`, two builds
side by side, on three forms of about 23 MB:

  typical.dfm          controls as form designers write them
  strings_binary.dfm   long 8-bit and wide strings, and large binary blocks
  doubles.dfm          1.3 million double (date) values, ten to an object

  print_bench.py [--runs 11] [--forms DIR] OLD_CLI NEW_CLI

The forms are written to DIR (a temporary folder by default) unless they
are there already; the output depends only on the seed. The runs of the two
builds alternate, and the medians of wall-clock and CPU time (user + system)
are printed in MB/s of input, with new / old.
"""
import argparse
import os
import random
import resource
import statistics
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_form_tree as forms  # noqa: E402

SIZE = 23 << 20
LATIN = ("Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do "
         "eiusmod tempor incididunt ut labore et dolore magna aliqua. Caf\xe9 "
         "cr\xe8me br\xfbl\xe9e, na\xefve fa\xe7ade. It's done.\r\n")


def header(stream):
    return b"\xff\x0a\x00BENCH\x00\x30\x10" + struct.pack("<I", len(stream)) + stream


def typical(rng):
    return forms.form(rng, SIZE)


def object_of(cls, name, properties):
    return forms.short(cls) + forms.short(name) + b"".join(properties) + b"\x00\x00"


def strings_binary(rng):
    body = [forms.short("TBigForm"), forms.short("BigForm"), b"\x00"]
    size = 0
    n = 0
    while size < SIZE:
        n += 1
        text = (LATIN * (1 + rng.randrange(400)))[: 1000 + rng.randrange(60000)]
        child = object_of("TMemo", "Memo%d" % n, [
            forms.prop("Lines.Text", forms.string(text)),
            forms.prop("Hint", forms.wide(text[: len(text) // 2])),
            forms.prop("Picture.Data", forms.binary(rng.randbytes(4096 + rng.randrange(65536)))),
        ])
        body.append(child)
        size += len(child)
    body.append(b"\x00")
    return header(b"TPF0" + b"".join(body))


def doubles(rng):
    body = [forms.short("TChartForm"), forms.short("ChartForm"), b"\x00"]
    for n in range(130000):
        values = [forms.prop("Value%d" % i, b"\x11" + struct.pack("<d", rng.uniform(-1e6, 1e6)))
                  for i in range(10)]
        body.append(object_of("TPoint", "P%d" % n, values))
    body.append(b"\x00")
    return header(b"TPF0" + b"".join(body))


def make_forms(folder):
    paths = []
    for name, make in (("typical", typical), ("strings_binary", strings_binary),
                       ("doubles", doubles)):
        path = os.path.join(folder, name + ".dfm")
        if not os.path.exists(path):
            with open(path, "wb") as f:
                f.write(make(random.Random(1)))
        paths.append(path)
    return paths


def run(cli, path):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    with open(os.devnull, "wb") as null:
        subprocess.run([cli, "print", "--codepage", "1252", path], stdout=null, check=True)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--runs", type=int, default=11)
    parser.add_argument("--forms")
    args = parser.parse_args()
    folder = args.forms or tempfile.mkdtemp(prefix="print_bench.")
    os.makedirs(folder, exist_ok=True)
    for path in make_forms(folder):
        mb = os.path.getsize(path) / 1e6
        times = {args.old: [], args.new: []}
        for _ in range(args.runs):
            for cli in (args.old, args.new):
                times[cli].append(run(cli, path))
        old_wall = statistics.median(t[0] for t in times[args.old])
        new_wall = statistics.median(t[0] for t in times[args.new])
        old_cpu = statistics.median(t[1] for t in times[args.old])
        new_cpu = statistics.median(t[1] for t in times[args.new])
        print("%-20s %5.1f MB  wall: old %6.0f MB/s, new %6.0f MB/s, x%.2f   "
              "cpu: old %6.0f MB/s, new %6.0f MB/s, x%.2f"
              % (os.path.basename(path), mb, mb / old_wall, mb / new_wall, old_wall / new_wall,
                 mb / old_cpu, mb / new_cpu, old_cpu / new_cpu))


if __name__ == "__main__":
    main()
