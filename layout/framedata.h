#pragma once
// What laying out a frame or table found, kept with the frame itself (Qt
// deletes it with the frame): its margins, where it sits in its parent's
// content, its size, and for a table its columns and rows.

#include <QHash>
#include <QTextFrame>
#include <QTextOption>

#include <algorithm>
#include <vector>

#include "layout/fixedpoint.h"

class FrameData : public QTextFrameLayoutData
{
public:
    // The frame's data, made on first use; whatever another layout left
    // there is replaced.
    static FrameData* of(QTextFrame* frame);

    bool dirty = true;    // content changed since the frame was laid out
    bool measured = false; // minimumWidth and maximumWidth hold...
    QTextOption::WrapMode measuredWrap = QTextOption::WordWrap; // ...for paragraphs wrapped this way
    Fixed minimumWidth;
    Fixed maximumWidth = Fixed::max();

    // From the format, rounded to pixels as Qt rounds them.
    Fixed topMargin, bottomMargin, leftMargin, rightMargin, border, padding;

    Fixed x, y; // in the parent's content: a cell's, or the root frame's
    Fixed width, height;
    Fixed contentsWidth;
    Fixed laidOutWidth = Fixed::fromRaw(-1); // the frame width of the last layout
};

class TableData : public FrameData
{
public:
    qreal formatBorder = 0; // the format's border, unrounded
    bool borderCollapse = false;
    bool drawGrid = false;  // collapsed borders with a table border: a 1 px grid
    Fixed borderCell;       // each cell's own border; none when collapsed
    Fixed cellSpacing, cellPadding;
    Fixed effectiveLeftBorder, effectiveTopBorder, effectiveRightBorder, effectiveBottomBorder;
    QTextOption::WrapMode wrapMode = QTextOption::WordWrap; // its cells were measured with: WrapAnywhere if the table overflows

    int rows = 0;
    int columns = 0;
    int measuredRows = 0;                       // the rows its cells' widths were measured in
    std::vector<Fixed> cellMinWidths, cellMaxWidths; // per column, what its cells need
    std::vector<Fixed> minWidths, maxWidths, widths, columnPositions;
    std::vector<Fixed> heights;      // per row, once laid out
    // How far right of the table's left edge the content of the cells laid
    // out since its columns were set reaches: a word or a picture wider than
    // its column overflows the table.
    Fixed contentReach;
    std::vector<Fixed> rowPositions; // per row, for a table laid out whole
    QHash<int, Fixed> verticalOffsets; // cells (row * columns + column) not aligned to their top

    Fixed interRow() const { return borderCell * 2 + cellSpacing; }
    // Above the first row: margin, padding, border and spacing.
    Fixed head() const { return topMargin + padding + effectiveTopBorder + cellSpacing + border; }
    // Below the last row.
    Fixed tail() const { return padding + border + cellSpacing + bottomMargin + effectiveBottomBorder + padding; }
    Fixed cellWidth(int column, int span) const
    {
        const int last = column + span - 1;
        return columnPositions[std::size_t(last)] + widths[std::size_t(last)] - columnPositions[std::size_t(column)];
    }
    Fixed verticalOffset(int row, int column) const { return verticalOffsets.value(row * columns + column); }
    // The right edge of the table or of its overflowing content.
    Fixed reach() const { return std::max(width, contentReach); }
};
