#include "document/eastasiantext.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

CharKind charKindBeyondAscii(char16_t c)
{
    // By Unicode block, in the spirit of how Word assigns its ASCII,
    // high-ANSI and East-Asian fonts: Latin, Greek and Cyrillic letters are
    // high-ANSI; every block a CJK font covers and a Latin one does not is
    // East-Asian, its punctuation and full-width forms included.
    if (c < 0x0530) {
        if (c < 0xC0 || c == 0xD7 || c == 0xF7 || (c >= 0x02B0 && c < 0x0370))
            return CharKind::Neutral;
        return CharKind::High;
    }
    if (c < 0x0590)
        return CharKind::Other;    // Armenian
    if (c < 0x10A0)
        return CharKind::Complex;  // Hebrew to Myanmar: the right-to-left, Indic, Thai and Tibetan scripts
    if (c < 0x1100)
        return CharKind::Other;    // Georgian
    if (c < 0x1200)
        return CharKind::Double;   // Hangul jamo
    if (c >= 0x1780 && c < 0x1800)
        return CharKind::Complex;  // Khmer
    if (c < 0x1E00)
        return CharKind::Other;
    if (c < 0x2000)
        return CharKind::High;     // Latin extended additional, Greek extended
    if (c < 0x2C00)
        return CharKind::Neutral;  // punctuation, symbols, arrows, box drawing, ...
    if (c < 0x2E00)
        return CharKind::Other;
    if (c < 0x2E80)
        return CharKind::Neutral;
    if (c < 0xA4D0)
        return CharKind::Double;   // radicals to Yi: CJK punctuation, kana, bopomofo, ideographs
    if (c >= 0xA960 && c < 0xA980)
        return CharKind::Double;   // Hangul jamo extended
    if (c < 0xAC00)
        return CharKind::Other;
    if (c < 0xD800)
        return CharKind::Double;   // Hangul syllables
    if (c < 0xDC00)
        // A high surrogate of planes 2 and 3 starts an ideograph; its low
        // surrogate, a neutral, stays with it.
        return c >= 0xD840 && c < 0xD8C0 ? CharKind::Double : CharKind::Neutral;
    if (c < 0xE000)
        return CharKind::Neutral;
    if (c < 0xF900)
        return CharKind::Other;    // private use: symbol fonts
    if (c < 0xFB00)
        return CharKind::Double;   // compatibility ideographs
    if (c < 0xFB07)
        return CharKind::High;     // Latin ligatures
    if (c < 0xFB1D)
        return CharKind::Other;
    if (c < 0xFE00)
        return CharKind::Complex;  // Hebrew and Arabic presentation forms
    if (c < 0xFE10 || (c >= 0xFE20 && c < 0xFE30))
        return CharKind::Neutral;  // variation selectors, combining half marks
    if (c < 0xFE70)
        return CharKind::Double;   // vertical, compatibility and small forms
    if (c < 0xFF00)
        return c == 0xFEFF ? CharKind::Neutral : CharKind::Complex;   // Arabic presentation forms B
    if (c < 0xFFF0)
        return CharKind::Double;   // half-width and full-width forms
    return CharKind::Neutral;
}

size_t findDouble(std::u16string_view text, size_t from)
{
    // Nothing below the Hangul jamo is East-Asian, and most text is all
    // below it: sixteen units at a time are passed over while they are.
    size_t i = from;
    const auto firstDoubleIn = [&](size_t at, size_t count) {
        for (size_t k = at; k < at + count; ++k)
            if (text[k] >= 0x1100 && charKindBeyondAscii(text[k]) == CharKind::Double)
                return k;
        return text.size();
    };
#if defined(__SSE2__)
    const __m128i belowJamo = _mm_set1_epi16(0x10FF);
    const __m128i zero = _mm_setzero_si128();
    const auto allBelowJamo = [&](size_t at) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
        return _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(units, belowJamo), zero)) == 0xFFFF;
    };
    for (; i + 16 <= text.size(); i += 16) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i + 8));
        const __m128i beyond = _mm_or_si128(_mm_subs_epu16(first, belowJamo), _mm_subs_epu16(second, belowJamo));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(beyond, zero)) == 0xFFFF)
            continue;
        if (const size_t k = firstDoubleIn(i, 16); k != text.size())
            return k;
    }
    if (i + 8 <= text.size()) {
        if (!allBelowJamo(i))
            if (const size_t k = firstDoubleIn(i, 8); k != text.size())
                return k;
        i += 8;
    }
    // The last few units as the last eight, which overlap those passed:
    // most texts are short runs, whose ends took longer one by one.
    if (i < text.size() && text.size() - from >= 8 && allBelowJamo(text.size() - 8))
        return text.size();
#endif
    return firstDoubleIn(i, text.size() - i);
}

void CharClassSplitter::passed(std::u16string_view text)
{
    for (size_t i = text.size(); i > 0; --i) {
        const CharKind kind = charKind(text[i - 1]);
        if (kind != CharKind::Neutral) {
            m_previous = kind;
            return;
        }
    }
}

bool CharClassSplitter::givesRightToLeft(std::u16string_view text, rtf::CharClass mark) const
{
    // Nothing below Hebrew is complex-script: one comparison for most characters.
    for (char16_t c : text)
        if (c >= 0x0590 && charKindBeyondAscii(c) == CharKind::Complex)
            return true;
    // Neutral characters first go with what came before them, or with the mark.
    size_t firstKind = 0;
    while (firstKind < text.size() && charKind(text[firstKind]) == CharKind::Neutral)
        ++firstKind;
    if (firstKind == 0)
        return false;
    const CharKind before = m_previous != CharKind::Neutral ? m_previous
                            : firstKind == text.size()      ? kindOf(mark)
                                                            : CharKind::Neutral;
    return before == CharKind::Complex;
}

CjkRegion cjkRegionOfLanguage(uint16_t lcid)
{
    switch (lcid & 0x3FF) {
    case 0x11: return CjkRegion::Japanese;
    case 0x12: return CjkRegion::Korean;
    case 0x04:
        switch (lcid) {
        case 0x0404: return CjkRegion::TraditionalChinese;   // Taiwan
        case 0x0C04:                                         // Hong Kong
        case 0x1404: return CjkRegion::HongKong;             // Macao
        case 0x7C04: return CjkRegion::TraditionalChinese;   // Chinese (Traditional)
        default: return CjkRegion::SimplifiedChinese;        // PRC, Singapore, Chinese (Simplified)
        }
    default: return CjkRegion::None;
    }
}

CjkRegion cjkRegionOfCodePage(int codePage)
{
    switch (codePage) {
    case 932:
    case 10001:
    case 20932:
    case 50220:
    case 50221:
    case 50222:
    case 51932: return CjkRegion::Japanese;
    case 936:
    case 10008:
    case 20936:
    case 52936:
    case 54936: return CjkRegion::SimplifiedChinese;
    case 950:
    case 10002:
    case 20000: return CjkRegion::TraditionalChinese;
    case 949:
    case 1361:
    case 10003:
    case 50225:
    case 51949: return CjkRegion::Korean;
    default: return CjkRegion::None;
    }
}

CjkRegion cjkRegionOfText(std::u16string_view text)
{
    for (char16_t c : text) {
        if (c < 0x1100)
            continue;
        if ((c >= 0x3040 && c < 0x3100) || (c >= 0x31F0 && c < 0x3200) || (c >= 0xFF66 && c < 0xFFA0))
            return CjkRegion::Japanese;
        if (c < 0x1200 || (c >= 0x3130 && c < 0x3190) || (c >= 0xA960 && c < 0xA980) || (c >= 0xAC00 && c < 0xD800)
            || (c >= 0xFFA0 && c < 0xFFE0))
            return CjkRegion::Korean;
        if ((c >= 0x3100 && c < 0x3130) || (c >= 0x31A0 && c < 0x31C0))
            return CjkRegion::TraditionalChinese;
    }
    return CjkRegion::None;
}
