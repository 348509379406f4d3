#!/usr/bin/env python3
"""Writes the pathological input files that tst_pathological loads and
bench/pathological.sh measures.

    make_pathological.py DIR [--only small|large|all]

The small files (each well under 100 KB) are kept in tests/data/pathological/;
the large ones are made at test time. Every file is the same on every run.
"""

import argparse
import os
import random
import struct
import sys
import zlib

HEAD = b"{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}"

SMALL = {}
LARGE = {}
# Files that are not written but made in place (sparse files).
SPECIAL = {}


def small(name):
    def register(make):
        SMALL[name] = make
        return make
    return register


def large(name):
    def register(make):
        LARGE[name] = make
        return make
    return register


def png(width, height, rows_of_data, color_type=6):
    """A PNG whose header declares width x height; its data holds
    rows_of_data rows of zeros (all of them for a valid image)."""
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    channels = {0: 1, 2: 3, 6: 4}[color_type]
    ihdr = struct.pack(">IIBBBBB", width, height, 8, color_type, 0, 0, 0)
    compressor = zlib.compressobj(9)
    row = b"\0" * (1 + width * channels)
    data = b"".join(compressor.compress(row) for _ in range(rows_of_data)) + compressor.flush()
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", data)
            + chunk(b"IEND", b""))


def pict(kind, data, extra=b""):
    return (b"{\\pict\\" + kind + b"\\picw100\\pich100" + extra + b" "
            + data.hex().encode() + b"}")


# Nesting and groups ------------------------------------------------------

@large("nested-10m.rtf")
def nested_10m():
    n = 10_000_000
    return HEAD + b"before " + b"{" * n + b"deep" + b"}" * n + b" after}"


@large("braces-100mb.txt")
def braces_100mb():
    return b"{" * (100 << 20)


@large("newlines-100mb.txt")
def newlines_100mb():
    return b"\n" * (100 << 20)


@large("par-10mb.rtf")
def par_10mb():
    return HEAD + b"\\par" * ((10 << 20) // 4) + b"}"


@large("rtf-braces-100mb.rtf")
def rtf_braces_100mb():
    return HEAD + b"open" + b"{" * ((100 << 20) - len(HEAD) - 4)


@small("unterminated-groups.rtf")
def unterminated_groups():
    return HEAD + b"hello {\\b bold {\\i italic"


@small("extra-closing-braces.rtf")
def extra_closing():
    return HEAD + b"one}}}} two}"


# Numbers beyond their range ----------------------------------------------

@small("bin-2147483647-near-end.rtf")
def bin_huge():
    return HEAD + b"before\\par \\bin2147483647 " + b"xyz}"


@small("bin-negative.rtf")
def bin_negative():
    return HEAD + b"a\\bin-5 b}"


@small("u-minus-2147483648.rtf")
def u_min():
    return HEAD + b"a\\u-2147483648?b}"


@small("u-99999999.rtf")
def u_big():
    return HEAD + b"a\\u99999999?b}"


@small("uc-2147483647.rtf")
def uc_huge():
    return HEAD + b"a{\\uc2147483647\\u1234 fallback\\'e9\\par more}b}"


@small("uc-negative.rtf")
def uc_negative():
    return HEAD + b"a{\\uc-7\\u1234 b}c}"


@small("fs-2147483647.rtf")
def fs_huge():
    return HEAD + b"\\fs2147483647 x}"


@small("fs-minus-5.rtf")
def fs_negative():
    return HEAD + b"\\fs-5 x}"


@small("fs-0.rtf")
def fs_zero():
    return HEAD + b"\\fs0 x}"


@small("fi-minus-2147483648.rtf")
def fi_min():
    return HEAD + b"\\fi-2147483648\\li-2147483648\\sb2147483647\\sl-2147483648 x\\par}"


@small("li-99999999.rtf")
def li_big():
    return HEAD + b"\\li99999999\\ri99999999\\tx2147483647 x\\par}"


@small("parameter-overflow.rtf")
def parameter_overflow():
    return (HEAD + b"\\fs99999999999999999999999 a\\up99999999999999 b\\expnd-2147483648 c"
            b"\\expndtw2147483647 d\\f99999999999999999999 e}")


@small("control-word-100k-letters.rtf")
def long_control_word():
    return HEAD + b"a\\" + b"x" * 100_000 + b" b}"


@small("parameter-100k-digits.rtf")
def long_parameter():
    return HEAD + b"a\\fs" + b"9" * 100_000 + b" b}"


# Tables that point nowhere -----------------------------------------------

@large("fonts-100000.rtf")
def fonts_100k():
    fonts = b"".join(b"{\\f%d\\fnil\\fcharset%d Font%d;}" % (i, (0, 128, 134, 136, 161, 238)[i % 6], i)
                     for i in range(100_000))
    return b"{\\rtf1\\ansi{\\fonttbl" + fonts + b"}\\f99999 last\\f100000 none\\f-3 minus}"


@large("colors-1000000.rtf")
def colors_1m():
    colors = b"".join(b"\\red%d\\green%d\\blue%d;" % (i & 255, (i >> 8) & 255, (i >> 16) & 255)
                      for i in range(1_000_000))
    return (b"{\\rtf1\\ansi{\\colortbl;" + colors + b"}\\cf999999 last\\cf1000001 none"
            b"\\cb-1 minus\\highlight2147483647 high}")


@small("indexes-pointing-nowhere.rtf")
def indexes_nowhere():
    return (b"{\\rtf1\\ansi{\\colortbl;\\red255\\green0\\blue0;}"
            b"\\f7 a\\cf9 b\\cb-2 c\\s42 d\\cs77 e\\ls999 f\\ilvl99 g\\par}")


@small("stylesheet-sbasedon-cycle.rtf")
def sbasedon_cycle():
    return (b"{\\rtf1\\ansi{\\stylesheet{\\s1\\b\\sbasedon2 One;}{\\s2\\i\\sbasedon3 Two;}"
            b"{\\s3\\ul\\sbasedon1 Three;}{\\s4\\sbasedon4 Self;}}"
            b"\\pard\\s1 one\\par\\pard\\s4 self\\par}")


@small("list-override-cycle.rtf")
def list_override_cycle():
    return (b"{\\rtf1\\ansi{\\*\\listtable{\\list\\listid5{\\listlevel\\levelnfc0"
            b"{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}}\\listid5}}"
            b"{\\*\\listoverridetable{\\listoverride\\listid5\\ls1}{\\listoverride\\listid6\\ls2}"
            b"{\\listoverride\\listid5\\ls1}}"
            b"\\pard\\ls1\\ilvl0 first\\par\\pard\\ls2\\ilvl9 second\\par\\pard\\ls3\\ilvl-1 third\\par}")


@small("listlevel-2000.rtf")
def many_list_levels():
    levels = b"{\\listlevel\\levelnfc0{\\leveltext\\'02\\'00.;}}" * 2_000
    return (b"{\\rtf1\\ansi{\\*\\listtable{\\list\\listid1" + levels + b"}}"
            b"{\\*\\listoverridetable{\\listoverride\\listid1\\ls1}}\\pard\\ls1\\ilvl8 item\\par}")


# Tables ---------------------------------------------------------------------

@large("cells-100000.rtf")
def cells_100k():
    n = 100_000
    return (HEAD + b"\\trowd" + b"".join(b"\\cellx%d" % (100 * (i + 1)) for i in range(n))
            + b"".join(b"\\intbl c%d\\cell" % i for i in range(n)) + b"\\row\\pard after}")


@small("cell-marks-20000-no-cellx.rtf")
def cell_marks():
    return HEAD + b"\\trowd\\intbl " + b"\\cell" * 20_000 + b"\\row\\pard after\\par}"


@small("cellx-decreasing-duplicated.rtf")
def cellx_bad():
    return (HEAD + b"\\trowd\\cellx3000\\cellx2000\\cellx2000\\cellx-500\\cellx2147483647"
            b"\\intbl a\\cell b\\cell c\\cell d\\cell e\\cell f\\cell\\row\\pard after\\par}")


@small("table-1000-inches-wide-gap-and-indent.rtf")
def table_extremes():
    edges = b"".join(b"\\cellx%d" % (40_000 + 25_000 * (i + 1)) for i in range(60))
    cells = b"".join(b"c%d\\cell " % i for i in range(60))
    return (HEAD + b"\\trowd\\trleft40000\\trgaph2147483647" + edges + b"\\intbl " + cells + b"\\row"
            b"\\trowd\\trleft-99999999\\trgaph-5\\cellx2147483647\\intbl wide\\cell\\row\\pard after\\par}")


@small("deftab-2147483647-tx-beyond-the-page.rtf")
def deftab_huge():
    return HEAD + b"\\deftab2147483647\\pard\\tx-5\\tx99999999\\tx2147483647 a\\tab b\\tab c\\tab d\\par}"


@small("finding-view-right-aligned-table-at-the-end.rtf")
def right_aligned_table_at_end():
    # Found by the view's fuzz target: after Ctrl+End the caret sits at the
    # table's right edge, which is the view's.
    return HEAD + b"\\trowd\\trqr\\cellx1132\\cellx6955\\pard\\intbl a\\cell b\\cell\\row}"


@small("row-never-ended.rtf")
def row_never_ended():
    return HEAD + b"\\trowd\\cellx1000\\cellx2000\\intbl first\\cell second\\cell}"


@small("itap-1000.rtf")
def itap_1000():
    return (HEAD + b"\\pard\\intbl\\itap1000 deep\\nestcell{\\*\\nesttableprops\\trowd\\cellx500\\nestrow}"
            b"\\cell\\row\\pard after\\par}")


@small("nestrow-without-table.rtf")
def nestrow_alone():
    return HEAD + b"a\\nestcell b\\nestrow c\\cell d\\row e\\par}"


@small("itap-ladder-200.rtf")
def itap_ladder():
    # Each table sits in the one cell of the table one level up, as RTF
    # writes nested tables: the inner rows come before the cell's own text.
    parts = [HEAD]
    for level in range(200, 1, -1):
        parts.append(b"\\pard\\intbl\\itap%d L%d\\nestcell{\\*\\nesttableprops\\trowd\\cellx%d\\nestrow}"
                     % (level, level, 10_000 - level))
    parts.append(b"\\pard\\intbl L1\\cell\\trowd\\cellx10000\\row\\pard end\\par}")
    return b"".join(parts)


# Pictures -------------------------------------------------------------------

@small("pict-odd-and-non-hex-digits.rtf")
def pict_bad_hex():
    return HEAD + b"a{\\pict\\pngblip\\picw10\\pich10 89504e4G7zz0d0a1a0a1}b}"


@small("png-declares-100000x100000.rtf")
def png_huge():
    return HEAD + b"a" + pict(b"pngblip", png(100_000, 100_000, 1)) + b"b}"


@small("png-8192x4096-of-zeros.rtf")
def png_bomb():
    return HEAD + b"a" + pict(b"pngblip", png(8_192, 4_096, 4_096, color_type=0)) + b"b}"


@large("png-4096x4096-rgba-x20.rtf")
def png_bombs():
    one = pict(b"pngblip", png(4_096, 4_096, 4_096))
    return HEAD + b"".join(b"p%d" % i + one for i in range(20)) + b" end}"


@small("jpeg-corrupt.rtf")
def jpeg_corrupt():
    rng = random.Random(8)
    body = b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xff\xc0\x00\x11\x08\xff\xff\xff\xff\x03"
    body += bytes(rng.randrange(256) for _ in range(2000))
    return HEAD + b"a" + pict(b"jpegblip", body) + b"b}"


@small("pict-bin-beyond-end.rtf")
def pict_bin():
    return HEAD + b"a{\\pict\\pngblip\\bin999999 \x89PNG\r\n"


@small("pict-picw-extremes.rtf")
def pict_extremes():
    return (HEAD + b"a{\\pict\\dibitmap0\\picw2147483647\\pich-2147483648\\picwgoal2147483647"
            b"\\pichgoal-1\\picscalex2147483647\\picscaley-2147483648 28000000}b}")


@small("dib-short-header.rtf")
def dib_short():
    header = struct.pack("<IiiHHIIiiII", 40, 2_000_000, -2_000_000, 1, 32, 0, 0, 0, 0, 2**32 - 1, 0)
    return HEAD + b"a" + pict(b"dibitmap0", header + b"\0" * 16) + b"b}"


# Cut files ------------------------------------------------------------------

@small("cut-in-hex-escape.rtf")
def cut_hex():
    return HEAD + b"abc\\'e"


@small("cut-after-backslash-quote.rtf")
def cut_quote():
    return HEAD + b"abc\\'"


@small("cut-in-control-word.rtf")
def cut_word():
    return HEAD + b"abc\\pa"


@small("cut-in-parameter.rtf")
def cut_param():
    return HEAD + b"abc\\fs-"


@small("cut-in-bin.rtf")
def cut_bin():
    return HEAD + b"abc\\bin10 12"


@small("cut-after-backslash.rtf")
def cut_backslash():
    return HEAD + b"abc\\"


@small("cut-in-unicode-fallback.rtf")
def cut_unicode():
    return HEAD + b"abc\\uc3\\u8364 x"


@small("cut-in-double-byte.rtf")
def cut_dbcs():
    return (b"{\\rtf1\\ansi\\ansicpg950{\\fonttbl{\\f0\\fcharset136 PMingLiU;}}\\f0 "
            b"\\'a4\\'a4\\'a4")


@small("cut-in-font-table.rtf")
def cut_fonttbl():
    return b"{\\rtf1\\ansi{\\fonttbl{\\f0\\fnil Ari"


# Odd bytes ------------------------------------------------------------------

@small("nul-in-text.rtf")
def nul_text():
    return HEAD + b"a\0b\0\0c\\'00d}"


@small("nul-in-plain-text.txt")
def nul_plain():
    return b"one\0two\0\0three\n"


@small("random-bytes.bin")
def random_bytes():
    rng = random.Random(20240601)
    return bytes(rng.randrange(256) for _ in range(64 * 1024))


@small("random-bytes-after-rtf-header.rtf")
def random_rtf():
    rng = random.Random(611)
    return HEAD + bytes(rng.randrange(256) for _ in range(64 * 1024))


@small("random-control-words.rtf")
def random_words():
    rng = random.Random(42)
    words = [b"\\par", b"\\cell", b"\\row", b"\\trowd", b"\\intbl", b"\\itap3", b"\\nestcell",
             b"\\nestrow", b"{", b"}", b"{\\*\\nesttableprops", b"\\pard", b"x", b"\\u-1", b"\\'ff",
             b"{\\field{\\*\\fldinst HYPERLINK \"a\"}{\\fldrslt ", b"\\bin1 ", b"\\uc0", b"\\uc5",
             b"{\\pict\\pngblip ", b"\\cellx100", b"\\ls1", b"\\sect", b"\\page", b"\\line"]
    return HEAD + b"".join(rng.choice(words) for _ in range(10_000)) + b"}"


@small("empty.rtf")
def empty():
    return b""


@small("only-rtf-header.rtf")
def only_header():
    return b"{\\rtf1"


@small("bom-then-rtf.rtf")
def bom_rtf():
    return b"\xef\xbb\xbf{\\rtf1\\ansi text}"


@small("field-nesting.rtf")
def field_nesting():
    inner = b"{\\field{\\*\\fldinst HYPERLINK \"http://a\"}{\\fldrslt x"
    return HEAD + inner * 500 + b"}}" * 500 + b" end}"


@small("field-unterminated.rtf")
def field_open():
    return HEAD + b"{\\field{\\*\\fldinst HYPERLINK \"http://a\"}{\\fldrslt link"


# Layout: files that read in a moment but ask the view for much ------------

@large("table-50000-rows.rtf")
def table_50000_rows():
    row = b"\\trowd\\cellx2000\\cellx4000\\cellx6000\\intbl %d\\cell item %d\\cell %d.00\\cell\\row\n"
    return HEAD + b"".join(row % (i, i, i * 3) for i in range(50_000)) + b"\\pard end\\par}"


@large("table-long-cells.rtf")
def table_long_cells():
    words = b"lorem ipsum dolor sit amet " * 200
    row = b"\\trowd\\cellx3000\\cellx6000\\cellx9000\\intbl " + words + b"\\cell " + words + b"\\cell " + words + b"\\cell\\row\n"
    return HEAD + row * 800 + b"\\pard end\\par}"


@large("table-rows-with-nested-tables.rtf")
def table_nested_rows():
    inner = (b"\\pard\\intbl\\itap2 in\\nestcell in\\nestcell"
             b"{\\*\\nesttableprops\\trowd\\cellx1000\\cellx2000\\nestrow}")
    row = inner + b"\\pard\\intbl outer %d\\cell\\trowd\\cellx4000\\row\n"
    return HEAD + b"".join(row % i for i in range(10_000)) + b"\\pard end\\par}"


@large("tab-flood.rtf")
def tab_flood():
    stops = b"".join(b"\\tx%d" % (15 * (i + 1)) for i in range(5_000))
    return HEAD + b"\\pard" + stops + b" " + b"a\\tab " * 20_000 + b"\\par}"


@large("spacing-extremes.rtf")
def spacing_extremes():
    values = (b"2147483647", b"-2147483648", b"99999999", b"-99999999", b"0")
    parts = [HEAD]
    for i in range(2_000):
        v = values[i % len(values)]
        w = values[(i // 5) % len(values)]
        parts.append(b"\\pard\\sb%s\\sa%s\\sl%s\\slmult%d\\li%s\\ri%s\\fi%s\\up%s\\expnd%s\\charscalex%s"
                     b" line %d\\par\n" % (v, w, v, i % 2, w, v, w, v, w, v, i))
    return b"".join(parts) + b"}"


@large("pictures-3000-at-20-inches.rtf")
def pictures_at_20_inches():
    one = pict(b"pngblip", png(2, 2, 2), b"\\picwgoal28800\\pichgoal28800\\picscalex1000\\picscaley1000")
    return HEAD + b"".join(b"p%d" % i + one for i in range(3_000)) + b" end}"


def write_sparse(path):
    # One byte more than the view's limit on a document's length, all of it a hole.
    with open(path, "wb") as f:
        f.truncate(2147483633)


SPECIAL["sparse-2147483633.rtf"] = write_sparse


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("dir")
    parser.add_argument("--only", choices=("small", "large", "all"), default="all")
    args = parser.parse_args()
    os.makedirs(args.dir, exist_ok=True)
    chosen = {}
    if args.only in ("small", "all"):
        chosen.update(SMALL)
    if args.only in ("large", "all"):
        chosen.update(LARGE)
    for name, make in chosen.items():
        data = make()
        if name in SMALL and len(data) > 100 * 1024:
            sys.exit(f"{name} is {len(data)} bytes, too large to keep with the sources")
        with open(os.path.join(args.dir, name), "wb") as f:
            f.write(data)
    if args.only in ("large", "all"):
        for name, make in SPECIAL.items():
            make(os.path.join(args.dir, name))


if __name__ == "__main__":
    main()
