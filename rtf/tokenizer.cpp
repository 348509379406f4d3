#include "rtf/tokenizer.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif


namespace rtf {


namespace {
inline bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the digits at p (at least one is there) as a parameter clamped to 32
// bits; digits beyond what could matter are read but no longer counted, so a
// parameter of any length cannot overflow. Inlined into both hot callers.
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
inline int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
}  // namespace

const char* Tokenizer::scanText(const char* p, const char* end, bool& ascii)
{
    unsigned high = 0;
#if defined(__SSE2__)
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i open = _mm_set1_epi8('{');
    const __m128i close = _mm_set1_epi8('}');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i stop = _mm_or_si128(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, backslash), _mm_cmpeq_epi8(v, open)),
                         _mm_or_si128(_mm_cmpeq_epi8(v, close), _mm_cmpeq_epi8(v, cr))),
            _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, zero)));
        const unsigned stopMask = static_cast<unsigned>(_mm_movemask_epi8(stop));
        const unsigned highMask = static_cast<unsigned>(_mm_movemask_epi8(v));
        if (stopMask) {
            const unsigned index = static_cast<unsigned>(__builtin_ctz(stopMask));
            high |= highMask & ((1u << index) - 1);
            if (high)
                ascii = false;
            return p + index;
        }
        high |= highMask;
        p += 16;
    }
    if (high)
        ascii = false;
#endif
    while (p < end) {
        const auto u = static_cast<uint8_t>(*p);
        if (detail::kTextStop[u])
            break;
        if (u >= 0x80)
            ascii = false;
        ++p;
    }
    return p;
}

using detail::kHex;

bool Tokenizer::appendEscapedRun(std::string& out, bool keepNul)
{
    const char* p = m_pos;
    const char* const start = p;
    // Written through a pointer into room made ahead, a chunk at a time: an
    // escape of four bytes gives one, plain text one per byte.
    constexpr size_t chunk = 1024;
    size_t used = out.size();
    out.resize(used + chunk);
    char* dst = out.data() + used;
    char* limit = out.data() + out.size();
    for (;;) {
        if (limit - dst < 16) {
            used = static_cast<size_t>(dst - out.data());
            out.resize(used + chunk);
            dst = out.data() + used;
            limit = out.data() + out.size();
        }
        if (m_end - p >= 4 && p[0] == '\\' && p[1] == '\'') {
            const int high = kHex[static_cast<uint8_t>(p[2])];
            const int low = kHex[static_cast<uint8_t>(p[3])];
            if ((high | low) < 0)
                break;
            const char b = static_cast<char>(high * 16 + low);
            *dst = b;
            dst += (b != 0 || keepNul) ? 1 : 0;
            p += 4;
            continue;
        }
        if (p >= m_end)
            break;
        const char c = *p;
        if (c == '\r' || c == '\n') {
            ++p;
            continue;
        }
        if (detail::kTextStop[static_cast<uint8_t>(c)])
            break;
        bool ascii = true;
        const char* textEnd = scanText(p, m_end, ascii);
        const size_t n = static_cast<size_t>(textEnd - p);
        if (static_cast<size_t>(limit - dst) < n) {
            used = static_cast<size_t>(dst - out.data());
            out.resize(used + n + chunk);
            dst = out.data() + used;
            limit = out.data() + out.size();
        }
        std::memcpy(dst, p, n);
        dst += n;
        p = textEnd;
    }
    out.resize(static_cast<size_t>(dst - out.data()));
    m_pos = p;
    return p != start;
}

Token Tokenizer::escape(const char* start)
{
    const char* p = start + 1;
    Token t;
    t.offset = static_cast<size_t>(start - m_begin);
    if (p >= m_end) {
        m_pos = p;
        m_problem = TokenProblem::TruncatedEscape;
        t.type = TokenType::End;
        return t;
    }
    if (isLetter(*p))
        return controlWord(start);
    if (*p == '\'') {
        ++p;
        const int high = p < m_end ? hexValue(*p) : -1;
        if (high < 0) {
            // "\'" without a hex digit: nothing to decode; go on after the quote.
            m_problem = p < m_end ? TokenProblem::InvalidHex : TokenProblem::TruncatedEscape;
            m_pos = p;
            t.type = TokenType::ControlSymbol;
            t.byte = '\'';
            return t;
        }
        ++p;
        const int low = p < m_end ? hexValue(*p) : -1;
        if (low < 0) {
            // Half an escape is no byte: it is dropped and reading goes on after it.
            m_problem = p < m_end ? TokenProblem::InvalidHex : TokenProblem::TruncatedEscape;
            m_pos = p;
            t.type = TokenType::ControlSymbol;
            t.byte = '\'';
            return t;
        }
        m_pos = p + 1;
        t.type = TokenType::HexByte;
        t.byte = static_cast<uint8_t>(high * 16 + low);
        return t;
    }
    // A backslash before a line end is a paragraph mark (written by TextEdit);
    // CR LF counts as one.
    if (*p == '\r' && p + 1 < m_end && p[1] == '\n') {
        m_pos = p + 2;
        t.type = TokenType::ControlSymbol;
        t.byte = '\n';
        return t;
    }
    m_pos = p + 1;
    t.type = TokenType::ControlSymbol;
    t.byte = static_cast<uint8_t>(*p == '\r' ? '\n' : *p);
    return t;
}

bool Tokenizer::parseParam(const char*& p, const char* end, int32_t& param)
{
    const char* q = p;
    bool negative = false;
    if (q < end && *q == '-' && q + 1 < end && isDigit(q[1])) {
        negative = true;
        ++q;
    }
    if (q >= end || !isDigit(*q))
        return false;
    param = readClampedDigits(q, end, negative);
    p = q;
    return true;
}

Tokenizer::UnicodeRunEnd Tokenizer::unicodeRun(int32_t skip, size_t limit, char16_t* out, size_t capacity)
{
    const char* p = m_pos;
    const char* const end = m_end;
    const char* const stop = m_begin + (limit < size() ? limit : size());
    UnicodeRunEnd e;
    for (;;) {
        // The fallback of the escape just read.
        int32_t count = skip;
        bool inText = false;
        bool high = false;
        while (count > 0 && p < end) {
            const auto c = static_cast<uint8_t>(*p);
            if (inText && !detail::kTextStop[c]) {
                high |= c >= 0x80;
                ++p;
                --count;
                continue;
            }
            inText = false;
            high = false;
            if (c == '\r' || c == '\n' || c == 0) {
                ++p;
                continue;
            }
            if (p >= stop)
                break;
            if (c == '\\') {
                if (end - p >= 4 && p[1] == '\''
                    && (kHex[static_cast<uint8_t>(p[2])] | kHex[static_cast<uint8_t>(p[3])]) >= 0) {
                    p += 4;
                    --count;
                    continue;
                }
                break;
            }
            if (c == '{' || c == '}')
                break;
            inText = true;
            high = c >= 0x80;
            ++p;
            --count;
        }
        if (count > 0) {
            e.left = count;
            break;
        }
        if (inText && p < end && !detail::kTextStop[static_cast<uint8_t>(*p)]) {
            e.midText = true;
            e.highSkipped = high;
            break;
        }

        // The next escape, if it is one. Line ends before it are passed
        // over by next() as well; nothing is lost by leaving them behind.
        while (p < end && (*p == '\r' || *p == '\n' || *p == '\0'))
            ++p;
        if (p >= stop || end - p < 3 || p[0] != '\\' || p[1] != 'u')
            break;
        // Ten digits cannot overflow and are the longest number a Unicode
        // escape has; anything longer takes the general, saturating parse.
        const char* q = p + 2;
        const bool negative = *q == '-';
        q += negative ? 1 : 0;
        const char* const digits = q;
        const char* const digitsEnd = end - q > 10 ? q + 10 : end;
        int64_t number = 0;
        unsigned digit = 0;
        while (q < digitsEnd && (digit = static_cast<uint8_t>(*q) - unsigned('0')) < 10) {
            number = number * 10 + digit;
            ++q;
        }
        if (q == digits)
            break;
        int32_t value = 0;
        if (q < end && static_cast<uint8_t>(*q) - unsigned('0') < 10) {
            q = p + 2;
            parseParam(q, end, value);
        } else {
            value = static_cast<int32_t>(std::clamp<int64_t>(negative ? -number : number, INT32_MIN, INT32_MAX));
        }
        if (q < end && *q == ' ')
            ++q;
        p = q;
        // A signed 16-bit value; larger numbers wrap the same way.
        out[e.units++] = static_cast<char16_t>(static_cast<uint32_t>(value) & 0xFFFFu);
        if (e.units == capacity) {
            e.full = true;
            break;
        }
    }
    m_pos = p;
    return e;
}

Token Tokenizer::controlWord(const char* start)
{
    const char* p = start + 1;
    const char* nameStart = p;
    while (p < m_end && isLetter(*p))
        ++p;
    Token t;
    t.offset = static_cast<size_t>(start - m_begin);
    t.type = TokenType::ControlWord;
    size_t length = static_cast<size_t>(p - nameStart);
    // Longer names are no word we know; keep them distinguishable from any
    // real word by their length, which no table entry has.
    if (length > MaxWordLength)
        length = MaxWordLength + 1;
    t.text = std::string_view(nameStart, length);

    bool negative = false;
    if (p < m_end && *p == '-' && p + 1 < m_end && isDigit(p[1])) {
        negative = true;
        ++p;
    }
    if (p < m_end && isDigit(*p)) {
        t.param = readClampedDigits(p, m_end, negative);
        t.hasParam = true;
    }
    if (p < m_end && *p == ' ')
        ++p;
    else if (p >= m_end && length == 0)
        m_problem = TokenProblem::TruncatedEscape;

    if (t.text == "bin") {
        // The data is raw bytes: braces and backslashes in it are not syntax.
        const size_t left = static_cast<size_t>(m_end - p);
        size_t count = t.param > 0 ? static_cast<size_t>(t.param) : 0;
        if (count > left) {
            count = left;
            m_problem = TokenProblem::TruncatedBinary;
        }
        t.type = TokenType::Binary;
        t.text = std::string_view(p, count);
        m_pos = p + count;
        return t;
    }
    m_pos = p;
    return t;
}

}  // namespace rtf
