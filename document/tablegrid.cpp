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

size_t cellCount(const GridRow& row)
{
    return std::max<size_t>(1, row.cells);
}

// Calls out(left, right) with each cell's edges, in order; left == right
// for a cell that takes no width. Made again where needed, not kept: a
// vector per row cost more than finding them twice.
template <class Out>
void forEachSpan(const GridRow& row, Out&& out)
{
    const rtf::RowFormat& format = *row.format;
    const size_t cells = cellCount(row);
    int64_t left = format.leftTwips;
    for (size_t c = 0; c < cells; ++c) {
        if (takesNoWidth(format, c, left)) {
            out(left, left);
            continue;
        }
        int64_t right = c < format.cells.size() ? int64_t(format.cells[c].rightTwips) : left + UndefinedWidth;
        right = std::max(right, left + MinWidth);  // decreasing or repeated edges still give a cell
        out(left, right);
        left = right;
    }
}

bool sameEdges(const GridRow& a, const GridRow& b)
{
    const size_t cells = cellCount(a);
    if (cells != cellCount(b) || a.format->leftTwips != b.format->leftTwips)
        return false;
    const std::vector<rtf::CellDef>& x = a.format->cells;
    const std::vector<rtf::CellDef>& y = b.format->cells;
    // Past its definitions a row's cells are an inch wide each.
    const size_t defined = std::min(cells, x.size());
    if (defined != std::min(cells, y.size()))
        return false;
    for (size_t c = 0; c < defined; ++c)
        if (x[c].rightTwips != y[c].rightTwips || x[c].mergeContinue != y[c].mergeContinue)
            return false;
    return true;
}

// Each cell a column of its own, in order, with widths from the first row:
// for tables whose edges make no usable grid.
void columnPerCell(std::span<const GridRow> rows, TableGrid& grid)
{
    const size_t most = size_t(MaxColumns);
    size_t columns = 1;
    for (const GridRow& row : rows)
        columns = std::max(columns, std::min(cellCount(row), most));
    grid.edges.clear();
    grid.edges.push_back(rows.front().format->leftTwips);
    forEachSpan(rows.front(), [&grid, columns](int64_t, int64_t right) {
        if (grid.edges.size() <= columns)
            grid.edges.push_back(std::max(right, grid.edges.back() + MinWidth));
    });
    while (grid.edges.size() <= columns)
        grid.edges.push_back(grid.edges.back() + UndefinedWidth);
    grid.places.clear();
    grid.rowEnds.clear();
    for (const GridRow& row : rows) {
        for (size_t c = 0; c < std::min(cellCount(row), most); ++c)
            grid.places.push_back({int(c), 1});
        grid.rowEnds.push_back(grid.places.size());
    }
}

}  // namespace

TableGrid tableGrid(std::span<const GridRow> rows)
{
    TableGrid grid;
    tableGrid(rows, grid);
    return grid;
}

void tableGrid(std::span<const GridRow> rows, TableGrid& grid)
{
    grid.edges.clear();
    grid.places.clear();
    grid.rowEnds.clear();
    if (rows.empty())
        return;
    std::vector<int64_t>& edges = grid.edges;
    bool rowTooWide = false;
    const GridRow* before = nullptr;
    for (const GridRow& row : rows) {
        rowTooWide = rowTooWide || cellCount(row) > size_t(MaxColumns);
        // A row like the one before adds no edge: most rows of a table are.
        if (before && sameEdges(*before, row))
            continue;
        before = &row;
        // A cell that takes width starts where the last one that did ends.
        edges.push_back(row.format->leftTwips);
        forEachSpan(row, [&edges](int64_t left, int64_t right) {
            if (left != right)
                edges.push_back(right);
        });
    }
    std::sort(edges.begin(), edges.end());
    size_t kept = 0;
    for (int64_t edge : edges)
        if (kept == 0 || edge - edges[kept - 1] >= SnapTwips)
            edges[kept++] = edge;
    edges.resize(kept);
    if (rowTooWide || edges.size() < 2 || edges.size() - 1 > size_t(MaxGridColumns)) {
        columnPerCell(rows, grid);
        return;
    }

    auto column = [&edges](int64_t edge) {
        const auto above = std::upper_bound(edges.begin(), edges.end(), edge);
        if (above == edges.begin())
            return 0;
        const auto below = above - 1;
        const bool nearerAbove = above != edges.end() && *above - edge < edge - *below;
        return int((nearerAbove ? above : below) - edges.begin());
    };
    const int columns = grid.columns();
    bool usable = true;
    for (const GridRow& row : rows) {
        const size_t rowBegin = grid.places.size();
        int end = 0;
        forEachSpan(row, [&](int64_t left, int64_t right) {
            if (!usable)
                return;
            if (left == right && grid.places.size() > rowBegin) {
                grid.places.push_back({grid.places.back().first, 0});
                return;
            }
            const int first = column(left);
            const int span = column(right) - first;
            // Cells squeezed together by snapping, or edges out of order:
            // this table gets no grid, rather than cells on top of each other.
            if (first < end || span < 1 || first + span > columns) {
                usable = false;
                return;
            }
            grid.places.push_back({first, span});
            end = first + span;
        });
        if (!usable) {
            columnPerCell(rows, grid);
            return;
        }
        grid.rowEnds.push_back(grid.places.size());
    }
}
