#pragma once
// What a load will need, told before the document is built: a quick count of
// what the file holds (characters, paragraphs, runs, cells, pictures), each
// an upper bound, priced with the costs measured in document/loadcosts.h.

#include <QtGlobal>
#include <span>

// What a file will make, counted without building anything.
struct DocumentShape {
    qint64 fileBytes = 0;
    qint64 characters = 0;     // UTF-16 units, paragraph ends included
    qint64 paragraphs = 0;
    qint64 runs = 0;           // stretches of text in one format
    qint64 cells = 0;          // table cells, nested ones included
    qint64 rows = 0;
    qint64 tables = 0;
    qint64 pictures = 0;
    qint64 pictureBytes = 0;   // what the decoded pictures may hold, all together
    bool rtf = false;
};

// Counts an RTF file's body with the reader's tokenizer: text in skipped
// destinations and picture data are not characters.
DocumentShape rtfShape(std::span<const uchar> bytes);

// The most rtfShape() can count in these bytes, each figure from a count of
// the bytes that can start what it stands for: a pass over the bytes without
// the tokenizer, which on the 100 MB benchmark files took 3 to 25 % of the
// count's time. Where the load fits by this, it fits by the count.
DocumentShape rtfShapeBound(std::span<const uchar> bytes);

// A plain text file: at most one character per byte (two bytes for UTF-16).
DocumentShape plainTextShape(std::span<const uchar> bytes);

// Two figures, as the system counts memory against two kinds of limit: the
// address space a process maps (RLIMIT_AS, RLIMIT_DATA), which includes what
// the allocators reserved but never touched, and the memory it really uses
// (a cgroup's limit, the system's available memory).
struct MemoryNeed {
    qint64 mapped = 0;
    qint64 resident = 0;
};

// Holding the file's bytes, before anything is known of what they hold.
MemoryNeed memoryToRead(qint64 fileBytes);

// More than any file of this size can need: when even this fits, the file
// need not be counted.
MemoryNeed memoryToBuildAtMost(qint64 fileBytes);

// The peak of the whole load: the file's bytes and the document built from
// them, until the bytes are let go.
MemoryNeed memoryToBuild(const DocumentShape& shape);
