// The column grid that a table's rows share, from their cell edges alone.
// Each case gives the rows as their \cellx values ("/" between rows, "?" a
// cell without its \cellx, "L500" a \trleft, "m" before an edge a \clmrg cell) and the grid as its edges, then
// per row each cell's first column and span ("0+2": columns 0 and 1).

#include <QStringList>
#include <QtTest>

#include "document/tablegrid.h"
#include "textmodel/enginelimits.h"

namespace {

// The rows point into formats, so the two must live together. Moving the struct keeps those
// pointers good, as the vector's buffer moves along; a copy's rows would still point into the
// original.
struct ParsedRows {
    std::vector<rtf::RowFormat> formats;
    std::vector<GridRow> rows;
};

// Turns the script into the input of tableGrid: "L500 1000 ?" becomes a left edge of 500, one cell
// definition and a count of two cells.
ParsedRows parseRows(const QString& script)
{
    ParsedRows parsed;
    std::vector<size_t> cells;
    for (const QString& row : script.split(u'/')) {
        rtf::RowFormat format;
        size_t count = 0;
        for (const QString& token : row.split(u' ', Qt::SkipEmptyParts)) {
            if (token.startsWith(u'L')) {
                format.leftTwips = token.mid(1).toInt();
            } else {
                // A "?" is counted but adds no definition, so the count may exceed format.cells.
                // Definitions are packed without gaps, so "?" belongs only at the end of a row.
                ++count;
                if (token != u'?') {
                    rtf::CellDef cell;
                    // "m7272" gives a continued cell with its right edge at 7272.
                    cell.mergeContinue = token.startsWith(u'm');
                    cell.rightTwips = token.mid(cell.mergeContinue ? 1 : 0).toInt();
                    format.cells.push_back(cell);
                }
            }
        }
        parsed.formats.push_back(format);
        cells.push_back(count);
    }
    // Only once formats is full: a later push_back could move its elements and leave the pointers
    // taken here dangling.
    for (size_t r = 0; r < parsed.formats.size(); ++r)
        parsed.rows.push_back({&parsed.formats[r], cells[r]});
    return parsed;
}

// Writes a grid in the notation of the expected values, edges first and then each row, such as "0
// 2000 4000 | 0+1 1+1".
QString render(const TableGrid& grid)
{
    QStringList edges;
    for (int64_t edge : grid.edges)
        edges << QString::number(edge);
    QStringList parts{edges.join(u' ')};
    for (int r = 0; r < grid.rows(); ++r) {
        QStringList cells;
        for (const GridPlace& place : grid.row(r))
            cells << QStringLiteral("%1+%2").arg(place.first).arg(place.span);
        parts << cells.join(u' ');
    }
    return parts.join(QStringLiteral(" | "));
}

// A row of `cells` cells 100 twips wide over one cell as wide as all of them.
QString narrowCellsOverOneWide(int cells)
{
    // For 3 cells: "100 200 300 / 300".
    QStringList narrow;
    for (int c = 1; c <= cells; ++c)
        narrow << QString::number(100 * c);
    return narrow.join(u' ') + QStringLiteral(" / ") + QString::number(100 * cells);
}

QString columnsOf100(int columns)
{
    QStringList edges;
    // Up to and including `columns`, as n columns have n + 1 edges: 3 gives "0 100 200 300".
    for (int c = 0; c <= columns; ++c)
        edges << QString::number(100 * c);
    return edges.join(u' ');
}

QString cellPerColumn(int cells)
{
    // For 3 cells: "0+1 1+1 2+1".
    QStringList placed;
    for (int c = 0; c < cells; ++c)
        placed << QStringLiteral("%1+1").arg(c);
    return placed.join(u' ');
}

// Rows whose edges interleave so that together they make `columns` columns
// of 40 twips: edge j (at 40 * (j + 1)) belongs to row j % InterleavedRows.
constexpr int InterleavedRows = 16;
// Row 0 gets the most edges, the total divided by InterleavedRows and rounded up. Over MaxColumns
// the row would be cut, and the expected texts below would not hold.
static_assert((MaxGridColumns + 1 + InterleavedRows - 1) / InterleavedRows <= MaxColumns,
              "each interleaved row must keep to a row's own limit");

QString interleavedRows(int columns)
{
    QStringList rows;
    for (int r = 0; r < InterleavedRows; ++r) {
        QStringList edges;
        // With 18 columns, row 0 gets edges 0 and 16 (40 and 680 twips) and row 1 gets edges 1 and
        // 17 (80 and 720). Neighbouring edges lie 40 twips apart, more than the 20 that merge into
        // one.
        for (int j = r; j < columns; j += InterleavedRows)
            edges << QString::number(40 * (j + 1));
        rows << edges.join(u' ');
    }
    return rows.join(QStringLiteral(" / "));
}

// Row r's first cell covers columns 0 to r, every later one the next
// InterleavedRows columns.
QString interleavedGrid(int columns)
{
    QStringList parts;
    QStringList edges;
    for (int j = 0; j <= columns; ++j)
        edges << QString::number(40 * j);
    parts << edges.join(u' ');
    for (int r = 0; r < InterleavedRows; ++r) {
        // Written without a check, so `columns` must be at least InterleavedRows for each row to
        // have this cell.
        QStringList cells{QStringLiteral("0+%1").arg(r + 1)};
        for (int j = r + InterleavedRows; j < columns; j += InterleavedRows)
            cells << QStringLiteral("%1+%2").arg(j - InterleavedRows + 1).arg(InterleavedRows);
        parts << cells.join(u' ');
    }
    return parts.join(QStringLiteral(" | "));
}

// The same rows, each cell a column of its own, widths from the first row.
QString interleavedPerCell(int columns)
{
    QStringList edges{QStringLiteral("0")};
    // Row 0's own edges suffice for the widths, since no other row has more cells.
    for (int j = 0; j < columns; j += InterleavedRows)
        edges << QString::number(40 * (j + 1));
    QStringList parts{edges.join(u' ')};
    for (int r = 0; r < InterleavedRows; ++r)
        parts << cellPerColumn((columns - r + InterleavedRows - 1) / InterleavedRows);
    return parts.join(QStringLiteral(" | "));
}

}  // namespace

// Each row's script goes through parseRows, tableGrid and render, and the text that comes out is
// compared with the one expected.
class TestTableGrid : public QObject {
    Q_OBJECT
private slots:
    void grid_data();
    void grid();
};

void TestTableGrid::grid_data()
{
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("grid");

    QTest::newRow("4000 / 1000 2000 3000 4000 → one wide cell over four: 4 columns, span 4")
        << "4000 / 1000 2000 3000 4000" << "0 1000 2000 3000 4000 | 0+4 | 0+1 1+1 2+1 3+1";
    QTest::newRow("2000 4000 / 1000 4000 → ragged rows share 3 columns")
        << "2000 4000 / 1000 4000" << "0 1000 2000 4000 | 0+2 2+1 | 0+1 1+2";
    QTest::newRow("1000 2000 3000 / 1000 → a shorter row covers what it has")
        << "1000 2000 3000 / 1000" << "0 1000 2000 3000 | 0+1 1+1 2+1 | 0+1";
    // The shared edge keeps the value 2000, not 2020 or a mean.
    QTest::newRow("2000 4000 / 2020 4000 → edges 20 twips apart are one edge")
        << "2000 4000 / 2020 4000" << "0 2000 4000 | 0+1 1+1 | 0+1 1+1";
    QTest::newRow("2000 4000 / 2030 4000 → edges 30 twips apart are two")
        << "2000 4000 / 2030 4000" << "0 2000 2030 4000 | 0+1 1+2 | 0+2 2+1";
    // The continued cell takes the first column of the cell before it and a span of 0, so the next
    // cell still starts at column 3.
    QTest::newRow("216 3744 7272 10800 / 216 7272 m7272 10800 → a merged cell repeating its edge shares the cell before")
        << "216 3744 7272 10800 / 216 7272 m7272 10800" << "0 216 3744 7272 10800 | 0+1 1+1 2+1 3+1 | 0+1 1+2 1+0 3+1";
    // The first row gives the edges up to 2000; the third column, which it lacks, is an inch of
    // 1440 twips, hence 3440.
    QTest::newRow("1000 2000 / 1000 1000 2000 → a repeated edge without \\clmrg is a cell: one column per cell")
        << "1000 2000 / 1000 1000 2000" << "0 1000 2000 3440 | 0+1 1+1 | 0+1 1+1 2+1";
    QTest::newRow("L500 1000 2000 → the grid starts at \\trleft")
        << "L500 1000 2000" << "500 1000 2000 | 0+1 1+1";
    QTest::newRow("1000 ? ? → a cell without its \\cellx is an inch wide")
        << "1000 ? ?" << "0 1000 2440 3880 | 0+1 1+1 2+1";
    // An edge that does not advance is put 15 twips, a pixel at 96 dpi, past the one before: 3000,
    // 3015, 3030.
    QTest::newRow("3000 2000 1000 → edges out of order: one column per cell, each at least a pixel")
        << "3000 2000 1000" << "0 3000 3015 3030 | 0+1 1+1 2+1";
    QTest::newRow("3000 2000 / 1000 2000 3000 4000 → out of order: per cell, an inch past the first row")
        << "3000 2000 / 1000 2000 3000 4000" << "0 3000 3015 4455 5895 | 0+1 1+1 | 0+1 1+1 2+1 3+1";

    QTest::newRow("MaxColumns cells over one wide → the wide one spans them all")
        << narrowCellsOverOneWide(MaxColumns)
        << columnsOf100(MaxColumns) + " | " + cellPerColumn(MaxColumns) + " | 0+" + QString::number(MaxColumns);
    // One cell over the limit also ends the sharing: the wide cell drops from spanning all columns
    // to "0+1".
    QTest::newRow("MaxColumns + 1 cells over one wide → one column per cell, the row cut at MaxColumns")
        << narrowCellsOverOneWide(MaxColumns + 1)
        << columnsOf100(MaxColumns) + " | " + cellPerColumn(MaxColumns) + " | 0+1";
    QTest::newRow("rows interleaving to MaxGridColumns columns → they share them")
        << interleavedRows(MaxGridColumns) << interleavedGrid(MaxGridColumns);
    // A single column past MaxGridColumns switches the whole table to one column per cell.
    QTest::newRow("rows interleaving to MaxGridColumns + 1 columns → one column per cell")
        << interleavedRows(MaxGridColumns + 1) << interleavedPerCell(MaxGridColumns + 1);
}

void TestTableGrid::grid()
{
    QFETCH(QString, rows);
    QFETCH(QString, grid);
    // Kept in a variable because tableGrid reads the formats through the pointers in parsed.rows.
    const ParsedRows parsed = parseRows(rows);
    QCOMPARE(render(tableGrid(parsed.rows)), grid);
}

QTEST_MAIN(TestTableGrid)
#include "tst_tablegrid.moc"
