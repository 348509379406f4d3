#include "document/paragraphlimit.h"

#include <QChar>

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// How far back from the limit a space is looked for: a split at a word
// boundary reads better, but a search for one must stay cheap.
constexpr qsizetype SpaceLookBack = 2'000;

// Below this every character is Latin or common to all scripts (spaces,
// digits, punctuation, marks), and left-to-right or neutral: after a Latin
// letter, none of them starts an item. A power of two, so that a block of
// them is recognised by or-ing it together.
constexpr char16_t LatinOnlyBelow = 0x200;
constexpr qsizetype LatinBlock = 16;

// Latin text passes in blocks of LatinBlock units: returns where such a
// stretch from `from` stops being sure to hold only characters below
// LatinOnlyBelow.
qsizetype skipLatin(const char16_t* text, qsizetype from, qsizetype end)
{
    while (end - from >= LatinBlock) {
        char16_t any = 0;
        for (qsizetype k = 0; k < LatinBlock; ++k)
            any |= text[from + k];
        if (any >= LatinOnlyBelow)
            break;
        from += LatinBlock;
    }
    while (from < end && text[from] < LatinOnlyBelow)
        ++from;
    return from;
}

// The ideographs of everyday text, the unified block, in a row of which a
// paragraph is weighed a character at a time without asking for its script.
constexpr char16_t UnifiedFrom = 0x4E00;
constexpr char16_t UnifiedTo = 0x9FFF;

// The large sets of the Basic Multilingual Plane, each character with a
// glyph of its own, in the order the paragraph keeps a bit for each: the
// unified block first, so that Chinese text uses only the first words.
struct GlyphSet {
    char32_t from, to;
};
constexpr GlyphSet PlaneGlyphSets[] = {
    {UnifiedFrom, UnifiedTo}, // ideographs
    {0x3400, 0x4DBF},         // their extension A
    {0xAC00, 0xD7A3},         // Hangul syllables
    {0xA000, 0xA48F},         // Yi syllables
    {0xF900, 0xFAFF},         // compatibility ideographs
};

constexpr qsizetype glyphBits()
{
    qsizetype bits = 0;
    for (const GlyphSet& set : PlaneGlyphSets)
        bits += qsizetype(set.to - set.from) + 1;
    return bits;
}

// Where c's bit is among the large sets' of the plane, or -1.
qsizetype glyphBit(char32_t c)
{
    qsizetype before = 0;
    for (const GlyphSet& set : PlaneGlyphSets) {
        if (c >= set.from && c <= set.to)
            return before + qsizetype(c - set.from);
        before += qsizetype(set.to - set.from) + 1;
    }
    return -1;
}

// Beyond the plane: the ideographs of extension B on, Tangut, Khitan, Nüshu,
// cuneiform and Egyptian hieroglyphs.
bool hasGlyphSetBeyondPlane(char32_t c)
{
    return (c >= 0x20000 && c <= 0x323AF) || (c >= 0x17000 && c <= 0x18CFF) || (c >= 0x1B170 && c <= 0x1B2FF)
        || (c >= 0x12000 && c <= 0x1254F) || (c >= 0x13000 && c <= 0x1345F);
}

bool isDigit(QChar::Direction direction)
{
    return direction == QChar::DirEN || direction == QChar::DirAN;
}

}  // namespace

static_assert(ParagraphFill::GlyphBits == glyphBits());

ParagraphFill& ParagraphFill::operator=(const ParagraphFill& other)
{
    if (this == &other)
        return *this;
    m_weight = other.m_weight;
    m_script = other.m_script;
    m_rightToLeft = other.m_rightToLeft;
    m_glyphWords = other.m_glyphWords;
    std::memcpy(m_glyphsUsed, other.m_glyphsUsed, sizeof(quint64) * size_t(m_glyphWords));
    return *this;
}

void ParagraphFill::clear()
{
    m_weight = 0;
    m_script = NoScript;
    m_rightToLeft = false;
    m_glyphWords = 0;
}

void ParagraphFill::useGlyphWords(int words)
{
    if (words <= m_glyphWords)
        return;
    // In pieces that memset clears with vector stores, not a string
    // instruction: a paragraph of Chinese text clears some 2.6 KB.
    constexpr int Piece = 128;
    for (int from = m_glyphWords; from < words; from += Piece)
        std::memset(m_glyphsUsed + from, 0, sizeof(quint64) * size_t(std::min(Piece, words - from)));
    m_glyphWords = words;
}

qsizetype fittingPrefix(QStringView text, ParagraphFill& fill)
{
    const qsizetype room = std::max<qsizetype>(0, LongestParagraph - fill.m_weight);
    const auto* t = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype n = text.size();
    qsizetype used = 0;
    int script = fill.m_script;
    bool rightToLeft = fill.m_rightToLeft;
    qsizetype cut = n;
    // Whether the character at bit, of a large set, is new to the
    // paragraph: then it is marked.
    const auto firstUse = [&fill](qsizetype bit) {
        const int word = int(bit / 64);
        fill.useGlyphWords(word + 1);
        const quint64 mask = quint64(1) << (bit % 64);
        const bool seen = fill.m_glyphsUsed[word] & mask;
        fill.m_glyphsUsed[word] |= mask;
        return !seen;
    };
    for (qsizetype i = 0; i < n;) {
        if (script == QChar::Script_Latin) {
            // Never past what fits: a long line is cut many times over.
            const qsizetype next = skipLatin(t, i, std::min(n, i + (room - used)));
            used += next - i;
            i = next;
            if (i == n)
                break;
            if (used == room) {
                cut = i;
                break;
            }
        } else if (script == QChar::Script_Han) {
            // A row of unified ideographs, each a character and more if new.
            fill.useGlyphWords((UnifiedTo - UnifiedFrom) / 64 + 1);
            quint64* const bits = fill.m_glyphsUsed;
            bool full = false;
            for (; i < n; ++i) {
                const unsigned bit = unsigned(t[i]) - UnifiedFrom;
                if (bit > unsigned(UnifiedTo - UnifiedFrom))
                    break;
                const quint64 mask = quint64(1) << (bit % 64);
                const qsizetype w = (bits[bit / 64] & mask) ? 1 : 1 + NewGlyphCharacters;
                if (used + w > room) {
                    full = true;
                    break;
                }
                bits[bit / 64] |= mask;
                used += w;
            }
            if (i == n)
                break;
            if (full) {
                cut = i;
                break;
            }
        }
        char32_t c = t[i];
        qsizetype units = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(t[i + 1])) {
            c = QChar::surrogateToUcs4(t[i], t[i + 1]);
            units = 2;
        }
        int key = ParagraphFill::NoScript;
        qsizetype bit = -1;
        bool newGlyph = false;
        if (c < 0x80) {
            if ((c | 0x20) >= u'a' && (c | 0x20) <= u'z') {
                key = QChar::Script_Latin;
                rightToLeft = false;
            } else if (c >= u'0' && c <= u'9' && rightToLeft) {
                key = ParagraphFill::DigitsAfterRightToLeft;
            }
        } else if (c >= 0x4E00 && c <= 0x9FFF) {
            key = QChar::Script_Han;
            rightToLeft = false;
            bit = c - UnifiedFrom;
        } else {
            if (c >= 0x3400) {
                bit = glyphBit(c);
                newGlyph = bit < 0 && hasGlyphSetBeyondPlane(c);
            }
            // A script's letters share its direction: it is looked up where the script changes.
            const QChar::Script s = QChar::script(c);
            if (s != QChar::Script_Common && s != QChar::Script_Inherited) {
                key = s;
                if (key != script) {
                    const QChar::Direction d = QChar::direction(c);
                    rightToLeft = d == QChar::DirR || d == QChar::DirAL;
                }
            } else if (rightToLeft && isDigit(QChar::direction(c))) {
                key = ParagraphFill::DigitsAfterRightToLeft;
            }
        }
        qsizetype w = units;
        // No font has a character of no script (unassigned, private use):
        // each one has Qt ask every fallback font for it.
        if (key == QChar::Script_Unknown)
            w += RunCharacters;
        if (key != ParagraphFill::NoScript) {
            if (script != ParagraphFill::NoScript && key != script)
                w += RunCharacters;
            script = key;
        }
        // Marked even where it does not fit: fill is cleared after a cut.
        // A character beyond the plane weighs as new every time: such text
        // is rare, and the plane's bits are all a paragraph keeps.
        if (bit >= 0)
            newGlyph = firstUse(bit);
        if (newGlyph)
            w += NewGlyphCharacters;
        if (used + w > room) {
            cut = i;
            break;
        }
        used += w;
        i += units;
    }
    if (cut == n) {
        fill.m_weight += used;
        fill.m_script = script;
        fill.m_rightToLeft = rightToLeft;
        return n;
    }
    for (qsizetype i = cut; i > 0 && cut - i < SpaceLookBack; --i)
        if (text[i - 1].isSpace())
            return i;
    return cut;
}

bool holdsGlyphSetUnits(QStringView text)
{
    const auto* t = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype n = text.size();
    qsizetype i = 0;
#if defined(__SSE2__)
    // A unit below the range saturates to nothing.
    const __m128i below = _mm_set1_epi16(short(FirstGlyphSetUnit - 1));
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= n; i += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(units, below), zero)) != 0xFFFF)
            return true;
    }
#endif
    for (; i < n; ++i)
        if (t[i] >= FirstGlyphSetUnit)
            return true;
    return false;
}
