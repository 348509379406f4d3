#pragma once
// An outer table's rows, kept from each row's end to the table's: the
// document writer makes its Qt table only once it knows them all. As the
// builder makes them, a cell of one short paragraph cost 300 bytes beside
// its text, and a 50 MB file of one long table held 350 MiB of rows while Qt
// made the table of them. Most cells of a long table are one paragraph of at
// most one run in the look of the cell before: such a cell keeps its text
// alone, in one buffer with the others' (a byte a character where all are
// Latin-1), and where it ends. Other cells, and each new row format, are
// kept as they came.

#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "document/documentparts.h"
#include "document/tablegrid.h"

class HeldTable {
    static constexpr uint32_t NoLook = ~0u;

public:
    void add(const Row& row);
    size_t rows() const { return m_gridRows.size(); }
    bool empty() const { return m_gridRows.empty(); }
    // Each row's format and how many cells it holds, as the grid reads them.
    std::span<const GridRow> gridRows() const { return m_gridRows; }
    // Where cells of one table kept as their text alone are made again:
    // its storage, and the formats it holds already, are the next one's.
    struct Scratch {
        Cell cell;
        uint32_t look = NoLook;
    };
    // Cell c of row r as it was added: a cell kept as it came, or one made
    // again in scratch.
    const Cell& cell(size_t r, size_t c, Scratch& scratch) const;
    // The format of the paragraph cell c of row r opens with; null if it
    // opens with a table or holds nothing.
    const QTextBlockFormat* firstParagraphFormat(size_t r, size_t c) const;
    // Frees what it holds.
    void clear();

private:
    // A paragraph's look that cells keeping their text alone share.
    struct Look {
        QTextBlockFormat format;
        QTextCharFormat mark;
        QTextCharFormat runFormat;
        bool hasRun = false;
    };
    struct HeldCell {
        uint32_t textEnd = 0;   // in m_text: where this cell's text ends and the next one's starts
        uint32_t kind = 0;      // FullCell and an index into m_fullCells, or WideText and a look
    };
    static constexpr uint32_t FullCell = 0x8000'0000u;
    static constexpr uint32_t WideText = 0x4000'0000u;
    static constexpr uint32_t LookMask = WideText - 1;

    bool addAlone(const Cell& cell);
    uint32_t lookFor(const Paragraph& paragraph);
    size_t cellBegin(size_t r) const { return r == 0 ? 0 : m_rowEnds[r - 1]; }

    std::deque<rtf::RowFormat> m_formats;   // where m_gridRows point: a deque keeps them in place
    std::vector<GridRow> m_gridRows;
    std::vector<size_t> m_rowEnds;          // in m_cells
    std::vector<HeldCell> m_cells;
    std::vector<char> m_text;
    std::vector<Look> m_looks;
    uint32_t m_lastLook = 0;
    std::vector<Cell> m_fullCells;
};
