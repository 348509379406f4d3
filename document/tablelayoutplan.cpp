#include "document/tablelayoutplan.h"

#include <algorithm>

#include "document/notemarks.h"

namespace {

std::vector<GridRow> gridRows(const Table& table, std::span<const WrittenRow> writtenBefore)
{
    std::vector<GridRow> rows;
    rows.reserve(writtenBefore.size() + table.rows.size());
    for (const WrittenRow& row : writtenBefore)
        rows.push_back({&row.format, row.cells});
    for (const Row& row : table.rows)
        rows.push_back({&row.format, row.cells.size()});
    return rows;
}

// The merges across columns, by the old merge marks or by a cell spanning
// grid columns, and the merges down rows, each running down from the cell
// that starts it, keyed by the column it starts at and keeping that cell's width.
std::vector<CellMerge> cellMerges(const Table& table, const TableGrid& grid)
{
    const int columns = grid.columns();
    std::vector<CellMerge> merges;
    std::vector<std::pair<int, int>> verticalStarts(size_t(columns), {-1, 1});
    auto endVerticalMerge = [&](int c, int lastRow) {
        const auto [start, span] = verticalStarts[size_t(c)];
        if (start >= 0 && lastRow > start)
            merges.push_back({start, c, lastRow - start + 1, span});
        verticalStarts[size_t(c)] = {-1, 1};
    };
    for (int r = 0; r < int(table.rows.size()); ++r) {
        const auto& defs = table.rows[size_t(r)].format.cells;
        const auto& placed = grid.cells[size_t(r)];
        std::vector<const rtf::CellDef*> startingAt(size_t(columns), nullptr);
        std::vector<int> spanAt(size_t(columns), 1);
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
                    end = std::max(end, placed[last].first + placed[last].span);
                }
                span = end - first;
                if (span > 1)
                    merges.push_back({r, first, 1, span});
                startingAt[size_t(first)] = &defs[c];
                spanAt[size_t(first)] = span;
                c = last;
                continue;
            }
            if (span > 1)
                merges.push_back({r, first, 1, span});
            startingAt[size_t(first)] = c < defs.size() ? &defs[c] : nullptr;
            spanAt[size_t(first)] = span;
        }
        for (int c = 0; c < columns; ++c) {
            const rtf::CellDef* def = startingAt[size_t(c)];
            const auto vertical = def ? def->verticalMerge : rtf::CellVerticalMerge::None;
            if (vertical != rtf::CellVerticalMerge::Continue)
                endVerticalMerge(c, r - 1);
            if (vertical == rtf::CellVerticalMerge::First)
                verticalStarts[size_t(c)] = {r, spanAt[size_t(c)]};
        }
    }
    for (int c = 0; c < columns; ++c)
        endVerticalMerge(c, int(table.rows.size()) - 1);
    return merges;
}

std::vector<Paragraph> overflowingText(const Table& table, const TableGrid& grid)
{
    std::vector<Paragraph> overflowing;
    for (size_t r = 0; r < table.rows.size(); ++r) {
        const Row& row = table.rows[r];
        const size_t placed = std::min(row.cells.size(), grid.cells[r].size());
        Paragraph overflow;
        for (size_t c = placed; c < row.cells.size(); ++c) {
            for (const CellItem& item : row.cells[c].items) {
                if (item.table || item.paragraph.runs.empty())
                    continue;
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
    return overflowing;
}

}  // namespace

std::vector<int> TableLayoutPlan::fillerColumns(int row) const
{
    const int columns = grid.columns();
    std::vector<bool> covered(size_t(columns), false);
    for (const auto& [first, span] : grid.cells[size_t(row)])
        for (int k = first; k < std::min(columns, first + span); ++k)
            covered[size_t(k)] = true;
    std::vector<int> fillers;
    for (int k = 0; k < columns; ++k)
        if (!covered[size_t(k)])
            fillers.push_back(k);
    return fillers;
}

TableLayoutPlan planTableLayout(const Table& table, std::span<const WrittenRow> writtenBefore)
{
    TableLayoutPlan plan;
    if (table.rows.empty() && writtenBefore.empty())
        return plan;
    plan.grid = tableGrid(gridRows(table, writtenBefore));
    plan.fillersOfWritten.reserve(writtenBefore.size());
    for (size_t r = 0; r < writtenBefore.size(); ++r) {
        int covered = 0;
        for (const GridPlace& place : plan.grid.cells[r])
            covered += place.span;
        plan.fillersOfWritten.push_back(std::max(0, plan.grid.columns() - covered));
    }
    plan.grid.cells.erase(plan.grid.cells.begin(), plan.grid.cells.begin() + std::ptrdiff_t(writtenBefore.size()));
    plan.merges = cellMerges(table, plan.grid);
    plan.overflow = overflowingText(table, plan.grid);
    return plan;
}
