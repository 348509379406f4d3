#pragma once
// What a table becomes before either writer writes it: its grid of columns
// (tablegrid.h), the cells merged across columns and rows, which grid cells
// stand for no cell of the file, and the text of cells past the grid's
// width, which goes into paragraphs after the table. Both writers follow
// this plan, so the text writer's rows are the document's.

#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "document/documentparts.h"
#include "document/tablegrid.h"

struct CellMerge {
    int row = 0;
    int column = 0;
    int rows = 1;
    int columns = 1;
};

struct TableLayoutPlan {
    TableGrid grid;
    // In the order they are made: each row's merges across columns, and a
    // merge down rows once the row that ends it is known.
    std::vector<CellMerge> merges;
    // Overflowing cells keep their text, a paragraph per row with a space
    // between its cells. In the table, the narrow columns of a row that wide
    // would break it a letter per line, and Qt's table layout takes minutes
    // over a cell of 100,000 lines.
    std::vector<Paragraph> overflow;
    // Per row written before those planned: how many of the grid's columns
    // it leaves to fillers, each an empty paragraph in the document.
    std::vector<int> fillersOfWritten;

    int rows() const { return grid.rows(); }
    // The columns of a row that no cell of the file covers: the grid leaves
    // such gaps in a table's shorter rows.
    // None for a row its cells cover, the most common: no vector is made.
    std::vector<int> fillerColumns(int row) const;

    // What the plan is made from, kept for the next plan made into this one.
    std::vector<GridRow> gridRows;
    std::vector<std::pair<int, int>> verticalStarts;
    std::vector<const rtf::CellDef*> startingAt;
    std::vector<int> spanAt;
};

// A row written before the rows planned: its edges still place the
// columns of the rest, which a merge down rows goes by.
struct WrittenRow {
    rtf::RowFormat format;   // only what the grid reads: the row's left and its cells' right edges
    size_t cells = 0;
};

TableLayoutPlan planTableLayout(const Table& table);
// The same, made in `into`, whose storage it reuses: a writer planning table
// after table into one plan allocates nothing per row once it has grown.
// The rows written before table's, the first of the table first, make the
// grid with them.
void planTableLayout(std::span<const Row> rows, TableLayoutPlan& into, std::span<const WrittenRow> writtenBefore = {});
inline void planTableLayout(const Table& table, TableLayoutPlan& into, std::span<const WrittenRow> writtenBefore = {})
{
    planTableLayout(table.rows, into, writtenBefore);
}
// The same, for rows kept in a form of their own: each row's format and
// cell count, and cellAt for the cells past the grid's width.
void planTableLayout(std::span<const GridRow> rows, const std::function<const Cell&(size_t row, size_t cell)>& cellAt,
                     TableLayoutPlan& into);
