#pragma once
// A table's text as the document writer's QTextTable holds it, without a
// document: its cells on Qt's grid, each cell's paragraphs and nested
// tables, and cells merged the way QTextTable::mergeCells merges them (the
// text of the cells taken in goes into the merged one, a row's cells joined
// by a space, later rows in paragraphs of their own). The text writer builds
// one per table and prints it as plaintextexport prints the real one.

#include <QString>
#include <QStringView>
#include <QTextListFormat>
#include <memory>
#include <vector>

// The markers drawn lists show, numbered in the order their items are
// printed, as the view numbers a list's paragraphs by their place.
class DrawnListMarkers {
public:
    void add(const QTextListFormat& format) { m_lists.push_back({format, 0}); }
    // The marker of the list's next item, and the tab after it; empty for
    // a list that draws nothing.
    QString next(int list);

private:
    struct List {
        QTextListFormat format;
        int printed = 0;
    };
    std::vector<List> m_lists;
};

struct TextTable;

// A paragraph's characters as the document holds them: a picture is U+FFFC,
// a line break U+2028; a drawn marker is no character of it.
struct TextBlock {
    QString text;
    int list = -1;                  // the drawn list the paragraph is an item of
};

// A cell's content in order. A nested table always has a paragraph before
// and after it, as Qt keeps them.
struct TextItem {
    TextBlock block;
    std::unique_ptr<TextTable> table;   // set for a nested table; block is then unused
};

struct TextCell {
    int row = 0;
    int column = 0;
    int rowSpan = 1;
    int columnSpan = 1;
    bool filler = false;            // stands for no cell of the file
    bool mergedAway = false;        // taken into another cell by a merge
    std::vector<TextItem> items;    // never empty; the last is a paragraph
};

struct TextTable {
    int rows = 0;
    int columns = 0;
    std::vector<TextCell> cells;    // in document order
    std::vector<int> grid;          // rows × columns: the cell covering each place
    std::vector<TextCell> spareCells;   // emptied, past a smaller table's cells, for a larger one's

    TextTable() = default;
    TextTable(int rows, int columns);
    // Makes this the empty table of rows × columns, keeping the storage of
    // the cells and their text: a writer that fills one table after another
    // in it allocates nothing per cell once it has grown.
    void reset(int rows, int columns);
    TextCell& cellAt(int row, int column) { return cells[size_t(grid[size_t(row * columns + column)])]; }
    // As QTextTable::mergeCells(row, column, rows, columns), which refuses
    // a merge that would cut a merged cell.
    void merge(int row, int column, int rows, int columns);

    // The table's lines as plaintextexport writes them: rows apart by
    // rowSeparator, cells by a tab, a cell's paragraphs and tables by a space.
    void writeLines(QString& out, QStringView rowSeparator, DrawnListMarkers& markers) const;
    // Every paragraph's characters, nested tables' included, in document order.
    template <class Out>
    void forEachParagraph(Out&& out) const;
};

template <class Out>
void TextTable::forEachParagraph(Out&& out) const
{
    for (const TextCell& cell : cells) {
        if (cell.mergedAway)
            continue;
        for (const TextItem& item : cell.items) {
            if (item.table)
                item.table->forEachParagraph(out);
            else
                out(QStringView(item.block.text));
        }
    }
}
