/*
 * Decides which border is drawn on each line of a table's cell grid, draws it, and works out how
 * much room it takes inside a cell. CellGrid collects the cells of a run of rows. For an edge,
 * every cell touching the line puts in an EdgeClaim, axisClaim picks the greatest, anchorOffset
 * settles how far the line reaches into its corners, and drawEdge paints the result in the
 * border's style. cellPaddings uses the same winning claims, so the space reserved and the lines
 * painted agree. With collapsed borders neighbours compete for one shared line; otherwise each
 * cell draws its own edges inside its rectangle.
 */
#include "layout/tableborders.h"
#include "layout/framedata.h"

#include <QPainter>
#include <QPolygonF>
#include <QTextTable>
#include <QtMath>

namespace {

using Style = QTextFrameFormat::BorderStyle;

bool isVertical(Edge e)
{
    return e == Edge::Left || e == Edge::Right;
}

Edge opposite(Edge e)
{
    switch (e) {
    case Edge::Top: return Edge::Bottom;
    case Edge::Bottom: return Edge::Top;
    case Edge::Left: return Edge::Right;
    case Edge::Right: return Edge::Left;
    }
    return e;
}

// True for edges drawn in the same direction, such as Top and Bottom, whichever cells they belong
// to.
bool sameAxis(Edge a, Edge b)
{
    return a == b || a == opposite(b);
}

QTextFormat::Property widthProperty(Edge e)
{
    switch (e) {
    case Edge::Top: return QTextFormat::TableCellTopBorder;
    case Edge::Bottom: return QTextFormat::TableCellBottomBorder;
    case Edge::Left: return QTextFormat::TableCellLeftBorder;
    case Edge::Right: return QTextFormat::TableCellRightBorder;
    }
    return QTextFormat::TableCellTopBorder;
}

QTextFormat::Property styleProperty(Edge e)
{
    switch (e) {
    case Edge::Top: return QTextFormat::TableCellTopBorderStyle;
    case Edge::Bottom: return QTextFormat::TableCellBottomBorderStyle;
    case Edge::Left: return QTextFormat::TableCellLeftBorderStyle;
    case Edge::Right: return QTextFormat::TableCellRightBorderStyle;
    }
    return QTextFormat::TableCellTopBorderStyle;
}

// One cell's claim on an edge line; the greatest claim is drawn.
struct EdgeClaim
{
    enum Kind { Invalid, None, Grid, TableBorder, Explicit }; // in rising precedence
    qreal width = 0;
    const CellInfo* cell = nullptr;
    // The edge as seen from `cell`. When a neighbour wins the line, this is the opposite of the
    // edge that was asked about: the line at one cell's Top may be won by the Bottom of the cell
    // above.
    Edge edge = Edge::Top;
    Kind kind = Invalid;

    // Width decides first, then kind, so a 2 wide grid line beats a 1 wide explicit border, while
    // at equal width the explicit one wins.
    bool operator<(const EdgeClaim& o) const
    {
        if (width != o.width)
            return width < o.width;
        if (kind != o.kind)
            return kind < o.kind;
        // On a full tie Bottom beats Top and Right beats Left. Both cells at a shared line thus
        // name the same winner, whichever of them asks. Edges across each other compare as equal,
        // which checkJoinedEdge relies on.
        return (edge == Edge::Top && o.edge == Edge::Bottom) || (edge == Edge::Left && o.edge == Edge::Right);
    }
    bool operator>(const EdgeClaim& o) const { return o < *this; }
};

// Finds the neighbour by stepping from the cell's first row and column, past its span for Right
// and Bottom. Beside a cell spanning several rows this is the neighbour at its first row only.
// Null when there is no cell or the step leaves the grid's rows or columns.
const CellInfo* adjacentCell(const CellGrid& grid, const CellInfo* cell, Edge edge)
{
    if (!cell)
        return nullptr;
    int row = cell->row;
    int column = cell->column;
    switch (edge) {
    case Edge::Left: --column; break;
    case Edge::Right: column += cell->columnSpan; break;
    case Edge::Top: --row; break;
    case Edge::Bottom: row += cell->rowSpan; break;
    }
    return grid.at(row, column);
}

// Whether the given edges of two cells lie on one line.
bool sharesAxis(const CellInfo& cell, Edge edge, const CellInfo& other, Edge otherEdge)
{
    switch (edge) {
    case Edge::Top: return cell.row == other.row + (otherEdge == Edge::Bottom ? other.rowSpan : 0);
    case Edge::Bottom: return cell.row + cell.rowSpan == other.row + (otherEdge == Edge::Top ? 0 : other.rowSpan);
    case Edge::Left: return cell.column == other.column + (otherEdge == Edge::Right ? other.columnSpan : 0);
    case Edge::Right:
        return cell.column + cell.columnSpan == other.column + (otherEdge == Edge::Left ? 0 : other.columnSpan);
    }
    return false;
}

// A cell's own claim, before any neighbour is considered: its explicit border if the format has a
// style for that edge, else the table's grid, else a claim of width 0. A null cell yields an
// Invalid claim, which loses even to None, so callers may pass a missing neighbour straight in.
EdgeClaim cellClaim(const TableData& data, const CellInfo* cell, Edge edge)
{
    if (!cell)
        return {};
    const QTextTableCellFormat& format = cell->format;
    if (format.hasProperty(styleProperty(edge))) {
        // A style without a width is three pixels wide, as in browsers.
        const qreal width = format.hasProperty(widthProperty(edge)) ? format.property(widthProperty(edge)).toDouble() : 3;
        return {width, cell, edge, EdgeClaim::Explicit};
    }
    if (data.drawGrid) {
        const bool outermost = (edge == Edge::Left && cell->column == 0) || (edge == Edge::Top && cell->row == 0)
            || (edge == Edge::Right && cell->column + cell->columnSpan >= data.columns)
            || (edge == Edge::Bottom && cell->row + cell->rowSpan >= data.rows);
        const qreal border = data.formatBorder;
        // With a table border of 3, the left edge of a cell in column 0 claims 3 and the edges
        // between cells claim 1. A border of 1 or less leaves the outermost edges at the grid's
        // width of 1 too.
        if (outermost && border > 1.0)
            return {border, cell, edge, EdgeClaim::TableBorder};
        return {1.0, cell, edge, EdgeClaim::Grid};
    }
    return {0, cell, edge, EdgeClaim::None};
}

// The claim that wins the line an edge of the cell lies on.
EdgeClaim axisClaim(const CellGrid& grid, const TableData& data, const CellInfo* cell, Edge edge)
{
    EdgeClaim result = cellClaim(data, cell, edge);
    if (!data.borderCollapse)
        return result;
    const CellInfo* neighbour = adjacentCell(grid, cell, edge);
    // The neighbour's claim comes from its facing edge, for example its Right for this cell's
    // Left.
    result = std::max(result, cellClaim(data, neighbour, opposite(edge)));
    if (neighbour) {
        // A neighbour that does not start on the same line leaves a third
        // cell's edge competing for part of it.
        const bool third = isVertical(edge) ? !sharesAxis(*cell, Edge::Top, *neighbour, Edge::Top)
                                            : !sharesAxis(*cell, Edge::Left, *neighbour, Edge::Left);
        // Say the cell is at row 2 and its left neighbour spans rows 1 and 2. The cell to the
        // right of that neighbour at row 1 has its Left edge on the same line, so its claim counts
        // as well.
        if (third)
            result = std::max(result, cellClaim(data, adjacentCell(grid, neighbour, opposite(edge)), edge));
    }
    return result;
}

// Compares `claim` with the line at another edge that meets it at a corner. An edge that is
// greater, or that ties and has precedence, goes to maxCompeting, against which anchorOffset tests
// the claim at the end. maxOrthogonal keeps the widest crossing line; it is null when the edge
// checked runs on in the claim's own direction and has no crossing width to give.
void checkJoinedEdge(const CellGrid& grid, const TableData& data, const CellInfo* cell, Edge competingEdge,
                     const EdgeClaim& claim, bool couldContinue, EdgeClaim* maxCompeting, EdgeClaim* maxOrthogonal)
{
    const EdgeClaim competing = axisClaim(grid, data, cell, competingEdge);
    if (competing > claim) {
        *maxCompeting = competing;
    } else if (competing.width == claim.width) {
        // At equal width a horizontal line gives way to a vertical one, and a line gives way to
        // its own continuation where couldContinue is set. Without this both would cover the
        // corner. The tie is only recorded here: a claim of higher kind still wins the later
        // comparison, as an explicit border does against the grid.
        if ((sameAxis(claim.edge, competingEdge) && couldContinue) || (!isVertical(claim.edge) && isVertical(competingEdge)))
            *maxCompeting = competing;
    }
    if (maxOrthogonal && competing.width > maxOrthogonal->width)
        *maxOrthogonal = competing;
}

// How far an end of an edge moves so that it meets the edges across its
// corner without overlapping them.
qreal anchorOffset(const CellGrid& grid, const TableData& data, const CellInfo* cell, const EdgeClaim& claim,
                   Edge orthogonal, bool couldContinue)
{
    EdgeClaim maxCompeting;
    EdgeClaim maxOrthogonal;
    checkJoinedEdge(grid, data, cell, orthogonal, claim, false, &maxCompeting, &maxOrthogonal);
    if (data.borderCollapse) {
        // The cell beyond the corner, whose edge carries this line on.
        const CellInfo* competing = adjacentCell(grid, cell, orthogonal);
        if (competing)
            checkJoinedEdge(grid, data, competing, claim.edge, claim, couldContinue, &maxCompeting, nullptr);
        competing = adjacentCell(grid, cell, claim.edge);
        // The crossing line may carry on along this cell too, but it meets the same corner only if
        // both cells' orthogonal edges are on one line. With differing spans they are not, and the
        // cell is left out.
        if (competing && sharesAxis(*cell, orthogonal, *competing, orthogonal))
            checkJoinedEdge(grid, data, competing, orthogonal, claim, false, &maxCompeting, &maxOrthogonal);
    }
    // With nothing recorded, maxCompeting is still Invalid with width 0, so a claim with any width
    // wins the corner.
    const bool wins = claim > maxCompeting;
    if (data.borderCollapse) {
        const qreal offset = maxOrthogonal.width / 2.0;
        return wins ? -offset : offset;
    }
    // Separate borders lie wholly inside the cell, so the winner runs to the cell's corner and the
    // loser stops at the crossing line's inner side.
    return wins ? 0 : maxOrthogonal.width;
}

// Paints the line filling the rectangle x1, y1 to x2, y2. `edge` tells which way the line runs,
// and so which side is its width, and which side of a box it is, for the shaded styles. Double,
// Ridge and Groove split the rectangle lengthwise and call this again with simpler styles.
void drawEdge(QPainter* painter, qreal x1, qreal y1, qreal x2, qreal y2, Edge edge, Style style, QBrush brush)
{
    painter->save();
    const qreal width = isVertical(edge) ? x2 - x1 : y2 - y1;
    // A double line needs at least 3: a line, a gap and a line. At 2 the two parts of 1 would
    // touch anyway.
    if (width <= 2 && style == QTextFrameFormat::BorderStyle_Double)
        style = QTextFrameFormat::BorderStyle_Solid;
    switch (style) {
    case QTextFrameFormat::BorderStyle_Inset:
    case QTextFrameFormat::BorderStyle_Outset:
        // Outset lightens the top and left, Inset the bottom and right, which gives the raised or
        // sunken look; the other two sides keep the brush as it is.
        if ((style == QTextFrameFormat::BorderStyle_Outset && (edge == Edge::Top || edge == Edge::Left))
            || (style == QTextFrameFormat::BorderStyle_Inset && (edge == Edge::Bottom || edge == Edge::Right)))
            brush = brush.color().lighter();
        Q_FALLTHROUGH();
    case QTextFrameFormat::BorderStyle_Solid:
        painter->setPen(Qt::NoPen);
        painter->setBrush(brush);
        painter->drawRect(QRectF(x1, y1, x2 - x1, y2 - y1));
        break;
    case QTextFrameFormat::BorderStyle_Dotted:
    case QTextFrameFormat::BorderStyle_Dashed:
    case QTextFrameFormat::BorderStyle_DotDash:
    case QTextFrameFormat::BorderStyle_DotDotDash: {
        Qt::PenStyle pen = Qt::DotLine;
        if (style == QTextFrameFormat::BorderStyle_Dashed)
            pen = width == 1 ? Qt::DotLine : Qt::DashLine;
        else if (style == QTextFrameFormat::BorderStyle_DotDash)
            pen = Qt::DashDotLine;
        else if (style == QTextFrameFormat::BorderStyle_DotDotDash)
            pen = Qt::DashDotDotLine;
        painter->setPen(QPen(brush, width, pen, Qt::FlatCap));
        // At width 1 the rectangle's far side is one pixel on, so taking 1 off x2 and y2 makes the
        // line straight and ends it on the last pixel inside. Wider lines run along the middle,
        // drawn in by half their width at both ends: a horizontal one over x 0 to 100 and y 10 to
        // 14 goes from 2 to 98 at y 12.
        if (width == 1)
            painter->drawLine(QLineF(x1, y1, x2 - 1, y2 - 1));
        else if (!isVertical(edge))
            painter->drawLine(QLineF(x1 + width / 2, (y1 + y2) / 2, x2 - width / 2, (y1 + y2) / 2));
        else
            painter->drawLine(QLineF((x1 + x2) / 2, y1 + width / 2, (x1 + x2) / 2, y2 - width / 2));
        break;
    }
    case QTextFrameFormat::BorderStyle_Double: {
        const int third = qRound(width / 3);
        const Style solid = QTextFrameFormat::BorderStyle_Solid;
        switch (edge) {
        case Edge::Top:
        case Edge::Bottom:
            drawEdge(painter, x1, y1, x2, y1 + third, edge, solid, brush);
            drawEdge(painter, x1, y2 - third, x2, y2, edge, solid, brush);
            break;
        case Edge::Left:
        case Edge::Right:
            drawEdge(painter, x1, y1, x1 + third, y2, edge, solid, brush);
            drawEdge(painter, x2 - third, y1, x2, y2, edge, solid, brush);
            break;
        }
        break;
    }
    case QTextFrameFormat::BorderStyle_Ridge:
    case QTextFrameFormat::BorderStyle_Groove: {
        const bool groove = style == QTextFrameFormat::BorderStyle_Groove;
        const Style outer = groove ? QTextFrameFormat::BorderStyle_Inset : QTextFrameFormat::BorderStyle_Outset;
        const Style inner = groove ? QTextFrameFormat::BorderStyle_Outset : QTextFrameFormat::BorderStyle_Inset;
        // An odd width is split unevenly, with the larger part at the top or left: 3 becomes 2 and
        // 1. `outer` is the part farther from the cell's content, hence the swapped order for
        // Bottom and Right.
        const int half = qRound(width / 2);
        switch (edge) {
        case Edge::Top:
            drawEdge(painter, x1, y1, x2, y1 + half, edge, outer, brush);
            drawEdge(painter, x1, y1 + half, x2, y2, edge, inner, brush);
            break;
        case Edge::Bottom:
            drawEdge(painter, x1, y1 + half, x2, y2, edge, outer, brush);
            drawEdge(painter, x1, y1, x2, y1 + half, edge, inner, brush);
            break;
        case Edge::Left:
            drawEdge(painter, x1, y1, x1 + half, y2, edge, outer, brush);
            drawEdge(painter, x1 + half, y1, x2, y2, edge, inner, brush);
            break;
        case Edge::Right:
            drawEdge(painter, x1 + half, y1, x2, y2, edge, outer, brush);
            drawEdge(painter, x1, y1, x1 + half, y2, edge, inner, brush);
            break;
        }
        break;
    }
    default:
        break;
    }
    painter->restore();
}

// Draws one edge of a cell: finds the winning claim, takes style and brush from whoever won, moves
// both ends to suit the corners, and hands drawEdge a rectangle. `rect` must have whole
// coordinates, as the floor and ceil below keep the ends on whole pixels only then.
void drawCellEdge(QPainter* painter, const CellGrid& grid, const TableData& data, const CellInfo* cell,
                  const QRectF& rect, Edge edge)
{
    const EdgeClaim claim = axisClaim(grid, data, cell, edge);
    // Must come before claim.cell is used: a claim without a cell has width 0.
    if (claim.width == 0)
        return;
    const QTextTableCellFormat& format = claim.cell->format;
    Style style = QTextFrameFormat::BorderStyle_None;
    QBrush brush;
    if (claim.kind != EdgeClaim::Explicit && data.drawGrid) {
        // The grid takes the table's border style and brush.
        const QTextTableFormat tableFormat = grid.table()->format();
        style = tableFormat.borderStyle();
        brush = tableFormat.borderBrush();
    } else {
        // Goes by claim.edge, not `edge`, because the format read is the winning cell's. If the
        // cell above won this cell's Top, its bottom border supplies the colour and style.
        switch (claim.edge) {
        case Edge::Top: brush = format.topBorderBrush(); style = format.topBorderStyle(); break;
        case Edge::Bottom: brush = format.bottomBorderBrush(); style = format.bottomBorderStyle(); break;
        case Edge::Left: brush = format.leftBorderBrush(); style = format.leftBorderStyle(); break;
        case Edge::Right: brush = format.rightBorderBrush(); style = format.rightBorderStyle(); break;
        }
    }
    if (style == QTextFrameFormat::BorderStyle_None)
        return;
    if (brush.style() == Qt::NoBrush)
        brush = Qt::black;
    // p1 and p2 run along the line's top or left side; wh or wv, whichever is not 0, adds its
    // thickness at the end. Only the right and bottom ends pass couldContinue as true, so of two
    // equal lines in a row the first stops and the next covers the corner.
    QPointF p1, p2;
    qreal wh = 0;
    qreal wv = 0;
    switch (edge) {
    case Edge::Top:
        wv = claim.width;
        p1 = rect.topLeft() + QPointF(qFloor(anchorOffset(grid, data, cell, claim, Edge::Left, false)), 0);
        p2 = rect.topRight() + QPointF(-qCeil(anchorOffset(grid, data, cell, claim, Edge::Right, true)), 0);
        break;
    case Edge::Bottom:
        wv = claim.width;
        p1 = rect.bottomLeft() + QPointF(qFloor(anchorOffset(grid, data, cell, claim, Edge::Left, false)), -wv);
        p2 = rect.bottomRight() + QPointF(-qCeil(anchorOffset(grid, data, cell, claim, Edge::Right, true)), -wv);
        break;
    case Edge::Left:
        wh = claim.width;
        p1 = rect.topLeft() + QPointF(0, qFloor(anchorOffset(grid, data, cell, claim, Edge::Top, false)));
        p2 = rect.bottomLeft() + QPointF(0, -qCeil(anchorOffset(grid, data, cell, claim, Edge::Bottom, true)));
        break;
    case Edge::Right:
        wh = claim.width;
        p1 = rect.topRight() + QPointF(-wh, qFloor(anchorOffset(grid, data, cell, claim, Edge::Top, false)));
        p2 = rect.bottomRight() + QPointF(-wh, -qCeil(anchorOffset(grid, data, cell, claim, Edge::Bottom, true)));
        break;
    }
    if (data.borderCollapse) {
        // Half of a shared line lies in the neighbour's cell.
        const qreal half = claim.width / 2.0;
        QPointF offset;
        switch (edge) {
        case Edge::Top: offset = QPointF(0, -qCeil(half)); break;
        case Edge::Bottom: offset = QPointF(0, qFloor(half)); break;
        case Edge::Left: offset = QPointF(-qCeil(half), 0); break;
        case Edge::Right: offset = QPointF(qFloor(half), 0); break;
        }
        p1 += offset;
        p2 += offset;
    }
    drawEdge(painter, p1.x(), p1.y(), p2.x() + wh, p2.y() + wv, edge, style, brush);
}

} // namespace

// Reads one row more on either side than asked for, since the edges of the first and last row
// compete with cells there. For rows 4 to 5 of a table of 10 it holds rows 3 to 6. Each slot holds
// an index into m_cells, and all slots of a spanning cell share one entry.
CellGrid::CellGrid(QTextTable* table, int firstRow, int lastRow) : m_table(table)
{
    const int rows = table->rows();
    m_columns = table->columns();
    m_firstRow = std::max(0, firstRow - 1);
    const int last = std::min(rows - 1, lastRow + 1);
    m_rows = std::max(0, last - m_firstRow + 1);
    m_slots.assign(std::size_t(m_rows) * std::size_t(m_columns), -1);
    for (int r = 0; r < m_rows; ++r) {
        for (int c = 0; c < m_columns; ++c) {
            const QTextTableCell cell = table->cellAt(m_firstRow + r, c);
            int& slot = m_slots[std::size_t(r) * std::size_t(m_columns) + std::size_t(c)];
            // A cell spanning slots is the one to the left or above.
            if (c > 0 && m_cells[std::size_t(m_slots[std::size_t(r * m_columns + c - 1)])].cell == cell) {
                slot = m_slots[std::size_t(r * m_columns + c - 1)];
                continue;
            }
            if (r > 0 && m_cells[std::size_t(m_slots[std::size_t((r - 1) * m_columns + c)])].cell == cell) {
                slot = m_slots[std::size_t((r - 1) * m_columns + c)];
                continue;
            }
            CellInfo info;
            info.cell = cell;
            // The cell's true origin in the table, which may lie above m_firstRow when it spans
            // into these rows.
            info.row = cell.row();
            info.column = cell.column();
            info.rowSpan = cell.rowSpan();
            info.columnSpan = cell.columnSpan();
            info.format = cell.format().toTableCellFormat();
            slot = int(m_cells.size());
            m_cells.push_back(std::move(info));
        }
    }
}

// Takes row and column numbers of the whole table. Returns null outside the rows held or the
// columns, which the claims treat as no neighbour. The pointer leads into m_cells, so it must not
// outlive the grid.
const CellInfo* CellGrid::at(int row, int column) const
{
    const int r = row - m_firstRow;
    if (r < 0 || r >= m_rows || column < 0 || column >= m_columns)
        return nullptr;
    return &m_cells[std::size_t(m_slots[std::size_t(r) * std::size_t(m_columns) + std::size_t(column)])];
}

// The width the cell itself claims, without regard to neighbours; on a collapsed line the border
// drawn may be wider.
qreal cellEdgeWidth(const TableData& data, const CellInfo& cell, Edge edge)
{
    return cellClaim(data, &cell, edge).width;
}

// The distance from each side of the cell to its content: the cell's own padding, or the table's
// where none is set, plus the border there.
CellPaddings cellPaddings(const CellGrid& grid, const TableData& data, const CellInfo& cell)
{
    auto side = [&](QTextFormat::Property property, Edge edge) {
        const QVariant value = cell.format.property(property);
        const Fixed padding = value.isNull() ? data.cellPadding : Fixed::fromReal(value.toReal());
        qreal border = axisClaim(grid, data, &cell, edge).width;
        if (data.borderCollapse)
            border /= 2;
        return padding + Fixed::fromReal(border);
    };
    return {side(QTextFormat::TableCellTopPadding, Edge::Top), side(QTextFormat::TableCellRightPadding, Edge::Right),
            side(QTextFormat::TableCellBottomPadding, Edge::Bottom), side(QTextFormat::TableCellLeftPadding, Edge::Left)};
}

void drawCellBorders(QPainter* painter, const CellGrid& grid, const TableData& data, const CellInfo& cell,
                     const QRectF& cellRect)
{
    // Rounded to whole pixels, so that lines drawn with antialiasing keep sharp sides. The
    // painter's own antialiasing setting is put back at the end.
    const QRectF rect = cellRect.toRect();
    const bool antialiased = painter->renderHints() & QPainter::Antialiasing;
    painter->setRenderHint(QPainter::Antialiasing);
    drawCellEdge(painter, grid, data, &cell, rect, Edge::Top);
    drawCellEdge(painter, grid, data, &cell, rect, Edge::Left);
    drawCellEdge(painter, grid, data, &cell, rect, Edge::Right);
    drawCellEdge(painter, grid, data, &cell, rect, Edge::Bottom);
    if (!antialiased)
        painter->setRenderHint(QPainter::Antialiasing, false);
}

// Draws a frame's border as four strips that meet without overlapping, so no corner is painted
// twice. The right and bottom strips start at rect's right and bottom and lie outside it: for a
// rect of 100 by 50 at the origin and a border of 2, the left strip covers x 0 to 2 and y 0 to 52,
// the right one x 100 to 102 and y 2 to 50.
void drawBorder(QPainter* painter, const QRectF& rect, qreal border, const QBrush& brush, Style style)
{
    const bool antialiased = painter->renderHints() & QPainter::Antialiasing;
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect.toRect();
    drawEdge(painter, r.left(), r.top(), r.left() + border, r.bottom() + border, Edge::Left, style, brush);
    drawEdge(painter, r.left() + border, r.top(), r.right() + border, r.top() + border, Edge::Top, style, brush);
    drawEdge(painter, r.right(), r.top() + border, r.right() + border, r.bottom(), Edge::Right, style, brush);
    drawEdge(painter, r.left() + border, r.bottom(), r.right() + border, r.bottom() + border, Edge::Bottom, style, brush);
    if (!antialiased)
        painter->setRenderHint(QPainter::Antialiasing, false);
}
