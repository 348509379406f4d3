/*
 * Computes sizes and positions for nested paragraphs, frames and tables, leaving them in the
 * paragraphs' QTextLayouts and the frames' FrameData. Layout recurses from layoutFlow through
 * layoutFrame, prepareTable and layoutRows back to layoutFlow for each cell. Measuring takes its
 * own path, from measureTable through measureFlow to measureFrame, and lays paragraphs out at
 * unlimited width, so the real layout has to come after it. Both paths read the wrap mode in
 * m_setup, which is switched for a while when a table is measured. prepareTable must run before
 * layoutRows, since it sets the columns that the rows are laid out in.
 */
#include "layout/framelayout.h"
#include "layout/framedata.h"
#include "layout/tableborders.h"
#include "layout/tablecolumns.h"

#include <QHash>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextTable>

#include <algorithm>

namespace {

bool isInlineObjectFrame(const QTextFrame* frame)
{
    // A frame with text of its own starts no later than it ends. The reversed range marks a frame
    // that stands for an object within a line, which the flow must skip.
    return frame->firstPosition() > frame->lastPosition();
}

// Lays out with another wrap mode for as long as it lives: a table that
// overflows its width breaks its cells' words anywhere, as Qt's does.
class WrapModeScope
{
public:
    // The old mode is read in the initializer list, before the body overwrites it in the shared
    // setup.
    WrapModeScope(BlockSetup& setup, QTextOption::WrapMode mode) : m_setup(setup), m_old(setup.defaultOption.wrapMode())
    {
        m_setup.defaultOption.setWrapMode(mode);
    }
    ~WrapModeScope() { m_setup.defaultOption.setWrapMode(m_old); }
    // A copy would put the old mode back a second time, perhaps in the middle of another scope.
    WrapModeScope(const WrapModeScope&) = delete;
    WrapModeScope& operator=(const WrapModeScope&) = delete;

private:
    BlockSetup& m_setup;
    QTextOption::WrapMode m_old;
};

// The rows that hold the first `budget` characters of a table, all if the
// budget is negative; at least one.
int rowsWithin(QTextTable* table, int budget)
{
    const int rows = table->rows();
    if (budget < 0)
        return rows;
    qint64 characters = 0;
    int r = 0;
    // The row that crosses the budget is still counted: with rows of 40 characters and a budget of
    // 100, the sums 40, 80 and 120 give three rows.
    for (int start = table->firstPosition(); r < rows && characters < budget; ++r) {
        const int next = r + 1 < rows ? table->cellAt(r + 1, 0).firstPosition() : table->lastPosition();
        // If a cell in the first column spans rows, cellAt gives the same cell again and its
        // position lies before start. Such a row counts as zero, and start never moves back.
        characters += std::max(0, next - start);
        start = std::max(start, next);
    }
    // This also gives 1 for a table with no rows, so callers cap the result with the table's own
    // row count.
    return std::max(1, r);
}

TableData& tableData(QTextTable* table)
{
    // The cast relies on FrameData::of making a TableData for a QTextTable.
    return *static_cast<TableData*>(FrameData::of(table));
}

// What a frame's flow needs to know of the sibling before a paragraph.
struct Previous
{
    // With no frame and block false, this is the start of a flow, where a normal paragraph gets no
    // space above.
    QTextFrame* frame = nullptr;
    bool block = false;
    qreal bottomMargin = 0;
};

// The counterpart of rootPlace for a flow being walked: the previous sibling comes from the loop's
// own record, and next must already have moved past the block.
BlockPlace placeOf(const QTextBlock& block, const Previous& previous, const QTextFrame::iterator& next)
{
    BlockPlace place;
    place.afterBlock = previous.block;
    place.previousBottomMargin = previous.bottomMargin;
    place.previousFrame = previous.frame;
    // currentFrame is null when a paragraph comes next, and the cast then gives null too. The
    // position test holds only if the table begins right after this block's first character.
    place.beforeTable = !next.atEnd() && qobject_cast<QTextTable*>(next.currentFrame())
        && next.currentFrame()->firstPosition() == block.position() + 1;
    return place;
}

} // namespace

// The setup is copied into a member, so switching its wrap mode leaves the caller's object alone.
FrameLayout::FrameLayout(const BlockSetup& setup) : m_setup(setup) {}

Fixed FrameLayout::frameWidth(QTextFrame* frame, Fixed columnWidth)
{
    const qreal available = std::max<qreal>(0, columnWidth.toReal());
    // A percentage is taken of the column, so 50% of 400 gives 200. A fixed width ignores the
    // column, and a variable one fills it.
    return Fixed::fromReal(frame->frameFormat().width().value(available));
}

// One pass moves y down the flow. A paragraph is first laid out as if it were normal, then its
// role corrects y and the layout's position, because the corrections need the finished line
// heights.
FlowExtent FrameLayout::layoutFlow(QTextFrame::iterator it, Fixed width, bool inCell, Fixed x0, Fixed y0)
{
    FlowExtent extent;
    Fixed y = y0;
    Previous previous;
    while (!it.atEnd()) {
        if (QTextFrame* frame = it.currentFrame()) {
            ++it;
            // Previous is left as it was, so margins still collapse across such a frame.
            if (isInlineObjectFrame(frame))
                continue;
            layoutFrame(frame, inCell ? width : frameWidth(frame, width));
            FrameData* data = FrameData::of(frame);
            Fixed x = x0;
            // Only a table narrower than its column is shifted; one that fills or overflows it
            // stays at x0.
            if (auto* table = qobject_cast<QTextTable*>(frame); table && width > data->width) {
                // As Qt does, a right-aligned table is moved by the whole
                // right edge of the column.
                const Qt::Alignment alignment = table->format().alignment() & Qt::AlignHorizontal_Mask;
                // With x0 at 0, a column of 300 and a table of 100, right alignment gives x 200
                // and centring gives 100.
                if (alignment & Qt::AlignRight)
                    x += x0 + width - data->width;
                else if (alignment & Qt::AlignHCenter)
                    x += (x0 + width - data->width) / 2;
            }
            // Set before the loop goes on, because a paragraph that follows reads the table's
            // corner from here.
            data->x = x;
            data->y = y;
            y += data->height;
            const auto* table = qobject_cast<QTextTable*>(frame);
            // A table's content may stick out past its width, so its reach is used in place of the
            // width.
            const Fixed reach = table ? static_cast<const TableData*>(data)->reach() : data->width;
            extent.reach = std::max(extent.reach, x - x0 + reach);
            previous = Previous{frame, false, 0};
            continue;
        }
        const QTextBlock block = it.currentBlock();
        ++it;
        // The iterator has already been advanced, so it points at the sibling after this block, as
        // placeOf expects.
        const BlockPlace place = placeOf(block, previous, it);
        const BlockRole role = blockRole(block, place);
        const QTextBlockFormat format = block.blockFormat();
        // Remembered so that a hidden paragraph can give back the room it is about to take.
        const Fixed top = y;
        QTextLayout* layout = block.layout();
        if (block.isVisible()) {
            if (place.afterBlock)
                y += spaceAbove(format, place, BlockRole::Normal);
            const BlockLines lines = layoutBlockLines(block, width, m_setup);
            layout->setPosition(QPointF(x0.toReal(), y.toReal()));
            y += lines.height;
            extent.contentsWidth = std::max(extent.contentsWidth, lines.contentsWidth);
            extent.reach = std::max(extent.reach, lines.contentsWidth);
        }
        if (role == BlockRole::HiddenBeforeTable) {
            // Drops the line's height and keeps the collapsed margin: with a line of 15 and a
            // margin of 12, the table starts 12 below top, not 27.
            y = top + spaceAbove(format, place, role);
        } else if (role == BlockRole::HiddenAfterTable) {
            const FrameData* table = FrameData::of(place.previousFrame);
            // The bottom of the paragraph is lined up with the bottom of the table, at its right
            // edge, while y goes back to where the table ended.
            layout->setPosition(QPointF((table->x + table->width).toReal(),
                                        (table->y + table->height).toReal() - layout->boundingRect().height()));
            y = top;
            // Its line (and the caret on it) sits right of the table's
            // corner, as at the top level.
            if (layout->lineCount() > 0) {
                const QTextLine line = layout->lineAt(0);
                extent.reach = std::max(extent.reach, table->x + table->width - x0
                                                          + Fixed::fromReal(line.naturalTextRect().right()));
            }
        } else if (role == BlockRole::TuckedAfterTable && layout->lineCount() > 0) {
            const FrameData* table = FrameData::of(place.previousFrame);
            // With three lines of 15, y has grown by 45 and goes back by 15. The whole layout
            // moves up by the same amount, so its second line starts where the first would have
            // been.
            const Fixed lineHeight = Fixed::fromReal(layout->lineAt(0).height());
            y -= lineHeight;
            layout->setPosition(layout->position() - QPointF(0, lineHeight.toReal()));
            // Line positions are relative to their layout, hence the subtraction. It has to use
            // the layout's position after the move above, or the first line would miss the table's
            // corner.
            layout->lineAt(0).setPosition(
                QPointF((table->x + table->width).toReal(), (table->y + table->height - lineHeight).toReal())
                - layout->position());
            extent.reach = std::max(extent.reach,
                                    Fixed::fromReal(layout->position().x() + layout->lineAt(0).naturalTextRect().right()) - x0);
        }
        // The bottom margin is only handed on, not added to y, so the last paragraph's margin does
        // not count in the flow's height. A hidden or invisible paragraph hands on its margin as
        // well.
        previous = Previous{nullptr, true, format.bottomMargin()};
    }
    // The height includes y0, which layoutFrame relies on.
    extent.height = y;
    return extent;
}

// Finds the narrowest and widest useful widths of a flow. It leaves the paragraphs broken for
// unlimited width, so they must be laid out again before they are shown.
FlowExtent FrameLayout::measureFlow(QTextFrame::iterator it)
{
    FlowExtent extent;
    Fixed widestBlock;
    for (; !it.atEnd(); ++it) {
        if (QTextFrame* frame = it.currentFrame()) {
            if (isInlineObjectFrame(frame))
                continue;
            measureFrame(frame);
            const FrameData* data = FrameData::of(frame);
            extent.minimumWidth = std::max(extent.minimumWidth, data->minimumWidth);
            extent.maximumWidth = std::min(extent.maximumWidth, data->maximumWidth);
            continue;
        }
        const QTextBlock block = it.currentBlock();
        if (!block.isVisible())
            continue;
        const BlockLines lines = layoutBlockLines(block, Fixed::max(), m_setup);
        extent.minimumWidth = std::max(extent.minimumWidth, lines.minimumWidth);
        widestBlock = std::max(widestBlock, lines.maximumWidth);
    }
    // Without a limit from a frame, the widest paragraph decides; if that is zero too,
    // Fixed::max() stays and means no width is known. With frames of 200 and 300 and a paragraph
    // of 250, the frames give 200 and the result is 250.
    if (extent.maximumWidth == Fixed::max() && widestBlock > Fixed())
        extent.maximumWidth = widestBlock;
    else
        extent.maximumWidth = std::max(extent.maximumWidth, widestBlock);
    return extent;
}

void FrameLayout::measureFrame(QTextFrame* frame)
{
    FrameData* data = FrameData::of(frame);
    if (auto* table = qobject_cast<QTextTable*>(frame)) {
        TableData& td = tableData(table);
        // A measurement holds only for the wrap mode it was made with, since breaking words
        // anywhere lowers the minimum width. The -1 asks for all rows.
        if (!td.measured || td.measuredWrap != m_setup.defaultOption.wrapMode())
            measureTable(table, td, -1);
        return;
    }
    if (data->measured && data->measuredWrap == m_setup.defaultOption.wrapMode())
        return;
    const FlowExtent extent = measureFlow(frame->begin());
    data->minimumWidth = extent.minimumWidth;
    data->maximumWidth = extent.maximumWidth;
    data->measured = true;
    data->measuredWrap = m_setup.defaultOption.wrapMode();
}

// Copies the table's format into td and must run before any width is computed. Both measureTable
// and prepareTable call it, so a changed format is picked up even when the cells' measurements are
// reused.
void FrameLayout::setUpTable(QTextTable* table, TableData& td, int budget)
{
    const QTextTableFormat format = table->format();
    td.topMargin = Fixed::fromReal(format.topMargin()).round();
    td.bottomMargin = Fixed::fromReal(format.bottomMargin()).round();
    td.leftMargin = Fixed::fromReal(format.leftMargin()).round();
    td.rightMargin = Fixed::fromReal(format.rightMargin()).round();
    td.border = Fixed::fromReal(format.border()).round();
    td.formatBorder = format.border();
    td.padding = Fixed::fromReal(format.padding()).round();
    td.rows = table->rows();
    td.columns = table->columns();
    td.borderCollapse = format.borderCollapse();
    // Separate borders belong to each cell and take room in it; collapsed ones are counted through
    // the effective borders and the cell paddings.
    td.borderCell = td.borderCollapse ? Fixed() : td.border;
    td.cellSpacing = Fixed::fromReal(td.borderCollapse ? 0 : format.cellSpacing()).round();
    td.drawGrid = td.borderCollapse && format.border() >= 1;
    td.cellPadding = Fixed::fromReal(format.cellPadding());
    td.effectiveLeftBorder = td.effectiveTopBorder = td.effectiveRightBorder = td.effectiveBottomBorder = td.border;
    if (td.borderCollapse && td.rows > 0 && td.columns > 0) {
        // The widest edges of the outermost cells stand out half beyond
        // the table's content. A long table's rows past those measured are
        // not looked at.
        const int scanned = std::min(td.rows, rowsWithin(table, budget));
        qreal left = 0, top = 0, right = 0, bottom = 0;
        auto scan = [&](int first, int last) {
            const CellGrid grid(table, first, last);
            for (int r = first; r <= last; ++r) {
                if (const CellInfo* cell = grid.at(r, 0))
                    left = std::max(left, cellEdgeWidth(td, *cell, Edge::Left));
                if (const CellInfo* cell = grid.at(r, td.columns - 1))
                    right = std::max(right, cellEdgeWidth(td, *cell, Edge::Right));
            }
            for (int c = 0; c < td.columns; ++c) {
                // Checks on first and last keep the top edge to a range that starts at row 0, and
                // the bottom edge to one that ends at the last row.
                if (const CellInfo* cell = grid.at(0, c); cell && first == 0)
                    top = std::max(top, cellEdgeWidth(td, *cell, Edge::Top));
                if (const CellInfo* cell = grid.at(td.rows - 1, c); cell && last == td.rows - 1)
                    bottom = std::max(bottom, cellEdgeWidth(td, *cell, Edge::Bottom));
            }
        };
        scan(0, scanned - 1);
        // The last row is looked at even when the budget stops earlier, as its bottom edges decide
        // the table's lower border.
        if (scanned < td.rows)
            scan(td.rows - 1, td.rows - 1);
        // Half of the widest edge lies outside the content: an edge of 4 stands out by 2.
        td.effectiveTopBorder = Fixed::fromReal(top / 2).round();
        td.effectiveBottomBorder = Fixed::fromReal(bottom / 2).round();
        td.effectiveLeftBorder = Fixed::fromReal(left / 2).round();
        td.effectiveRightBorder = Fixed::fromReal(right / 2).round();
    }
}

// Fills the minimum and maximum width of each column from its cells, going column by column, then
// adds them up for the whole table.
void FrameLayout::measureTable(QTextTable* table, TableData& td, int budget)
{
    setUpTable(table, td, budget);
    const int columns = td.columns;
    const int rows = std::min(td.rows, rowsWithin(table, budget));
    // A column without content still gets a width of 1, and Fixed::max() marks a maximum not yet
    // known.
    td.cellMinWidths.assign(std::size_t(columns), Fixed(1));
    td.cellMaxWidths.assign(std::size_t(columns), Fixed::max());
    std::vector<Fixed>& minWidths = td.cellMinWidths;
    std::vector<Fixed>& maxWidths = td.cellMaxWidths;
    // A cell spanning rows is met once per row, as in Qt's layout, which
    // makes the outcome depend on that order; it is measured only once.
    QHash<const CellInfo*, FlowExtent> measured;
    const CellGrid grid(table, 0, rows - 1);
    for (int i = 0; i < columns; ++i) {
        for (int row = 0; row < rows; ++row) {
            const CellInfo* cell = grid.at(row, i);
            if (!cell)
                continue;
            const int span = cell->columnSpan;
            // A cell over several columns is handled once per row, at its first column, and shares
            // its width out from there.
            if (span > 1 && i != cell->column)
                continue;
            const CellPaddings pad = cellPaddings(grid, td, *cell);
            const Fixed widthPadding = pad.left + pad.right;
            auto found = measured.constFind(cell);
            const FlowExtent extent = found != measured.constEnd() ? *found
                                                                   : *measured.insert(cell, measureFlow(cell->cell.begin()));

            Fixed share = extent.minimumWidth + widthPadding;
            for (int n = 0; n < span; ++n) {
                const std::size_t col = std::size_t(i + n);
                // Each column takes an equal part of what is left, rounded up. A need of 100 over
                // three fresh columns gives 34, then 33 and 33; a column that is already wider
                // leaves less for those after it.
                const Fixed w = share / (span - n);
                minWidths[col] = std::max(minWidths[col], w).ceil();
                share -= minWidths[col];
                if (share <= Fixed())
                    break;
            }
            Fixed maxW = maxWidths[std::size_t(i)];
            if (extent.maximumWidth != Fixed::max())
                maxW = maxW == Fixed::max() ? extent.maximumWidth + widthPadding
                                            : std::max(maxW, extent.maximumWidth + widthPadding);
            // No cell met so far has given this column a maximum, so there is nothing to share
            // out.
            if (maxW == Fixed::max())
                continue;
            share = maxW.ceil();
            for (int n = 0; n < span; ++n) {
                const std::size_t col = std::size_t(i + n);
                const Fixed w = share / (span - n);
                // The maximum is kept from falling below the minimum found above, so the minimum
                // has to be settled first.
                maxWidths[col] = std::max(minWidths[col], w);
                share -= maxWidths[col];
                if (share <= Fixed())
                    break;
            }
        }
    }

    QList<QTextLength> constraints = table->format().columnWidthConstraints();
    const Fixed leftMargin = td.leftMargin + td.padding + td.effectiveLeftBorder;
    const Fixed rightMargin = td.rightMargin + td.padding + td.effectiveRightBorder;
    const Fixed first = leftMargin + td.cellSpacing + td.border;
    td.minimumWidth = first;
    td.maximumWidth = first;
    for (int i = 0; i < columns; ++i) {
        Fixed minimum = minWidths[std::size_t(i)];
        // The format may list fewer constraints than the table has columns.
        if (i < constraints.size() && constraints[i].type() == QTextLength::FixedLength)
            minimum = std::max(minimum, Fixed::fromReal(constraints[i].rawValue()));
        td.minimumWidth += minimum + td.borderCell * 2 + td.cellSpacing;
        // Adding Fixed::max() would swamp the sum, so columns without a known maximum are left
        // out.
        if (maxWidths[std::size_t(i)] != Fixed::max())
            td.maximumWidth += maxWidths[std::size_t(i)] + td.borderCell * 2 + td.cellSpacing;
    }
    td.minimumWidth += rightMargin - td.border;
    td.maximumWidth += rightMargin - td.border;
    td.measured = true;
    td.measuredWrap = m_setup.defaultOption.wrapMode();
    // Lets prepareTable see that a larger budget needs more rows than were measured.
    td.measuredRows = rows;
}

bool FrameLayout::prepareTable(QTextTable* table, TableData& td, Fixed frameWidth, int budget)
{
    setUpTable(table, td, budget);
    const int columns = td.columns;
    const Fixed contentsWidth = frameWidth - (td.border + td.padding) * 2 - td.leftMargin - td.rightMargin;
    QTextOption::WrapMode wrap = m_setup.defaultOption.wrapMode();
    bool remeasured = false;
    QList<QTextLength> constraints = table->format().columnWidthConstraints();
    constraints.resize(columns);
    const Fixed leftMargin = td.leftMargin + td.padding + td.effectiveLeftBorder;
    // Runs at most twice: the mode changes only from WrapAtWordBoundaryOrAnywhere to WrapAnywhere,
    // and the second round cannot meet that condition again.
    for (;;) {
        const int rows = std::min(td.rows, rowsWithin(table, budget));
        if (!td.measured || td.measuredWrap != wrap || td.measuredRows < rows) {
            // The scope ends with this block, so the setup has its own mode back before the
            // columns are computed.
            WrapModeScope scope(m_setup, wrap);
            measureTable(table, td, budget);
            remeasured = true;
        }
        ColumnRequest request;
        // What is left for the columns themselves: a content width of 200 with three columns, cell
        // borders of 1 and spacing of 2 leaves 200 - 6 - 4 - 4 = 186.
        request.room = contentsWidth - td.borderCell * 2 * columns - td.cellSpacing * (columns - 1) - td.cellSpacing * 2;
        if (td.borderCollapse)
            request.room -= td.effectiveLeftBorder + td.effectiveRightBorder;
        request.constraints.assign(constraints.begin(), constraints.end());
        // Copies are passed, so the cells' own measurements stay intact and can serve another
        // frame width.
        request.minWidths = td.cellMinWidths;
        request.maxWidths = td.cellMaxWidths;
        request.growVariable = table->format().width().type() != QTextLength::VariableLength;
        td.widths = columnWidths(request);
        td.minWidths = request.minWidths;
        td.maxWidths = request.maxWidths;
        td.columnPositions.assign(std::size_t(columns), Fixed());
        if (columns > 0)
            td.columnPositions[0] = leftMargin + td.cellSpacing + td.border;
        for (int i = 1; i < columns; ++i)
            td.columnPositions[std::size_t(i)] = td.columnPositions[std::size_t(i - 1)] + td.widths[std::size_t(i - 1)]
                + td.borderCell * 2 + td.cellSpacing;
        // Column positions count from the table's outer left edge, so leftMargin is taken off to
        // compare with the content width.
        const Fixed used = columns > 0 ? td.columnPositions.back() + td.widths.back() + td.padding + td.border + td.cellSpacing - leftMargin
                                       : Fixed();
        if (wrap == QTextOption::WrapAtWordBoundaryOrAnywhere && used > contentsWidth) {
            wrap = QTextOption::WrapAnywhere;
            continue;
        }
        td.contentsWidth = used;
        break;
    }
    td.wrapMode = wrap;
    td.width = td.leftMargin + td.effectiveLeftBorder + td.padding + td.contentsWidth + td.rightMargin
        + td.effectiveRightBorder + td.padding;
    // Resizing keeps the heights of rows from an earlier layout; layoutRows overwrites only those
    // it is given.
    td.heights.resize(std::size_t(td.rows));
    // Starts again from zero because layoutRows only ever raises it.
    td.contentReach = Fixed();
    td.laidOutWidth = frameWidth;
    td.dirty = false;
    return remeasured;
}

// The first pass lays out cells and settles row heights; the second aligns cells vertically, which
// needs the final heights of all the rows a cell spans.
void FrameLayout::layoutRows(QTextTable* table, TableData& td, int first, int last)
{
    const int columns = td.columns;
    // For each column, the height that a cell spanning rows still needs from the rows below.
    std::vector<Fixed> spanHeight(static_cast<std::size_t>(columns), Fixed());
    QHash<int, Fixed> contentHeights;
    const CellGrid grid(table, first, last);
    for (int r = first; r <= last; ++r) {
        Fixed& height = td.heights[std::size_t(r)];
        height = Fixed();
        for (int c = 0; c < columns; ++c) {
            const CellInfo* cell = grid.at(r, c);
            if (!cell)
                continue;
            const int rowSpan = cell->rowSpan;
            const int columnSpan = cell->columnSpan;
            if (columnSpan > 1 && cell->column != c)
                continue;
            if (rowSpan > 1 && cell->row != r) {
                // The last row a cell spans gets what the cell needs beyond
                // the rows above.
                if (cell->row + rowSpan - 1 == r)
                    height = std::max(height, spanHeight[std::size_t(c)]).round();
                continue;
            }
            const CellPaddings pad = cellPaddings(grid, td, *cell);
            const Fixed width = td.cellWidth(c, columnSpan) - pad.left - pad.right;
            // Positions start at zero inside the cell's content; the paddings and the column's
            // position are added only for contentReach.
            const FlowExtent extent = layoutFlow(cell->cell.begin(), width, true);
            td.contentReach = std::max(td.contentReach, td.columnPositions[std::size_t(c)] + pad.left + extent.reach
                                                            + pad.right);
            const Fixed cellHeight = (extent.height + pad.bottom + pad.top).round();
            // A spanning cell does not raise its first row, which would make that row too high;
            // its need is carried down.
            if (rowSpan > 1)
                spanHeight[std::size_t(c)] = cellHeight;
            else
                height = std::max(height, cellHeight);
            contentHeights.insert(r * columns + c, extent.height + pad.top + pad.bottom);
        }
        const Fixed taken = height + td.interRow();
        for (Fixed& rest : spanHeight)
            rest = std::max(rest - taken, Fixed());
    }

    for (int r = first; r <= last; ++r) {
        for (int c = 0; c < columns; ++c) {
            const CellInfo* cell = grid.at(r, c);
            const int index = r * columns + c;
            if (!cell || cell->row != r || cell->column != c)
                continue;
            const QTextCharFormat::VerticalAlignment alignment = cell->format.verticalAlignment();
            if (alignment != QTextCharFormat::AlignMiddle && alignment != QTextCharFormat::AlignBottom) {
                // An earlier layout may have left offsets for this cell, so they are removed from
                // each slot it covers.
                for (int rd = 0; rd < cell->rowSpan; ++rd)
                    for (int cd = 0; cd < cell->columnSpan; ++cd)
                        td.verticalOffsets.remove((r + rd) * columns + c + cd);
                continue;
            }
            Fixed available;
            // The gaps between spanned rows belong to the cell: rows of 20 and 30 with a gap of 4
            // give 54. Content of 34 then leaves 20, so it moves down by 10 in the middle or 20 at
            // the bottom.
            for (int k = r; k < r + cell->rowSpan; ++k)
                available += td.heights[std::size_t(k)] + (k > r ? td.interRow() : Fixed());
            const Fixed room = available - contentHeights.value(index);
            const Fixed offset = alignment == QTextCharFormat::AlignMiddle ? room / 2 : room;
            // Stored for every slot the cell covers, so a lookup by any of its rows and columns
            // finds the same offset.
            for (int rd = 0; rd < cell->rowSpan; ++rd)
                for (int cd = 0; cd < cell->columnSpan; ++cd)
                    td.verticalOffsets.insert((r + rd) * columns + c + cd, offset);
        }
    }
}

void FrameLayout::layoutTableWhole(QTextTable* table, Fixed frameWidth)
{
    TableData& td = tableData(table);
    // The result can be ignored, because all rows are laid out right after this.
    prepareTable(table, td, frameWidth);
    if (td.rows > 0)
        layoutRows(table, td, 0, td.rows - 1);
    td.rowPositions.assign(std::size_t(td.rows), Fixed());
    Fixed y = td.head();
    for (int r = 0; r < td.rows; ++r) {
        td.rowPositions[std::size_t(r)] = y;
        // The gap goes only between rows: a head of 5, rows of 20 and 30 and a gap of 4 give
        // positions 5 and 29, and y ends at 59.
        y += td.heights[std::size_t(r)] + (r + 1 < td.rows ? td.interRow() : Fixed());
    }
    td.height = y + td.tail();
}

void FrameLayout::layoutFrame(QTextFrame* frame, Fixed frameWidth)
{
    if (auto* table = qobject_cast<QTextTable*>(frame)) {
        layoutTableWhole(table, frameWidth);
        return;
    }
    FrameData* fd = FrameData::of(frame);
    const QTextFrameFormat format = frame->frameFormat();
    fd->topMargin = Fixed::fromReal(format.topMargin()).round();
    fd->bottomMargin = Fixed::fromReal(format.bottomMargin()).round();
    fd->leftMargin = Fixed::fromReal(format.leftMargin()).round();
    fd->rightMargin = Fixed::fromReal(format.rightMargin()).round();
    fd->border = Fixed::fromReal(format.border()).round();
    fd->padding = Fixed::fromReal(format.padding()).round();
    const Fixed inset = fd->border + fd->padding;
    const Fixed contentsWidth = frameWidth - inset * 2 - fd->leftMargin - fd->rightMargin;
    // The flow starts inside the top margin, border and padding, so its height already holds them
    // and only the bottom ones are added below.
    const FlowExtent flow = layoutFlow(frame->begin(), contentsWidth, false, fd->leftMargin + inset, fd->topMargin + inset);
    Fixed widestChild;
    for (QTextFrame* child : frame->childFrames())
        widestChild = std::max(widestChild, FrameData::of(child)->width);
    // A child or line wider than the content stretches the frame: a table of 420 in a content of
    // 300 makes it 420. A width of zero or less is kept as it is.
    fd->contentsWidth = contentsWidth <= Fixed() ? contentsWidth : std::max(contentsWidth, std::max(widestChild, flow.contentsWidth));
    fd->height = flow.height + inset + fd->bottomMargin;
    fd->width = fd->contentsWidth + inset * 2 + fd->leftMargin + fd->rightMargin;
    fd->laidOutWidth = frameWidth;
    fd->dirty = false;
}

void markFramesChanged(QTextDocument* document, int from, int to)
{
    struct Walk
    {
        int from, to;
        void operator()(QTextFrame* frame) const
        {
            const QList<QTextFrame*> children = frame->childFrames();
            // Children come in document order: only those overlapping the
            // range are looked at.
            auto it = std::lower_bound(children.begin(), children.end(), from,
                                       [](QTextFrame* f, int position) { return f->lastPosition() < position; });
            // Stops at the first child that starts after the range; frames outside it keep their
            // measurements.
            for (; it != children.end() && (*it)->firstPosition() <= to; ++it) {
                // A frame with no FrameData yet has nothing to mark, but the walk still goes down
                // into its children.
                if (auto* data = dynamic_cast<FrameData*>((*it)->layoutData())) {
                    data->dirty = true;
                    // Without this, measureFrame and prepareTable would go on using widths from
                    // before the change.
                    data->measured = false;
                }
                (*this)(*it);
            }
        }
    };
    // The root itself is not marked, as the walk only tests children.
    Walk{from, to}(document->rootFrame());
}
