#!/usr/bin/env python3
"""Writes a small binary form file for the git recipe tests.

make_form.py KIND PATH [TEXT]
  form     a form whose Caption is TEXT (default Hello)
  damaged  the same with its Caption repeated, cut short before its end
  wide     a form whose Hint is TEXT as a wide string (lossy in most code pages)
  cp932    a form whose Caption is TEXT as an 8-bit string in code page 932
"""
import struct
import sys


def short_string(data: bytes) -> bytes:
    return bytes([len(data)]) + data


def binary_form(properties: bytes) -> bytes:
    stream = b"TPF0" + short_string(b"TForm1") + short_string(b"Form1") + properties + b"\0\0"
    return b"\xff\x0a\x00T\x00\x30\x10" + struct.pack("<i", len(stream)) + stream


def main() -> None:
    kind, path = sys.argv[1], sys.argv[2]
    text = sys.argv[3] if len(sys.argv) > 3 else "Hello"
    caption = short_string(b"Caption") + b"\x06" + short_string(text.encode())
    if kind == "form":
        data = binary_form(caption)
    elif kind == "cp932":
        data = binary_form(short_string(b"Caption") + b"\x06" + short_string(text.encode("cp932")))
    elif kind == "damaged":
        data = binary_form(caption * 20)[:-6]
    elif kind == "wide":
        units = text.encode("utf-16-le")
        data = binary_form(short_string(b"Hint") + b"\x12" + struct.pack("<i", len(units) // 2) + units)
    else:
        sys.exit("unknown kind " + kind)
    with open(path, "wb") as out:
        out.write(data)


if __name__ == "__main__":
    main()
