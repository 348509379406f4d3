#include "search/searchpattern.h"

#include <QTextBoundaryFinder>

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <atomic>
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

constexpr std::array<WordClass, 0x10000> wordClassTable()
{
    std::array<WordClass, 0x10000> classes{};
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
    for (int c = 0xC0; c <= 0xFF; ++c)
        classes[c] = WordClass::ALetter;
    classes[0xD7] = WordClass::Other; // ×
    classes[0xF7] = WordClass::Other; // ÷
    // Ideographs: each is a word of its own.
    for (int c = 0x3400; c <= 0x4DBF; ++c)
        classes[c] = WordClass::Other;
    for (int c = 0x4E00; c <= 0x9FFF; ++c)
        classes[c] = WordClass::Other;
    classes[ParagraphSeparator] = WordClass::Separator;
    classes[BeginningOfFrame] = WordClass::Separator;
    classes[EndOfFrame] = WordClass::Separator;
    classes[ObjectReplacement] = WordClass::Other;
    classes[0x3000] = WordClass::WSegSpace; // ideographic space
    for (int c : {0x3001, 0x3002, 0x300C, 0x300D, 0x300E, 0x300F, 0xFF01, 0xFF08, 0xFF09, 0xFF1F,
                  0x201C, 0x201D, 0x2014})
        classes[c] = WordClass::Other; // 、。「」『』！（）？“”—
    classes[0x2018] = WordClass::MidNumLetQ; // ‘
    classes[0x2019] = WordClass::MidNumLetQ; // ’
    classes[0xFF0C] = WordClass::MidNum;     // ，
    classes[0xFF1B] = WordClass::MidNum;     // ；
    classes[0xFF1A] = WordClass::MidLetter;  // ：
    return classes;
}

constexpr std::array<WordClass, 0x10000> WordClasses = wordClassTable();

// The same classes as two small tables: each 256-unit page names one of
// the few distinct pages. Verifying a hit looks up the characters around
// it, and a search streaming through Chinese text would keep the whole
// table out of the cache; these stay in it, and need no branch on the page.
constexpr int DistinctPages = 24;

struct PagedWordClasses {
    std::array<unsigned char, 0x100> page{};
    std::array<std::array<WordClass, 0x100>, DistinctPages> block{};
};

constexpr PagedWordClasses pagedWordClasses()
{
    PagedWordClasses paged;
    int blocks = 0;
    for (int p = 0; p < 0x100; ++p) {
        std::array<WordClass, 0x100> content{};
        for (int u = 0; u < 0x100; ++u)
            content[size_t(u)] = WordClasses[(size_t(p) << 8) | size_t(u)];
        int found = 0;
        while (found < blocks && paged.block[size_t(found)] != content)
            ++found;
        if (found == blocks) {
            if (blocks == DistinctPages)
                throw "more distinct word-class pages than DistinctPages";
            paged.block[size_t(blocks++)] = content;
        }
        paged.page[size_t(p)] = static_cast<unsigned char>(found);
    }
    return paged;
}

constexpr PagedWordClasses PagedClasses = pagedWordClasses();

inline WordClass wordClassOf(char16_t u)
{
    return PagedClasses.block[PagedClasses.page[u >> 8]][u & 0xFF];
}

inline WordClass wordClassAt(QStringView text, qsizetype i)
{
    if (i < 0 || i >= text.size())
        return WordClass::Separator;
    return wordClassOf(text[i].unicode());
}

// What the two characters around a position say about it.
enum class PairRule : unsigned char {
    Break,
    Join,
    JoinIfAfterIsLeft,   // WB6, WB12: the character after the right one decides
    JoinIfBeforeIsRight, // WB7, WB11: the character before the left one decides
    Undecided,
};

constexpr int WordClassCount = int(WordClass::Other) + 1;

constexpr std::array<std::array<PairRule, WordClassCount>, WordClassCount> pairRules()
{
    using C = WordClass;
    std::array<std::array<PairRule, WordClassCount>, WordClassCount> rules{};
    const auto isLetterMid = [](C c) { return c == C::MidLetter || c == C::MidNumLetQ; };
    const auto isNumberMid = [](C c) { return c == C::MidNum || c == C::MidNumLetQ; };
    for (int l = 0; l < WordClassCount; ++l) {
        for (int r = 0; r < WordClassCount; ++r) {
            const C left = C(l);
            const C right = C(r);
            PairRule rule = PairRule::Break; // WB999
            if (left == C::Separator || right == C::Separator)
                rule = PairRule::Break;
            else if (left == C::Complex || right == C::Complex)
                rule = PairRule::Undecided;
            else if (left == C::WSegSpace && right == C::WSegSpace)
                rule = PairRule::Join; // WB3d
            else if ((left == C::ALetter || left == C::Numeric) && (right == C::ALetter || right == C::Numeric))
                rule = PairRule::Join; // WB5, WB8, WB9, WB10
            else if (right == C::ExtendNumLet
                     && (left == C::ALetter || left == C::Numeric || left == C::ExtendNumLet))
                rule = PairRule::Join; // WB13a
            else if (left == C::ExtendNumLet && (right == C::ALetter || right == C::Numeric))
                rule = PairRule::Join; // WB13b
            else if ((left == C::ALetter && isLetterMid(right)) || (left == C::Numeric && isNumberMid(right)))
                rule = PairRule::JoinIfAfterIsLeft;
            else if ((isLetterMid(left) && right == C::ALetter) || (isNumberMid(left) && right == C::Numeric))
                rule = PairRule::JoinIfBeforeIsRight;
            rules[l][r] = rule;
        }
    }
    return rules;
}

constexpr auto PairRules = pairRules();

// 1 boundary, 0 none, -1 undecided.
inline int quickWordBoundary(QStringView text, qsizetype pos)
{
    const WordClass left = wordClassAt(text, pos - 1);
    const WordClass right = wordClassAt(text, pos);
    switch (PairRules[int(left)][int(right)]) {
    case PairRule::Break:
        return 1;
    case PairRule::Join:
        return 0;
    case PairRule::JoinIfAfterIsLeft: {
        const WordClass after = wordClassAt(text, pos + 1);
        return after == WordClass::Complex ? -1 : int(after != left);
    }
    case PairRule::JoinIfBeforeIsRight: {
        const WordClass before = wordClassAt(text, pos - 2);
        return before == WordClass::Complex ? -1 : int(before != right);
    }
    case PairRule::Undecided:
        break;
    }
    return -1;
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

bool cpuHasBmiPopcnt()
{
    static const bool has = __builtin_cpu_supports("bmi") && __builtin_cpu_supports("popcnt");
    return has;
}

// Lanes of the 16 candidate starts at p whose first and last units match,
// as a 16-bit compare mask.
template <int K>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i candidatesAvx2(const char16_t* p, qsizetype offset,
                                                                         const __m256i* f, const __m256i* l)
{
    return _mm256_and_si256(matchSetAvx2<K>(p, f), matchSetAvx2<K>(p + offset, l));
}

// Two 16-lane compare masks as one bit per unit, in unit order: the pack
// interleaves the halves of its inputs, the permute puts them back.
[[gnu::target("avx2"), gnu::always_inline]] inline quint32 unitBitsAvx2(__m256i a, __m256i b)
{
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi16(a, b), 0xD8);
    return quint32(_mm256_movemask_epi8(packed));
}

// How far ahead of the scan the dense gather prefetches, in units.
constexpr qsizetype PrefetchAhead = 1024;

// Every candidate start in [from, lastStart], as offsets from from, written
// to out (room for lastStart - from + 1 + 2 entries); returns how many.
// Where occurrences are dense (the backward direction meets every one), a
// branch on "any candidate in this block" is mispredicted at nearly every
// occurrence; here each 64-unit block writes its first two candidates
// unconditionally and advances by their count, so only blocks with more than
// two candidates branch. One mask bit per unit keeps that bookkeeping to one
// round per 64 units.
template <int K, bool Dense>
[[gnu::target("avx2,bmi,popcnt")]] qsizetype gatherAvx2(const char16_t* t, qsizetype from,
                                                          qsizetype lastStart, qsizetype offset,
                                                          const char16_t* first, const char16_t* last,
                                                          quint32* out)
{
    __m256i f[K];
    __m256i l[K];
    for (int j = 0; j < K; ++j) {
        f[j] = _mm256_set1_epi16(short(first[j]));
        l[j] = _mm256_set1_epi16(short(last[j]));
    }
    qsizetype count = 0;
    qsizetype k = from;
    for (; k + 63 <= lastStart; k += 64) {
        const char16_t* p = t + k;
        if constexpr (Dense) {
            // The bookkeeping per block leaves the hardware prefetcher
            // behind; ask for the lines a few blocks ahead.
            _mm_prefetch(reinterpret_cast<const char*>(p + PrefetchAhead), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(p + PrefetchAhead + 32), _MM_HINT_T0);
        }
        const __m256i m0 = candidatesAvx2<K>(p, offset, f, l);
        const __m256i m1 = candidatesAvx2<K>(p + 16, offset, f, l);
        const __m256i m2 = candidatesAvx2<K>(p + 32, offset, f, l);
        const __m256i m3 = candidatesAvx2<K>(p + 48, offset, f, l);
        if constexpr (!Dense) {
            const __m256i any = _mm256_or_si256(_mm256_or_si256(m0, m1), _mm256_or_si256(m2, m3));
            if (_mm256_testz_si256(any, any))
                continue;
        }
        quint64 mask = quint64(unitBitsAvx2(m0, m1)) | (quint64(unitBitsAvx2(m2, m3)) << 32);
        const quint32 base = quint32(k - from);
        const auto found = qsizetype(__builtin_popcountll(mask));
        quint32* o = out + count;
        // tzcnt of an empty mask is 64: a harmless entry past the count.
        o[0] = base + quint32(_tzcnt_u64(mask));
        mask = _blsr_u64(mask);
        o[1] = base + quint32(_tzcnt_u64(mask));
        if (found > 2) [[unlikely]] {
            mask = _blsr_u64(mask);
            qsizetype i = 2;
            while (mask) {
                o[i++] = base + quint32(_tzcnt_u64(mask));
                mask = _blsr_u64(mask);
            }
        }
        count += found;
    }
    for (; k <= lastStart; ++k) {
        if (std::find(first, first + K, t[k]) != first + K
            && std::find(last, last + K, t[k + offset]) != last + K)
            out[count++] = quint32(k - from);
    }
    return count;
}

#endif

// ---- which kernel scans ----------------------------------------------------

bool cpuRuns(ScanKernel kernel)
{
    switch (kernel) {
    case ScanKernel::Fastest:
    case ScanKernel::Plain:
        return true;
#ifdef RTFSEARCH_X86
    case ScanKernel::Sse2:
        return true;
    case ScanKernel::Avx2:
        return __builtin_cpu_supports("avx2");
#endif
    default:
        return false;
    }
}

std::atomic<ScanKernel> chosenKernel{ScanKernel::Fastest};

ScanKernel activeKernel()
{
    static const ScanKernel fastest = cpuRuns(ScanKernel::Avx2) ? ScanKernel::Avx2
            : cpuRuns(ScanKernel::Sse2)                           ? ScanKernel::Sse2
                                                                  : ScanKernel::Plain;
    const ScanKernel chosen = chosenKernel.load(std::memory_order_relaxed);
    return chosen == ScanKernel::Fastest ? fastest : chosen;
}

template <int K, class Accept>
qsizetype scanVector(const char16_t* t, qsizetype from, qsizetype lastStart, qsizetype offset,
                     const char16_t* first, const char16_t* last, const Accept& accept)
{
#ifdef RTFSEARCH_X86
    switch (activeKernel()) {
    case ScanKernel::Avx2:
        return scanAvx2<K>(t, from, lastStart, offset, first, last, accept);
    case ScanKernel::Sse2:
        return scanSse2<K>(t, from, lastStart, offset, first, last, accept);
    default:
        break;
    }
#endif
    return scanScalar(t, from, lastStart, offset, first, K, last, K, accept);
}

} // namespace

bool useScanKernel(ScanKernel kernel)
{
    if (!cpuRuns(kernel))
        return false;
    chosenKernel.store(kernel, std::memory_order_relaxed);
    return true;
}

namespace {

// Inlined where candidates are verified: in the backward direction every
// occurrence asks it twice.
[[gnu::always_inline]] inline bool wordBoundaryAt(QStringView text, qsizetype position)
{
    if (position <= 0 || position >= text.size())
        return true;
    const int quick = quickWordBoundary(text, position);
    if (quick >= 0) [[likely]]
        return quick == 1;
    return finderWordBoundary(text, position);
}

} // namespace

bool SearchPattern::isWordBoundary(QStringView text, qsizetype position)
{
    return wordBoundaryAt(text, position);
}

SearchPattern::SearchPattern(QStringView text, SearchOptions options)
    : m_matchCase(options.testFlag(SearchOption::MatchCase)),
      m_wholeWord(options.testFlag(SearchOption::WholeWord))
{
    m_boundaryBefore.fill(-1);
    m_boundaryAfter.fill(-1);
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
        m_exact = true;
        decideBoundaries();
        return;
    }

    m_fold = foldTables().bmp.data();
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

    const auto fill = [](std::array<char16_t, 4>& set, int& count, const std::vector<char16_t>& forms) {
        count = int(forms.size());
        if (count > int(set.size()))
            return;
        for (size_t j = 0; j < set.size(); ++j)
            set[j] = j < forms.size() ? forms[j] : forms[0];
    };
    fill(m_first, m_firstCount, unitsFoldingTo(firstFolded, false));
    fill(m_last, m_lastCount, unitsFoldingTo(lastFolded, lastFolded > 0xFFFF));
    // A find text none of whose characters has another case (Chinese, digits,
    // punctuation) matches only itself: candidates are then checked as with
    // match case, without a load from the folding table per unit.
    m_exact = std::all_of(m_units.begin(), m_units.end(), [](char16_t u) {
        return !QChar::isSurrogate(u) && unitsFoldingTo(u, false).size() == 1
                && foldTables().bmp[u] == u;
    });
    decideBoundaries();
}

void SearchPattern::decideBoundaries()
{
    static_assert(WordClassCount <= 16);
    // A verified hit begins with one of m_first and ends with one of m_last
    // (when the sets are complete); if all of a set share a word class, the
    // pair rule with the neighbour's class decides that end, unless it needs
    // a character further out.
    const auto sharedClass = [](const std::array<char16_t, 4>& set, int count, WordClass& shared) {
        if (count < 1 || count > int(set.size()))
            return false;
        shared = WordClasses[set[0]];
        for (int j = 1; j < count; ++j)
            if (WordClasses[set[j]] != shared)
                return false;
        return shared != WordClass::Complex;
    };
    const auto decided = [](PairRule rule) -> signed char {
        return rule == PairRule::Break ? 1 : rule == PairRule::Join ? 0 : -1;
    };
    WordClass first{};
    if (sharedClass(m_first, m_firstCount, first))
        for (int c = 0; c < WordClassCount; ++c)
            m_boundaryBefore[size_t(c)] = decided(PairRules[c][int(first)]);
    WordClass last{};
    if (sharedClass(m_last, m_lastCount, last))
        for (int c = 0; c < WordClassCount; ++c)
            m_boundaryAfter[size_t(c)] = decided(PairRules[int(last)][c]);
}

// Both run once per candidate inside the scanning loop.
[[gnu::always_inline]] inline bool SearchPattern::matchesAt(const char16_t* at) const
{
    const qsizetype n = length();
    const char16_t* units = m_units.data();
    if (m_exact) {
        // The scan matched the first and last units already; find texts are
        // short, so a plain loop beats a call to memcmp.
        for (qsizetype i = 1; i < n - 1; ++i)
            if (at[i] != units[i])
                return false;
        return true;
    }
    const char16_t* fold = m_fold;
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

[[gnu::always_inline]] inline bool SearchPattern::wordEndsAt(QStringView context, qsizetype at) const
{
    const qsizetype end = at + length();
    const int before = m_boundaryBefore[int(wordClassAt(context, at - 1))];
    if (before == 0 || (before < 0 && !wordBoundaryAt(context, at)))
        return false;
    const int after = m_boundaryAfter[int(wordClassAt(context, end))];
    return after == 1 || (after < 0 && wordBoundaryAt(context, end));
}

bool SearchPattern::wordEndsAtCall(QStringView context, qsizetype at) const
{
    return wordEndsAt(context, at);
}

// The single search keeps the word test out of line, so that the scanning
// loop it sits in stays small; the batch, which meets every occurrence,
// has it inline.
template <bool InlineWords>
[[gnu::always_inline]] inline bool SearchPattern::acceptsAt(QStringView context, qsizetype at) const
{
    if (!matchesAt(context.utf16() + at))
        return false;
    if (!m_wholeWord)
        return true;
    if constexpr (InlineWords)
        return wordEndsAt(context, at);
    else
        return wordEndsAtCall(context, at);
}

template <class Accept>
qsizetype SearchPattern::scan(QStringView context, qsizetype from, qsizetype to, const Accept& accept) const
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
    switch (std::max(m_firstCount, m_lastCount)) {
    case 1:
        return scanVector<1>(t, from, lastStart, n - 1, m_first.data(), m_last.data(), accept);
    case 2:
        return scanVector<2>(t, from, lastStart, n - 1, m_first.data(), m_last.data(), accept);
    case 3:
        return scanVector<3>(t, from, lastStart, n - 1, m_first.data(), m_last.data(), accept);
    case 4:
        return scanVector<4>(t, from, lastStart, n - 1, m_first.data(), m_last.data(), accept);
    default:
        // A character with more case variants than the vector kernels take:
        // let the verification do all the work.
        for (qsizetype k = from; k <= lastStart; ++k)
            if (accept(k))
                return k;
        return -1;
    }
}

qsizetype SearchPattern::findIn(QStringView context, qsizetype from, qsizetype to) const
{
    // Inlined into the vector loop: a call there would spill its registers.
    return scan(context, from, to,
                [&](qsizetype k) __attribute__((always_inline)) { return acceptsAt<false>(context, k); });
}

#ifdef RTFSEARCH_X86

template <int K>
bool SearchPattern::gatherAll(QStringView context, qsizetype from, qsizetype to,
                              std::vector<qsizetype>& hits, size_t wanted) const
{
    // Candidates are gathered a chunk at a time, then verified: the chunk is
    // short enough for its candidates to stay in the first-level cache.
    constexpr qsizetype Chunk = 2048;
    quint32 candidates[Chunk + 8];
    const qsizetype n = length();
    const qsizetype lastStart = to - n;
    const char16_t* t = context.utf16();
    constexpr qsizetype DenseCandidates = Chunk / 256;
    bool dense = false;
    // Room for the batch and one chunk's candidates past it.
    hits.reserve(wanted + Chunk + 8);
    for (qsizetype k = from; k <= lastStart; k += Chunk) {
        const qsizetype chunkLast = std::min(lastStart, k + Chunk - 1);
        // Where candidates are few, skipping empty blocks on one well-predicted
        // branch is faster than writing every block's; the last chunk tells.
        const qsizetype count = dense
                ? gatherAvx2<K, true>(t, k, chunkLast, n - 1, m_first.data(), m_last.data(), candidates)
                : gatherAvx2<K, false>(t, k, chunkLast, n - 1, m_first.data(), m_last.data(), candidates);
        dense = count >= DenseCandidates;
        // Every candidate is written and the count advances by the verdict:
        // no branch on it, and no capacity check per hit.
        size_t size = hits.size();
        hits.resize(size + size_t(count));
        qsizetype* out = hits.data();
        for (qsizetype i = 0; i < count; ++i) {
            const qsizetype at = k + candidates[i];
            out[size] = at;
            size += size_t(acceptsAt<true>(context, at));
        }
        hits.resize(size);
        if (hits.size() >= wanted) {
            // Hits past the batch are left for the next one, which looks
            // again from after the last hit kept.
            const bool trimmed = hits.size() > wanted;
            hits.resize(wanted);
            return chunkLast == lastStart && !trimmed;
        }
    }
    return true;
}

#endif

bool SearchPattern::findAll(QStringView context, qsizetype from, qsizetype to,
                            std::vector<qsizetype>& hits, size_t limit) const
{
    const size_t wanted = hits.size() + limit;
#ifdef RTFSEARCH_X86
    if (m_searchable && limit > 0 && activeKernel() == ScanKernel::Avx2 && cpuHasBmiPopcnt()) {
        from = std::max<qsizetype>(from, 0);
        to = std::min(to, context.size());
        if (to - from < length())
            return true;
        hits.reserve(wanted);
        switch (std::max(m_firstCount, m_lastCount)) {
        case 1:
            return gatherAll<1>(context, from, to, hits, wanted);
        case 2:
            return gatherAll<2>(context, from, to, hits, wanted);
        case 3:
            return gatherAll<3>(context, from, to, hits, wanted);
        case 4:
            return gatherAll<4>(context, from, to, hits, wanted);
        default:
            break;
        }
    }
#endif
    hits.reserve(wanted);
    const auto collect = [&](qsizetype k) __attribute__((always_inline)) {
        if (!acceptsAt<false>(context, k))
            return false;
        hits.push_back(k);
        return hits.size() >= wanted;
    };
    return scan(context, from, to, collect) < 0;
}
