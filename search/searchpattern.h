#pragma once
// The matching half of find-in-range: a find text prepared once (its folded
// form and the few code units its first and last characters may appear as)
// and scanned for over a contiguous stretch of document text.

#include <QStringView>

#include <array>
#include <string>
#include <vector>

#include "search/searchoptions.h"

// The loops that look for a find text's candidates, one per instruction
// set; all of them find the same hits.
enum class ScanKernel {
    Fastest, // the fastest this processor runs, which scans use unless told
    Plain,   // a unit at a time
    Sse2,    // 8 units at a time
    Avx2,    // 16 and 32 units at a time; batches 64 at a time, given BMI and POPCNT
};

// Makes every scan in the process from now on use kernel, so that tests can
// check each; false, changing nothing, when this processor or build cannot
// run it.
bool useScanKernel(ScanKernel kernel);

class SearchPattern {
public:
    SearchPattern() = default;
    SearchPattern(QStringView text, SearchOptions options);

    // The find text's length in code units; a hit covers that many positions.
    qsizetype length() const { return qsizetype(m_units.size()); }
    // False for an empty text and for one holding a paragraph, frame or
    // object mark: such a text never lies inside one paragraph's characters.
    bool isSearchable() const { return m_searchable; }

    // The first hit [k, k + length()) with from <= k and k + length() <= to,
    // or -1. Whole-word judgement looks at the text around the hit, as far as
    // context reaches; context's ends count as the ends of the text.
    qsizetype findIn(QStringView context, qsizetype from, qsizetype to) const;

    // The hits findIn would give one after another (each next search from
    // the previous hit + 1), up to limit of them, appended to hits; returns
    // whether the scan reached to.
    bool findAll(QStringView context, qsizetype from, qsizetype to, std::vector<qsizetype>& hits,
                 size_t limit) const;

    // Whether a whole-word hit may begin or end at position of text: a word
    // boundary by UAX #29, the text's ends and paragraph marks included.
    static bool isWordBoundary(QStringView text, qsizetype position);

private:
    template <class Accept>
    qsizetype scan(QStringView context, qsizetype from, qsizetype to, const Accept& accept) const;
    template <int K>
    bool gatherAll(QStringView context, qsizetype from, qsizetype to, std::vector<qsizetype>& hits,
                   size_t wanted) const;
    bool matchesAt(const char16_t* at) const;
    void decideBoundaries();
    template <bool InlineWords>
    bool acceptsAt(QStringView context, qsizetype at) const;
    bool wordEndsAt(QStringView context, qsizetype at) const;
    [[gnu::noinline]] bool wordEndsAtCall(QStringView context, qsizetype at) const;

    std::u16string m_units;
    const char16_t* m_fold = nullptr; // the basic plane's folding table, when folding
    // Whether a hit's start (end) is a word boundary, by the word class of
    // the character before (after) it, where the find text's own first
    // (last) character settles it: 1 boundary, 0 none, -1 look further.
    std::array<signed char, 16> m_boundaryBefore{};
    std::array<signed char, 16> m_boundaryAfter{};
    std::array<char16_t, 4> m_first{};
    std::array<char16_t, 4> m_last{};
    int m_firstCount = 0;
    int m_lastCount = 0;
    bool m_matchCase = true;
    bool m_exact = true; // a candidate matches when its units equal the text's
    bool m_wholeWord = false;
    bool m_searchable = false;
};
