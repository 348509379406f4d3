/*
 * Finds out how a plain text file is encoded and decodes it in chunks, passing each piece of text
 * to a callback with the number of bytes consumed so far. Detection goes from the surest sign to
 * the weakest: a byte order mark, then a check of all the bytes as UTF-8, then a code page judged
 * by the start. Qt's decoder handles the Unicode forms and ICU's converter the code pages. Both
 * keep their state between chunks, so a character may straddle two.
 */
#include "document/plaintextdecoder.h"

#include <QStringDecoder>
#include <cstring>
#include <memory>
#include <string_view>
#include <unicode/ucnv.h>

#include "rtf/codepagedetect.h"
#include "rtf/codepages.h"

namespace {

bool startsWith(std::span<const uchar> bytes, std::initializer_list<uchar> prefix)
{
    if (bytes.size() < prefix.size())
        return false;
    size_t i = 0;
    for (uchar b : prefix)
        if (bytes[i++] != b)
            return false;
    return true;
}

// Serves both as the size of a decoded chunk and as the distance between progress reports.
constexpr size_t ChunkBytes = 4 << 20;

using Checked = std::function<void(size_t checked)>;

// Accepts only well-formed UTF-8, including plain ASCII and empty input. checked may be empty;
// otherwise it hears the position about every ChunkBytes.
bool isValidUtf8(std::span<const uchar> bytes, const Checked& checked)
{
    size_t i = 0;
    const size_t n = bytes.size();
    size_t nextReport = ChunkBytes;
    while (i < n) {
        if (i >= nextReport && checked) {
            checked(i);
            nextReport = i + ChunkBytes;
        }
        // Skip ASCII eight bytes at a time: most text is mostly ASCII.
        while (i + 8 <= n && i < nextReport) {
            uint64_t word;
            // memcpy because i need not be aligned for a 64-bit read.
            std::memcpy(&word, bytes.data() + i, 8);
            // The mask tests the top bit of all eight bytes at once, whatever the byte order. The
            // loop also stops at nextReport, so long stretches of ASCII still report.
            if (word & 0x8080808080808080ull)
                break;
            i += 8;
        }
        if (i >= n)
            break;
        const uchar c = bytes[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int length;
        uint32_t min;
        uint32_t cp;
        // The lead byte gives the length, the first bits and the least value that needs this
        // length. For C3 A9, cp starts at 3 and becomes (3 << 6) | 0x29 = 0xE9. A continuation
        // byte in this place matches none of the patterns and is refused.
        if ((c & 0xE0) == 0xC0) { length = 2; min = 0x80; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { length = 3; min = 0x800; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { length = 4; min = 0x10000; cp = c & 0x07; }
        else return false;
        if (i + size_t(length) > n)
            return false;
        for (int k = 1; k < length; ++k) {
            const uchar t = bytes[i + size_t(k)];
            if ((t & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (t & 0x3F);
        }
        // Refuses overlong forms, values past Unicode's end and surrogates: C0 80 decodes to 0,
        // below the 0x80 that two bytes must reach.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += size_t(length);
    }
    return true;
}

using Out = std::function<void(QStringView, size_t)>;

// skipped: the bytes before this span (a byte order mark), counted as decoded.
void decodeWithQt(std::span<const uchar> bytes, size_t skipped, QStringConverter::Encoding encoding, const Out& out)
{
    // Stateful, so that a character split between two chunks survives.
    QStringDecoder decoder(encoding);
    for (size_t at = 0; at < bytes.size(); at += ChunkBytes) {
        const auto chunk = bytes.subspan(at, std::min(ChunkBytes, bytes.size() - at));
        const QString text = decoder.decode(QByteArrayView(chunk.data(), qsizetype(chunk.size())));
        // The count covers the whole chunk, even if the decoder holds back the start of a
        // character at its end. Empty input makes no call at all.
        out(text, skipped + at + chunk.size());
    }
}

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};

void decodeCodePage(std::span<const uchar> bytes, int codePage, const Out& out)
{
    UErrorCode status = U_ZERO_ERROR;
    const char* name = rtf::icuNameForCodePage(codePage);
    // A page without an ICU name is read as 950. If the converter cannot be opened, Latin-1 takes
    // over, which has a character for every byte.
    std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(name ? name : "windows-950", &status));
    if (U_FAILURE(status)) {
        decodeWithQt(bytes, 0, QStringConverter::Latin1, out);
        return;
    }
    // The East Asian code pages yield at most one UTF-16 unit per byte, plus
    // what the converter held back from the chunk before.
    QString buffer(qsizetype(std::min(ChunkBytes, bytes.size())) + 16, Qt::Uninitialized);
    const char* source = reinterpret_cast<const char*>(bytes.data());
    const char* const sourceEnd = source + bytes.size();
    while (source < sourceEnd) {
        const char* const chunkEnd = source + std::min<size_t>(ChunkBytes, size_t(sourceEnd - source));
        // On the last chunk ICU is told to flush, so a character cut off by the end of the file is
        // dealt with rather than held back.
        const bool last = chunkEnd == sourceEnd;
        do {
            auto* target = reinterpret_cast<UChar*>(buffer.data());
            // ICU does nothing when handed a failed status, so it is reset before each call. A
            // full buffer is no error here: source has moved on, and the loop comes round for the
            // rest.
            status = U_ZERO_ERROR;
            ucnv_toUnicode(converter.get(), &target, target + buffer.size(), &source, chunkEnd, nullptr, last, &status);
            // The view points into buffer, which the next round overwrites, so the callback must
            // copy what it wants to keep.
            out(QStringView(buffer.constData(), target - reinterpret_cast<UChar*>(buffer.data())),
                size_t(source - reinterpret_cast<const char*>(bytes.data())));
        } while (status == U_BUFFER_OVERFLOW_ERROR);
    }
}

// The code page is judged by the start of the file: enough to fill the
// detector's sample many times over, and checked as Big5 in 0.4 ms.
constexpr size_t JudgedBytes = 64 << 10;

// 950 is tried first and wins whenever the start reads cleanly as it; the detector is asked only
// after that, and its 0, for no answer, also becomes 950.
int plainTextCodePage(std::span<const uchar> bytes)
{
    const std::string_view start(reinterpret_cast<const char*>(bytes.data()), std::min(bytes.size(), JudgedBytes));
    if (rtf::readsCleanly(start, 950))
        return 950;
    rtf::EightBitSample sample;
    sample.addText(start);
    const int detected = rtf::detectCodePage(sample);
    return detected ? detected : 950;
}

}  // namespace

PlainTextEncoding detectPlainTextEncoding(std::span<const uchar> bytes)
{
    return detectPlainTextEncoding(bytes, {});
}

// A mark settles the form without a look at the rest. UTF-8 comes before the code pages because
// their text seldom happens to be valid UTF-8, while almost any bytes could be taken for some code
// page. Plain ASCII therefore ends as Utf8.
PlainTextEncoding detectPlainTextEncoding(std::span<const uchar> bytes, const Checked& checked)
{
    if (startsWith(bytes, {0xEF, 0xBB, 0xBF}))
        return {PlainTextEncoding::Utf8Bom};
    if (startsWith(bytes, {0xFF, 0xFE}))
        return {PlainTextEncoding::Utf16LE};
    if (startsWith(bytes, {0xFE, 0xFF}))
        return {PlainTextEncoding::Utf16BE};
    if (isValidUtf8(bytes, checked))
        return {PlainTextEncoding::Utf8};
    return {PlainTextEncoding::CodePage, plainTextCodePage(bytes)};
}

void decodePlainText(std::span<const uchar> bytes, const Out& out)
{
    decodePlainText(bytes, detectPlainTextEncoding(bytes), out);
}

// encoding must be the one detected for these same bytes, with any mark still in front: the marked
// forms skip 3 or 2 bytes unchecked and count them as decoded, so the last count equals the file's
// size.
void decodePlainText(std::span<const uchar> bytes, PlainTextEncoding encoding, const Out& out)
{
    switch (encoding.form) {
    case PlainTextEncoding::Utf8Bom: return decodeWithQt(bytes.subspan(3), 3, QStringConverter::Utf8, out);
    case PlainTextEncoding::Utf16LE: return decodeWithQt(bytes.subspan(2), 2, QStringConverter::Utf16LE, out);
    case PlainTextEncoding::Utf16BE: return decodeWithQt(bytes.subspan(2), 2, QStringConverter::Utf16BE, out);
    case PlainTextEncoding::Utf8: return decodeWithQt(bytes, 0, QStringConverter::Utf8, out);
    case PlainTextEncoding::CodePage: break;
    }
    decodeCodePage(bytes, encoding.codePage, out);
}
