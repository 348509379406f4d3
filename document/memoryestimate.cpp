#include "document/memoryestimate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "document/loadcosts.h"
#include "document/plaintextdecoder.h"
#include "rtf/bounds.h"
#include "rtf/controlwords.h"
#include "rtf/tokenizer.h"
#include "textmodel/enginelimits.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using rtf::TokenType;

// Code pages whose text takes two bytes for most characters.
bool isDoubleByteCodePage(int32_t codePage)
{
    return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950 || codePage == 1361;
}

// The looks in force: a signature of the character formatting words and one
// of the paragraph formatting words, kept per group as the reader keeps them.
struct Looks {
    uint64_t character = 0;
    uint64_t paragraph = 0;
    bool showsAsLines = true;   // nothing sets the paragraph apart from its neighbours
};

uint64_t mixed(uint64_t signature, rtf::Word word, int32_t param)
{
    const uint64_t value = (uint64_t(word) << 32) | uint32_t(param);
    return (signature ^ value) * 0x100000001b3ull + 0x9e3779b97f4a7c15ull;
}

// Follows the builder's decisions only as far as they change what memory a
// document takes: which paragraph ends make a paragraph (a long run of one
// look becomes lines of one), and where a run of one format ends.
class RtfCounter {
public:
    explicit RtfCounter(std::span<const uchar> bytes) : m_tokens(bytes) { m_shape.fileBytes = qint64(bytes.size()); }

    DocumentShape count()
    {
        for (;;) {
            const rtf::Token t = m_tokens.next();
            if (t.type == TokenType::End)
                break;
            take(t);
        }
        m_shape.characters += (m_halfCharacters + 1) / 2;
        m_shape.paragraphs += 1;   // the last paragraph, ended or not
        m_shape.tables += (m_afterRow ? 1 : 0) + (m_afterNestedRow ? 1 : 0);
        return m_shape;
    }

private:
    void take(const rtf::Token& t)
    {
        const bool groupOpened = m_groupJustOpened;
        m_groupJustOpened = false;
        switch (t.type) {
        case TokenType::GroupStart:
            ++m_depth;
            if (m_stack.size() < rtf::bounds::MaxGroupDepth)
                m_stack.push_back(m_looks);
            else
                ++m_unpushed;
            m_groupJustOpened = true;
            return;
        case TokenType::GroupEnd:
            endGroup();
            return;
        default:
            break;
        }
        if (m_skipUntil) {
            if (m_inPicture)
                takePictureToken(t);
            return;
        }
        switch (t.type) {
        case TokenType::ControlWord:
            takeWord(t, groupOpened);
            return;
        case TokenType::ControlSymbol:
            if (t.byte == '*' && groupOpened) {
                m_skipUntil = m_depth;
                return;
            }
            if (t.byte == '\\' || t.byte == '{' || t.byte == '}' || t.byte == '~' || t.byte == '_')
                addText(2);
            return;
        case TokenType::HexByte:
            if (m_skipFallback > 0) {
                --m_skipFallback;
                return;
            }
            addBytes(t.byte);
            // The rest of a run of escapes (a double-byte text) in one go.
            m_bytes.clear();
            m_tokens.appendEscapedRun(m_bytes, false);
            for (const char b : m_bytes)
                addBytes(uchar(b));
            return;
        case TokenType::Text: {
            qint64 n = qint64(t.text.size());
            const qint64 skipped = std::min<qint64>(n, m_skipFallback);
            m_skipFallback -= int32_t(skipped);
            n -= skipped;
            if (n > 0)
                addText(2 * n);
            return;
        }
        default:
            return;
        }
    }

    void endGroup()
    {
        if (m_skipUntil && m_depth == m_skipUntil) {
            m_skipUntil = 0;
            if (m_inPicture)
                endPicture();
        }
        if (m_depth > 0)
            --m_depth;
        if (m_unpushed > 0) {
            --m_unpushed;
        } else if (!m_stack.empty()) {
            m_looks = m_stack.back();
            m_stack.pop_back();
        }
    }

    void takeWord(const rtf::Token& t, bool groupOpened)
    {
        m_skipFallback = 0;
        if (t.text == "u") {
            // One unit, then its fallback, which the text and escapes after it skip.
            addText(2);
            m_skipFallback = m_unicodeSkip;
            return;
        }
        const rtf::ControlWord* word = rtf::findControlWord(t.text);
        if (!word)
            return;
        const int32_t param = t.hasParam ? t.param : word->defaultParam;
        using rtf::Word;
        if (rtf::isCharFormatWord(word->id)) {
            m_looks.character = word->id == Word::Plain ? 0 : mixed(m_looks.character, word->id, param);
            return;
        }
        if (rtf::isParaFormatWord(word->id)) {
            takeParagraphWord(word->id, param);
            return;
        }
        switch (word->id) {
        case Word::Par:
        case Word::Sect:
            paragraphEnd(false);
            break;
        case Word::Page:
            paragraphEnd(true);
            break;
        case Word::Cell:
        case Word::Nestcell:
            ++m_shape.cells;
            cellEnd();
            m_afterRow = false;
            // An outer cell after a nested row ends the nested table.
            if (word->id == Word::Cell && m_afterNestedRow)
                ++m_shape.tables;
            m_afterNestedRow = false;
            break;
        case Word::Row:
            ++m_shape.rows;
            m_afterRow = true;
            break;
        case Word::Nestrow:
            ++m_shape.rows;
            m_afterNestedRow = true;
            break;
        case Word::Uc:
            m_unicodeSkip = std::clamp<int32_t>(param, 0, 16);
            break;
        case Word::Ansicpg:
            m_doubleByte = isDoubleByteCodePage(param);
            break;
        case Word::Pict:
            startPicture();
            break;
        default:
            if (word->kind == rtf::WordKind::Symbol)
                addText(2);
            else if (groupOpened && skipsItsGroup(word->id))
                m_skipUntil = m_depth;
            break;
        }
    }

    void takeParagraphWord(rtf::Word id, int32_t param)
    {
        using rtf::Word;
        if (id == Word::Pard) {
            m_looks.paragraph = 0;
            m_looks.showsAsLines = true;
            m_inTable = false;
            return;
        }
        m_looks.paragraph = mixed(m_looks.paragraph, id, param);
        switch (id) {
        case Word::Intbl:
            m_inTable = true;
            break;
        case Word::Itap:
            m_inTable = param > 0;
            break;
        case Word::Sb:
        case Word::Sa:
        case Word::Fi:
            if (param != 0)
                m_looks.showsAsLines = false;
            break;
        case Word::Qj:
        case Word::Pagebb:
        case Word::Ls:
        case Word::Ilvl:
            m_looks.showsAsLines = false;
            break;
        default:
            break;
        }
    }

    void paragraphEnd(bool pageBreak)
    {
        ++m_shape.characters;
        // A paragraph outside the table after its last row ends the table.
        if (m_afterRow && !m_inTable) {
            ++m_shape.tables;
            m_afterRow = false;
        }
        if (m_inTable) {
            cellEnd();
            return;
        }
        const qint64 length = m_paragraphHalves / 2;
        m_paragraphHalves = 0;
        const bool sameLook = m_haveFlowLook && m_looks.paragraph == m_flowLook;
        if (sameLook && m_looks.showsAsLines && !pageBreak) {
            if (++m_sameLookRun > JoinParagraphsAfter && m_flowHeld < FullParagraph
                && m_flowHeld + 1 + length <= LongestParagraph) {
                m_flowHeld += 1 + length;
                return;
            }
        } else if (!sameLook) {
            m_sameLookRun = 0;
        }
        ++m_shape.paragraphs;
        m_flowHeld = length;
        m_flowLook = m_looks.paragraph;
        m_haveFlowLook = true;
        m_newBlock = true;
    }

    void cellEnd()
    {
        ++m_shape.paragraphs;
        ++m_shape.characters;
        m_paragraphHalves = 0;
        m_sameLookRun = 0;
        m_newBlock = true;
    }

    static bool skipsItsGroup(rtf::Word id)
    {
        switch (id) {
        case rtf::Word::Fonttbl:
        case rtf::Word::Colortbl:
        case rtf::Word::Stylesheet:
        case rtf::Word::Listtable:
        case rtf::Word::Listoverridetable:
        case rtf::Word::Nonshppict:
        case rtf::Word::SkippedDestination:
            return true;
        default:
            return false;
        }
    }

    void startPicture()
    {
        m_skipUntil = m_depth;
        m_inPicture = true;
        m_hexDigits = 0;
        m_binaryBytes = 0;
        m_goalWidth = 0;
        m_goalHeight = 0;
    }

    void takePictureToken(const rtf::Token& t)
    {
        switch (t.type) {
        case TokenType::Text:
            m_hexDigits += qint64(t.text.size());
            break;
        case TokenType::Binary:
            m_binaryBytes += qint64(t.text.size());
            break;
        case TokenType::ControlWord:
            if (t.text == "picwgoal")
                m_goalWidth = std::clamp<int32_t>(t.param, 0, rtf::bounds::MaxPictureExtent);
            else if (t.text == "pichgoal")
                m_goalHeight = std::clamp<int32_t>(t.param, 0, rtf::bounds::MaxPictureExtent);
            break;
        default:
            break;
        }
    }

    void endPicture()
    {
        m_inPicture = false;
        ++m_shape.pictures;
        // A picture decodes to at least the pixels it is shown with, and
        // rarely to fewer bytes than the file gives it.
        const qint64 data = m_hexDigits / 2 + m_binaryBytes;
        const qint64 shown = qint64(m_goalWidth / TwipsPerPixel) * (m_goalHeight / TwipsPerPixel) * DecodedBytesPerPixel;
        m_shape.pictureBytes += std::max(data, shown);
        // The picture stands in the text as a character of its own run.
        ++m_shape.characters;
        ++m_shape.runs;
        m_newBlock = true;
    }

    // Half a character each when a double-byte code page pairs them.
    void addBytes(uchar byte) { addText(m_doubleByte && byte >= 0x80 ? 1 : 2); }

    void addText(qint64 halves)
    {
        if (m_newBlock || m_looks.character != m_runLook)
            ++m_shape.runs;
        m_newBlock = false;
        m_runLook = m_looks.character;
        m_halfCharacters += halves;
        m_paragraphHalves += halves;
    }

    rtf::Tokenizer m_tokens;
    DocumentShape m_shape{.rtf = true};
    qint64 m_halfCharacters = 0;
    int m_depth = 0;
    int m_skipUntil = 0;            // the depth of the group being skipped; 0: none
    bool m_groupJustOpened = false;
    Looks m_looks;
    std::vector<Looks> m_stack;
    int m_unpushed = 0;             // groups beyond the nesting cap
    bool m_doubleByte = false;
    int32_t m_unicodeSkip = 1;      // \uc, taken for the whole file
    int32_t m_skipFallback = 0;
    std::string m_bytes;

    // Runs: the look of the last text, and whether a block began since.
    uint64_t m_runLook = 0;
    bool m_newBlock = true;
    // The main flow: the look of its last paragraph, how many in a row had
    // it, and the characters its last block holds.
    qint64 m_paragraphHalves = 0;
    uint64_t m_flowLook = 0;
    bool m_haveFlowLook = false;
    int m_sameLookRun = 0;
    qint64 m_flowHeld = 0;

    bool m_inTable = false;         // \intbl since the last \pard
    bool m_afterRow = false;        // a row ended and nothing has followed yet
    bool m_afterNestedRow = false;

    bool m_inPicture = false;
    qint64 m_hexDigits = 0;
    qint64 m_binaryBytes = 0;
    int32_t m_goalWidth = 0;
    int32_t m_goalHeight = 0;
};

// What the bound is made of: the bytes that can end a text token or start
// any other, and the names of the dearest words the count takes.
struct ByteCounts {
    qint64 stops = 0;         // \ { } CR LF NUL
    qint64 backslashes = 0;
    qint64 rows = 0;          // "\row" and "\nestrow", whatever follows them
    qint64 pictures = 0;      // "\pict"
};

// At a backslash.
void countWordAt(const uchar* p, const uchar* end, ByteCounts& counts)
{
    const size_t after = size_t(end - p) - 1;
    const auto named = [p, after](std::string_view name) {
        return after >= name.size() && std::memcmp(p + 1, name.data(), name.size()) == 0;
    };
    if (after == 0)
        return;
    switch (p[1]) {
    case 'r': counts.rows += named("row") ? 1 : 0; break;
    case 'n': counts.rows += named("nestrow") ? 1 : 0; break;
    case 'p': counts.pictures += named("pict") ? 1 : 0; break;
    default: break;
    }
}

bool isStop(uchar b)
{
    return b == '\\' || b == '{' || b == '}' || b == '\r' || b == '\n' || b == 0;
}

ByteCounts countBytes(std::span<const uchar> bytes)
{
    ByteCounts counts;
    const uchar* p = bytes.data();
    const uchar* const end = p + bytes.size();
#if defined(__SSE2__)
    // Bytewise tallies, each emptied into the totals before it can wrap; the
    // backslashes that may start "\row", "\nestrow" or "\pict" (an r, n or p
    // after them) are looked at one by one.
    const __m128i backslashByte = _mm_set1_epi8('\\');
    const __m128i openByte = _mm_set1_epi8('{');
    const __m128i closeByte = _mm_set1_epi8('}');
    const __m128i crByte = _mm_set1_epi8('\r');
    const __m128i lfByte = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    const __m128i rByte = _mm_set1_epi8('r');
    const __m128i nByte = _mm_set1_epi8('n');
    const __m128i pByte = _mm_set1_epi8('p');
    const auto total = [zero](__m128i tally) {
        const __m128i sums = _mm_sad_epu8(tally, zero);
        return qint64(_mm_cvtsi128_si32(sums)) + qint64(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    };
    while (end - p >= 17) {
        __m128i stops = zero;
        __m128i backslashes = zero;
        for (int i = 0; i < 255 && end - p >= 17; ++i, p += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i backslash = _mm_cmpeq_epi8(v, backslashByte);
            const __m128i braces = _mm_or_si128(_mm_cmpeq_epi8(v, openByte), _mm_cmpeq_epi8(v, closeByte));
            const __m128i ends = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, crByte), _mm_cmpeq_epi8(v, lfByte)),
                                              _mm_cmpeq_epi8(v, zero));
            stops = _mm_sub_epi8(stops, _mm_or_si128(backslash, _mm_or_si128(braces, ends)));
            backslashes = _mm_sub_epi8(backslashes, backslash);
            if (_mm_movemask_epi8(backslash) == 0)
                continue;
            const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
            const __m128i letter = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(second, rByte), _mm_cmpeq_epi8(second, nByte)),
                                                _mm_cmpeq_epi8(second, pByte));
            for (unsigned words = unsigned(_mm_movemask_epi8(_mm_and_si128(backslash, letter))); words != 0;
                 words &= words - 1)
                countWordAt(p + std::countr_zero(words), end, counts);
        }
        counts.stops += total(stops);
        counts.backslashes += total(backslashes);
    }
#endif
    for (; p < end; ++p) {
        if (!isStop(*p))
            continue;
        ++counts.stops;
        if (*p == '\\') {
            ++counts.backslashes;
            countWordAt(p, end, counts);
        }
    }
    return counts;
}

// Qt keeps a document's text, its fragments (runs of one format, and each
// paragraph's mark) and its blocks in arrays it grows by doubling: each ends
// in room for the next power of two of what it holds, mapped whole and
// touched only as far as it is filled.
qint64 grownToPowerOfTwo(qint64 count)
{
    qint64 capacity = 1;
    while (capacity < count)
        capacity *= 2;
    return capacity;
}

qint64 withHeadroom(qint64 bytes)
{
    return bytes + bytes / 100 * LoadHeadroomPercent;
}

}  // namespace

DocumentShape rtfShape(std::span<const uchar> bytes)
{
    return RtfCounter(bytes).count();
}

DocumentShape rtfShapeBound(std::span<const uchar> bytes)
{
    // What the count adds up, token by token: a text token, \'hh (with the
    // bytes of its double-byte run), \uN or a symbol is at most a character
    // a byte and a run; a word that ends a paragraph or cell is at most two
    // characters in its four or more bytes and one paragraph. A text token
    // ends at a stop byte or the end of the file, and every other token that
    // counts starts with a backslash. A table is counted only after a row.
    const ByteCounts counts = countBytes(bytes);
    DocumentShape shape;
    shape.rtf = true;
    shape.fileBytes = qint64(bytes.size());
    shape.characters = shape.fileBytes + 1;   // one for the halves of double-byte text, rounded up
    shape.paragraphs = counts.backslashes + 1;
    shape.runs = counts.stops + 1 + counts.backslashes;
    shape.cells = counts.backslashes;
    shape.rows = counts.rows;
    shape.tables = counts.rows;
    shape.pictures = counts.pictures;
    shape.pictureBytes = MaxDocumentPictureBytes;
    return shape;
}

DocumentShape plainTextShape(std::span<const uchar> bytes)
{
    DocumentShape shape;
    shape.fileBytes = qint64(bytes.size());
    switch (detectPlainTextEncoding(bytes).form) {
    case PlainTextEncoding::Utf16LE:
    case PlainTextEncoding::Utf16BE:
        shape.characters = shape.fileBytes / 2;
        break;
    case PlainTextEncoding::Utf8:
    case PlainTextEncoding::Utf8Bom:
        // A character is a byte that does not continue one; four bytes make two units.
        shape.characters = qint64(std::count_if(bytes.begin(), bytes.end(), [](uchar b) { return (b & 0xC0) != 0x80; }));
        break;
    case PlainTextEncoding::CodePage:
        // A single- or double-byte page: at most one character per byte.
        shape.characters = shape.fileBytes;
        break;
    }
    // Lines are gathered into paragraphs of about FullParagraph characters.
    shape.paragraphs = shape.characters / FullParagraph + 1;
    shape.runs = shape.paragraphs;
    return shape;
}

MemoryNeed memoryToRead(qint64 fileBytes)
{
    const qint64 need = withHeadroom(LoadOverheadBytes + fileBytes);
    return {need, need};
}

MemoryNeed memoryToBuildAtMost(qint64 fileBytes)
{
    const qint64 bytes = withHeadroom(LoadOverheadBytes + fileBytes + MostBytesPerFileByte * fileBytes
                                      + MaxDocumentPictureBytes + PlainTextDecodingBytes);
    return {bytes, bytes};
}

MemoryNeed memoryToBuild(const DocumentShape& shape)
{
    const qint64 text = shape.characters * qint64(sizeof(char16_t));
    const qint64 fragments = shape.runs + shape.paragraphs;
    const qint64 structure = shape.paragraphs * BytesPerParagraph + shape.cells * BytesPerCell
        + shape.rows * BytesPerRow + shape.tables * BytesPerTable + shape.pictures * BytesPerPicture
        + std::min(shape.pictureBytes, MaxDocumentPictureBytes) + (shape.rtf ? 0 : PlainTextDecodingBytes);
    MemoryNeed need;
    // The file's bytes stay mapped until the document is built; a plain text
    // file's pages go back as they are decoded, but not their addresses.
    need.mapped = withHeadroom(LoadOverheadBytes + shape.fileBytes + grownToPowerOfTwo(text)
                               + grownToPowerOfTwo(fragments) * BytesPerFragment
                               + grownToPowerOfTwo(shape.paragraphs) * BytesPerBlock + structure);
    need.resident = withHeadroom(LoadOverheadBytes + (shape.rtf ? shape.fileBytes : 0) + text
                                 + fragments * BytesPerFragment + shape.paragraphs * BytesPerBlock + structure);
    return need;
}
