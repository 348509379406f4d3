#pragma once
// Where the cells of a table's rows sit on one grid of columns. Rows of a
// Word table need not share their cell edges (a heading row of one wide cell
// over a row of four, a form's ragged rows): every distinct edge becomes a
// column boundary and a cell spans the columns between its edges. Tables
// whose edges make no usable grid get a column per cell instead.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "rtf/sink.h"

// A row as the grid sees it: its cell edges, and how many cells it holds,
// which may be more or fewer than its format defines.
struct GridRow {
    const rtf::RowFormat* format = nullptr;
    size_t cells = 0;
};

struct GridPlace {
    int first = 0;   // the column the cell starts in
    int span = 1;    // how many columns it covers; 0 for a merged cell of no width of
                     // its own (\clmrg repeating the \cellx before it), which shares
                     // the cell before it
};

// One vector for all rows' places, so that a grid made again into the
// same one, table after table, allocates nothing once it has grown.
struct TableGrid {
    std::vector<int64_t> edges;       // twips, ascending: columns() + 1 of them
    std::vector<GridPlace> places;    // per row, per cell placed; a row's cells past
                                      // the grid's width are left out
    std::vector<size_t> rowEnds;      // where each row's places end
    int columns() const { return edges.size() < 2 ? 1 : int(edges.size()) - 1; }
    int rows() const { return int(rowEnds.size()); }
    std::span<const GridPlace> row(int r) const
    {
        const size_t begin = r == 0 ? 0 : rowEnds[size_t(r) - 1];
        return std::span<const GridPlace>(places).subspan(begin, rowEnds[size_t(r)] - begin);
    }
};

// Every row gets at least one cell. No rows: an empty grid.
TableGrid tableGrid(std::span<const GridRow> rows);
// The same, made in `into`, whose storage it reuses.
void tableGrid(std::span<const GridRow> rows, TableGrid& into);
