#pragma once
// The borders of a table and its cells by the rules of Qt's own layout. A
// collapsed border is one line shared by two cells, where the wider or the
// more specific edge wins and each cell gives half of it from its padding;
// separate borders frame the table and every cell.

#include <QBrush>
#include <QTextFrameFormat>

#include "layout/fixedpoint.h"

class QPainter;
class QRectF;
class QTextTable;
class QTextTableCell;
class TableData;

enum class Edge { Top, Right, Bottom, Left };

struct CellPaddings
{
    Fixed top, right, bottom, left;
};

// A cell's padding on each side, its share of the borders included.
CellPaddings cellPaddings(QTextTable* table, const TableData& data, const QTextTableCell& cell);

// The widest border a cell's own format gives the edge, or its grid line.
qreal cellEdgeWidth(QTextTable* table, const TableData& data, const QTextTableCell& cell, Edge edge);

// Draws the edges of one cell whose rect (its content, paddings included) is given.
void drawCellBorders(QPainter* painter, QTextTable* table, const TableData& data, const QTextTableCell& cell,
                     const QRectF& cellRect);

// A frame's or a separately bordered cell's border around rect.
void drawBorder(QPainter* painter, const QRectF& rect, qreal border, const QBrush& brush,
                QTextFrameFormat::BorderStyle style);
