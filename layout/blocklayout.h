#pragma once
// One paragraph's lines, laid out and drawn by the rules of Qt's own
// document layout, so that a paragraph looks the same whichever of the two
// lays it out: margins and indents (a list's indent too), text indent, line
// heights of every kind, the fallback to breaking anywhere of a line that
// does not fit, and list markers. Two things differ, both where Qt would
// take seconds: a paragraph hands Qt only those of its tab stops that can
// matter, at most MostTabStops and none past MostTabsWithStops tabs, and one
// with runs too long to wrap at words is wrapped anywhere (from the line on
// where that shows, for one whose lines hold only a few glyphs).

#include <QAbstractTextDocumentLayout>
#include <QList>
#include <QTextOption>

#include "layout/fixedpoint.h"

class QPainter;
class QTextBlock;

struct BlockSetup
{
    QTextOption defaultOption; // the document's; a table may have changed its wrap mode
    qreal indentWidth = 40;
    bool unwrapped = false;    // the page has no width: lines break only where the text says
};

struct BlockLines
{
    Fixed height;        // how far the lines take the flow down
    Fixed contentsWidth; // to the end of the widest line, right margin included
    Fixed minimumWidth;  // the narrowest column the paragraph fits, margins included
    Fixed maximumWidth;  // its widest unbroken line, margins included; 0 for none
};

// Lays out the block's lines in a column `width` wide. Line positions are
// relative to the column's left edge and the top of the paragraph's text.
BlockLines layoutBlockLines(const QTextBlock& block, Fixed width, const BlockSetup& setup);

// How far laid-out lines take the flow down, as layoutBlockLines said when
// it laid them out.
Fixed linesHeight(const QTextBlock& block);

// The paragraph's indent: its own and its list's levels, in pixels.
Fixed blockIndent(const QTextBlock& block, qreal indentWidth);

// The tab stops a line of at most `lineWidth` can reach (any, if lines do
// not wrap): each stop that lies beyond every stop before it, up to the
// first beyond the line's end, at most MostTabStops of them.
QList<QTextOption::Tab> reachableTabs(const QList<QTextOption::Tab>& tabs, qreal lineWidth, bool wraps);

struct BlockPaint
{
    QRectF frameClip;          // what a full-width selection may cover
    int cursorWidth = 1;
    bool selections = true;    // Qt shows no selection on an empty paragraph after a table
    bool cursor = true;        // nor the cursor on an empty paragraph before a table
};

// Draws the laid-out paragraph whose line positions are relative to origin:
// background, list marker, text with the selections, cursor, ruler.
void drawBlock(QPainter* painter, QPointF origin, const QAbstractTextDocumentLayout::PaintContext& context,
               const QTextBlock& block, const BlockPaint& paint);
