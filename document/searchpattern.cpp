#include "document/searchpattern.h"

#include <QTextBoundaryFinder>

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define RTFSEARCH_X86 1
#endif

namespace {

// Marks that end a paragraph, a table cell or a frame in QTextDocument's raw
// text, and the mark an image or other object stands on.
constexpr char16_t ParagraphSeparator = 0x2029;
constexpr char16_t BeginningOfFrame = 0xFDD0;
constexpr char16_t EndOfFrame = 0xFDD1;
constexpr char16_t ObjectReplacement = 0xFFFC;

bool isBlockSeparator(char16_t u)
{
    return u == ParagraphSeparator || u == BeginningOfFrame || u == EndOfFrame;
}

// Simple case folding of every code point, made once: a table for the basic
// plane (so verifying a candidate costs a load per unit) and, for building
// the sets of units a character may appear as, every non-trivial fold as a
// (folded, original) pair sorted by the folded character.
struct FoldTables {
    std::vector<char16_t> bmp;
    std::vector<std::pair<char32_t, char32_t>> inverse;

    FoldTables() : bmp(0x10000)
    {
        for (char32_t c = 0; c <= 0x10FFFF; ++c) {
            const auto folded = char32_t(u_foldCase(UChar32(c), U_FOLD_CASE_DEFAULT));
            // Simple folding never leaves a plane; a fold that did would break
            // the one-unit-per-unit match lengths, so it is not used.
            const bool samePlane = (c <= 0xFFFF) == (folded <= 0xFFFF);
            if (c <= 0xFFFF)
                bmp[c] = samePlane ? char16_t(folded) : char16_t(c);
            if (folded != c && samePlane)
                inverse.emplace_back(folded, c);
        }
        std::sort(inverse.begin(), inverse.end());
    }
};

const FoldTables& foldTables()
{
    static const FoldTables tables;
    return tables;
}

char32_t foldCodePoint(char32_t c)
{
    if (c <= 0xFFFF)
        return foldTables().bmp[c];
    const auto folded = char32_t(u_foldCase(UChar32(c), U_FOLD_CASE_DEFAULT));
    return folded > 0xFFFF ? folded : c;
}

// The code units (leading ones, or trailing ones when trailing is set) of all
// characters whose simple case fold is folded.
std::vector<char16_t> unitsFoldingTo(char32_t folded, bool trailing)
{
    std::vector<char32_t> characters{folded};
    const auto& inverse = foldTables().inverse;
    auto it = std::lower_bound(inverse.begin(), inverse.end(), std::pair<char32_t, char32_t>(folded, 0));
    for (; it != inverse.end() && it->first == folded; ++it)
        characters.push_back(it->second);
    std::vector<char16_t> units;
    for (char32_t c : characters) {
        if (c <= 0xFFFF)
            units.push_back(char16_t(c));
        else
            units.push_back(trailing ? char16_t(U16_TRAIL(c)) : char16_t(U16_LEAD(c)));
    }
    std::sort(units.begin(), units.end());
    units.erase(std::unique(units.begin(), units.end()), units.end());
    return units;
}

// ---- word boundaries -------------------------------------------------------
//
// Whole-word judgement runs only at candidate hits, but in the backward
// direction a search meets every occurrence, so the common cases are decided
// from a few characters by the UAX #29 rules; anything else (combining marks,
// other scripts, emoji, Hebrew, ...) goes to QTextBoundaryFinder on a window.

enum class WordClass : unsigned char {
    Complex,   // not decided here
    Separator, // paragraph, cell or frame mark, or the text's end
    ALetter,
    Numeric,
    ExtendNumLet,
    WSegSpace,
    MidLetter,
    MidNum,
    MidNumLetQ, // MidNumLet or Single_Quote
    Other,
};

constexpr std::array<WordClass, 128> asciiWordClasses()
{
    std::array<WordClass, 128> classes{};
    for (int c = 0x21; c < 0x7F; ++c)
        classes[c] = WordClass::Other;
    for (int c = 'a'; c <= 'z'; ++c)
        classes[c] = WordClass::ALetter;
    for (int c = 'A'; c <= 'Z'; ++c)
        classes[c] = WordClass::ALetter;
    for (int c = '0'; c <= '9'; ++c)
        classes[c] = WordClass::Numeric;
    classes[' '] = WordClass::WSegSpace;
    classes['_'] = WordClass::ExtendNumLet;
    // Qt keeps the older classes of the full stop and the colon, so that
    // "hi.there" is two words while "3.14" stays one.
    classes['.'] = WordClass::MidNum;
    classes[':'] = WordClass::Other;
    classes[','] = WordClass::MidNum;
    classes[';'] = WordClass::MidNum;
    classes['\''] = WordClass::MidNumLetQ;
    // A double quote only joins Hebrew letters; Hebrew is Complex, so next to
    // the characters decided here it behaves as Other.
    classes['"'] = WordClass::Other;
    return classes;
}

constexpr auto AsciiWordClasses = asciiWordClasses();

WordClass wordClass(char16_t u)
{
    if (u < 0x80)
        return AsciiWordClasses[u];
    if ((u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3400 && u <= 0x4DBF))
        return WordClass::Other; // ideographs: each is a word of its own
    if (u >= 0xC0 && u <= 0xFF)
        return (u == 0xD7 || u == 0xF7) ? WordClass::Other : WordClass::ALetter;
    switch (u) {
    case ParagraphSeparator:
    case BeginningOfFrame:
    case EndOfFrame:
        return WordClass::Separator;
    case 0x3000: // ideographic space
        return WordClass::WSegSpace;
    case ObjectReplacement:
    case 0x3001: // 、
    case 0x3002: // 。
    case 0x300C: // 「
    case 0x300D: // 」
    case 0x300E: // 『
    case 0x300F: // 』
    case 0xFF01: // ！
    case 0xFF08: // （
    case 0xFF09: // ）
    case 0xFF1F: // ？
    case 0x201C: // “
    case 0x201D: // ”
    case 0x2014: // —
        return WordClass::Other;
    case 0x2018: // ‘
    case 0x2019: // ’
        return WordClass::MidNumLetQ;
    case 0xFF0C: // ，
    case 0xFF1B: // ；
        return WordClass::MidNum;
    case 0xFF1A: // ：
        return WordClass::MidLetter;
    default:
        return WordClass::Complex;
    }
}

WordClass wordClassAt(QStringView text, qsizetype i)
{
    if (i < 0 || i >= text.size())
        return WordClass::Separator;
    return wordClass(text[i].unicode());
}

bool isMidLetterish(WordClass c)
{
    return c == WordClass::MidLetter || c == WordClass::MidNumLetQ;
}

bool isMidNumish(WordClass c)
{
    return c == WordClass::MidNum || c == WordClass::MidNumLetQ;
}

// 1 boundary, 0 none, -1 undecided.
int quickWordBoundary(QStringView text, qsizetype pos)
{
    using C = WordClass;
    const C left = wordClassAt(text, pos - 1);
    const C right = wordClassAt(text, pos);
    if (left == C::Separator || right == C::Separator)
        return 1;
    if (left == C::Complex || right == C::Complex)
        return -1;
    if (left == C::WSegSpace && right == C::WSegSpace)
        return 0; // WB3d
    if (left == C::ALetter && (right == C::ALetter || right == C::Numeric))
        return 0; // WB5, WB9
    if (left == C::Numeric && (right == C::Numeric || right == C::ALetter))
        return 0; // WB8, WB10
    if (right == C::ExtendNumLet && (left == C::ALetter || left == C::Numeric || left == C::ExtendNumLet))
        return 0; // WB13a
    if (left == C::ExtendNumLet && (right == C::ALetter || right == C::Numeric))
        return 0; // WB13b
    if ((left == C::ALetter && isMidLetterish(right)) || (left == C::Numeric && isMidNumish(right))) {
        const C after = wordClassAt(text, pos + 1);
        if (after == C::Complex)
            return -1;
        if (left == C::ALetter && isMidLetterish(right) && after == C::ALetter)
            return 0; // WB6
        if (left == C::Numeric && isMidNumish(right) && after == C::Numeric)
            return 0; // WB12
        return 1;
    }
    if ((isMidLetterish(left) && right == C::ALetter) || (isMidNumish(left) && right == C::Numeric)) {
        const C before = wordClassAt(text, pos - 2);
        if (before == C::Complex)
            return -1;
        if (isMidLetterish(left) && right == C::ALetter && before == C::ALetter)
            return 0; // WB7
        if (isMidNumish(left) && right == C::Numeric && before == C::Numeric)
            return 0; // WB11
        return 1;
    }
    return 1; // WB999
}

// How far the slow path looks to either side; the rules that reach further
// (runs of combining marks or regional indicators) are not worth more.
constexpr qsizetype BoundaryWindow = 64;

bool finderWordBoundary(QStringView text, qsizetype pos)
{
    qsizetype lo = pos;
    while (lo > 0 && pos - lo < BoundaryWindow && !isBlockSeparator(text[lo - 1].unicode()))
        --lo;
    qsizetype hi = pos;
    while (hi < text.size() && hi - pos < BoundaryWindow && !isBlockSeparator(text[hi].unicode()))
        ++hi;
    if (lo == pos || hi == pos)
        return true;
    unsigned char buffer[2 * BoundaryWindow + 8];
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text.data() + lo, hi - lo, buffer,
                               qsizetype(sizeof buffer));
    finder.setPosition(pos - lo);
    return finder.isAtBoundary();
}

// ---- candidate scanning ----------------------------------------------------
//
// Candidates are positions whose first unit is one of `first` and whose unit
// at `offset` (the find text's last) is one of `last`; `accept` verifies the
// rest. The sets are padded to K entries by repeating their first entry.

template <class Accept>
qsizetype scanScalar(const char16_t* t, qsizetype from, qsizetype lastStart, qsizetype offset,
                     const char16_t* first, int firstCount, const char16_t* last, int lastCount,
                     const Accept& accept)
{
    for (qsizetype k = from; k <= lastStart; ++k) {
        if (std::find(first, first + firstCount, t[k]) == first + firstCount)
            continue;
        if (std::find(last, last + lastCount, t[k + offset]) == last + lastCount)
            continue;
        if (accept(k))
            return k;
    }
    return -1;
}

#ifdef RTFSEARCH_X86

// Lanes of the 16 units at p equal to any of the K broadcast units in set.
template <int K>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i matchSetAvx2(const char16_t* p,
                                                                       const __m256i* set)
{
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i e = _mm256_cmpeq_epi16(v, set[0]);
    for (int j = 1; j < K; ++j)
        e = _mm256_or_si256(e, _mm256_cmpeq_epi16(v, set[j]));
    return e;
}

template <int K, class Accept>
[[gnu::target("avx2")]] qsizetype scanAvx2(const char16_t* t, qsizetype from, qsizetype lastStart,
                                           qsizetype offset, const char16_t* first,
                                           const char16_t* last, const Accept& accept)
{
    __m256i f[K];
    __m256i l[K];
    for (int j = 0; j < K; ++j) {
        f[j] = _mm256_set1_epi16(short(first[j]));
        l[j] = _mm256_set1_epi16(short(last[j]));
    }
    qsizetype k = from;
    for (; k + 31 <= lastStart; k += 32) {
        const __m256i m0 = _mm256_and_si256(matchSetAvx2<K>(t + k, f), matchSetAvx2<K>(t + k + offset, l));
        const __m256i m1 = _mm256_and_si256(matchSetAvx2<K>(t + k + 16, f), matchSetAvx2<K>(t + k + offset + 16, l));
        const __m256i any = _mm256_or_si256(m0, m1);
        if (_mm256_testz_si256(any, any))
            continue;
        quint64 mask = quint64(quint32(_mm256_movemask_epi8(m0)))
                | (quint64(quint32(_mm256_movemask_epi8(m1))) << 32);
        mask &= 0x5555555555555555ull;
        while (mask) {
            const qsizetype candidate = k + __builtin_ctzll(mask) / 2;
            if (accept(candidate))
                return candidate;
            mask &= mask - 1;
        }
    }
    for (; k + 15 <= lastStart; k += 16) {
        const __m256i m = _mm256_and_si256(matchSetAvx2<K>(t + k, f), matchSetAvx2<K>(t + k + offset, l));
        quint32 mask = quint32(_mm256_movemask_epi8(m)) & 0x55555555u;
        while (mask) {
            const qsizetype candidate = k + __builtin_ctz(mask) / 2;
            if (accept(candidate))
                return candidate;
            mask &= mask - 1;
        }
    }
    return k <= lastStart ? scanScalar(t, k, lastStart, offset, first, K, last, K, accept) : -1;
}

template <int K, class Accept>
qsizetype scanSse2(const char16_t* t, qsizetype from, qsizetype lastStart, qsizetype offset,
                   const char16_t* first, const char16_t* last, const Accept& accept)
{
    __m128i f[K];
    __m128i l[K];
    for (int j = 0; j < K; ++j) {
        f[j] = _mm_set1_epi16(short(first[j]));
        l[j] = _mm_set1_epi16(short(last[j]));
    }
    qsizetype k = from;
    for (; k + 7 <= lastStart; k += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + k));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + k + offset));
        __m128i ea = _mm_cmpeq_epi16(a, f[0]);
        __m128i eb = _mm_cmpeq_epi16(b, l[0]);
        for (int j = 1; j < K; ++j) {
            ea = _mm_or_si128(ea, _mm_cmpeq_epi16(a, f[j]));
            eb = _mm_or_si128(eb, _mm_cmpeq_epi16(b, l[j]));
        }
        quint32 mask = quint32(_mm_movemask_epi8(_mm_and_si128(ea, eb))) & 0x5555u;
        while (mask) {
            const qsizetype candidate = k + __builtin_ctz(mask) / 2;
            if (accept(candidate))
                return candidate;
            mask &= mask - 1;
        }
    }
    return k <= lastStart ? scanScalar(t, k, lastStart, offset, first, K, last, K, accept) : -1;
}

bool cpuHasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

template <int K, class Accept>
qsizetype scanVector(const char16_t* t, qsizetype from, qsizetype lastStart, qsizetype offset,
                     const char16_t* first, const char16_t* last, const Accept& accept)
{
    if (cpuHasAvx2())
        return scanAvx2<K>(t, from, lastStart, offset, first, last, accept);
    return scanSse2<K>(t, from, lastStart, offset, first, last, accept);
}

#else

template <int K, class Accept>
qsizetype scanVector(const char16_t* t, qsizetype from, qsizetype lastStart, qsizetype offset,
                     const char16_t* first, const char16_t* last, const Accept& accept)
{
    return scanScalar(t, from, lastStart, offset, first, K, last, K, accept);
}

#endif

} // namespace

bool isWordBoundary(QStringView text, qsizetype position)
{
    if (position <= 0 || position >= text.size())
        return true;
    const int quick = quickWordBoundary(text, position);
    if (quick >= 0)
        return quick == 1;
    return finderWordBoundary(text, position);
}

SearchPattern::SearchPattern(QStringView text, SearchOptions options)
    : m_matchCase(options.testFlag(SearchOption::MatchCase)),
      m_wholeWord(options.testFlag(SearchOption::WholeWord))
{
    m_searchable = !text.isEmpty();
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (isBlockSeparator(u) || u == ObjectReplacement)
            m_searchable = false;
    }
    if (!m_searchable)
        return;

    m_units.reserve(size_t(text.size()));
    if (m_matchCase) {
        m_units.assign(text.utf16(), size_t(text.size()));
        m_first[0] = m_units.front();
        m_last[0] = m_units.back();
        m_firstCount = m_lastCount = 1;
        return;
    }

    // The folded text, by code point; an unpaired surrogate stays as it is.
    const char16_t* units = text.utf16();
    const qsizetype n = text.size();
    char32_t firstFolded = 0;
    char32_t lastFolded = 0;
    for (qsizetype i = 0; i < n;) {
        char32_t c = units[i];
        qsizetype width = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(units[i + 1])) {
            c = QChar::surrogateToUcs4(units[i], units[i + 1]);
            width = 2;
        }
        const char32_t folded = foldCodePoint(c);
        if (i == 0)
            firstFolded = folded;
        lastFolded = folded;
        if (folded > 0xFFFF) {
            m_units.push_back(char16_t(U16_LEAD(folded)));
            m_units.push_back(char16_t(U16_TRAIL(folded)));
        } else {
            m_units.push_back(char16_t(folded));
        }
        i += width;
    }

    const auto fill = [](std::array<char16_t, 4>& set, int& count, const std::vector<char16_t>& units) {
        count = int(units.size());
        if (count > int(set.size()))
            return;
        for (size_t j = 0; j < set.size(); ++j)
            set[j] = j < units.size() ? units[j] : units[0];
    };
    fill(m_first, m_firstCount, unitsFoldingTo(firstFolded, false));
    fill(m_last, m_lastCount, unitsFoldingTo(lastFolded, lastFolded > 0xFFFF));
}

bool SearchPattern::matchesAt(const char16_t* at) const
{
    const qsizetype n = length();
    const char16_t* units = m_units.data();
    if (m_matchCase)
        return std::memcmp(at, units, size_t(n) * sizeof(char16_t)) == 0;
    const char16_t* fold = foldTables().bmp.data();
    for (qsizetype i = 0; i < n;) {
        const char16_t u = at[i];
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(at[i + 1])) {
            const char32_t folded = foldCodePoint(QChar::surrogateToUcs4(u, at[i + 1]));
            if (folded <= 0xFFFF || units[i] != U16_LEAD(folded) || units[i + 1] != U16_TRAIL(folded))
                return false;
            i += 2;
            continue;
        }
        if (fold[u] != units[i])
            return false;
        ++i;
    }
    return true;
}

bool SearchPattern::acceptsAt(QStringView context, qsizetype at) const
{
    if (!matchesAt(context.utf16() + at))
        return false;
    return !m_wholeWord || (isWordBoundary(context, at) && isWordBoundary(context, at + length()));
}

qsizetype SearchPattern::findIn(QStringView context, qsizetype from, qsizetype to) const
{
    if (!m_searchable)
        return -1;
    from = std::max<qsizetype>(from, 0);
    to = std::min(to, context.size());
    const qsizetype n = length();
    if (to - from < n)
        return -1;
    const qsizetype lastStart = to - n;
    const char16_t* t = context.utf16();
    const auto accept = [&](qsizetype k) { return acceptsAt(context, k); };
    switch (std::max(m_firstCount, m_lastCount)) {
    case 1:
        return scanVector<1>(t, from, lastStart, n - 1, m_first.data(), m_last.data(), accept);
    case 2:
        return scanVector<2>(t, from, lastStart, n - 1, m_first.data(), m_last.data(), accept);
    case 3:
        return scanVector<3>(t, from, lastStart, n - 1, m_first.data(), m_last.data(), accept);
    case 4:
        return scanVector<4>(t, from, lastStart, n - 1, m_first.data(), m_last.data(), accept);
    default: {
        // A character with more case variants than the vector kernels take:
        // let the verification do all the work.
        for (qsizetype k = from; k <= lastStart; ++k)
            if (accept(k))
                return k;
        return -1;
    }
    }
}
