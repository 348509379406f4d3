#pragma once
// UTF-16 to UTF-8 for text that goes out in pieces, byte for byte as
// QString::toUtf8 writes the whole: a surrogate without its other half
// becomes '?'. Text that is mostly ASCII goes eight characters at a time,
// straight into the caller's buffer, with nothing allocated.

#include <QStringView>
#include <cstddef>

class Utf8Encoder {
public:

    // The most bytes encode() writes for a piece of this many characters.
    static constexpr size_t mostBytes(qsizetype characters) { return 3 * size_t(characters) + 3; }

    // Writes text at out, which has room for mostBytes(text.size()), and
    // returns where it ended. A high surrogate that ends the piece waits
    // for the next one, which may bring its other half.
    char* encode(QStringView text, char* out);
    // The same for text as the document holds it, written as lines the way
    // appendAsLines (insertedtext.h) maps it, in the one pass: a paragraph
    // break as '\n', a line separator as lineBreak, an object mark as
    // nothing. A CR that ends the piece is a break of its own.
    char* encodeLines(QStringView text, char* out, char lineBreak);
    // The end of the text: a high surrogate still waiting is written, as
    // '?'. Needs room for one byte.
    char* finish(char* out);

private:
    template <bool Lines>
    char* put(QStringView text, char* out, char lineBreak);

    char16_t m_high = 0;
};
