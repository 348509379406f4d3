#include "document/insertedtext.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr char16_t ObjectMark = 0xFFFC;

bool isInsertedBreak(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == 0x2029 || c == 0xFDD0 || c == 0xFDD1;
}

bool isLineSpecial(char16_t c)
{
    return isInsertedBreak(c) || c == 0x2028 || c == ObjectMark;
}

// The first index of a paragraph break (and with WithLineMarks, of a line
// separator or object mark too), eight characters at a time where SSE2 is.
template <bool WithLineMarks>
qsizetype findSpecial(QStringView text)
{
    const char16_t* const begin = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi16(0x0A);
    const __m128i cr = _mm_set1_epi16(0x0D);
    const __m128i evenMask = _mm_set1_epi16(short(0xFFFE));
    const __m128i separators = _mm_set1_epi16(0x2028);   // U+2028 and U+2029
    const __m128i frames = _mm_set1_epi16(short(0xFDD0)); // U+FDD0 and U+FDD1
    const __m128i object = _mm_set1_epi16(short(ObjectMark));
    const auto hitIn = [&](qsizetype at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + at));
        const __m128i even = _mm_and_si128(v, evenMask);
        __m128i hit = _mm_or_si128(_mm_cmpeq_epi16(v, lf), _mm_cmpeq_epi16(v, cr));
        hit = _mm_or_si128(hit, _mm_cmpeq_epi16(even, separators));
        hit = _mm_or_si128(hit, _mm_cmpeq_epi16(even, frames));
        if (WithLineMarks)
            hit = _mm_or_si128(hit, _mm_cmpeq_epi16(v, object));
        return _mm_movemask_epi8(hit) != 0;
    };
    // Below U+000E and from U+2028 on lies every mark; most text, Latin or
    // Cyrillic or Greek, has nothing there, which one unsigned range test
    // per character shows sixteen at a time. Text that does (tabs, CJK)
    // goes on with the exact test from its first such block.
    const __m128i quietFrom = _mm_set1_epi16(0x0E);
    const __m128i quietSpan = _mm_set1_epi16(0x2028 - 0x0E - 1);
    const auto quiet = [&](qsizetype at) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + at));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + at + 8));
        const __m128i outside = _mm_or_si128(_mm_subs_epu16(_mm_sub_epi16(a, quietFrom), quietSpan),
                                             _mm_subs_epu16(_mm_sub_epi16(b, quietFrom), quietSpan));
        return _mm_movemask_epi8(_mm_cmpeq_epi16(outside, _mm_setzero_si128())) == 0xFFFF;
    };
    while (i + 16 <= n && quiet(i))
        i += 16;
    for (; i + 8 <= n; i += 8) {
        if (hitIn(i))
            break;
    }
    // The last few characters as the last eight, which overlap those passed:
    // most texts are short runs, whose ends took longer one by one.
    if (i + 8 > n && i < n && n >= 8 && !hitIn(n - 8))
        return -1;
#endif
    for (; i < n; ++i) {
        const char16_t c = begin[i];
        if (WithLineMarks ? isLineSpecial(c) : isInsertedBreak(c))
            return i;
    }
    return -1;
}

}  // namespace

qsizetype indexOfInsertedBreak(QStringView text)
{
    return findSpecial<false>(text);
}

bool hasLineSpecial(QStringView text)
{
    return findSpecial<true>(text) >= 0;
}

void appendAsLine(QString& out, QStringView text, QChar lineBreak)
{
    const qsizetype start = out.size();
    out.append(text);
    if (!hasLineSpecial(text))
        return;
    QChar* p = out.data() + start;
    QChar* const end = out.data() + out.size();
    QChar* o = p;
    for (; p < end; ++p) {
        const char16_t c = p->unicode();
        if (c == ObjectMark)
            continue;
        *o++ = c == 0x2028 ? lineBreak : *p;
    }
    out.truncate(o - out.constData());
}

void appendAsLines(QString& out, QStringView text, QChar lineBreak)
{
    splitAsInserted(text, [&](QStringView piece) { appendAsLine(out, piece, lineBreak); }, [&out] { out += u'\n'; });
}
