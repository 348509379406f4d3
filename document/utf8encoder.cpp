#include "document/utf8encoder.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

bool isHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

char* putPair(char16_t high, char16_t low, char* out)
{
    const char32_t c = 0x10000 + ((char32_t(high) - 0xD800) << 10) + (char32_t(low) - 0xDC00);
    out[0] = char(0xF0 | (c >> 18));
    out[1] = char(0x80 | ((c >> 12) & 0x3F));
    out[2] = char(0x80 | ((c >> 6) & 0x3F));
    out[3] = char(0x80 | (c & 0x3F));
    return out + 4;
}

}  // namespace

char* Utf8Encoder::encode(QStringView text, char* out)
{
    return put<false>(text, out, 0);
}

char* Utf8Encoder::encodeLines(QStringView text, char* out, char lineBreak)
{
    return put<true>(text, out, lineBreak);
}

template <bool Lines>
char* Utf8Encoder::put(QStringView text, char* out, char lineBreak)
{
    const char16_t* p = text.utf16();
    const char16_t* const end = p + text.size();
    if (m_high != 0 && p < end) {
        if (isLow(*p))
            out = putPair(m_high, *p++, out);
        else
            *out++ = '?';
        m_high = 0;
    }
#if defined(__SSE2__)
    // ASCII that goes out as itself; for lines, none of it a control
    // character, CR and LF among them: one range test a unit.
    const __m128i from = _mm_set1_epi16(Lines ? 0x0E : 0);
    const __m128i span = _mm_set1_epi16(Lines ? 0x7F - 0x0E : 0x7F);
    // Sixteen units narrowed to bytes, and whether they are all plain. For
    // lines the bytes tell it themselves: narrowing saturates a unit from
    // 0x100 on to 0xFF and one from 0x8000 on to 0, and neither, nor any
    // byte from 0x80 on, is above 0x0D as a signed byte.
    const auto plain = [&](const char16_t* at, __m128i& bytes) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 8));
        bytes = _mm_packus_epi16(a, b);
        if constexpr (Lines)
            return _mm_movemask_epi8(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(0x0D))) == 0xFFFF;
        const __m128i outside = _mm_or_si128(_mm_subs_epu16(_mm_sub_epi16(a, from), span),
                                             _mm_subs_epu16(_mm_sub_epi16(b, from), span));
        return _mm_movemask_epi8(_mm_cmpeq_epi16(outside, _mm_setzero_si128())) == 0xFFFF;
    };
    const auto threeBytes = [](const char16_t* at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        __m128i outside = _mm_subs_epu16(_mm_sub_epi16(v, _mm_set1_epi16(0x0800)), _mm_set1_epi16(short(0xD7FF - 0x0800)));
        if (Lines) {
            const __m128i separators = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(short(0xFFFE))), _mm_set1_epi16(0x2028));
            outside = _mm_or_si128(outside, separators);
        }
        return _mm_movemask_epi8(_mm_cmpeq_epi16(outside, _mm_setzero_si128())) == 0xFFFF;
    };
#endif
    while (p < end) {
#if defined(__SSE2__)
        __m128i bytes;
        // Sixteen characters of plain ASCII at a time.
        while (end - p >= 16 && plain(p, bytes)) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
            out += 16;
            p += 16;
        }
        // Eight characters of three bytes each at a time, as most East-Asian
        // text is: none a surrogate, nor for lines a line or paragraph separator.
        while (end - p >= 8 && threeBytes(p)) {
            for (int k = 0; k < 8; ++k) {
                const char16_t c = p[k];
                out[0] = char(0xE0 | (c >> 12));
                out[1] = char(0x80 | ((c >> 6) & 0x3F));
                out[2] = char(0x80 | (c & 0x3F));
                out += 3;
            }
            p += 8;
        }
        if (p == end)
            break;
        // The last few characters as the last sixteen when those are all
        // plain ASCII: the ones before this point among them were too, one
        // byte each, and are written again as they were.
        if (end - p < 16 && end - text.utf16() >= 16 && plain(end - 16, bytes)) {
            const qsizetype back = 16 - (end - p);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out - back), bytes);
            return out + (end - p);
        }
#endif
        // Otherwise one character at a time, sixteen of them (or to the end).
        const char16_t* const stop = end - p > 16 ? p + 16 : end;
        while (p < stop) {
            const char16_t c = *p++;
            if (c < 0x80) {
                if (Lines && c == u'\r') {
                    if (p < end && *p == u'\n')
                        ++p;
                    *out++ = '\n';
                } else {
                    *out++ = char(c);
                }
            } else if (c < 0x800) {
                out[0] = char(0xC0 | (c >> 6));
                out[1] = char(0x80 | (c & 0x3F));
                out += 2;
            } else if (Lines && ((c & 0xFFFE) == 0x2028 || (c & 0xFFFE) == 0xFDD0 || c == 0xFFFC)) {
                if (c != 0xFFFC)
                    *out++ = c == 0x2028 ? lineBreak : '\n';
            } else if (c < 0xD800 || c > 0xDFFF) {
                out[0] = char(0xE0 | (c >> 12));
                out[1] = char(0x80 | ((c >> 6) & 0x3F));
                out[2] = char(0x80 | (c & 0x3F));
                out += 3;
            } else if (isHigh(c) && p == end) {
                m_high = c;
            } else if (isHigh(c) && isLow(*p)) {
                out = putPair(c, *p++, out);
            } else {
                *out++ = '?';
            }
        }
    }
    return out;
}

char* Utf8Encoder::finish(char* out)
{
    if (m_high != 0)
        *out++ = '?';
    m_high = 0;
    return out;
}
