#include "rtf/paragraphopeningmemo.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rtf {

namespace {

// A byte that, right after a control word, would make it another word: a
// longer name or parameter, or its delimiting space.
bool continuesWord(uint8_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-';
}

#if defined(__SSE2__)
__m128i at(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
#endif

// Whether n bytes at a and b are the same: an opening is a few dozen bytes,
// which sixteen at a time take fewer steps than a call to memcmp.
bool sameBytes(const uint8_t* a, const uint8_t* b, size_t n)
{
#if defined(__SSE2__)
    if (n >= 16) {
        __m128i same = _mm_cmpeq_epi8(at(a + n - 16), at(b + n - 16));
        for (size_t i = 0; i + 16 < n; i += 16)
            same = _mm_and_si128(same, _mm_cmpeq_epi8(at(a + i), at(b + i)));
        return _mm_movemask_epi8(same) == 0xFFFF;
    }
#endif
    return std::memcmp(a, b, n) == 0;
}

// Whether the fonts and colours an opening named are still those it got.
bool sameTables(const ParagraphOpeningMemo::Opening& o, const FontsAndColors& tables)
{
    // A font's number is given a place as the font is added, never
    // otherwise: while no font is added, each names what it named.
    if (tables.fonts.size() != o.fontsDefined) {
        for (const auto& [number, index] : o.fonts)
            if (tables.fontIndex(number) != index)
                return false;
    }
    for (const auto& [number, color] : o.colors)
        if (!(tables.color(number) == color))
            return false;
    return true;
}

}  // namespace

const ParagraphOpeningMemo::Opening* ParagraphOpeningMemo::recall(std::span<const uint8_t> input, size_t start,
                                                                  const GroupState& s, const FontsAndColors& tables)
{
    if (start > input.size())
        return nullptr;
    const uint8_t* const bytes = input.data() + start;
    const size_t left = input.size() - start;
    for (size_t position = 0; position < Kept; ++position) {
        const Opening& o = m_openings[m_order[position]];
        if (o.length == 0 || start == o.start || left < o.length
            || !sameBytes(bytes, input.data() + o.start, o.length))
            continue;
        if (bytes[o.length - 1] != ' ' && left > o.length && continuesWord(bytes[o.length]))
            continue;
        if (s.hidden != o.hiddenBefore || !CharFormat::same(s.chars, o.charsBefore) || !sameTables(o, tables))
            continue;
        moveToFront(position);
        return &o;
    }
    return nullptr;
}

void ParagraphOpeningMemo::moveToFront(size_t position)
{
    const uint8_t index = m_order[position];
    for (; position > 0; --position)
        m_order[position] = m_order[position - 1];
    m_order[0] = index;
}

ParagraphOpeningMemo::Opening& ParagraphOpeningMemo::record(size_t start, const GroupState& s,
                                                           const FontsAndColors& tables)
{
    moveToFront(Kept - 1);
    Opening& o = m_openings[m_order[0]];
    o.start = start;
    o.length = 0;
    o.charsBefore = s.chars;
    o.hiddenBefore = s.hidden;
    o.fontsDefined = tables.fonts.size();
    o.fonts.clear();
    o.colors.clear();
    return o;
}

}  // namespace rtf
