#pragma once
// Where things are in frames laid out by FrameLayout, answered as Qt's own
// layout answers: which position a point hits, where a cell's content and a
// frame start.

#include <QPointF>
#include <QTextFrame>

#include <vector>

#include "layout/fixedpoint.h"

class QTextTable;
class QTextTableCell;
class TableData;

enum class Hit { Before, After, Inside, Exact };

// A point relative to the content origin of the flow that `it` starts.
Hit hitTestFlow(QTextFrame::iterator it, Hit hit, QPointF point, int* position, Qt::HitTestAccuracy accuracy);

// A point relative to the content origin of the frame's parent.
Hit hitTestFrame(QTextFrame* frame, QPointF point, int* position, Qt::HitTestAccuracy accuracy);

// A point relative to a table's origin, among rows first..last whose tops
// (below that origin) rowTops holds.
Hit hitTestRows(QTextTable* table, const TableData& data, QPointF point, int first, int last,
                const std::vector<Fixed>& rowTops, int* position, Qt::HitTestAccuracy accuracy);

// Where a cell's content starts relative to its table's origin, for a cell
// whose row starts rowTop below it.
QPointF cellContentOrigin(QTextTable* table, const TableData& data, const QTextTableCell& cell, Fixed rowTop);

// Where the content of the frame chain down to `frame` starts relative to
// the origin of `outer`, its ancestor: positions of the frames in between
// and of the cells holding `position`. Tables in between are laid out whole.
QPointF offsetWithin(QTextFrame* outer, QTextFrame* frame, int position);
