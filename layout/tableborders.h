#pragma once
// The borders of a table and its cells by the rules of Qt's own layout. A
// collapsed border is one line shared by two cells, where the wider or the
// more specific edge wins and each cell gives half of it from its padding;
// separate borders frame the table and every cell.

#include <QBrush>
#include <QTextFrameFormat>
#include <QTextTable>

#include <vector>

#include "layout/fixedpoint.h"

class QPainter;
class QRectF;
class TableData;

enum class Edge { Top, Right, Bottom, Left };

// A cell and what the border rules ask of it again and again. Asking a cell
// of a large document for its row walks the document's fragment tree.
struct CellInfo
{
    QTextTableCell cell;
    int row = -1, column = -1, rowSpan = 1, columnSpan = 1;
    QTextTableCellFormat format;
};

// The cells of some rows of a table and of the rows next to them, looked up
// once.
class CellGrid
{
public:
    CellGrid(QTextTable* table, int firstRow, int lastRow);

    QTextTable* table() const { return m_table; }
    // The cell covering row, column, or nullptr outside the table or the rows.
    const CellInfo* at(int row, int column) const;

private:
    QTextTable* m_table;
    int m_firstRow, m_rows, m_columns;
    std::vector<int> m_slots; // per row and column of the range, an index into m_cells
    std::vector<CellInfo> m_cells;
};

struct CellPaddings
{
    Fixed top, right, bottom, left;
};

// A cell's padding on each side, its share of the borders included.
CellPaddings cellPaddings(const CellGrid& grid, const TableData& data, const CellInfo& cell);

// The border a cell's own format gives an edge, or its grid line.
qreal cellEdgeWidth(const TableData& data, const CellInfo& cell, Edge edge);

// Draws the edges of one cell whose rect (its content, paddings included) is given.
void drawCellBorders(QPainter* painter, const CellGrid& grid, const TableData& data, const CellInfo& cell,
                     const QRectF& cellRect);

// A frame's or a separately bordered cell's border around rect.
void drawBorder(QPainter* painter, const QRectF& rect, qreal border, const QBrush& brush,
                QTextFrameFormat::BorderStyle style);
