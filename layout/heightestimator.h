#pragma once
// Heights of paragraphs and tables that are not laid out yet, from their
// character counts, their fonts and the page width: one pass over the text,
// which a later page width only rescales.

#include <QFont>
#include <QtGlobal>

#include <unordered_map>
#include <vector>

#include "layout/flowrules.h"
#include "layout/layoutitem.h"

class QTextBlock;
class QTextDocument;
class QTextBlockFormat;
class QTextCharFormat;
class QTextFrame;
class QTextTable;

// What a paragraph's text comes to on one unbroken line.
struct TextEstimate
{
    qreal natural = 0;       // its width
    qreal lineHeight = 0;    // the tallest line of its fonts and pictures
    qreal narrowAdvance = 0; // widest average advance of its letters...
    qreal wideAdvance = 0;   // ...and of its ideographs
    qsizetype narrow = 0;    // letters
    qsizetype wide = 0;      // ideographs
    qsizetype breaks = 0;    // line separators
};

// Word wrap leaves about half a word free at the end of each line; Chinese
// and Japanese break between any two characters.
qreal lineEndWaste(const TextEstimate& text);

// Lines that text of the given natural width takes in a column, each wrapped
// line leaving `waste` free at its end.
qreal linesIn(qreal natural, qreal width, qreal waste);

class HeightEstimator
{
public:
    explicit HeightEstimator(QTextDocument* document);

    // Forgets what fonts were measured, as after a change of default font.
    void clear();

    // A top-level paragraph standing where `place` says; bottomMargin, if
    // given, receives its bottom margin for the paragraph after it.
    LayoutItem blockItem(const QTextBlock& block, const BlockPlace& place, qreal* bottomMargin = nullptr);
    // A frame's estimate at the given page width (none yet: 0).
    LayoutItem frameItem(QTextFrame* frame, qreal pageWidth);
    // The runs of rows of a table that no cell spans out of, from the run
    // starting at `from` on (one run only if `oneRun`); returns the position
    // after the last of them.
    int rowItems(QTextTable* table, int from, qreal pageWidth, bool oneRun, std::vector<LayoutItem>& out);

    // The item's height at the given page width (0: none, text unwrapped);
    // `wraps` says whether the document's paragraphs wrap at all.
    static qreal estimate(const LayoutItem& item, qreal width, bool wraps);

    // The advance of a line of the given raw height in a paragraph of this format.
    static qreal lineAdvance(const QTextBlockFormat& format, qreal raw);

private:
    struct ClassMetrics
    {
        qreal advance = 0;
        qreal lineHeight = 0;
        int sampled = 0;
    };
    struct FormatMetrics
    {
        QFont font;
        ClassMetrics narrow;
        ClassMetrics wide;
    };

    TextEstimate estimateText(const QTextBlock& block);
    FormatMetrics& metricsFor(int formatIndex, const QTextCharFormat& format);
    void calibrate(ClassMetrics& cls, const QFont& font, const QString& sample);
    qreal linesOfBlocks(int from, int to, qreal width, qreal* lineHeights, int* blocks);

    QTextDocument* m_doc;
    std::unordered_map<int, FormatMetrics> m_metrics;
};
