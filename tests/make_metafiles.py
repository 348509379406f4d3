#!/usr/bin/env python3
"""Writes the small metafiles in tests/data/metafiles/: two drawings whose
pixels show whether a picture is drawn, and drawn the right way round.

  half-red.wmf   a 200 x 100 window, its left half a red rectangle, no outline
  half-red-bitmap.wmf  the same window, its left half a 2 x 2 red bitmap
                 stretched over it (STRETCHDIB), as Word keeps a Paint picture
  half-blue.emf  200 x 100 pixels, its top half a blue rectangle, no outline

What the rectangles leave undrawn stays transparent, so the page shows
through. Run from the repository's root; the files are committed.
"""
import struct
from pathlib import Path

OUT = Path(__file__).resolve().parent / "data" / "metafiles"


def wmf_record(function, *params):
    return struct.pack("<IH", 3 + len(params), function) + struct.pack("<%dh" % len(params), *params)


def half_red_wmf():
    red = 0x000000FF  # COLORREF 0x00BBGGRR
    records = b"".join([
        wmf_record(0x0103, 8),                       # SETMAPMODE MM_ANISOTROPIC
        wmf_record(0x020B, 0, 0),                    # SETWINDOWORG y, x
        wmf_record(0x020C, 100, 200),                # SETWINDOWEXT height, width
        wmf_record(0x02FA, 5, 0, 0, 0, 0),           # CREATEPENINDIRECT PS_NULL -> object 0
        wmf_record(0x012D, 0),                       # SELECTOBJECT 0
        wmf_record(0x02FC, 0, red & 0xFFFF, red >> 16, 0),  # CREATEBRUSHINDIRECT BS_SOLID -> object 1
        wmf_record(0x012D, 1),                       # SELECTOBJECT 1
        wmf_record(0x041B, 100, 100, 0, 0),          # RECTANGLE bottom, right, top, left
        wmf_record(0x0000),                          # EOF
    ])
    words = (18 + len(records)) // 2
    header = struct.pack("<HHHIHIH", 1, 9, 0x0300, words, 2, 8, 0)
    return header + records


def half_red_bitmap_wmf():
    # A bottom-up 2 x 2 24-bit DIB, rows padded to 4 bytes, every pixel red (BGR).
    row = bytes([0, 0, 255]) * 2 + b"\0\0"
    dib = struct.pack("<IiiHHIIiiII", 40, 2, 2, 1, 24, 0, len(row) * 2, 0, 0, 0, 0) + row * 2
    srccopy = 0x00CC0020
    stretch = struct.pack("<IHIH", 3 + 11 + len(dib) // 2, 0x0F43, srccopy, 0) \
        + struct.pack("<8h", 2, 2, 0, 0, 100, 100, 0, 0) + dib   # source h, w, y, x; destination h, w, y, x
    records = b"".join([
        wmf_record(0x0103, 8),                       # SETMAPMODE MM_ANISOTROPIC
        wmf_record(0x020B, 0, 0),                    # SETWINDOWORG y, x
        wmf_record(0x020C, 100, 200),                # SETWINDOWEXT height, width
        stretch,                                     # STRETCHDIB, SRCCOPY, DIB_RGB_COLORS
        wmf_record(0x0000),                          # EOF
    ])
    words = (18 + len(records)) // 2
    header = struct.pack("<HHHIHIH", 1, 9, 0x0300, words, 0, 3 + 11 + len(dib) // 2, 0)
    return header + records


def emf_record(kind, *values):
    body = b"".join(struct.pack("<I" if v >= 0 else "<i", v) for v in values)
    return struct.pack("<II", kind, 8 + len(body)) + body


def half_blue_emf():
    blue = 0x00FF0000
    records = [
        emf_record(39, 1, 0, blue, 0),               # CREATEBRUSHINDIRECT object 1, BS_SOLID
        emf_record(37, 1),                           # SELECTOBJECT 1
        emf_record(37, 0x80000008),                  # SELECTOBJECT NULL_PEN
        emf_record(43, 0, 0, 200, 50),               # RECTANGLE left, top, right, bottom
        emf_record(14, 0, 16, 20),                   # EOF
    ]
    body = b"".join(records)
    header_size = 108
    total = header_size + len(body)
    header = struct.pack(
        "<II4i4iIIIIHHIII2i2iIII2I",
        1, header_size,
        0, 0, 199, 99,                # bounds, device pixels, inclusive
        0, 0, 5291, 2645,             # frame, hundredths of a millimetre
        0x464D4520, 0x00010000, total, len(records) + 1, 2, 0,
        0, 0, 0,                      # description, palette
        1920, 1080, 508, 286,         # reference device: pixels, millimetres (96 dpi)
        0, 0, 0,                      # pixel format, OpenGL
        508000, 285750)               # reference device in micrometres
    assert len(header) == header_size
    return header + body


if __name__ == "__main__":
    OUT.mkdir(parents=True, exist_ok=True)
    (OUT / "half-red.wmf").write_bytes(half_red_wmf())
    (OUT / "half-red-bitmap.wmf").write_bytes(half_red_bitmap_wmf())
    (OUT / "half-blue.emf").write_bytes(half_blue_emf())
