#pragma once
// Splits RTF bytes into tokens without copying: groups, control words and
// symbols, \'hh bytes, \bin data and runs of plain text. Every call to next()
// consumes at least one byte until End; nothing recurses.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "rtf/controlwords.h"
#include "rtf/runbuffer.h"

namespace rtf {

enum class TokenType : uint8_t {
    End,
    GroupStart,
    GroupEnd,
    ControlWord,    // name (letters only, at most MaxWordLength), optional parameter
    ControlSymbol,  // a backslash and one non-letter: symbol holds it
    HexByte,        // \'hh: byte holds the value
    Binary,         // \binN: data holds the N bytes that follow (clamped to the input)
    Text,           // plain bytes, never containing \ { } CR LF or NUL
};

struct Token {
    TokenType type = TokenType::End;
    bool hasParam = false;
    bool ascii = true;               // Text: every byte < 0x80
    uint8_t byte = 0;                // HexByte value, ControlSymbol character
    int32_t param = 0;               // ControlWord parameter, clamped to 32 bits
    std::string_view text;           // ControlWord name, Text bytes, Binary data
    const ControlWord* word = nullptr;   // ControlWord: its entry, nullptr for a word we do not handle
    size_t offset = 0;               // where the token starts in the input
};

// A control word as the reader acts on it, read without a Token.
struct WordToken {
    const ControlWord* word = nullptr;   // nullptr for a word we do not handle
    int32_t param = 0;
    bool hasParam = false;
};

enum class TokenProblem : uint8_t { None, TruncatedEscape, InvalidHex, TruncatedBinary };

class Tokenizer {
public:
    static constexpr size_t MaxWordLength = 32;

    explicit Tokenizer(std::span<const uint8_t> input)
        : m_begin(reinterpret_cast<const char*>(input.data())),
          m_pos(m_begin),
          m_end(m_begin + input.size())
    {
    }

    Token next();

    size_t offset() const { return static_cast<size_t>(m_pos - m_begin); }
    size_t size() const { return static_cast<size_t>(m_end - m_begin); }
    void seek(size_t offset) { m_pos = m_begin + (offset < size() ? offset : size()); }

    // The problem found while producing the last token, if any.
    TokenProblem problem() const { return m_problem; }

    // Consumes what follows as long as it is \'hh escapes, plain text or line
    // ends, appending the bytes to out: the body of a double-byte run, read
    // without a token per byte. NUL bytes from \'00 are dropped unless
    // keepNul. Returns false when it consumed nothing.
    bool appendEscapedRun(ByteBuffer& out, bool keepNul);
    bool appendEscapedRun(std::string& out, bool keepNul);

    // The fast path of text written as \uN escapes, each with its fallback,
    // for a reader that must not pay for a Token per escape. Each reads at
    // offset() and consumes nothing when what is there is not what it reads.

    // Passes over the line ends and NUL bytes before the next token, as
    // next() does: offset() is then where that token starts.
    void skipLineEnds()
    {
        while (m_pos < m_end && (*m_pos == '\r' || *m_pos == '\n' || *m_pos == '\0'))
            ++m_pos;
    }
    // Whether next() would give a Text token that starts at offset().
    bool atText() const;
    // Consumes the Text token that starts at offset() when all its bytes
    // are ASCII, appending them to out as UTF-16, read and widened in one
    // pass. False, with nothing consumed and out as it was, when some byte
    // is not ASCII or no Text starts here.
    bool takeAsciiText(UnitBuffer& out);
    // The same, the bytes appended as they are.
    bool takeAsciiText(ByteBuffer& out);
    // Consumes up to max bytes of the Text token that starts at offset();
    // returns how many.
    size_t skipText(size_t max);
    // The control word \u with a number, the commonest word of such text:
    // consumed with its delimiting space as next() would, its parameter in
    // value.
    bool unicodeEscape(int32_t& value);
    // A fallback of one text byte and the \u escape right after it, as
    // \uc1 text mostly is: both consumed, the escape's parameter in value.
    bool unicodeEscapeAfterByte(int32_t& value);
    // As many of those as follow, up to room of them and none starting at
    // or after limit, each escape's unit written to out while it is one
    // that needs no more than that: not a surrogate, NUL or a paragraph
    // break. An escape of another unit is consumed last, its parameter in
    // value and special set. Returns how many units it wrote.
    size_t unicodeEscapesAfterBytes(char16_t* out, size_t room, size_t limit, int32_t& value, bool& special);

    // The control word at offset(), consumed as next() would consume it:
    // the commonest token of files of tables, read without the rest of a
    // Token. False, with nothing consumed, when something else is there
    // or the word is \bin, whose data next() reads.
    bool takeWord(WordToken& out);

    // The end of the plain text that starts at p (a \, {, }, CR, LF or NUL,
    // or end); ascii is cleared when a byte >= 0x80 is passed.
    static const char* scanText(const char* p, const char* end, bool& ascii);

    // Parses an optional '-' and digits at p into value as a control word's
    // parameter: saturated, clamped to 32 bits. False, with p unmoved, when
    // there is no number.
    static bool parseParam(const char*& p, const char* end, int32_t& value);

private:
    template <class Bytes>
    bool appendEscapedRunTo(Bytes& out, bool keepNul);
    template <class Unit>
    bool takeAsciiTextTo(RunBuffer<Unit>& out);
    Token escape(const char* start);
    Token controlWord(const char* start);
    // Reads the name (which starts with a letter at p), parameter and
    // delimiting space of a control word; returns where it ends, and in
    // length how long its name is.
    const char* scanWord(const char* p, WordToken& out, size_t& length) const;

    const char* m_begin;
    const char* m_pos;
    const char* m_end;
    TokenProblem m_problem = TokenProblem::None;
};

namespace detail {
constexpr std::array<uint8_t, 256> makeTextStop()
{
    std::array<uint8_t, 256> t{};
    t[static_cast<uint8_t>('\\')] = 1;
    t[static_cast<uint8_t>('{')] = 1;
    t[static_cast<uint8_t>('}')] = 1;
    t[static_cast<uint8_t>('\r')] = 1;
    t[static_cast<uint8_t>('\n')] = 1;
    t[0] = 1;
    return t;
}
// 1 for the bytes that end a text run: \ { } CR LF NUL.
inline constexpr std::array<uint8_t, 256> kTextStop = makeTextStop();
constexpr std::array<int8_t, 256> makeHexTable()
{
    std::array<int8_t, 256> t{};
    for (auto& v : t)
        v = -1;
    for (int c = 0; c < 10; ++c)
        t[static_cast<size_t>('0' + c)] = static_cast<int8_t>(c);
    for (int c = 0; c < 6; ++c) {
        t[static_cast<size_t>('a' + c)] = static_cast<int8_t>(10 + c);
        t[static_cast<size_t>('A' + c)] = static_cast<int8_t>(10 + c);
    }
    return t;
}
// The value of a hex digit, -1 for any other byte.
inline constexpr std::array<int8_t, 256> kHex = makeHexTable();
}  // namespace detail

inline Token Tokenizer::next()
{
    m_problem = TokenProblem::None;
    for (;;) {
        if (m_pos >= m_end) {
            Token t;
            t.offset = offset();
            return t;
        }
        const char c = *m_pos;
        switch (c) {
        case '{': {
            Token t;
            t.type = TokenType::GroupStart;
            t.offset = offset();
            ++m_pos;
            return t;
        }
        case '}': {
            Token t;
            t.type = TokenType::GroupEnd;
            t.offset = offset();
            ++m_pos;
            return t;
        }
        case '\\':
            return escape(m_pos);
        case '\r':
        case '\n':
        case '\0':
            // Line ends in the source are not text; NUL is never text.
            ++m_pos;
            continue;
        default: {
            const char* start = m_pos;
            bool ascii = true;
            m_pos = scanText(m_pos, m_end, ascii);
            Token t;
            t.type = TokenType::Text;
            t.ascii = ascii;
            t.text = std::string_view(start, static_cast<size_t>(m_pos - start));
            t.offset = static_cast<size_t>(start - m_begin);
            return t;
        }
        }
    }
}

inline bool Tokenizer::atText() const
{
    return m_pos < m_end && !detail::kTextStop[static_cast<uint8_t>(*m_pos)];
}

inline size_t Tokenizer::skipText(size_t max)
{
    const char* const start = m_pos;
    const char* const stop = m_end - m_pos > static_cast<ptrdiff_t>(max) ? m_pos + max : m_end;
    while (m_pos < stop && !detail::kTextStop[static_cast<uint8_t>(*m_pos)])
        ++m_pos;
    return static_cast<size_t>(m_pos - start);
}

namespace detail {
// How many of the eight bytes at p are decimal digits before the first that
// is not, and in value what those digits read as a number: without a branch
// per digit, whose mispredicted end would cost more than the digits.
inline int leadingDigits(const char* p, uint32_t& value)
{
    uint64_t chunk;
    std::memcpy(&chunk, p, 8);
    if constexpr (std::endian::native == std::endian::big)
        chunk = __builtin_bswap64(chunk);
    // A byte is a digit when it is 0x3N and 0x3N + 6 is still 0x3N. A carry
    // out of a byte comes only from one that is no digit.
    constexpr uint64_t high = 0xF0F0F0F0F0F0F0F0u;
    constexpr uint64_t three = 0x3030303030303030u;
    const uint64_t other = ((chunk & high) ^ three) | (((chunk + 0x0606060606060606u) & high) ^ three);
    const int count = other ? __builtin_ctzll(other) / 8 : 8;
    if (count == 0)
        return 0;
    // The digits, moved to the top, read as one number of eight with the
    // first byte most significant: pairs of digits (x * 10 << 8 | y), then
    // pairs of those, then the two halves.
    uint64_t v = (chunk << (8 * (8 - count))) & 0x0F0F0F0F0F0F0F0Fu;
    v = (v * 2561) >> 8;
    v = ((v & 0x00FF00FF00FF00FFu) * 6553601) >> 16;
    value = static_cast<uint32_t>(((v & 0x0000FFFF0000FFFFu) * 42949672960001u) >> 32);
    return count;
}
}  // namespace detail

namespace detail {
inline bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the digits at p (at least one is there) as a parameter clamped to 32
// bits; digits beyond what could matter are read but no longer counted, so a
// parameter of any length cannot overflow.
[[gnu::always_inline]] inline int32_t readClampedDigits(const char*& p, const char* end, bool negative)
{
    int64_t value = 0;
    while (p < end && isDigit(*p)) {
        if (value <= int64_t(1) << 32)
            value = value * 10 + (*p - '0');
        ++p;
    }
    if (negative)
        value = -value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// How many of the eight bytes in chunk (the first lowest) are ASCII letters
// before the first that is not: without a branch per letter, whose
// mispredicted end cost more than the letters.
inline int leadingLetters(uint64_t chunk)
{
    // Folded to lower case, a letter is 0x61 to 0x7A: adding 0x1F sets the
    // high bit from 0x61 on, adding 0x05 from 0x7B on. Bytes from 0x80 on
    // are no letters; without their high bit no sum carries into the next.
    constexpr uint64_t high = 0x8080808080808080u;
    const uint64_t folded = chunk | 0x2020202020202020u;
    const uint64_t low = folded & ~high;
    const uint64_t letters = (low + 0x1F1F1F1F1F1F1F1Fu) & ~(low + 0x0505050505050505u) & ~folded & high;
    const uint64_t others = ~letters & high;
    return others ? __builtin_ctzll(others) / 8 : 8;
}
}  // namespace detail

[[gnu::always_inline]] inline const char* Tokenizer::scanWord(const char* p, WordToken& out, size_t& length) const
{
    const char* const name = p;
    // The bytes read for the letters are the name's key too.
#if defined(__SSE2__) && defined(__x86_64__)
    if (m_end - p >= 16) [[likely]] {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Folded to lower case, a letter is 'a' to 'z', and no other byte is.
        const __m128i offset = _mm_sub_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
        const __m128i letters = _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(25)), offset);
        const unsigned others = ~static_cast<unsigned>(_mm_movemask_epi8(letters));
        const unsigned n = static_cast<unsigned>(__builtin_ctz(others));
        p += n;
        if (n == 16)
            while (p < m_end && detail::isLetter(*p))
                ++p;
        length = static_cast<size_t>(p - name);
        out.word = length <= MaxWordLength
                       ? kWordIndex.find(WordKey::fromBytes(static_cast<uint64_t>(_mm_cvtsi128_si64(v)),
                                                            static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v))),
                                                            length),
                                         name, length)
                       : nullptr;
    } else
#endif
    if (m_end - p >= 16) {
        const uint64_t first = WordKey::load(p);
        const int n = detail::leadingLetters(first);
        p += n;
        if (n == 8)
            while (p < m_end && detail::isLetter(*p))
                ++p;
        length = static_cast<size_t>(p - name);
        out.word = length <= MaxWordLength
                       ? kWordIndex.find(WordKey::fromBytes(first, WordKey::load(name + 8), length), name, length)
                       : nullptr;
    } else {
        while (p < m_end && detail::isLetter(*p))
            ++p;
        length = static_cast<size_t>(p - name);
        out.word = findControlWord(std::string_view(name, length));
    }
    const bool negative = p < m_end && *p == '-';
    const char* digits = negative ? p + 1 : p;
    if (digits < m_end && detail::isDigit(*digits)) {
        uint32_t number = 0;
        const int count = m_end - digits >= 8 ? detail::leadingDigits(digits, number) : 0;
        // Up to seven digits cannot overflow; more, or too few bytes left
        // to read eight, take the general, saturating parse.
        if (count > 0 && count < 8) {
            out.param = negative ? -static_cast<int32_t>(number) : static_cast<int32_t>(number);
            p = digits + count;
        } else {
            p = digits;
            out.param = detail::readClampedDigits(p, m_end, negative);
        }
        out.hasParam = true;
    }
    if (p < m_end && *p == ' ')
        ++p;
    return p;
}

[[gnu::always_inline]] inline bool Tokenizer::takeWord(WordToken& out)
{
    if (m_end - m_pos < 2 || m_pos[0] != '\\' || !detail::isLetter(m_pos[1]))
        return false;
    size_t length = 0;
    const char* const end = scanWord(m_pos + 1, out, length);
    if (out.word == kWordIndex.bin) [[unlikely]]
        return false;
    m_problem = TokenProblem::None;
    m_pos = end;
    return true;
}

[[gnu::always_inline]] inline bool Tokenizer::unicodeEscape(int32_t& value)
{
    const char* p = m_pos;
    if (m_end - p < 3 || p[0] != '\\' || p[1] != 'u')
        return false;
    const char* q = p + 2;
    const bool negative = *q == '-';
    q += negative ? 1 : 0;
    // Up to seven digits cannot overflow; more, which no Unicode escape
    // needs, take the general, saturating parse.
    uint32_t number = 0;
    int count = 0;
    if (m_end - q >= 8) {
        count = detail::leadingDigits(q, number);
    } else {
        unsigned digit = 0;
        while (q + count < m_end && (digit = static_cast<uint8_t>(q[count]) - unsigned('0')) < 10) {
            number = number * 10 + digit;
            ++count;
        }
    }
    if (count == 0)
        return false;
    if (count < 8) {
        q += count;
        value = negative ? -static_cast<int32_t>(number) : static_cast<int32_t>(number);
    } else {
        q = p + 2;
        parseParam(q, m_end, value);
    }
    if (q < m_end && *q == ' ')
        ++q;
    m_pos = q;
    return true;
}

[[gnu::always_inline]] inline bool Tokenizer::unicodeEscapeAfterByte(int32_t& value)
{
    if (m_end - m_pos < 4 || detail::kTextStop[static_cast<uint8_t>(*m_pos)])
        return false;
    ++m_pos;
    if (unicodeEscape(value))
        return true;
    --m_pos;
    return false;
}

[[gnu::always_inline]] inline size_t Tokenizer::unicodeEscapesAfterBytes(char16_t* out, size_t room, size_t limit,
                                                                      int32_t& value, bool& special)
{
    // Read with the position in a register: stored through out, the units
    // might be the tokenizer's for all the compiler knows.
    const char* p = m_pos;
    const char* const end = m_end;
    // Where the next fallback byte may start: its escape within limit,
    // with room for a backslash, a 'u' and a digit after it.
    const char* const last = m_begin + std::min(limit > 0 ? limit - 1 : 0, size() > 3 ? size() - 3 : 0);
    size_t count = 0;
    special = false;
    while (p < last && count < room && !detail::kTextStop[static_cast<uint8_t>(*p)]) {
        const char* q = p + 1;
        if (q[0] != '\\' || q[1] != 'u')
            break;
        q += 2;
        const bool negative = *q == '-';
        q += negative ? 1 : 0;
        // The escapes a long run is made of have up to six digits; others,
        // or too few bytes left to read eight, are left to unicodeEscape().
        if (end - q < 8)
            break;
        uint32_t number = 0;
        const int digits = detail::leadingDigits(q, number);
        if (digits == 0 || digits == 8)
            break;
        q += digits;
        if (q < end && *q == ' ')
            ++q;
        p = q;
        const int32_t parameter = negative ? -static_cast<int32_t>(number) : static_cast<int32_t>(number);
        const auto unit = static_cast<char16_t>(static_cast<uint32_t>(parameter) & 0xFFFFu);
        if ((unit >= 0xD800 && unit <= 0xDFFF) || unit == 0 || unit == u'\n' || unit == u'\r' || unit == u'\u2029') {
            value = parameter;
            special = true;
            break;
        }
        out[count++] = unit;
    }
    m_pos = p;
    return count;
}

}  // namespace rtf
