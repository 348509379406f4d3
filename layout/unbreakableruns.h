#pragma once
// Qt's line breaker looks for the next break opportunity afresh for every
// line it makes, so a run of text with none (a base64 blob, a file of one
// character) costs it the run's length squared: one paragraph holding a
// 1 MB word takes half a minute to lay out. Such a paragraph is wrapped
// anywhere instead, as a browser wraps an overlong word.

#include <QString>
#include <QStringView>
#include <QTextBoundaryFinder>

#include <functional>
#include <optional>

#include "textmodel/enginelimits.h"


// Whether laying out paragraph with word wrapping would spend more than a
// few tens of milliseconds on runs without a break opportunity.
bool needsWrapAnywhere(QStringView paragraph);

// The same cost counted while the lines are made, for a paragraph too short
// for needsWrapAnywhere whose lines hold only a few characters each (huge
// glyphs, a narrow cell): a line that breaks a word has had the breaker scan
// on to the word's end, and with a glyph or two to a line that is the word's
// length squared, not divided by a page width's characters.
class RescanMeter
{
public:
    // A paragraph of many runs (formats) costs the breaker more per character
    // scanned: it steps from item to item. runs counts them when first asked.
    RescanMeter(const QString& paragraph, std::function<qsizetype()> runs)
        : m_text(paragraph), m_runs(std::move(runs))
    {
    }

    // Notes a line of the paragraph, laid out `passes` times; returns
    // whether the paragraph has now cost enough to be wrapped anywhere from
    // here on.
    bool note(qsizetype start, qsizetype length, int passes);

private:
    const QString& m_text;
    std::function<qsizetype()> m_runs;
    std::optional<QTextBoundaryFinder> m_breaks; // made for the first word broken
    qint64 m_perCharacter = 0;   // what a character scanned costs, in sixteenths
    qint64 m_scanned = 0;        // in sixteenths
};
