#include "layout/unbreakableruns.h"

#include <algorithm>

namespace {

// The sum of the squared lengths of the runs at which the line breaker's
// rescanning starts to show: about 30 ms at a usual page width.
constexpr qint64 RunCostBudget = qint64(ShortestUnbreakableParagraph) * ShortestUnbreakableParagraph;

// Characters that certainly offer a line break next to them: spaces and
// controls, dashes, and the scripts that break between any two characters.
// Anything else counts as unbreakable, which at worst wraps a pathological
// paragraph anywhere.
bool offersBreak(char16_t u)
{
    if (u <= 0x20)
        return true;
    if (u < 0x2D)
        return false;
    if (u == 0x2D || u == 0xAD)
        return true;
    if (u < 0x2000)
        return false;
    // Not the figure space or the non-breaking hyphen: they hold on.
    return (u <= 0x200B && u != 0x2007) || u == 0x2010 || (u >= 0x2012 && u <= 0x2014) || u == 0x2028
        || u == 0x2029
        || (u >= 0x2E80 && u <= 0xD7FF) || (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFF00 && u <= 0xFFEF);
}

// Characters the line breaker scans past the lines it makes before a
// paragraph is wrapped anywhere: about 13 ns each (a paragraph of 33,131
// characters in a cell one glyph wide spent 500 ms on its first 1,138
// lines, each scanned to the paragraph's end), so some 13 ms.
constexpr qint64 RescanBudget = 1'000'000;

// What the breaker's scan costs more at each run's start, in characters:
// twenty paragraphs of a 20,000-letter word whose format changed every two
// letters each held the view 350-820 ms when counted by characters alone,
// and 50-75 ms counted so.
constexpr qint64 RescanRunCharacters = 64;

}  // namespace

bool RescanMeter::note(qsizetype start, qsizetype length, int passes)
{
    const qsizetype end = start + length;
    if (length <= 0 || end >= m_text.size() || offersBreak(m_text[end - 1].unicode()) || offersBreak(m_text[end].unicode()))
        return false;
    if (!m_breaks) {
        m_breaks.emplace(QTextBoundaryFinder::Line, m_text);
        const qint64 runs = m_runs ? std::max<qint64>(1, m_runs()) : 1;
        m_perCharacter = 16 + 16 * RescanRunCharacters * (runs - 1) / std::max<qint64>(1, m_text.size());
    }
    m_breaks->setPosition(end);
    if (m_breaks->isAtBoundary())
        return false;
    const qsizetype next = m_breaks->toNextBoundary();
    if (next > end)
        m_scanned += qint64(next - end) * passes * m_perCharacter;
    return m_scanned > RescanBudget * 16;
}

bool needsWrapAnywhere(QStringView paragraph)
{
    if (paragraph.size() < ShortestUnbreakableParagraph)
        return false;
    const char16_t* p = paragraph.utf16();
    const qsizetype n = paragraph.size();
    qint64 cost = 0;
    qsizetype runStart = 0;
    for (qsizetype i = 0; i <= n; ++i) {
        if (i < n && !offersBreak(p[i]))
            continue;
        const qint64 run = i - runStart;
        cost += run * run;
        if (cost > RunCostBudget)
            return true;
        runStart = i + 1;
    }
    return false;
}
