#pragma once
// Draws what FrameLayout laid out, as Qt's own layout draws it: a frame's
// background and border, a table's cells with their backgrounds and borders,
// the paragraphs with the selections. A table may be drawn a run of rows at
// a time.

#include <QAbstractTextDocumentLayout>
#include <QTextFrame>

#include <vector>

#include "layout/blocklayout.h"
#include "layout/fixedpoint.h"

class CellGrid;
class QPainter;
class QTextTable;
class TableData;
struct CellInfo;

class FramePainter
{
public:
    using PaintContext = QAbstractTextDocumentLayout::PaintContext;

    explicit FramePainter(const BlockPaint& paint) : m_paint(paint) {}

    // A frame whose parent's content starts at offset.
    void drawFrame(QPainter* painter, QPointF offset, const PaintContext& context, QTextFrame* frame) const;

    // The decoration of a separately bordered table whose frame starts at
    // origin (rounded to pixels, as Qt rounds it): background and border.
    void drawTableDecoration(QPainter* painter, QPointF origin, const PaintContext& context, QTextTable* table,
                             const TableData& data, Fixed height) const;

    // Rows first..last of a table whose frame starts at origin; rowTops
    // holds each of those rows' top below origin.
    void drawRows(QPainter* painter, QPointF origin, const PaintContext& context, QTextTable* table,
                  const TableData& data, int first, int last, const std::vector<Fixed>& rowTops) const;

    // The children of a frame or cell from `it` on, their positions relative to offset.
    void drawFlow(QPainter* painter, QPointF offset, const PaintContext& context, QTextFrame::iterator it) const;

private:
    void drawCell(QPainter* painter, const QRectF& cellRect, const PaintContext& context, const CellGrid& grid,
                  const TableData& data, const CellInfo& cell) const;

    BlockPaint m_paint;
};
