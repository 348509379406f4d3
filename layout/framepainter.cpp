#include "layout/framepainter.h"
#include "layout/framedata.h"
#include "layout/framelayout.h"
#include "layout/tableborders.h"

#include <QPainter>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextTable>

namespace {

void fillBackground(QPainter* painter, const QRectF& rect, const QBrush& brush, QPointF origin)
{
    painter->save();
    painter->setBrushOrigin(origin);
    painter->fillRect(rect, brush);
    painter->restore();
}

// Inside a table a selection is either a range of cells or text within one;
// a full-width selection means nothing there.
QAbstractTextDocumentLayout::PaintContext cellContext(const QAbstractTextDocumentLayout::PaintContext& context,
                                                      QTextTable* table, const CellInfo& info)
{
    const QTextTableCell& cell = info.cell;
    QAbstractTextDocumentLayout::PaintContext out = context;
    for (QAbstractTextDocumentLayout::Selection& selection : out.selections) {
        if (selection.cursor.currentTable() == table) {
            int firstRow = -1, rows = -1, firstColumn = -1, columns = -1;
            selection.cursor.selectedTableCells(&firstRow, &rows, &firstColumn, &columns);
            if (firstRow != -1) {
                const int r = info.row;
                const int c = info.column;
                if (r >= firstRow && r < firstRow + rows && c >= firstColumn && c < firstColumn + columns) {
                    // An empty cell shows as selected too.
                    const int first = cell.firstPosition();
                    const int last = std::max(cell.lastPosition(), first + 1);
                    selection.cursor.setPosition(first);
                    selection.cursor.setPosition(last, QTextCursor::KeepAnchor);
                } else {
                    selection.cursor.clearSelection();
                }
            }
        }
        selection.format.clearProperty(QTextFormat::FullWidthSelection);
    }
    return out;
}

bool outsideClip(const QAbstractTextDocumentLayout::PaintContext& context, const TableData& data, const CellInfo& cell,
                 QRectF rect)
{
    if (!context.clip.isValid())
        return false;
    if (data.borderCollapse) {
        rect.adjust(-cellEdgeWidth(data, cell, Edge::Left) / 2, -cellEdgeWidth(data, cell, Edge::Top) / 2,
                    cellEdgeWidth(data, cell, Edge::Right) / 2, cellEdgeWidth(data, cell, Edge::Bottom) / 2);
    } else {
        const qreal border = data.border.toReal();
        rect.adjust(-border, -border, border, border);
    }
    return !rect.intersects(context.clip);
}

QTextFrameFormat::BorderStyle invertedForCells(QTextFrameFormat::BorderStyle style)
{
    switch (style) {
    case QTextFrameFormat::BorderStyle_Inset: return QTextFrameFormat::BorderStyle_Outset;
    case QTextFrameFormat::BorderStyle_Outset: return QTextFrameFormat::BorderStyle_Inset;
    case QTextFrameFormat::BorderStyle_Groove: return QTextFrameFormat::BorderStyle_Ridge;
    case QTextFrameFormat::BorderStyle_Ridge: return QTextFrameFormat::BorderStyle_Groove;
    default: return style;
    }
}

void drawDecoration(QPainter* painter, QTextFrame* frame, const FrameData& data, const QRectF& rect)
{
    const QTextFrameFormat format = frame->frameFormat();
    const QBrush background = format.background();
    const qreal left = data.leftMargin.toReal();
    const qreal top = data.topMargin.toReal();
    const qreal right = data.rightMargin.toReal();
    const qreal bottom = data.bottomMargin.toReal();
    const qreal border = data.border.toReal();
    if (background != Qt::NoBrush) {
        const QRectF area = rect.adjusted(left + border, top + border, -(right + border), -(bottom + border));
        fillBackground(painter, area, background, area.topLeft());
    }
    if (border != 0) {
        painter->save();
        const qreal w = rect.width() - 2 * border - left - right;
        const qreal h = rect.height() - 2 * border - top - bottom;
        drawBorder(painter, QRectF(rect.left() + left, rect.top() + top, w + border, h + border), border,
                   format.borderBrush(), format.borderStyle());
        painter->restore();
    }
}

} // namespace

void FramePainter::drawTableDecoration(QPainter* painter, QPointF origin, const PaintContext&, QTextTable* table,
                                       const TableData& data, Fixed height) const
{
    if (!data.borderCollapse)
        drawDecoration(painter, table, data, QRectF(origin, QSizeF(data.width.toReal(), height.toReal())));
}

void FramePainter::drawCell(QPainter* painter, const QRectF& cellRect, const PaintContext& context, const CellGrid& grid,
                            const TableData& data, const CellInfo& info) const
{
    QTextTable* table = grid.table();
    const QTextTableCell& cell = info.cell;
    if (!data.borderCollapse && data.border != Fixed()) {
        const qreal border = data.border.toReal();
        const QRectF rect(cellRect.left() - border, cellRect.top() - border, cellRect.width() + border,
                          cellRect.height() + border);
        drawBorder(painter, rect, border, table->format().borderBrush(), invertedForCells(table->format().borderStyle()));
    }
    const QBrush background = info.format.background();
    if (background.style() != Qt::NoBrush)
        fillBackground(painter, cellRect, background, cellRect.topLeft());
    const QPointF brushOrigin = painter->brushOrigin();
    if (background.style() > Qt::SolidPattern)
        painter->setBrushOrigin(cellRect.topLeft());
    drawCellBorders(painter, grid, data, info, cellRect);
    const CellPaddings pad = cellPaddings(grid, data, info);
    const QPointF contentOrigin(cellRect.left() + pad.left.toReal(),
                                cellRect.top() + (pad.top + data.verticalOffset(info.row, info.column)).toReal());
    drawFlow(painter, contentOrigin, cellContext(context, table, info), cell.begin());
    if (background.style() > Qt::SolidPattern)
        painter->setBrushOrigin(brushOrigin);
}

void FramePainter::drawRows(QPainter* painter, QPointF origin, const PaintContext& context, QTextTable* table,
                            const TableData& data, int first, int last, const std::vector<Fixed>& rowTops) const
{
    auto rowTop = [&](int r) { return rowTops[std::size_t(r - first)]; };
    const CellGrid grid(table, first, last);
    for (int r = first; r <= last; ++r) {
        for (int c = 0; c < data.columns; ++c) {
            const CellInfo* cell = grid.at(r, c);
            if (!cell || cell->row != r || cell->column != c)
                continue;
            const int lastRow = std::min(last, r + cell->rowSpan - 1);
            const QRectF rect(data.columnPositions[std::size_t(c)].toReal(), rowTop(r).toReal(),
                              data.cellWidth(c, cell->columnSpan).toReal(),
                              (rowTop(lastRow) + data.heights[std::size_t(lastRow)] - rowTop(r)).toReal());
            const QRectF cellRect = rect.translated(origin);
            if (outsideClip(context, data, *cell, cellRect))
                continue;
            drawCell(painter, cellRect, context, grid, data, *cell);
        }
    }
}

void FramePainter::drawFrame(QPainter* painter, QPointF offset, const PaintContext& context, QTextFrame* frame) const
{
    const FrameData* data = FrameData::of(frame);
    // Qt draws frames from whole pixels, so that borders side by side meet.
    const QPointF origin = QPointF((offset + QPointF(data->x.toReal(), data->y.toReal())).toPoint());
    const QRectF& clip = context.clip;
    if (clip.isValid()
        && (origin.y() > clip.bottom() || origin.y() + data->height.toReal() < clip.top() || origin.x() > clip.right()
            || origin.x() + data->width.toReal() < clip.left()))
        return;
    auto* table = qobject_cast<QTextTable*>(frame);
    if (!table) {
        drawDecoration(painter, frame, *data, QRectF(origin, QSizeF(data->width.toReal(), data->height.toReal())));
        drawFlow(painter, origin, context, frame->begin());
        return;
    }
    const auto& td = *static_cast<const TableData*>(data);
    drawTableDecoration(painter, origin, context, table, td, td.height);
    if (td.rows == 0 || td.rowPositions.size() != std::size_t(td.rows))
        return;
    int first = 0;
    int last = td.rows - 1;
    if (clip.isValid()) {
        auto it = std::lower_bound(td.rowPositions.begin(), td.rowPositions.end(), Fixed::fromReal(clip.top() - origin.y()));
        if (it != td.rowPositions.end() && it != td.rowPositions.begin())
            first = int(it - td.rowPositions.begin()) - 1;
        it = std::upper_bound(td.rowPositions.begin(), td.rowPositions.end(), Fixed::fromReal(clip.bottom() - origin.y()));
        if (it != td.rowPositions.end())
            last = int(it - td.rowPositions.begin());
        last = std::min(last, td.rows - 1);
    }
    for (int c = 0; c < td.columns; ++c)
        first = std::min(first, table->cellAt(first, c).row());
    drawRows(painter, origin, context, table, td, first, last,
             std::vector<Fixed>(td.rowPositions.begin() + first, td.rowPositions.begin() + last + 1));
}

void FramePainter::drawFlow(QPainter* painter, QPointF offset, const PaintContext& context, QTextFrame::iterator it) const
{
    QTextBlock previousBlock;
    QTextFrame* previousFrame = nullptr;
    QTextBlock cursorBlock; // an empty paragraph under a table's border, whose cursor is drawn over the table
    for (; !it.atEnd(); ++it) {
        if (QTextFrame* frame = it.currentFrame()) {
            if (frame->firstPosition() <= frame->lastPosition())
                drawFrame(painter, offset, context, frame);
            previousBlock = QTextBlock();
            previousFrame = frame;
            continue;
        }
        const QTextBlock block = it.currentBlock();
        QTextFrame::iterator next = it;
        ++next;
        BlockPlace place;
        place.afterBlock = previousBlock.isValid();
        place.previousFrame = previousFrame;
        place.beforeTable = !next.atEnd() && qobject_cast<QTextTable*>(next.currentFrame())
            && next.currentFrame()->firstPosition() == block.position() + 1;
        const BlockRole role = blockRole(block, place);
        BlockPaint paint = m_paint;
        paint.selections = role != BlockRole::HiddenAfterTable;
        paint.cursor = role != BlockRole::HiddenBeforeTable;
        drawBlock(painter, offset, context, block, paint);
        if (role == BlockRole::HiddenBeforeTable && block.contains(context.cursorPosition))
            cursorBlock = block;
        previousBlock = block;
        previousFrame = nullptr;
    }
    if (cursorBlock.isValid()) {
        const QPen pen = painter->pen();
        painter->setPen(context.palette.color(QPalette::Text));
        cursorBlock.layout()->drawCursor(painter, offset, context.cursorPosition - cursorBlock.position(),
                                         m_paint.cursorWidth);
        painter->setPen(pen);
    }
}
