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
    const char16_t* p = text.utf16();
    const char16_t* const end = p + text.size();
    if (m_high != 0 && p < end) {
        if (isLow(*p))
            out = putPair(m_high, *p++, out);
        else
            *out++ = '?';
        m_high = 0;
    }
    while (p < end) {
#if defined(__SSE2__)
        // Sixteen characters of ASCII at a time.
        if (end - p >= 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
            const __m128i high = _mm_and_si128(_mm_or_si128(a, b), _mm_set1_epi16(short(0xFF80)));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) == 0xFFFF) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(a, b));
                out += 16;
                p += 16;
                continue;
            }
        }
        // The last few characters as the last sixteen when those are all
        // ASCII: the ones before this point among them were ASCII too, one
        // byte each, and are written again as they were.
        if (end - p < 16 && end - text.utf16() >= 16) {
            const qsizetype back = 16 - (end - p);
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 8));
            const __m128i high = _mm_and_si128(_mm_or_si128(a, b), _mm_set1_epi16(short(0xFF80)));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) == 0xFFFF) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out - back), _mm_packus_epi16(a, b));
                return out + (end - p);
            }
        }
#endif
        // Otherwise one character at a time, sixteen of them (or to the end).
        const char16_t* const stop = end - p > 16 ? p + 16 : end;
        while (p < stop) {
            const char16_t c = *p++;
            if (c < 0x80) {
                *out++ = char(c);
            } else if (c < 0x800) {
                out[0] = char(0xC0 | (c >> 6));
                out[1] = char(0x80 | (c & 0x3F));
                out += 2;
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
