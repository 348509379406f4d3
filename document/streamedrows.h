#pragma once
// Which rows of a table the text writer can write out as they end, before
// the table does, and what the table's grid must still know of them. A row
// can go once nothing later can change its text: it merges no cells (a
// merge down rows takes text from the rows after it, and merges go by the
// columns of the whole table's grid), it fits the grid's width, and no
// cell of it ends in a list item (a merge across the columns a wide cell
// spans clears an empty last paragraph's list). From the first row that
// cannot go, the rest of the table is held until its end. The rows that
// went still place the grid's columns: their edges are kept, each shape of
// row once, and how many empty filler cells the whole grid gives them. A
// table of more shapes than are kept is held from there on.

#include <cstddef>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "document/documentparts.h"
#include "document/tablelayoutplan.h"

class StreamedRows {
public:
    // Whether row can be written before its table ends.
    static bool canGoAhead(const Row& row);

    // Keeps what the grid needs of a row to be written ahead; false, keeping
    // nothing, once as many shapes as it keeps at most are kept: the rest of
    // the table is then held, as what is kept of a table of rows all
    // different would grow with the table.
    bool add(const Row& row);
    // Which of written() the row last added has the shape of: rows of one
    // shape, alone, make one grid and one plan.
    size_t lastShape() const { return m_last; }
    // The rows written, as the grid sees them, the table's first first.
    std::span<const WrittenRow> written() const { return m_rows; }
    // How many rows were written of each of them.
    size_t count(size_t written) const { return m_counts[written]; }
    bool isEmpty() const { return m_rows.empty(); }
    void clear();

private:
    static constexpr size_t MostShapes = 4096;   // of up to 63 cells: at most some 4 MiB

    std::vector<WrittenRow> m_rows;
    std::vector<size_t> m_counts;
    std::unordered_map<std::string, size_t> m_shapes;   // the index of each in m_rows
    std::string m_key;                                  // of the row being added
    size_t m_last = 0;
};
