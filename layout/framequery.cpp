#include "layout/framequery.h"
#include "layout/framedata.h"
#include "layout/tableborders.h"

#include <QTextBlock>
#include <QTextLayout>
#include <QTextTable>

#include <algorithm>

namespace {

Hit hitTestBlock(const QTextBlock& block, QPointF point, int* position, Qt::HitTestAccuracy accuracy)
{
    const QTextLayout* layout = block.layout();
    const QRectF rect = layout->boundingRect().translated(layout->position());
    *position = block.position();
    if (point.y() < rect.top())
        return Hit::Before;
    if (point.y() > rect.bottom()) {
        *position += block.length();
        return Hit::After;
    }
    const QPointF local = point - layout->position();
    Hit hit = Hit::Inside;
    int offset = 0;
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        const QRectF r = line.naturalTextRect();
        if (r.top() > local.y()) {
            offset = std::min(offset, line.textStart());
        } else if (r.bottom() <= local.y()) {
            offset = std::max(offset, line.textStart() + line.textLength());
        } else {
            if (r.left() <= local.x() && r.right() >= local.x())
                hit = Hit::Exact;
            offset = line.xToCursor(local.x(), accuracy == Qt::ExactHit ? QTextLine::CursorOnCharacter
                                                                        : QTextLine::CursorBetweenCharacters);
            break;
        }
    }
    *position += offset;
    return hit;
}

bool isEmptyBlockBeforeTable(const QTextFrame::iterator& it)
{
    if (it.currentFrame())
        return false;
    QTextFrame::iterator next = it;
    ++next;
    const QTextBlock block = it.currentBlock();
    const QTextBlockFormat format = block.blockFormat();
    return !next.atEnd() && qobject_cast<QTextTable*>(next.currentFrame()) && block.isValid() && block.length() == 1
        && !format.hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth)
        && !format.hasProperty(QTextFormat::BackgroundBrush)
        && next.currentFrame()->firstPosition() == block.position() + 1;
}

} // namespace

Hit hitTestFlow(QTextFrame::iterator it, Hit hit, QPointF point, int* position, Qt::HitTestAccuracy accuracy)
{
    for (; !it.atEnd(); ++it) {
        int found = -1;
        const Hit h = it.currentFrame() ? hitTestFrame(it.currentFrame(), point, &found, accuracy)
                                        : hitTestBlock(it.currentBlock(), point, &found, accuracy);
        if (h >= Hit::Inside) {
            if (isEmptyBlockBeforeTable(it))
                continue;
            *position = found;
            return h;
        }
        if (h == Hit::Before && found < *position) {
            *position = found;
            hit = h;
        } else if (h == Hit::After && found > *position) {
            *position = found;
            hit = h;
        }
    }
    return hit;
}

QPointF cellContentOrigin(QTextTable* table, const TableData& data, const QTextTableCell& cell, Fixed rowTop)
{
    const CellGrid grid(table, cell.row(), cell.row() + cell.rowSpan() - 1);
    const CellInfo* info = grid.at(cell.row(), cell.column());
    if (!info)
        return {};
    const CellPaddings pad = cellPaddings(grid, data, *info);
    return {(data.columnPositions[std::size_t(cell.column())] + pad.left).toReal(),
            (rowTop + data.verticalOffset(cell.row(), cell.column()) + pad.top).toReal()};
}

Hit hitTestRows(QTextTable* table, const TableData& data, QPointF point, int first, int last,
                const std::vector<Fixed>& rowTops, int* position, Qt::HitTestAccuracy accuracy)
{
    if (data.columnPositions.empty() || rowTops.empty())
        return Hit::Before;
    const Fixed y = Fixed::fromReal(point.y());
    auto rowIt = std::lower_bound(rowTops.begin(), rowTops.end(), y);
    if (rowIt == rowTops.end())
        rowIt = rowTops.end() - 1;
    else if (rowIt != rowTops.begin())
        --rowIt;
    const Fixed x = Fixed::fromReal(point.x());
    auto columnIt = std::lower_bound(data.columnPositions.begin(), data.columnPositions.end(), x);
    if (columnIt == data.columnPositions.end())
        columnIt = data.columnPositions.end() - 1;
    else if (columnIt != data.columnPositions.begin())
        --columnIt;
    const int row = first + int(rowIt - rowTops.begin());
    const QTextTableCell cell = table->cellAt(std::min(row, last), int(columnIt - data.columnPositions.begin()));
    if (!cell.isValid())
        return Hit::Before;
    *position = cell.firstPosition();
    const Fixed cellTop = rowTops[std::size_t(std::max(cell.row(), first) - first)];
    const Hit hit = hitTestFlow(cell.begin(), Hit::Inside, point - cellContentOrigin(table, data, cell, cellTop),
                                position, accuracy);
    if (hit == Hit::Exact)
        return hit;
    if (hit == Hit::After)
        *position = cell.lastPosition();
    return Hit::Inside;
}

Hit hitTestFrame(QTextFrame* frame, QPointF point, int* position, Qt::HitTestAccuracy accuracy)
{
    const FrameData* data = FrameData::of(frame);
    const QPointF local = point - QPointF(data->x.toReal(), data->y.toReal());
    if (local.y() < 0 || local.x() < 0) {
        *position = frame->firstPosition() - 1;
        return Hit::Before;
    }
    if (local.y() > data->height.toReal() || local.x() > data->width.toReal()) {
        *position = frame->lastPosition() + 1;
        return Hit::After;
    }
    if (auto* table = qobject_cast<QTextTable*>(frame)) {
        const auto& td = *static_cast<const TableData*>(data);
        if (td.rows == 0 || td.rowPositions.size() != std::size_t(td.rows))
            return Hit::Before;
        return hitTestRows(table, td, local, 0, td.rows - 1, td.rowPositions, position, accuracy);
    }
    const QTextFrame::iterator it = frame->begin();
    *position = it.currentFrame() ? it.currentFrame()->firstPosition() : it.currentBlock().position();
    return hitTestFlow(it, Hit::Before, local, position, accuracy);
}

QPointF offsetWithin(QTextFrame* outer, QTextFrame* frame, int position)
{
    QPointF offset;
    for (QTextFrame* f = frame; f && f != outer; f = f->parentFrame()) {
        const FrameData* data = FrameData::of(f);
        offset += QPointF(data->x.toReal(), data->y.toReal());
        if (auto* table = qobject_cast<QTextTable*>(f)) {
            const auto& td = *static_cast<const TableData*>(data);
            const QTextTableCell cell = table->cellAt(position);
            if (cell.isValid() && std::size_t(cell.row()) < td.rowPositions.size())
                offset += cellContentOrigin(table, td, cell, td.rowPositions[std::size_t(cell.row())]);
        }
    }
    return offset;
}
