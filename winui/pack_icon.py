#!/usr/bin/env python3
"""Packs PNG pictures into a Windows icon file, one entry each.

    winui/pack_icon.py OUTPUT.ico 16.png 32.png 48.png 256.png

quillgate.ico was made so from the application icon that the Linux build
draws (build/ui/quillgate-icon-writer SIZE FILE.png), so that both windows
show the same picture.
"""
import struct
import sys


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit("not a PNG file")
    return struct.unpack(">II", data[16:24])


def main():
    output, *inputs = sys.argv[1:]
    pictures = [open(name, "rb").read() for name in inputs]
    header = struct.pack("<HHH", 0, 1, len(pictures))
    offset = len(header) + 16 * len(pictures)
    entries = b""
    for data in pictures:
        width, height = png_size(data)
        entries += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(output, "wb") as out:
        out.write(header + entries + b"".join(pictures))


if __name__ == "__main__":
    main()
