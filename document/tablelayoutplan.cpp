/*
 * Turns a table's rows into the plan the writers follow. The rows, preceded by any already
 * written, are reduced to formats and cell counts, from which the grid is made; the written rows
 * then leave the grid again, and merges and overflowing text are worked out for the rest. That
 * order matters, because the later steps index the grid by the table's own row numbers. Working
 * vectors live in the plan and are reset on each use, so one plan can serve table after table.
 */
#include "document/tablelayoutplan.h"

#include <algorithm>

#include "document/notemarks.h"

namespace {

// Keeps pointers to the rows' formats, not copies, so both spans must stay in place while the plan
// is made. Written rows go first: dropWrittenRows takes them off the front again.
void gridRows(std::span<const Row> table, std::span<const WrittenRow> writtenBefore, std::vector<GridRow>& rows)
{
    rows.clear();
    for (const WrittenRow& row : writtenBefore)
        rows.push_back({&row.format, row.cells});
    for (const Row& row : table)
        rows.push_back({&row.format, row.cells.size()});
}

// The merges across columns, by the old merge marks or by a cell spanning
// grid columns, and the merges down rows, each running down from the cell
// that starts it, keyed by the column it starts at and keeping that cell's width.
void cellMerges(std::span<const GridRow> rows, TableLayoutPlan& plan)
{
    const TableGrid& grid = plan.grid;
    const int columns = grid.columns();
    std::vector<CellMerge>& merges = plan.merges;
    merges.clear();
    std::vector<std::pair<int, int>>& verticalStarts = plan.verticalStarts;
    verticalStarts.assign(size_t(columns), {-1, 1});
    auto endVerticalMerge = [&](int c, int lastRow) {
        // A start of -1 means no merge is open in this column. A merge that never got past its
        // first row is dropped; one from row 1 to row 3 is recorded as 3 rows.
        const auto [start, span] = verticalStarts[size_t(c)];
        if (start >= 0 && lastRow > start)
            merges.push_back({start, c, lastRow - start + 1, span});
        verticalStarts[size_t(c)] = {-1, 1};
    };
    for (int r = 0; r < int(rows.size()); ++r) {
        const auto& defs = rows[size_t(r)].format->cells;
        const std::span<const GridPlace> placed = grid.row(r);
        std::vector<const rtf::CellDef*>& startingAt = plan.startingAt;
        // Columns where no cell of this row starts stay null, which ends a merge running down
        // through them.
        startingAt.assign(size_t(columns), nullptr);
        std::vector<int>& spanAt = plan.spanAt;
        spanAt.assign(size_t(columns), 1);
        for (size_t c = 0; c < placed.size(); ++c) {
            const int first = placed[c].first;
            int span = placed[c].span;
            if (span == 0)
                continue;   // shares the cell before it
            // The old merge marks join whole cells to the one they follow.
            if (c < defs.size() && defs[c].mergeFirst) {
                size_t last = c;
                int end = first + span;
                while (last + 1 < placed.size() && last + 1 < defs.size() && defs[last + 1].mergeContinue) {
                    ++last;
                    // Three marked cells at columns 0, 1 and 2 end at 3 and make one merge of span
                    // 3. A cell of no width repeats the column of the one before it with span 0,
                    // so without the max it could pull the end back.
                    end = std::max(end, placed[last].first + placed[last].span);
                }
                span = end - first;
                if (span > 1)
                    merges.push_back({r, first, 1, span});
                startingAt[size_t(first)] = &defs[c];
                spanAt[size_t(first)] = span;
                // The loop's own increment then steps past the last cell joined.
                c = last;
                continue;
            }
            if (span > 1)
                merges.push_back({r, first, 1, span});
            // A row may hold more cells than its format defines; those have no marks and so take
            // no part in merges down rows.
            startingAt[size_t(first)] = c < defs.size() ? &defs[c] : nullptr;
            spanAt[size_t(first)] = span;
        }
        for (int c = 0; c < columns; ++c) {
            const rtf::CellDef* def = startingAt[size_t(c)];
            const auto vertical = def ? def->verticalMerge : rtf::CellVerticalMerge::None;
            // Anything but Continue closes the merge above, at the previous row. This comes before
            // a new start is stored, since First directly below another merge would otherwise
            // overwrite it. Continue with nothing open changes nothing.
            if (vertical != rtf::CellVerticalMerge::Continue)
                endVerticalMerge(c, r - 1);
            if (vertical == rtf::CellVerticalMerge::First)
                verticalStarts[size_t(c)] = {r, spanAt[size_t(c)]};
        }
    }
    // Merges still open run to the table's last row.
    for (int c = 0; c < columns; ++c)
        endVerticalMerge(c, int(rows.size()) - 1);
}

template <class CellAt>
void overflowingText(std::span<const GridRow> rows, const TableGrid& grid, CellAt&& cellAt,
                     std::vector<Paragraph>& overflowing)
{
    overflowing.clear();
    for (size_t r = 0; r < rows.size(); ++r) {
        const size_t cells = rows[r].cells;
        const size_t placed = std::min(cells, grid.row(int(r)).size());
        // Also skips a row of no cells, which the grid still gives one place.
        if (placed == cells)
            continue;
        Paragraph overflow;
        for (size_t c = placed; c < cells; ++c) {
            // Used only until the next call, so cellAt may return a reference to storage it fills
            // anew each time.
            const auto& cell = cellAt(r, c);
            for (const CellItem& item : cell.items) {
                if (item.table || item.paragraph.runs.empty())
                    continue;
                // The first paragraph with text to keep sets the look of the whole; each later one
                // is joined by a space in its own mark's format.
                if (overflow.runs.empty()) {
                    overflow.format = item.paragraph.format;
                    overflow.mark = item.paragraph.mark;
                } else {
                    overflow.runs.push_back(Run{QStringLiteral(" "), item.paragraph.mark});
                }
                if (item.paragraph.format.boolProperty(HoldsNoteMarksProperty))
                    overflow.format.setProperty(HoldsNoteMarksProperty, true);
                for (const Run& run : item.paragraph.runs)
                    if (!run.listText)
                        overflow.runs.push_back(run);
            }
        }
        if (!overflow.runs.empty())
            overflowing.push_back(std::move(overflow));
    }
}

}  // namespace

std::vector<int> TableLayoutPlan::fillerColumns(int row) const
{
    const int columns = grid.columns();
    const std::span<const GridPlace> placed = grid.row(row);
    // The grid places a row's cells apart, left to right.
    int coveredColumns = 0;
    // Since places do not overlap, their widths simply add up, and a cell of no width adds 0. With
    // 4 columns and places at 0 and 2, one column wide each, the sum is 2 and the fillers are
    // columns 1 and 3.
    for (const auto& [first, span] : placed)
        coveredColumns += std::max(0, std::min(columns, first + span) - first);
    if (coveredColumns == columns)
        return {};
    std::vector<bool> covered(size_t(columns), false);
    for (const auto& [first, span] : placed)
        for (int k = first; k < std::min(columns, first + span); ++k)
            covered[size_t(k)] = true;
    std::vector<int> fillers;
    for (int k = 0; k < columns; ++k)
        if (!covered[size_t(k)])
            fillers.push_back(k);
    return fillers;
}

TableLayoutPlan planTableLayout(const Table& table)
{
    TableLayoutPlan plan;
    planTableLayout(table.rows, plan);
    return plan;
}

namespace {

// The grid of the rows written before leaves them out again, once it has
// counted the fillers it gives them.
void dropWrittenRows(size_t written, TableLayoutPlan& plan)
{
    plan.fillersOfWritten.clear();
    if (written == 0)
        return;
    TableGrid& grid = plan.grid;
    for (size_t r = 0; r < written; ++r) {
        int covered = 0;
        for (const GridPlace& place : grid.row(int(r)))
            covered += place.span;
        plan.fillersOfWritten.push_back(std::max(0, grid.columns() - covered));
    }
    // Read before the erasing below. Row ends of 2, 5 and 9 with one row written give 2, and the
    // remaining ends become 3 and 7. The edges stay, so the columns still reflect the written
    // rows.
    const size_t places = grid.rowEnds[written - 1];
    grid.places.erase(grid.places.begin(), grid.places.begin() + std::ptrdiff_t(places));
    grid.rowEnds.erase(grid.rowEnds.begin(), grid.rowEnds.begin() + std::ptrdiff_t(written));
    for (size_t& end : grid.rowEnds)
        end -= places;
}

}  // namespace

void planTableLayout(std::span<const Row> table, TableLayoutPlan& plan, std::span<const WrittenRow> writtenBefore)
{
    gridRows(table, writtenBefore, plan.gridRows);
    tableGrid(plan.gridRows, plan.grid);
    dropWrittenRows(plan.gridRows.empty() ? 0 : writtenBefore.size(), plan);
    // The written rows' fillers are still reported, but merges and overflow left from the plan's
    // previous use must go.
    if (table.empty()) {
        plan.merges.clear();
        plan.overflow.clear();
        return;
    }
    // The tail of the grid's rows is the table itself, so index 0 here, in the trimmed grid and in
    // table all mean the same row.
    const auto rows = std::span<const GridRow>(plan.gridRows).subspan(plan.gridRows.size() - table.size());
    cellMerges(rows, plan);
    overflowingText(rows, plan.grid, [&table](size_t r, size_t c) -> const Cell& { return table[r].cells[c]; },
                    plan.overflow);
}

void planTableLayout(std::span<const GridRow> rows, const std::function<const Cell&(size_t row, size_t cell)>& cellAt,
                     TableLayoutPlan& plan)
{
    tableGrid(rows, plan.grid);
    plan.fillersOfWritten.clear();
    // Cleared ahead of the early return, so that an empty table does not keep the results of the
    // one planned before it.
    plan.merges.clear();
    plan.overflow.clear();
    if (rows.empty())
        return;
    cellMerges(rows, plan);
    overflowingText(rows, plan.grid, cellAt, plan.overflow);
}
