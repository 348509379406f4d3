#pragma once
// Splits RTF bytes into tokens without copying: groups, control words and
// symbols, \'hh bytes, \bin data and runs of plain text. Every call to next()
// consumes at least one byte until End; nothing recurses.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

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
    size_t offset = 0;               // where the token starts in the input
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
    bool appendEscapedRun(std::string& out, bool keepNul);

    // How a run of \uN escapes ended. left is what remains of the last
    // escape's fallback count when something other than a plain byte or a
    // \'hh escape came first. When the last unit skipped was a plain byte and
    // plain text goes on, midText is set, and highSkipped tells whether the
    // skipped part of that text had a byte >= 0x80: next() would have made
    // the two one Text token. full: out was filled, with the last escape's
    // fallback not yet skipped.
    struct UnicodeRunEnd {
        size_t units = 0;
        int32_t left = 0;
        bool midText = false;
        bool highSkipped = false;
        bool full = false;
    };
    // Reads on from just after a \uN escape, the commonest word of Unicode
    // text, without a token or a table look-up per escape: skips the
    // escape's fallback of skip units as the reader's token loop would drop
    // it (plain bytes and valid \'hh escapes count one each, line ends and
    // NUL none), then, while another \uN with a number follows, stores its
    // 16-bit unit in out and skips its fallback too. Stops at anything else
    // (a group, another escape, the end), when out is full, and before a
    // token that starts at or after limit.
    UnicodeRunEnd unicodeRun(int32_t skip, size_t limit, char16_t* out, size_t capacity);

    // The end of the plain text that starts at p (a \, {, }, CR, LF or NUL,
    // or end); ascii is cleared when a byte >= 0x80 is passed.
    static const char* scanText(const char* p, const char* end, bool& ascii);

    // Parses an optional '-' and digits at p into value as a control word's
    // parameter: saturated, clamped to 32 bits. False, with p unmoved, when
    // there is no number.
    static bool parseParam(const char*& p, const char* end, int32_t& value);

private:
    Token escape(const char* start);
    Token controlWord(const char* start);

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

}  // namespace rtf
