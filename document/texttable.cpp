#include "document/texttable.h"

#include "document/insertedtext.h"
#include "textmodel/listmarker.h"

QString DrawnListMarkers::next(int list)
{
    List& drawn = m_lists[size_t(list)];
    QString marker = listMarker(drawn.format, ++drawn.printed);
    if (!marker.isEmpty())
        marker += u'\t';
    return marker;
}

TextTable::TextTable(int rowCount, int columnCount)
{
    reset(rowCount, columnCount);
}

void TextTable::reset(int rowCount, int columnCount)
{
    rows = rowCount;
    columns = columnCount;
    const size_t places = size_t(rowCount) * size_t(columnCount);
    while (cells.size() > places) {
        spareCells.push_back(std::move(cells.back()));
        cells.pop_back();
    }
    while (cells.size() < places) {
        if (spareCells.empty()) {
            cells.emplace_back();
            continue;
        }
        cells.push_back(std::move(spareCells.back()));
        spareCells.pop_back();
    }
    grid.resize(places);
    for (int i = 0; i < rows * columns; ++i) {
        TextCell& cell = cells[size_t(i)];
        cell.row = i / columns;
        cell.column = i % columns;
        cell.rowSpan = 1;
        cell.columnSpan = 1;
        cell.filler = false;
        cell.mergedAway = false;
        cell.items.resize(1);
        TextItem& item = cell.items.front();
        item.block.text.truncate(0);
        item.block.list = -1;
        item.table.reset();
        grid[size_t(i)] = i;
    }
}

namespace {

bool isEmpty(const TextCell& cell)
{
    return cell.items.size() == 1 && cell.items.front().block.text.isEmpty();
}

// Every paragraph of items in document order, nested tables' included.
void collectBlocks(std::vector<TextItem>& items, size_t from, std::vector<TextBlock*>& blocks)
{
    for (size_t i = from; i < items.size(); ++i) {
        if (!items[i].table) {
            blocks.push_back(&items[i].block);
            continue;
        }
        for (TextCell& cell : items[i].table->cells)
            if (!cell.mergedAway)
                collectBlocks(cell.items, 0, blocks);
    }
}

}  // namespace

// Qt's merge removes each taken cell's mark, the paragraph break between the
// cell before it and the cell's first paragraph, and moves the cell's text
// into the merged cell a character at a time; paragraph formats, and with
// them list membership, go as QTextDocument's paragraph breaks take them:
// removing a break joins the paragraph after it to the one before, or,
// when that one is empty, the one before to the one after, whose format
// then stays.
void TextTable::merge(int row, int column, int rowCount, int columnCount)
{
    if (row < 0 || row >= rows || column < 0 || column >= columns)
        return;
    const int target = grid[size_t(row * columns + column)];
    TextCell& merged = cells[size_t(target)];
    if (merged.row != row || merged.column != column)
        return;
    rowCount = std::min(rowCount, rows - row);
    columnCount = std::min(columnCount, columns - column);
    if (rowCount < merged.rowSpan || columnCount < merged.columnSpan)
        return;
    // Qt merges nothing when a cell reaches across the merge's edge.
    const auto at = [this](int r, int c) {
        return r < 0 || r >= rows || c < 0 || c >= columns ? -1 : grid[size_t(r * columns + c)];
    };
    for (int r = row; r < row + rowCount; ++r)
        if (at(r, column) == at(r, column - 1) || at(r, column + columnCount) == at(r, column + columnCount - 1))
            return;
    for (int c = column; c < column + columnCount; ++c)
        if (at(row, c) == at(row - 1, c) || at(row + rowCount, c) == at(row + rowCount - 1, c))
            return;

    // Qt tests whether the cell's first paragraph has length, which counts
    // its end: the first row's cells always join with a space.
    bool rowHasText = true;
    bool needsParagraph = merged.columnSpan == columnCount;
    for (int r = row; r < row + rowCount; ++r) {
        const int firstColumn = r < row + merged.rowSpan ? column + merged.columnSpan : column;
        for (int c = firstColumn; c < column + columnCount; ++c) {
            const int taken = grid[size_t(r * columns + c)];
            if (taken == target)
                continue;
            TextCell& cell = cells[size_t(taken)];
            for (int i = r; i < r + cell.rowSpan; ++i)
                for (int j = c; j < c + cell.columnSpan; ++j)
                    grid[size_t(i * columns + j)] = target;
            cell.mergedAway = true;

            // The cell's mark goes: the paragraph before it (the last of the
            // cell before, which may be the merged one) and the cell's first
            // one become one.
            int before = taken - 1;
            while (cells[size_t(before)].mergedAway)
                --before;
            TextBlock& last = cells[size_t(before)].items.back().block;
            TextBlock& first = cell.items.front().block;
            const bool lastWasEmpty = last.text.isEmpty();
            if (lastWasEmpty)
                last.list = first.list;
            if (isEmpty(cell))
                continue;

            std::vector<TextItem>& into = merged.items;
            TextBlock& end = into.back().block;
            // The cell's text lands after a new paragraph in the format of the
            // paragraph there, or after a space.
            if (needsParagraph) {
                needsParagraph = false;
                TextItem paragraph;
                paragraph.block.list = end.list;
                into.push_back(std::move(paragraph));
            } else {
                end.text += u' ';
            }
            into.back().block.text += first.text;
            // Moved right after the cell before, the paragraphs keep their
            // formats. Moved from further on, each break takes the format
            // of the paragraph before it when that one is left empty, as
            // the one before the cell's mark is when it was empty.
            if (before != target && lastWasEmpty) {
                std::vector<TextBlock*> moved;
                collectBlocks(cell.items, 1, moved);
                int carried = last.list;
                for (TextBlock* block : moved)
                    std::swap(carried, block->list);
                last.list = carried;
            }
            for (size_t k = 1; k < cell.items.size(); ++k)
                into.push_back(std::move(cell.items[k]));
            cell.items.clear();
            cell.items.emplace_back();
            rowHasText = true;
        }
        if (rowHasText) {
            needsParagraph = true;
            rowHasText = false;
        }
    }
    merged.rowSpan = rowCount;
    merged.columnSpan = columnCount;
}

namespace {

void writeCell(QString& out, const TextCell& cell, DrawnListMarkers& markers)
{
    // Each item is written straight after a space, which goes again if the
    // item writes nothing: a string of its own per cell cost an allocation.
    bool wroteSomething = false;
    for (const TextItem& item : cell.items) {
        const qsizetype before = out.size();
        if (wroteSomething)
            out += u' ';
        const qsizetype start = out.size();
        if (item.table) {
            item.table->writeLines(out, u" ", markers);
        } else {
            if (item.block.list >= 0)
                out += markers.next(item.block.list);
            appendAsLine(out, item.block.text);
        }
        if (out.size() == start) {
            out.truncate(before);
            continue;
        }
        wroteSomething = true;
    }
}

}  // namespace

void TextTable::writeLines(QString& out, QStringView rowSeparator, DrawnListMarkers& markers) const
{
    for (int r = 0; r < rows; ++r) {
        if (r > 0)
            out += rowSeparator;
        bool firstCell = true;
        for (int c = 0; c < columns; ++c) {
            const TextCell& cell = cells[size_t(grid[size_t(r * columns + c)])];
            if (cell.row != r || cell.column != c || cell.filler)
                continue;
            if (!firstCell)
                out += u'\t';
            firstCell = false;
            writeCell(out, cell, markers);
        }
    }
}
