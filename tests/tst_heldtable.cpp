// An outer table's rows as the document writer keeps them until the table
// ends: every cell comes back as it was added, whatever form it was kept in.
// Each case gives the rows ("/" between rows, "|" between cells, ";" between
// a cell's paragraphs, "+" between a paragraph's runs, "*" before a bold run,
// "#" before a list item's paragraph, "[a,b]" a nested table of one row,
// "w" before a row of wider gaps).

#include <QStringList>
#include <QtTest>

#include "document/heldtable.h"

using namespace Qt::StringLiterals;

namespace {

// One shared object with no property set. Runs made from it compare equal in format, which the
// cases named for one look rely on.
const QTextCharFormat& plainFormat()
{
    static const QTextCharFormat format;
    return format;
}

const QTextCharFormat& boldFormat()
{
    static const QTextCharFormat format = [] {
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        return bold;
    }();
    return format;
}

// Turns a script such as "#a+*b" into list item 1 with a plain run "a" and a bold run "b". Empty
// pieces are skipped, so an empty text gives a paragraph without runs, whose mark keeps its
// default format; otherwise the mark takes the first run's format.
Paragraph parseParagraph(QString text)
{
    Paragraph paragraph;
    if (text.startsWith(u'#')) {
        text.remove(0, 1);
        paragraph.list.id = 1;
        paragraph.list.style = rtf::ListStyle::Decimal;
    }
    for (const QString& piece : text.split(u'+', Qt::SkipEmptyParts)) {
        const bool bold = piece.startsWith(u'*');
        paragraph.runs.push_back(Run{bold ? piece.mid(1) : piece, bold ? boldFormat() : plainFormat()});
    }
    if (!paragraph.runs.empty())
        paragraph.mark = paragraph.runs.front().format;
    return paragraph;
}

// Declared ahead because parseRow() and parseCell() call each other: a row has cells, and a cell
// may hold a table with a row.
Cell parseCell(const QString& text);

// Gives cell c a right edge of 1000 * (c + 1) twips, so "wc|d" becomes the cells "c" and "d"
// ending at 1000 and 2000, with a gap of 200. The leading w is taken off before the split, so a
// first cell's own text can't begin with that letter.
Row parseRow(QString text, QChar cellSeparator)
{
    Row row;
    if (text.startsWith(u'w')) {
        text.remove(0, 1);
        row.format.gapTwips = 200;
    }
    const QStringList cells = text.split(cellSeparator);
    for (qsizetype c = 0; c < cells.size(); ++c) {
        rtf::CellDef def;
        def.rightTwips = int32_t(1000 * (c + 1));
        row.format.cells.push_back(def);
        row.cells.push_back(parseCell(cells[c]));
    }
    return row;
}

// A cell ends up with at least one item even for empty text, which lets the test read
// items.front() without asking. For "[in,*ner]" the item has an empty paragraph beside a one-row
// table, split at commas because the outer split has already used up the bars.
Cell parseCell(const QString& text)
{
    Cell cell;
    if (text.startsWith(u'[') && text.endsWith(u']')) {
        auto table = std::make_unique<Table>();
        table->rows.push_back(parseRow(text.mid(1, text.size() - 2), u','));
        cell.items.push_back(CellItem{Paragraph{}, std::move(table)});
        return cell;
    }
    if (text.isEmpty()) {
        cell.items.push_back(CellItem{Paragraph{}, nullptr});
        return cell;
    }
    for (const QString& paragraph : text.split(u';'))
        cell.items.push_back(CellItem{parseParagraph(paragraph), nullptr});
    return cell;
}

std::vector<Row> parseRows(const QString& script)
{
    std::vector<Row> rows;
    for (const QString& row : script.split(u'/'))
        rows.push_back(parseRow(row, u'|'));
    return rows;
}

bool sameTable(const Table& a, const Table& b);

// Compares paragraph format, mark, list id and the runs in order with text, format and list text.
// How the text is divided into runs counts: "a+b" is not the same as "ab" in one run.
bool sameParagraph(const Paragraph& a, const Paragraph& b)
{
    if (!(a.format == b.format) || !(a.mark == b.mark) || a.list.id != b.list.id || a.runs.size() != b.runs.size())
        return false;
    for (size_t i = 0; i < a.runs.size(); ++i)
        if (a.runs[i].text != b.runs[i].text || !(a.runs[i].format == b.runs[i].format)
            || a.runs[i].listText != b.runs[i].listText)
            return false;
    return true;
}

// Whether there is a table is compared before the tables themselves, so both pointers are set when
// they are dereferenced. Nested tables recurse through sameTable().
bool sameCell(const Cell& a, const Cell& b)
{
    if (a.items.size() != b.items.size())
        return false;
    for (size_t i = 0; i < a.items.size(); ++i) {
        const CellItem& x = a.items[i];
        const CellItem& y = b.items[i];
        if (bool(x.table) != bool(y.table) || (x.table && !sameTable(*x.table, *y.table))
            || !sameParagraph(x.paragraph, y.paragraph))
            return false;
    }
    return true;
}

// Compares shape and cell contents but not row formats; the test checks gaps and right edges of
// the outer rows itself.
bool sameTable(const Table& a, const Table& b)
{
    if (a.rows.size() != b.rows.size())
        return false;
    for (size_t r = 0; r < a.rows.size(); ++r) {
        if (a.rows[r].cells.size() != b.rows[r].cells.size())
            return false;
        for (size_t c = 0; c < a.rows[r].cells.size(); ++c)
            if (!sameCell(a.rows[r].cells[c], b.rows[r].cells[c]))
                return false;
    }
    return true;
}

// Writes a cell back in nearly the script's notation for failure messages. A nested table becomes
// just "[table]", so a difference inside one has to be looked up in the case's script.
QString describe(const Cell& cell)
{
    QStringList items;
    for (const CellItem& item : cell.items) {
        if (item.table) {
            items << QStringLiteral("[table]");
            continue;
        }
        QStringList runs;
        for (const Run& run : item.paragraph.runs)
            runs << (run.format.fontWeight() == QFont::Bold ? u"*"_s : QString()) + run.text;
        items << (item.paragraph.list.id ? u"#"_s : QString()) + runs.join(u'+');
    }
    return items.join(u';');
}

}  // namespace

class TestHeldTable : public QObject {
    Q_OBJECT

private slots:
    void cellsComeBackAsAdded_data();
    void cellsComeBackAsAdded();
};

void TestHeldTable::cellsComeBackAsAdded_data()
{
    QTest::addColumn<QString>("rows");

    QTest::newRow("[a|bc] / [def|g] → kept alone, one look") << u"a|bc/def|g"_s;
    QTest::newRow("[café|ÿ] / [中文|😀x] → Latin-1 and wide text") << u"café|ÿ/中文|😀x/é|z"_s;
    QTest::newRow("[*a|b|*c] / [*d|e|*f] → looks alternate") << u"*a|b|*c/*d|e|*f"_s;
    QTest::newRow("[|x|] → empty cells") << u"|x|/y||"_s;
    QTest::newRow("[a+*b|c] → two runs between cells alone") << u"a+*b|c/d|*e+f"_s;
    QTest::newRow("[p;q|r] → two paragraphs") << u"p;q|r/s|t;u;v"_s;
    QTest::newRow("[#item|x] → a list item") << u"#item|x/#中|y"_s;
    QTest::newRow("[[in,ner]|out] → a nested table") << u"[in,*ner]|out/x|[y]"_s;
    QTest::newRow("[a|b] / w[c|d] / [e|f] → row formats change") << u"a|b/wc|d/e|f/we|g"_s;
    QTest::newRow("[长|x] / [a|b] → wide, then Latin-1 in the same look") << u"长长长长长长|x/a|b"_s;
}

void TestHeldTable::cellsComeBackAsAdded()
{
    QFETCH(QString, rows);
    const std::vector<Row> added = parseRows(rows);
    HeldTable held;
    for (const Row& row : added)
        held.add(row);

    QCOMPARE(held.rows(), added.size());
    // One scratch object serves every call below. A returned cell may live in it, so each is
    // compared before the next is asked for.
    HeldTable::Scratch scratch;
    for (size_t r = 0; r < added.size(); ++r) {
        const GridRow& gridRow = held.gridRows()[r];
        QCOMPARE(gridRow.cells, added[r].cells.size());
        QCOMPARE(gridRow.format->gapTwips, added[r].format.gapTwips);
        QCOMPARE(gridRow.format->cells.size(), added[r].format.cells.size());
        // The last right edge stands for the whole row definition: three cells must give 3000, so
        // a row that got another row's format shows up when the cell counts differ.
        QCOMPARE(gridRow.format->cells.back().rightTwips, added[r].format.cells.back().rightTwips);
        for (size_t c = 0; c < added[r].cells.size(); ++c) {
            const Cell& original = added[r].cells[c];
            const Cell& kept = held.cell(r, c, scratch);
            QVERIFY2(sameCell(kept, original), qPrintable(describe(kept) + u" ≠ "_s + describe(original)));
            const QTextBlockFormat* first = held.firstParagraphFormat(r, c);
            // A cell that opens with a nested table has no first paragraph format, and a null
            // pointer is then the right answer. In the other cases the pointer must lead to the
            // first paragraph's format.
            const bool opensWithParagraph = !original.items.front().table;
            QCOMPARE(first != nullptr, opensWithParagraph);
            if (first)
                QVERIFY(*first == original.items.front().paragraph.format);
        }
    }
    // Backwards, through one scratch cell: nothing of the cell made before stays.
    for (size_t r = added.size(); r-- > 0;)
        for (size_t c = added[r].cells.size(); c-- > 0;) {
            // Both loops test the unsigned index before lowering it, so they visit size - 1 down
            // to 0 without wrapping round. The reversed order puts a different cell into the
            // scratch ahead of each one than the first pass did.
            const Cell& kept = held.cell(r, c, scratch);
            QVERIFY2(sameCell(kept, added[r].cells[c]),
                     qPrintable(describe(kept) + u" ≠ "_s + describe(added[r].cells[c])));
        }

    held.clear();
    QVERIFY(held.empty());
}

QTEST_GUILESS_MAIN(TestHeldTable)
#include "tst_heldtable.moc"
