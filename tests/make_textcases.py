#!/usr/bin/env python3
"""Writes RTF documents that exercise what the text writer must model of Qt's
document: tables with cells merged across columns and down rows, ragged and
overwide rows, nested tables, list items drawn and written in and out of
cells, long runs of look-alike paragraphs, overlong paragraphs, long lists,
and marks in the text that Qt treats apart (frame marks, object marks, line
separators, surrogates).

    make_textcases.py DIR [--count N] [--seed S]
    make_textcases.py DIR --long

--long writes, in place of those, documents with paragraphs past a
megabyte, each named for where its long paragraph sits.

The same arguments always give the same files.
"""

import argparse
import os
import random

HEAD = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}"
# Lists: 1 decimal (with a lettered second level), 2 bullets, 3 Roman from 3.
LISTS = ("{\\*\\listtable"
         "{\\list\\listid1{\\listlevel\\levelnfc0\\levelstartat1{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}}"
         "{\\listlevel\\levelnfc4\\levelstartat1{\\leveltext\\'02\\'01);}{\\levelnumbers\\'01;}}\\listid1}"
         "{\\list\\listid2{\\listlevel\\levelnfc23{\\leveltext\\'01\\u8226 ?;}}\\listid2}"
         "{\\list\\listid3{\\listlevel\\levelnfc2\\levelstartat3{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}}"
         "\\listid3}}"
         "{\\*\\listoverridetable{\\listoverride\\listid1\\ls1}{\\listoverride\\listid2\\ls2}"
         "{\\listoverride\\listid3\\ls3}}")


def word(r):
    w = "".join(r.choice("abcdefghij") for _ in range(r.randint(1, 6)))
    x = r.random()
    if x < 0.03:
        w += "\\u64976?"             # U+FDD0, a frame mark
    elif x < 0.05:
        w += "\\u65532?"             # U+FFFC, an object mark
    elif x < 0.08:
        w += "\\line "
    elif x < 0.10:
        w += "\\u8232?"              # U+2028
    elif x < 0.12:
        w = "{\\b " + w + "}"
    elif x < 0.13:
        w += "{\\pict\\pngblip\\picw10\\pich10 89504e47}"
    elif x < 0.14:
        w += "\\u-10179?\\u-8704?"   # a surrogate pair
    elif x < 0.145:
        w += "\\u55357?"             # a lone high surrogate
    return w


def text(r, n=None):
    n = n if n is not None else r.choice([0, 1, 1, 2, 3, 5, 8])
    return " ".join(word(r) for _ in range(n))


def list_item(r):
    """Nothing, or the words that make the paragraph a list item, with or
    without the number its writer rendered."""
    if r.random() < 0.5:
        return ""
    ls = r.choice([1, 1, 2, 3])
    ilvl = r.choice([0, 0, 1]) if ls == 1 else 0
    rendered = ""
    if r.random() < 0.6:
        rendered = "{\\listtext\\pard\\plain %s\\tab}" % r.choice(["1.", "2.", "a)", "\\u8226 ?", "3.", "x"])
    return rendered + "\\ls%d\\ilvl%d " % (ls, ilvl)


def cell_defs(r, cells, marks=True):
    out = "\\trleft%d\\trgaph108" % r.choice([0, 0, 500, -200])
    edge = 0
    for _ in range(cells):
        m = r.random() if marks else 1
        v = r.random() if marks else 1
        if m < 0.1:
            out += "\\clmgf"
        elif m < 0.2:
            out += "\\clmrg"
        if v < 0.12:
            out += "\\clvmgf"
        elif v < 0.25:
            out += "\\clvmrg"
        edge += r.choice([1000, 1500, 2000, 700, 20])
        out += "\\cellx%d" % edge
    return out


def cell_items(r, depth, level):
    items = []
    for _ in range(r.choice([1, 1, 1, 2, 3])):
        if depth < 2 and r.random() < 0.12:
            items.append(("table", nested_table(r, depth + 1, level + 1)))
        else:
            items.append(("par", text(r)))
    return items


def nested_table(r, depth, level):
    out = ""
    for _ in range(r.randint(1, 3)):
        cells = r.randint(1, 3)
        for _ in range(cells):
            for kind, content in cell_items(r, depth, level)[:-1]:
                out += ("\\pard\\intbl\\itap%d %s%s\\par " % (level, list_item(r), content)) if kind == "par" else content
            out += "\\pard\\intbl\\itap%d %s%s\\nestcell " % (level, list_item(r), text(r))
        out += "{\\*\\nesttableprops\\trowd" + cell_defs(r, cells) + "\\nestrow}"
    return out


def table(r):
    out = ""
    usual = r.randint(1, 4)
    # Plain rows first, written before the table ends, then rows that merge
    # cells or end a cell in a list item, which hold the rest.
    plain = r.randint(1, 6) if r.random() < 0.4 else 0
    for i in range(r.randint(1, 5) + plain):
        cells = max(1, usual + r.choice([0, 0, 0, -1, 1, 2])) if r.random() < 0.95 else r.randint(60, 70)
        defined = cells if r.random() < 0.9 else cells + r.choice([-1, 1])
        out += "\\trowd" + cell_defs(r, defined, i >= plain)
        for _ in range(cells):
            items = cell_items(r, 0, 1)
            for kind, content in items[:-1]:
                out += ("\\pard\\intbl %s%s\\par " % (list_item(r), content)) if kind == "par" else content
            kind, content = items[-1]
            if kind == "par":
                out += "\\pard\\intbl %s%s\\cell " % (list_item(r) if i >= plain else "", content)
            else:
                out += content + "\\pard\\intbl \\cell "
        if r.random() < 0.1:
            out += "stray "           # text between the last \cell and \row
        out += "\\row "
    return out


def document(r):
    parts = [HEAD, LISTS]
    for _ in range(r.randint(1, 12)):
        k = r.random()
        if k < 0.35:
            parts.append(table(r))
        elif k < 0.45:
            # Enough look-alike paragraphs to be written as lines of few.
            count = r.choice([1001, 1005, 1100])
            parts.append("\\pard " + "".join(text(r, r.choice([0, 1, 2])) + "\\par " for _ in range(count)))
        elif k < 0.5:
            # Past the longest paragraph, with and without spaces near the cut.
            words = " ".join("w%d" % i for i in range(r.choice([20000, 35000])))
            parts.append("\\pard " + words + "x" * r.choice([0, 120000]) + "\\par ")
        elif k < 0.55:
            # Past the most items a drawn list holds.
            parts.append("".join("\\pard\\ls%d %s\\par " % (r.choice([1, 2]), text(r, 1))
                                 for _ in range(r.choice([260, 520]))))
        else:
            parts.append("\\pard %s%s\\par " % (list_item(r), text(r)))
    if r.random() < 0.8:
        parts.append("}")
    return "".join(parts)


def long_text(r, length, runs=True):
    """Words to past length characters; with runs, some bold ones make runs
    of their own, and marks, breaks, pictures and surrogates come between."""
    out, size = [], 0
    while size < length:
        w = word(r) if runs else "".join(r.choice("abcdefghij") for _ in range(r.randint(1, 6)))
        out.append(w)
        size += len(w) + 1
    return " ".join(out)


def long_documents(r):
    """Name and text of each long-paragraph document."""
    m = 1 << 20
    lines = "".join(text(r, 1) + "\\par " for _ in range(1100))
    note = "{\\super\\chftn}{\\footnote\\pard\\plain {\\super\\chftn} %s}" % text(r, 5)
    yield "long body paragraph", HEAD + "\\pard " + long_text(r, 2.3 * m) + "\\par \\pard after\\par }"
    yield "long body paragraph of one run", HEAD + "\\pard " + long_text(r, 1.7 * m, runs=False) + "\\par }"
    yield "long run without a space, surrogates at every cut", (
        HEAD + "\\pard " + "ab\\u-10179?\\u-8704?c" * (m // 4) + "\\par }")
    yield "long list item with its number written", (
        HEAD + LISTS + "\\pard\\ls1 x\\par \\pard{\\listtext\\pard\\plain 2.\\tab}\\ls1 "
        + long_text(r, 1.5 * m) + "\\par \\pard\\ls1 y\\par }")
    yield "long list item drawn", HEAD + LISTS + "\\pard\\ls2 " + long_text(r, 1.5 * m) + "\\par }"
    yield "long paragraph with a footnote", (
        HEAD + "\\pard " + long_text(r, 1.5 * m) + note + long_text(r, 0.5 * m) + "\\par }")
    yield "long paragraph between look-alike lines", "\\pard ".join(
        [HEAD, lines, long_text(r, 1.6 * m) + "\\par ", lines + "}"])
    yield "long cell", (
        HEAD + "\\trowd\\cellx3000\\cellx6000\\pard\\intbl a\\cell " + long_text(r, 1.6 * m)
        + "\\cell\\row \\pard after\\par }")
    yield "long paragraph that turns out a cell at its end", (
        HEAD + "\\trowd\\cellx3000\\pard " + long_text(r, 1.5 * m) + "\\intbl\\cell\\row }")
    yield "long text between the last cell and the row end", (
        HEAD + "\\trowd\\cellx3000\\pard\\intbl a\\cell " + long_text(r, 1.5 * m) + "\\row }")
    yield "long paragraph after a table", (
        HEAD + "\\trowd\\cellx3000\\pard\\intbl a\\cell\\row \\pard " + long_text(r, 1.5 * m) + "\\par }")
    yield "long paragraph the file cuts short", HEAD + "\\pard " + long_text(r, 1.6 * m)
    # Under the limit in characters, over it in what its runs weigh.
    yield "paragraph of many short runs", (
        HEAD + "\\pard " + "".join("{\\b ab}cd " for _ in range(5000)) + "\\par \\pard after\\par }")
    yield "paragraph of many short runs in a cell", (
        HEAD + "\\trowd\\cellx3000\\pard\\intbl " + "".join("{\\i ab}cd " for _ in range(5000))
        + "\\cell\\row }")
    yield "long cells, two in one row, rows after", (
        HEAD + "\\trowd\\cellx2000\\cellx4000\\cellx6000\\pard\\intbl " + long_text(r, 1.3 * m) + "\\cell b\\cell "
        + long_text(r, 1.2 * m) + "\\cell\\row \\trowd\\cellx2000\\cellx4000\\cellx6000\\pard\\intbl c\\cell d\\cell e\\cell\\row "
        "\\pard after\\par }")
    yield "long cell of two paragraphs and a footnote", (
        HEAD + "\\trowd\\cellx3000\\cellx6000\\pard\\intbl " + long_text(r, 1.4 * m) + "\\par " + long_text(r, 1.1 * m)
        + note + " tail\\cell b\\cell\\row }")
    yield "long cell in a merged row", (
        HEAD + "\\trowd\\clmgf\\cellx3000\\clmrg\\cellx6000\\pard\\intbl " + long_text(r, 1.3 * m) + "\\cell "
        + long_text(r, 1.1 * m) + "\\cell\\row \\trowd\\cellx3000\\cellx6000\\pard\\intbl c\\cell d\\cell\\row }")
    yield "long cell under a merge down rows", (
        HEAD + "\\trowd\\clvmgf\\cellx3000\\cellx6000\\pard\\intbl a\\cell " + long_text(r, 1.3 * m)
        + "\\cell\\row \\trowd\\clvmrg\\cellx3000\\cellx6000\\pard\\intbl " + long_text(r, 1.2 * m)
        + "\\cell d\\cell\\row \\pard after\\par }")
    yield "long cell in a nested table", (
        HEAD + "\\trowd\\cellx6000\\pard\\intbl a\\par \\pard\\intbl\\itap2 " + long_text(r, 1.3 * m)
        + "\\nestcell \\pard\\intbl\\itap2 b\\nestcell {\\*\\nesttableprops\\trowd\\cellx3000\\cellx6000\\nestrow}"
        "\\pard\\intbl c\\cell\\row }")
    yield "long list item in a cell, its number written", (
        HEAD + LISTS + "\\trowd\\cellx3000\\cellx6000\\pard\\intbl{\\listtext\\pard\\plain 1.\\tab}\\ls1 "
        + long_text(r, 1.3 * m) + "\\cell\\pard\\intbl b\\cell\\row }")
    yield "long cell past the widest row", (
        HEAD + "\\trowd" + "".join("\\cellx%d" % (100 * (i + 1)) for i in range(70)) + "\\pard\\intbl "
        + "".join("c%d\\cell " % i for i in range(66)) + long_text(r, 1.3 * m) + "\\cell\\row \\pard after\\par }")
    yield "long cell the file cuts short", (
        HEAD + "\\trowd\\cellx3000\\cellx6000\\pard\\intbl a\\cell " + long_text(r, 1.4 * m))
    # Under the limit in characters, over it in the glyphs they load.
    ideographs = "".join("\\u%d?" % c for c in range(0x4E00, 0x4E00 + 5000))
    yield "paragraph of distinct ideographs", HEAD + "\\pard " + ideographs + "\\par \\pard after\\par }"
    yield "paragraph of distinct ideographs in a cell", (
        HEAD + "\\trowd\\cellx3000\\pard\\intbl " + ideographs + "\\cell\\row }")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("dir")
    parser.add_argument("--count", type=int, default=200)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--long", action="store_true")
    args = parser.parse_args()
    os.makedirs(args.dir, exist_ok=True)
    if args.long:
        for name, content in long_documents(random.Random(args.seed)):
            with open(os.path.join(args.dir, name + ".rtf"), "w") as f:
                f.write(content)
        return
    for i in range(args.count):
        r = random.Random(args.seed * 100000 + i)
        with open(os.path.join(args.dir, "case-%04d.rtf" % i), "w") as f:
            f.write(document(r))


if __name__ == "__main__":
    main()
