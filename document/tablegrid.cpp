#include "document/tablegrid.h"

#include <algorithm>
#include <utility>

#include "textmodel/enginelimits.h"

namespace {

constexpr int64_t MinWidth = 15;          // twips: a pixel
constexpr int64_t UndefinedWidth = 1440;  // a cell without its \cellx gets an inch
// Edges a hair apart are one edge: Word's own rounding leaves rows a few
// twips off one another, and a column of a pixel helps nobody.
constexpr int64_t SnapTwips = 30;

// A merged cell whose edge repeats the one before it adds nothing to the
// row: Word writes such cells for a merge, and a pixel-wide column of its
// own would cost the whole table its grid.
bool takesNoWidth(const rtf::RowFormat& format, size_t c, int64_t left)
{
    return c > 0 && c < format.cells.size() && format.cells[c].mergeContinue && format.cells[c].rightTwips <= left;
}

// Per row, per cell: its left and right edge.
using Spans = std::vector<std::vector<std::pair<int64_t, int64_t>>>;

// Each cell a column of its own, in order, with widths from the first row:
// for tables whose edges make no usable grid.
TableGrid columnPerCell(const Spans& spans)
{
    const size_t most = size_t(MaxColumns);
    TableGrid grid;
    size_t columns = 1;
    for (const auto& row : spans)
        columns = std::max(columns, std::min(row.size(), most));
    grid.edges.push_back(spans.front().front().first);
    for (size_t c = 0; c < columns; ++c)
        grid.edges.push_back(c < spans.front().size() ? std::max(spans.front()[c].second, grid.edges.back() + MinWidth)
                                                      : grid.edges.back() + UndefinedWidth);
    for (const auto& row : spans) {
        grid.cells.emplace_back();
        for (size_t c = 0; c < std::min(row.size(), most); ++c)
            grid.cells.back().push_back({int(c), 1});
    }
    return grid;
}

}  // namespace

TableGrid tableGrid(std::span<const GridRow> rows)
{
    if (rows.empty())
        return {};
    Spans spans(rows.size());
    std::vector<int64_t> edges;
    for (size_t r = 0; r < rows.size(); ++r) {
        const rtf::RowFormat& format = *rows[r].format;
        const size_t cells = std::max<size_t>(1, rows[r].cells);
        int64_t left = format.leftTwips;
        for (size_t c = 0; c < cells; ++c) {
            if (takesNoWidth(format, c, left)) {
                spans[r].push_back({left, left});
                continue;
            }
            int64_t right = c < format.cells.size() ? int64_t(format.cells[c].rightTwips) : left + UndefinedWidth;
            right = std::max(right, left + MinWidth);  // decreasing or repeated edges still give a cell
            spans[r].push_back({left, right});
            edges.push_back(left);
            edges.push_back(right);
            left = right;
        }
    }
    std::sort(edges.begin(), edges.end());
    std::vector<int64_t> kept;
    for (int64_t edge : edges)
        if (kept.empty() || edge - kept.back() >= SnapTwips)
            kept.push_back(edge);
    edges = std::move(kept);
    const bool rowTooWide = std::any_of(spans.begin(), spans.end(),
                                        [](const auto& row) { return row.size() > size_t(MaxColumns); });
    if (rowTooWide || edges.size() < 2 || edges.size() - 1 > size_t(MaxGridColumns))
        return columnPerCell(spans);

    TableGrid grid;
    grid.edges = edges;
    auto column = [&edges](int64_t edge) {
        const auto above = std::upper_bound(edges.begin(), edges.end(), edge);
        if (above == edges.begin())
            return 0;
        const auto below = above - 1;
        const bool nearerAbove = above != edges.end() && *above - edge < edge - *below;
        return int((nearerAbove ? above : below) - edges.begin());
    };
    const int columns = grid.columns();
    for (const auto& row : spans) {
        grid.cells.emplace_back();
        int end = 0;
        for (const auto& [left, right] : row) {
            if (left == right && !grid.cells.back().empty()) {
                grid.cells.back().push_back({grid.cells.back().back().first, 0});
                continue;
            }
            const int first = column(left);
            const int span = column(right) - first;
            // Cells squeezed together by snapping, or edges out of order:
            // this table gets no grid, rather than cells on top of each other.
            if (first < end || span < 1 || first + span > columns)
                return columnPerCell(spans);
            grid.cells.back().push_back({first, span});
            end = first + span;
        }
    }
    return grid;
}
