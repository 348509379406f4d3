#include "rtf/tokenizer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif


namespace rtf {


namespace {
using detail::isDigit;
using detail::isLetter;
using detail::readClampedDigits;

#if defined(__SSE2__)
// One bit for each of the sixteen bytes at which a text stops: a control
// character of RTF, a line end or NUL (the bytes kTextStop marks).
[[gnu::always_inline]] inline unsigned textStopMask(__m128i v)
{
    const __m128i stop = _mm_or_si128(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\')), _mm_cmpeq_epi8(v, _mm_set1_epi8('{'))),
                     _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('}')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')))),
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(v, _mm_setzero_si128())));
    return static_cast<unsigned>(_mm_movemask_epi8(stop));
}
#endif
}  // namespace

const char* Tokenizer::scanText(const char* p, const char* end, bool& ascii)
{
    unsigned high = 0;
#if defined(__SSE2__)
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned stopMask = textStopMask(v);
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

namespace {
#if defined(__SSE2__)
// The sixteen bytes of v as units at out: as they are, or widened.
[[gnu::always_inline]] inline void storeText(char* out, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
}
[[gnu::always_inline]] inline void storeText(char16_t* out, __m128i v)
{
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(v, zero));
}
// Most blocks of text hold none of the bytes a text stops at, nor any from
// 0x80 on, which three compares rule out: as signed bytes, those from 0x80
// on are below the line ends, and the braces above 'z'. What else they
// catch (tabs, '|', '~') is told apart byte by byte.
[[gnu::always_inline]] inline __m128i maybeStopOrHigh(__m128i v)
{
    return _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x0E)), _mm_cmpgt_epi8(v, _mm_set1_epi8('z'))),
                        _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
}
#endif
}  // namespace

template <class Unit>
bool Tokenizer::takeAsciiTextTo(RunBuffer<Unit>& out)
{
    const char* p = m_pos;
    // Kept here: the units stored might be the tokenizer's, for all the
    // compiler knows, and it would load the end again after each store.
    const char* const end = m_end;
    const size_t start = out.size();
    // Thirty-two units are stored for every thirty-two bytes looked at,
    // those past the text's end too: the room asked for always has them.
    constexpr size_t block = 1024;
    Unit* dst = out.room(block + 32);
    Unit* limit = dst + block;
    const auto keepRoom = [&] {
        if (dst >= limit) {
            out.commitAscii(static_cast<size_t>(dst - (out.data() + out.size())));
            dst = out.room(block + 32);
            limit = dst + block;
        }
    };
    const auto fail = [&] {
        out.resize(start);
        return false;
    };
#if defined(__SSE2__)
    // Two blocks of sixteen at a time: text runs between control words are
    // mostly longer than one, and a look at both takes one branch. The first
    // byte the compares catch is mostly where the text stops; a tab, '|' or
    // '~' is passed over and the look goes on after it.
    while (end - p >= 32) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        storeText(dst, v);
        storeText(dst + 16, w);
        unsigned maybe = static_cast<unsigned>(_mm_movemask_epi8(maybeStopOrHigh(v)))
                         | (static_cast<unsigned>(_mm_movemask_epi8(maybeStopOrHigh(w))) << 16);
        if (maybe != 0) [[unlikely]] {
            do {
                const unsigned index = static_cast<unsigned>(__builtin_ctz(maybe));
                const auto u = static_cast<uint8_t>(p[index]);
                if (detail::kTextStop[u]) {
                    p += index;
                    dst += index;
                    goto done;
                }
                if (u >= 0x80)
                    return fail();
                maybe &= maybe - 1;
            } while (maybe != 0);
        }
        p += 32;
        dst += 32;
        keepRoom();
    }
#endif
    while (p < end) {
        const auto u = static_cast<uint8_t>(*p);
        if (detail::kTextStop[u])
            break;
        if (u >= 0x80)
            return fail();
        *dst++ = static_cast<Unit>(u);
        ++p;
        keepRoom();
    }
#if defined(__SSE2__)
done:
#endif
    out.commitAscii(static_cast<size_t>(dst - (out.data() + out.size())));
    if (p == m_pos)
        return fail();
    m_pos = p;
    return true;
}

bool Tokenizer::takeAsciiText(UnitBuffer& out)
{
    return takeAsciiTextTo(out);
}

bool Tokenizer::takeAsciiText(ByteBuffer& out)
{
    return takeAsciiTextTo(out);
}

using detail::kHex;

bool Tokenizer::appendEscapedRun(ByteBuffer& out, bool keepNul)
{
    return appendEscapedRunTo(out, keepNul);
}

bool Tokenizer::appendEscapedRun(std::string& out, bool keepNul)
{
    return appendEscapedRunTo(out, keepNul);
}

namespace {
#if defined(__SSE2__)
// Whether the sixteen bytes at p are four \'hh escapes; their bytes, in
// order, in four. A double-byte text is mostly nothing else, and reading
// its escapes four at a time spares a branch and two lookups per escape.
inline bool fourHexEscapes(const char* p, uint32_t& four)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i marks = _mm_setr_epi8('\\', '\'', 0, 0, '\\', '\'', 0, 0, '\\', '\'', 0, 0, '\\', '\'', 0, 0);
    const __m128i markBytes = _mm_setr_epi8(-1, -1, 0, 0, -1, -1, 0, 0, -1, -1, 0, 0, -1, -1, 0, 0);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, markBytes), marks)) != 0xFFFF)
        return false;
    // Digits 0-9 and letters a-f in either case, as their values.
    const __m128i digit = _mm_sub_epi8(v, _mm_set1_epi8('0'));
    const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit);
    const __m128i letter = _mm_sub_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(5)), letter);
    const __m128i isHex = _mm_or_si128(isDigit, isLetter);
    if ((_mm_movemask_epi8(_mm_or_si128(isHex, markBytes)) & 0xFFFF) != 0xFFFF)
        return false;
    const __m128i values = _mm_or_si128(_mm_and_si128(isDigit, digit),
                                        _mm_and_si128(isLetter, _mm_add_epi8(letter, _mm_set1_epi8(10))));
    // Each escape's two digits, the top half of its 32 bits: high * 16 + low.
    const __m128i pair = _mm_srli_epi32(values, 16);
    const __m128i byte = _mm_or_si128(_mm_slli_epi32(_mm_and_si128(pair, _mm_set1_epi32(0xFF)), 4), _mm_srli_epi32(pair, 8));
    const __m128i words = _mm_packs_epi32(byte, byte);
    four = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
    return true;
}
#endif
inline bool hasZeroByte(uint32_t v) { return ((v - 0x01010101u) & ~v & 0x80808080u) != 0; }
}  // namespace

template <class Bytes>
bool Tokenizer::appendEscapedRunTo(Bytes& out, bool keepNul)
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
#if defined(__SSE2__)
        if (m_end - p >= 16) {
            uint32_t four;
            if (fourHexEscapes(p, four) && (keepNul || !hasZeroByte(four))) {
                std::memcpy(dst, &four, 4);
                dst += 4;
                p += 16;
                continue;
            }
        }
#endif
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
        const int high = p < m_end ? kHex[static_cast<uint8_t>(*p)] : -1;
        const int low = high >= 0 && p + 1 < m_end ? kHex[static_cast<uint8_t>(p[1])] : -1;
        if (low < 0) {
            // "\'" without two hex digits is no byte: what there is of it is
            // dropped and reading goes on after it.
            p += high >= 0 ? 1 : 0;
            m_problem = p < m_end ? TokenProblem::InvalidHex : TokenProblem::TruncatedEscape;
            m_pos = p;
            t.type = TokenType::ControlSymbol;
            t.byte = '\'';
            return t;
        }
        m_pos = p + 2;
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

Token Tokenizer::controlWord(const char* start)
{
    Token t;
    t.offset = static_cast<size_t>(start - m_begin);
    t.type = TokenType::ControlWord;
    WordToken word;
    size_t length = 0;
    const char* p = scanWord(start + 1, word, length);
    // Longer names are no word we know; keep them distinguishable from any
    // real word by their length, which no table entry has.
    t.text = std::string_view(start + 1, std::min(length, MaxWordLength + 1));
    t.word = word.word;
    t.hasParam = word.hasParam;
    t.param = word.param;
    if (t.word == kWordIndex.bin) [[unlikely]] {
        // The data is raw bytes: braces and backslashes in it are not syntax.
        const size_t left = static_cast<size_t>(m_end - p);
        size_t count = t.param > 0 ? static_cast<size_t>(t.param) : 0;
        if (count > left) {
            count = left;
            m_problem = TokenProblem::TruncatedBinary;
        }
        t.type = TokenType::Binary;
        t.text = std::string_view(p, count);
        t.word = nullptr;
        m_pos = p + count;
        return t;
    }
    m_pos = p;
    return t;
}

}  // namespace rtf
