#pragma once
// What a load costs in memory, per thing a file holds: the prices the
// memory estimate (document/memoryestimate.h) puts on a file before it is
// built. Measured on rtf2text (VmPeak and VmHWM from /proc, /usr/bin/time -v)
// over generated files that each vary one thing, from a quarter to the whole
// of the size, and checked on the 1/10/100 MB benchmark corpus; each figure
// is the larger of what the address space and the resident set grew by.

#include <QtGlobal>

// Beyond what the process has mapped when the load starts: a converter,
// the builder's buffers, the fonts the builder measures. A small file's
// load grew the address space by 3 to 4 MiB.
constexpr qint64 LoadOverheadBytes = 8LL << 20;

// Qt's piece table: a fragment for each run of text in one format and for
// each paragraph's mark, a block for each paragraph, each in an array that
// doubles as it fills. Files of 4.0 and 4.4 million runs, either side of
// 2^22 fragments, differed by 131 MiB of address space: 32 bytes a slot;
// blocks came out at 24 to 32.
constexpr qint64 BytesPerFragment = 32;
constexpr qint64 BytesPerBlock = 32;

// A paragraph beyond its block and mark: its format and what the builder
// keeps while it is written. 1.0 and 1.1 million short paragraphs of
// alternating looks, either side of 2^20 blocks, took 74 bytes each.
// Paragraphs that become lines of one cost only their line separator.
constexpr qint64 BytesPerParagraph = 80;

// A table cell beyond its paragraph: its cell format and position list;
// 600,000 cells in rows of 8 took 8 bytes each more than their paragraphs.
constexpr qint64 BytesPerCell = 8;

// A table row beyond its cells: 300,000 rows of two cells took 100 bytes each.
constexpr qint64 BytesPerRow = 100;

// A table: its QTextTable (a QObject with its frame and cell index). 150,000
// tables of two rows took 1,300 bytes each beyond their rows.
constexpr qint64 BytesPerTable = 1300;

// A picture beyond its decoded pixels: its image format, resource entry
// and name. 3,000 pictures of 48 x 48 took 1,200 bytes each.
constexpr qint64 BytesPerPicture = 1200;

// A picture shown at its goal size decodes to about that many pixels, each
// four bytes (Qt decodes a PNG to 32-bit pixels); 96 pixels per inch.
constexpr int TwipsPerPixel = 15;
constexpr qint64 DecodedBytesPerPixel = 4;

// Decoding plain text holds a few copies of one 4 MB piece of the file at a
// time (the decoded piece, its lines, what the cursor inserts): a 55 MB
// file took 30 MiB more than its text.
constexpr qint64 PlainTextDecodingBytes = 40LL << 20;

// The most a load can cost per byte of its file, whatever the bytes hold:
// the dearest thing a file can ask for in the fewest bytes is a picture,
// "{\pict}" in 7 bytes for some 1,400 bytes of picture, fragment and
// paragraph (200 a byte); a paragraph mark "\par" prices at about 60 a
// byte, a character at 4. Decoded pictures come on top, within their budget.
constexpr qint64 MostBytesPerFileByte = 256;

// The sum of the above came out 1 to 8 % above what the 100 MB benchmark
// files and a 300 MB file of short paragraphs really took. Qt does not
// survive a failed allocation of its own, so a load only starts with this
// much room to spare on top.
constexpr qint64 LoadHeadroomPercent = 10;
