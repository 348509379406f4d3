// The memory estimate of a load: what the quick count finds in a file bounds
// what the builder really makes of it, from above and not by much; and what
// the process can get follows its limits.

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QtTest>
#include <sys/resource.h>

#include "document/loader.h"
#include "document/memoryavailable.h"
#include "document/memoryestimate.h"

namespace {

// Tallies taken from the finished document, against which countBoundsTheDocument holds the fields
// of the same meaning in DocumentShape.
struct Built {
    // Qt counts a separator for each block here, so even an empty document has one character.
    qint64 characters = 0;
    qint64 paragraphs = 0;
    qint64 fragments = 0;   // runs of one format, within blocks
    qint64 cells = 0;
    qint64 rows = 0;
    qint64 tables = 0;
    qint64 pictures = 0;
};

// Walks the blocks once for fragments and pictures, then the frames for tables. The blocks inside
// table cells are in the same chain as the rest, so the text of cells is counted too.
Built countBuilt(const QTextDocument& document)
{
    Built built;
    built.characters = document.characterCount();
    built.paragraphs = document.blockCount();
    for (QTextBlock b = document.begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            // The iterator joins neighbouring text of one format into one fragment, so this counts
            // changes of look plus one start for each block that is not empty.
            ++built.fragments;
            if (it.fragment().charFormat().isImageFormat())
                ++built.pictures;
        }
    }
    // A worklist instead of recursion. The order in which frames are taken does not matter, as
    // they only add to sums.
    QList<QTextFrame*> frames{document.rootFrame()};
    while (!frames.isEmpty()) {
        QTextFrame* frame = frames.takeLast();
        if (auto* table = qobject_cast<QTextTable*>(frame)) {
            ++built.tables;
            built.rows += table->rows();
            // Counts places in the grid, so a merged cell would count once for each place it
            // covers. The cast comes before the product to keep it from overflowing an int.
            built.cells += qint64(table->rows()) * table->columns();
        }
        // Done for tables as well as plain frames, since a table nested in a cell is a child frame
        // of the outer table.
        frames << frame->childFrames();
    }
    return built;
}

QByteArray repeated(const QByteArray& piece, int times)
{
    return piece.repeated(times);
}

}  // namespace

// Qt Test runs each slot once for each row that the slot of the same name ending in _data adds.
// addressSpaceLimitIsSeen has no rows and runs once.
class TestMemoryEstimate : public QObject {
    Q_OBJECT
private slots:
    void countBoundsTheDocument_data();
    void countBoundsTheDocument();
    void boundHoldsTheCount_data();
    void boundHoldsTheCount();
    void plainTextCount_data();
    void plainTextCount();
    void addressSpaceLimitIsSeen();
};

// The rows give exact numbers only for cells, tables and pictures. Characters, paragraphs and runs
// are measured against the document built from the same bytes.
void TestMemoryEstimate::countBoundsTheDocument_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<qint64>("cells");
    QTest::addColumn<qint64>("tables");
    QTest::addColumn<qint64>("pictures");

    // The LL suffix matters: the columns are qint64, and Qt Test checks the type of each value
    // against its column at run time.
    QTest::newRow("two paragraphs") << QByteArray("{\\rtf1\\ansi Hello\\par World\\par}") << 0LL << 0LL << 0LL;
    QTest::newRow("bold runs: a{b}c{d}") << QByteArray("{\\rtf1\\ansi a{\\b b}c{\\b d}\\par}") << 0LL << 0LL << 0LL;
    QTest::newRow("font table, colour table and \\* groups are no text")
        << QByteArray("{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss Arial;}}{\\colortbl;\\red255\\green0\\blue0;}"
                      "{\\*\\generator Some Writer 1.0;}{\\info{\\title A title}}\\f0 text\\par}")
        << 0LL << 0LL << 0LL;
    QTest::newRow("\\u escapes with their fallbacks")
        << QByteArray("{\\rtf1\\ansi\\uc1 \\u20320?\\u22909?\\u-24?\\par}") << 0LL << 0LL << 0LL;
    QTest::newRow("Big5 pairs of \\'hh") << QByteArray("{\\rtf1\\ansi\\ansicpg950 \\'a4\\'a4\\'a4\\'e5 ok\\par}") << 0LL
                                         << 0LL << 0LL;
    // Two rows of three \cell with no paragraph between them make one table of 2 x 3 = 6 cells.
    QTest::newRow("a 2 x 3 table between paragraphs")
        << QByteArray("{\\rtf1\\ansi before\\par"
                      "\\trowd\\cellx1000\\cellx2000\\cellx3000\\pard\\intbl a\\cell b\\cell c\\cell\\row"
                      "\\trowd\\cellx1000\\cellx2000\\cellx3000\\pard\\intbl d\\cell e\\cell f\\cell\\row"
                      "\\pard after\\par}")
        << 6LL << 1LL << 0LL;
    QTest::newRow("two tables parted by a paragraph")
        << QByteArray("{\\rtf1\\ansi\\trowd\\cellx1000\\pard\\intbl a\\cell\\row\\pard x\\par"
                      "\\trowd\\cellx1000\\pard\\intbl b\\cell\\row\\pard y\\par}")
        << 2LL << 2LL << 0LL;
    // A PNG of one red pixel.
    QTest::newRow("a picture in text")
        << QByteArray("{\\rtf1\\ansi a{\\pict\\pngblip\\picwgoal720\\pichgoal720 "
                      "89504e470d0a1a0a0000000d4948445200000001000000010802000000907753de0000000c4944415478"
                      "9c63f8cfc0000003010100c9fe92ef0000000049454e44ae426082}b\\par}")
        << 0LL << 0LL << 1LL;
    // Long runs of one look become lines of one paragraph; of alternating
    // looks they stay paragraphs.
    QTest::newRow("3,000 paragraphs of one look")
        << "{\\rtf1\\ansi " + repeated("A short line\\par\n", 3000) + "}" << 0LL << 0LL << 0LL;
    QTest::newRow("3,000 paragraphs of alternating looks")
        << "{\\rtf1\\ansi " + repeated("\\pard\\qc centred\\par\n\\pard\\ql left\\par\n", 1500) + "}" << 0LL << 0LL
        << 0LL;
    QTest::newRow("3,000 paragraphs with space after")
        << "{\\rtf1\\ansi\\sa120 " + repeated("A short line\\par\n", 3000) + "}" << 0LL << 0LL << 0LL;
}

// Counts the bytes with rtfShape, builds the document from the same bytes, and compares the two.
void TestMemoryEstimate::countBoundsTheDocument()
{
    QFETCH(QByteArray, rtf);
    QFETCH(qint64, cells);
    QFETCH(qint64, tables);
    QFETCH(qint64, pictures);

    // Only a view of rtf's bytes, so rtf has to stay alive and unchanged while it is used.
    const auto bytes = std::span(reinterpret_cast<const uchar*>(rtf.constData()), size_t(rtf.size()));
    const DocumentShape shape = rtfShape(bytes);
    const auto document = documentFromBytes(rtf);
    const Built built = countBuilt(*document);

    QVERIFY(shape.rtf);
    QCOMPARE(shape.fileBytes, qint64(rtf.size()));
    // From above, and not by much: a character or paragraph more here and
    // there (the paragraph after the last \par, a table's own marks).
    QVERIFY2(shape.characters >= built.characters - 2 * built.tables - 1
                 && shape.characters <= built.characters + built.paragraphs + 2,
             qPrintable(QStringLiteral("counted %1 characters, built %2").arg(shape.characters).arg(built.characters)));
    // With one table and 10 paragraphs built, a count from 8 to 12 passes.
    QVERIFY2(shape.paragraphs >= built.paragraphs - 2 * built.tables && shape.paragraphs <= built.paragraphs + 2,
             qPrintable(QStringLiteral("counted %1 paragraphs, built %2").arg(shape.paragraphs).arg(built.paragraphs)));
    // A new block starts a new fragment even where the look stays the same, so paragraphs are
    // added for the lower check. The upper check has no such slack: four fragments allow at most
    // six runs.
    QVERIFY2(shape.runs + shape.paragraphs >= built.fragments && shape.runs <= built.fragments + 2,
             qPrintable(QStringLiteral("counted %1 runs, built %2 fragments").arg(shape.runs).arg(built.fragments)));
    // No slack from here on. Both sides are compared with the row's number, so an error shared by
    // the count and the builder would still show.
    QCOMPARE(shape.cells, cells);
    QCOMPARE(built.cells, cells);
    QCOMPARE(shape.tables, tables);
    QCOMPARE(built.tables, tables);
    QCOMPARE(shape.pictures, pictures);
    QCOMPARE(built.pictures, pictures);
}

void TestMemoryEstimate::boundHoldsTheCount_data()
{
    QTest::addColumn<QByteArray>("rtf");

    // Each the most its bytes could make of what the count takes.
    QTest::newRow("\\row\\pard\\par: a table a row")
        << "{\\rtf1\\ansi " + repeated("\\trowd\\cellx9\\intbl\\cell\\row\\pard\\par", 500) + "}";
    QTest::newRow("nested rows: \\nestcell\\nestrow\\cell")
        << "{\\rtf1\\ansi " + repeated("\\intbl\\itap2\\nestcell\\nestrow\\itap1\\cell\\row", 500) + "}";
    QTest::newRow("{\\pict}: a picture in 7 bytes") << "{\\rtf1\\ansi " + repeated("{\\pict}", 500) + "}";
    QTest::newRow("\\par in a cell: two characters in four bytes")
        << "{\\rtf1\\ansi\\intbl " + repeated("\\par", 1000) + "}";
    QTest::newRow("a{\\b b}: a run a stop byte") << "{\\rtf1\\ansi " + repeated("a{\\b b}", 500) + "}";
    // RTF ignores raw line ends, so each five-byte piece holds two characters of text in two
    // stretches.
    QTest::newRow("text split by line ends") << "{\\rtf1\\ansi " + repeated("a\r\nb\n", 500) + "}";
    // The last \'a4 has no second half, so the text ends within a pair.
    QTest::newRow("Big5 escapes, a half character each")
        << "{\\rtf1\\ansi\\ansicpg950 " + repeated("\\'a4\\'a4x", 500) + "\\'a4}";
    QTest::newRow("\\u escapes and symbols") << "{\\rtf1\\ansi " + repeated("\\u20320?\\~\\{\\tab ", 500) + "}";
    // The input stops inside a control word and leaves its group open.
    QTest::newRow("a word cut by the end: \\ro") << QByteArray("{\\rtf1\\ansi x\\row\\ro");
    const QDir corpus(QStringLiteral(RTFSEARCH_CORPUS));
    // Sorted by name, so the rows come in the same order on each run. A folder without such files
    // adds none.
    for (const QString& name : corpus.entryList({QStringLiteral("*.rtf")}, QDir::Files, QDir::Name)) {
        QFile file(corpus.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QTest::newRow(qPrintable(name)) << file.readAll();
    }
}

// Builds no document: it sets two counts of the same bytes against each other, then the memory
// worked out from each.
void TestMemoryEstimate::boundHoldsTheCount()
{
    QFETCH(QByteArray, rtf);
    const auto bytes = std::span(reinterpret_cast<const uchar*>(rtf.constData()), size_t(rtf.size()));
    const DocumentShape counted = rtfShape(bytes);
    const DocumentShape bound = rtfShapeBound(bytes);
    QVERIFY(bound.rtf);
    QCOMPARE(bound.fileBytes, counted.fileBytes);
    // The bound stands first in each pair and the count second; the loop below relies on that
    // order.
    const std::pair<qint64, qint64> figures[] = {
        {bound.characters, counted.characters}, {bound.paragraphs, counted.paragraphs}, {bound.runs, counted.runs},
        {bound.cells, counted.cells},           {bound.rows, counted.rows},             {bound.tables, counted.tables},
        {bound.pictures, counted.pictures},
    };
    for (const auto& [most, count] : figures)
        QVERIFY2(most >= count, qPrintable(QStringLiteral("bound %1 below the count %2").arg(most).arg(count)));
    // Larger figures must not lead to a smaller estimate, in mapped or in resident memory.
    const MemoryNeed most = memoryToBuild(bound);
    const MemoryNeed need = memoryToBuild(counted);
    QVERIFY(most.mapped >= need.mapped);
    QVERIFY(most.resident >= need.resident);
}

void TestMemoryEstimate::plainTextCount_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("characters");

    QTest::newRow("ASCII: a character a byte") << QByteArray("one\ntwo\n") << 8LL;
    QTest::newRow("UTF-8: 中文 is two characters of six bytes") << QByteArray("\xE4\xB8\xAD\xE6\x96\x87") << 2LL;
    // The length is given because the literal holds zero bytes, at which the constructor would
    // otherwise stop. Six bytes make three characters, the byte order mark included.
    QTest::newRow("UTF-16 LE: two bytes a character") << QByteArray("\xFF\xFEo\0k\0", 6) << 3LL;
    // These are two characters in Big5, but the figure expected is the upper limit of one for each
    // byte.
    QTest::newRow("Big5: at most a character a byte") << QByteArray("\xA4\xA4\xA4\xE5") << 4LL;
}

void TestMemoryEstimate::plainTextCount()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, characters);
    const DocumentShape shape = plainTextShape(std::span(reinterpret_cast<const uchar*>(bytes.constData()), size_t(bytes.size())));
    QVERIFY(!shape.rtf);
    QCOMPARE(shape.characters, characters);
    // One is taken off for the document's final separator, which has no character in the file: 中文
    // makes 3 in the document and 2 in the count.
    QVERIFY(shape.characters >= qint64(documentFromBytes(bytes)->characterCount()) - 1);
}

void TestMemoryEstimate::addressSpaceLimitIsSeen()
{
    struct rlimit saved {};
    QCOMPARE(::getrlimit(RLIMIT_AS, &saved), 0);
    QFile status(QStringLiteral("/proc/self/status"));
    QVERIFY(status.open(QIODevice::ReadOnly));
    qint64 size = -1;
    // The figure is in kB: "VmSize: 204800 kB" gives 204800 * 1024 bytes. Without such a line size
    // stays -1 and the check below fails.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmSize:"))
            size = line.mid(7).trimmed().split(' ').value(0).toLongLong() * 1024;
    QVERIFY(size > 0);
    // Lowered only by as much as nothing here allocates, and raised again at once.
    constexpr qint64 room = 512LL << 20;
    struct rlimit lowered = saved;
    // Only the soft limit is lowered. The hard one stays, so the process may raise the soft one
    // again without privileges.
    lowered.rlim_cur = rlim_t(size + room);
    // Leaves before anything is changed: with a lower limit already in force, the room left would
    // not be the 512 MB the checks expect.
    if (saved.rlim_cur != RLIM_INFINITY && saved.rlim_cur < lowered.rlim_cur)
        QSKIP("the address space is already limited below the test's figure");
    QCOMPARE(::setrlimit(RLIMIT_AS, &lowered), 0);
    // The one call made under the lowered limit. The checks wait until it is restored, because a
    // failing one returns at once and would leave the limit in place for later tests.
    const MemoryAvailable available = memoryAvailable();
    ::setrlimit(RLIMIT_AS, &saved);
    // Accepts more than 448 and up to 512 MB, which allows for memory mapped since VmSize was
    // read.
    QVERIFY2(available.addressSpace <= room && available.addressSpace > room - (64LL << 20),
             qPrintable(QString::number(available.addressSpace >> 20)));
    const TightestLimit tightest = tightestLimit(available, true);
    QCOMPARE(tightest.bytes, available.addressSpace);
    QCOMPARE(tightest.name, QStringLiteral("address space limit"));
}

// Creates a GUI application object, unlike QTEST_GUILESS_MAIN, because the fonts of a
// QTextDocument need one.
QTEST_MAIN(TestMemoryEstimate)
#include "tst_memoryestimate.moc"
