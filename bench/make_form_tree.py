#!/usr/bin/env python3
"""Writes binary form files with typical content, for the batch benchmark.

  make_form_tree.py --files 10000 OUT_DIR   a tree of forms of 2 to 50 KB
  make_form_tree.py --big-mb 200 OUT_FILE   one form of about that size
  make_form_tree.py --files 10000 --from DIR OUT_DIR
                                            the same tree, its forms copies of
                                            the binary form files under DIR

Forms hold nested panels, labels, edits, buttons and lists with integer,
identifier, set, string, wide string, list and small binary properties,
as form designers write them. The output depends only on --seed.
"""
import argparse
import os
import random
import struct

CLASSES = ["TLabel", "TEdit", "TButton", "TCheckBox", "TComboBox", "TPanel",
           "TMemo", "TImage", "TListView", "TGroupBox"]
WORDS = ["Name", "Address", "Customer", "Total", "Amount", "Date", "OK", "Cancel",
         "Search", "Options", "Print", "Settings", "Account", "Invoice", "Report"]
FONTS = ["Tahoma", "Segoe UI", "MS Sans Serif", "Arial"]
COLORS = ["clWindow", "clBtnFace", "clWindowText", "clHighlight", "clNavy"]


def short(text):
    data = text.encode("latin-1")
    return bytes([len(data)]) + data


def integer(value):
    if -128 <= value <= 127:
        return b"\x02" + struct.pack("<b", value)
    if -32768 <= value <= 32767:
        return b"\x03" + struct.pack("<h", value)
    return b"\x04" + struct.pack("<i", value)


def ident(name):
    return b"\x07" + short(name)


def string(text):
    data = text.encode("latin-1")
    if len(data) < 256:
        return b"\x06" + short(text)
    return b"\x0c" + struct.pack("<i", len(data)) + data


def wide(text):
    return b"\x12" + struct.pack("<i", len(text)) + text.encode("utf-16-le")


def set_of(*members):
    return b"\x0b" + b"".join(short(m) for m in members) + b"\x00"


def binary(data):
    return b"\x0a" + struct.pack("<i", len(data)) + data


def strings_list(items):
    return b"\x01" + b"".join(string(i) for i in items) + b"\x00"


def prop(name, value):
    return short(name) + value


def caption(rng):
    return " ".join(rng.choice(WORDS) for _ in range(rng.randint(1, 3)))


def control(rng, depth, budget):
    cls = rng.choice(CLASSES)
    name = cls[1:] + str(rng.randint(1, 999))
    out = [short(cls), short(name)]
    out.append(prop("Left", integer(rng.randint(0, 900))))
    out.append(prop("Top", integer(rng.randint(0, 700))))
    out.append(prop("Width", integer(rng.randint(20, 400))))
    out.append(prop("Height", integer(rng.randint(13, 300))))
    if rng.random() < 0.4:
        out.append(prop("Anchors", set_of("akLeft", "akTop", "akRight")))
    if cls in ("TLabel", "TButton", "TCheckBox", "TPanel", "TGroupBox"):
        out.append(prop("Caption", string(caption(rng))))
    if rng.random() < 0.1:
        out.append(prop("Hint", wide(caption(rng) + " \u00e9t\u00e9")))
    if rng.random() < 0.3:
        out.append(prop("Font.Charset", ident("DEFAULT_CHARSET")))
        out.append(prop("Font.Color", ident(rng.choice(COLORS))))
        out.append(prop("Font.Height", integer(-11)))
        out.append(prop("Font.Name", string(rng.choice(FONTS))))
        out.append(prop("Font.Style", set_of("fsBold")))
        out.append(prop("ParentFont", b"\x08"))
    out.append(prop("TabOrder", integer(rng.randint(0, 40))))
    if cls == "TComboBox" or cls == "TMemo":
        out.append(prop("Items.Strings" if cls == "TComboBox" else "Lines.Strings",
                        strings_list([caption(rng) for _ in range(rng.randint(2, 12))])))
    if cls == "TImage" or rng.random() < 0.05:
        out.append(prop("Picture.Data", binary(rng.randbytes(rng.randint(200, 1500)))))
    if cls == "TButton":
        out.append(prop("OnClick", ident(name + "Click")))
    out.append(b"\x00")
    if cls in ("TPanel", "TGroupBox") and depth < 4:
        for _ in range(rng.randint(1, 6)):
            if budget[0] <= 0:
                break
            child = control(rng, depth + 1, budget)
            budget[0] -= len(child)
            out.append(child)
    out.append(b"\x00")
    return b"".join(out)


def form(rng, target_size, big_block=0):
    name = "Form" + str(rng.randint(1, 99))
    body = [short("T" + name), short(name),
            prop("Left", integer(0)), prop("Top", integer(0)),
            prop("Caption", string(caption(rng))),
            prop("ClientHeight", integer(480)), prop("ClientWidth", integer(640)),
            prop("Color", ident("clBtnFace")), prop("OldCreateOrder", b"\x08"),
            prop("PixelsPerInch", integer(96)), prop("TextHeight", integer(13)), b"\x00"]
    size = sum(len(b) for b in body)
    while size < target_size:
        if big_block:
            child = (short("TImage") + short("Image" + str(size)) +
                     prop("Picture.Data", binary(os.urandom(big_block))) + b"\x00\x00")
        else:
            budget = [target_size - size]
            child = control(rng, 0, budget)
        body.append(child)
        size += len(child)
    body.append(b"\x00")
    stream = b"TPF0" + b"".join(body)
    header = b"\xff\x0a\x00" + name.upper().encode() + b"\x00" + b"\x30\x10"
    return header + struct.pack("<I", len(stream)) + stream


def binary_forms_under(folder):
    """The bytes of every binary form file under folder, in name order."""
    forms = []
    for root, dirs, names in os.walk(folder):
        dirs.sort()
        for name in sorted(names):
            with open(os.path.join(root, name), "rb") as f:
                data = f.read()
            if data.startswith(b"\xff\x0a\x00"):
                forms.append(data)
    if not forms:
        raise SystemExit("no binary form files under " + folder)
    return forms


def tree(out_dir, files, seed, sources=None):
    rng = random.Random(seed)
    folders = [out_dir]
    for i in range(max(1, files // 50)):
        parent = rng.choice(folders) if rng.random() < 0.7 else out_dir
        folders.append(os.path.join(parent, "unit%d" % i))
    for folder in folders:
        os.makedirs(folder, exist_ok=True)
    for i in range(files):
        # Most forms are small; a few are large.
        target = int(2048 * (25 ** rng.random()))
        path = os.path.join(rng.choice(folders), "Form%d.dfm" % i)
        with open(path, "wb") as f:
            f.write(sources[i % len(sources)] if sources else form(rng, target))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--files", type=int, default=10000)
    parser.add_argument("--big-mb", type=int, default=0)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--from", dest="source", metavar="DIR",
                        help="copy the binary form files under DIR instead of generating forms")
    args = parser.parse_args()
    if args.big_mb:
        rng = random.Random(args.seed)
        with open(args.out, "wb") as f:
            f.write(form(rng, args.big_mb << 20, big_block=1 << 20))
    else:
        sources = binary_forms_under(args.source) if args.source else None
        tree(args.out, args.files, args.seed, sources)


if __name__ == "__main__":
    main()
