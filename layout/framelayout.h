#pragma once
// Frames and tables laid out by the rules of Qt's own document layout: a
// flow of paragraphs and frames (a cell's content, a frame's) with margins
// collapsed between paragraphs, tables by their columns and rows. Unlike
// Qt's, it measures each table's content once, not once per level of
// nesting, and lays out a table's rows in any part the caller asks for, so
// that a long table costs what its visible rows cost.

#include <QTextFrame>
#include <QTextOption>

#include "layout/blocklayout.h"
#include "layout/fixedpoint.h"
#include "layout/flowrules.h"

class QTextDocument;
class QTextTable;
class TableData;

struct FlowExtent
{
    Fixed height;                      // where the flow ends below its top
    Fixed contentsWidth;               // the widest line's end, right margin included
    Fixed reach;                       // the farthest any content goes: lines, frames, the line after a table
    Fixed minimumWidth;
    Fixed maximumWidth = Fixed::max(); // Fixed::max() if nothing in the flow has a width
};

class FrameLayout
{
public:
    explicit FrameLayout(const BlockSetup& setup);

    const BlockSetup& setup() const { return m_setup; }

    // Lays out the children of a frame or cell from `it` on in a column
    // `width` wide from (x0, y0): positions their paragraphs' layouts and
    // their frames relative to the frame's or cell's content. In a cell a
    // frame takes the cell's width, elsewhere what its format asks for.
    FlowExtent layoutFlow(QTextFrame::iterator it, Fixed width, bool inCell, Fixed x0 = {}, Fixed y0 = {});

    // A frame inside a flow, laid out whole at the given frame width; its
    // FrameData holds the size, the caller sets the position.
    void layoutFrame(QTextFrame* frame, Fixed frameWidth);
    // The width a frame takes in a column of the given width by its format.
    static Fixed frameWidth(QTextFrame* frame, Fixed columnWidth);

    // A table's columns at a frame width, measured from the rows that hold
    // its first `budget` characters (all if negative). Returns whether its
    // content was measured again: laying out at infinite width has undone
    // those rows.
    bool prepareTable(QTextTable* table, TableData& data, Fixed frameWidth, int budget = -1);
    // Lays out rows first..last (no cell may span out of them): their
    // cells, heights and vertical alignment.
    void layoutRows(QTextTable* table, TableData& data, int first, int last);

private:
    FlowExtent measureFlow(QTextFrame::iterator it);
    void measureFrame(QTextFrame* frame);
    void measureTable(QTextTable* table, TableData& data, int budget);
    void layoutTableWhole(QTextTable* table, Fixed frameWidth);
    void setUpTable(QTextTable* table, TableData& data, int budget);

    BlockSetup m_setup;
};

// Marks every frame that holds a position of the changed range, and every
// frame inside it, as changed.
void markFramesChanged(QTextDocument* document, int from, int to);
