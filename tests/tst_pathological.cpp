// Files built to break a reader: nesting without end, numbers beyond their
// range, tables that point nowhere, pictures that lie about their size, files
// cut anywhere. Each loads through the real loader and shows what it can, or
// fails with the program's error; the reader keeps its promises to its sink on
// every one of them.
//
// The small files live in data/pathological/ (fuzzer findings among them);
// the large ones are made by make_pathological.py into a temporary directory.

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSet>
#include <QUrl>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextTable>
#include <QtTest>
#include <atomic>
#include <cmath>
#include <thread>
#include <fcntl.h>
#include <unistd.h>

#include "document/loader.h"
#include "document/paragraphlimit.h"
#include "document/plaintextexport.h"
#include "fuzz/checkingsink.h"
#include "rtf/bounds.h"
#include "rtf/reader.h"
#include "textmodel/enginelimits.h"

namespace {

// Match is a regular expression over the whole text; Loads only asks for a
// document whose text is valid UTF-16 (for random bytes, where nothing more
// is defined).
enum class Expect { Exact, Prefix, Match, Loads, Error };

QString pathologicalDir()
{
    return QStringLiteral(RTFSEARCH_TEST_DATA "/pathological");
}

// absolutePath() drops the last part of the path, so this is the directory that holds the data
// directory, where make_pathological.py lies.
QString sourceDir()
{
    return QFileInfo(QStringLiteral(RTFSEARCH_TEST_DATA)).absolutePath();
}

QString lines(const QTextDocument& document)
{
    return documentLines(document);
}

}  // namespace

// initTestCase() fills m_large before any data function runs, which readerKeepsItsPromises_data()
// depends on, since it lists that directory. The other tests name their files and find them
// through pathOf(), or write their own into a directory that lasts as long as the test.
class TestPathological : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void load_data();
    void load();
    void formatsStayInRange_data();
    void formatsStayInRange();
    void valuesKeepTheirLookInRange_data();
    void valuesKeepTheirLookInRange();
    void picturesShareOneMemoryBudget();
    void readerKeepsItsPromises_data();
    void readerKeepsItsPromises();
    void tooLongFileIsRefusedUnread();
    void fileChangingWhileRead_data();
    void fileChangingWhileRead();
    void fileChangedByAnotherThread();

private:
    QString pathOf(const QString& name) const;
    // Removed with everything in it when the test object goes, so the large files are made anew
    // for each run.
    QTemporaryDir m_large;
};

// QtTest calls this before the other tests and runs none of them if it fails, so a missing Python
// shows up here once and not as a missing file in row after row.
void TestPathological::initTestCase()
{
    QVERIFY(m_large.isValid());
    QProcess make;
    // The script's error output goes straight to the test's own, where its reason for failing can
    // be read.
    make.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    make.start(QStringLiteral("python3"), {sourceDir() + QStringLiteral("/make_pathological.py"), m_large.path(),
                                          QStringLiteral("--only"), QStringLiteral("large")});
    // Waits up to two minutes. False also comes back when the process could not be started. The
    // exit code below means something only after a normal exit, hence the order of the two checks.
    QVERIFY2(make.waitForFinished(120000), "make_pathological.py did not finish");
    QCOMPARE(make.exitStatus(), QProcess::NormalExit);
    QCOMPARE(make.exitCode(), 0);
}

// A file in the data directory wins over a generated one of the same name. A name found in neither
// place gives a path in the temporary directory that does not exist, which load() reports.
QString TestPathological::pathOf(const QString& name) const
{
    const QString kept = pathologicalDir() + QLatin1Char('/') + name;
    return QFile::exists(kept) ? kept : m_large.filePath(name);
}

// What the text column holds depends on expect: the document's whole text for Exact, a pattern for
// Match, the error's message for Error. Loads ignores it.
void TestPathological::load_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<Expect>("expect");
    QTest::addColumn<QString>("text");

    auto row = [](const char* tag, const char* file, Expect expect, const QString& text) {
        QTest::newRow(tag) << QString::fromLatin1(file) << expect << text;
    };
    const QString s = QStringLiteral("");

    // Nesting: beyond the cap groups still balance, and text is kept.
    row("{ x 10,000,000 before 'deep' → text kept", "nested-10m.rtf", Expect::Exact,
        QStringLiteral("before deep after"));
    // One line too long to lay out goes on in paragraphs of the longest length.
    QString braces;
    // Builds the expected text of 104,857,600 braces: full lines of LongestParagraph, a line break
    // between them, and a last line with what is left over.
    for (qsizetype left = 100 << 20; left > 0; left -= LongestParagraph)
        braces += (braces.isEmpty() ? QString() : QStringLiteral("\n")) + QString(std::min(left, LongestParagraph), u'{');
    row("100 MB of { as plain text", "braces-100mb.txt", Expect::Exact, braces);
    // Floods of line breaks: a paragraph each would take gigabytes.
    row("100 MB of line breaks as plain text", "newlines-100mb.txt", Expect::Exact, QString(100 << 20, u'\n'));
    // A \par takes four bytes, so 10,485,760 bytes hold 2,621,440 of them. The expected text has
    // one line break fewer, 2,621,439, because breaks stand between paragraphs and not after the
    // last.
    row("10 MB of \\par → as many empty lines", "par-10mb.rtf", Expect::Exact, QString((10 << 20) / 4 - 1, u'\n'));
    row("{\\rtf1 open{{{… 100 MB never closed → open", "rtf-braces-100mb.rtf", Expect::Exact, QStringLiteral("open"));
    row("hello {\\b bold {\\i italic<EOF> → all of it", "unterminated-groups.rtf", Expect::Exact,
        QStringLiteral("hello bold italic"));
    // The first extra brace closes the document's own group, and with it the document ends; "two"
    // is not shown.
    row("one}}}} two} → what came before the end", "extra-closing-braces.rtf", Expect::Exact, QStringLiteral("one"));

    // Numbers beyond their range.
    row("before\\par \\bin2147483647 xyz → before", "bin-2147483647-near-end.rtf", Expect::Exact,
        QStringLiteral("before"));
    row("a\\bin-5 b → ab", "bin-negative.rtf", Expect::Exact, QStringLiteral("ab"));
    // The low 16 bits of -2147483648 are zero. The pattern takes one character between the letters
    // or none, so it does not settle whether a NUL is shown.
    row("a\\u-2147483648?b → a, one unit, b", "u-minus-2147483648.rtf", Expect::Match, QStringLiteral("^a.?b$"));
    // 99999999 is 0x5F5E0FF, and its low 16 bits are 0xE0FF, the one unit expected here. The
    // question mark is the fallback character and is skipped.
    row("a\\u99999999?b → a U+E0FF b", "u-99999999.rtf", Expect::Exact, QStringLiteral("a\uE0FFb"));
    // 1234 is 0x4D2. The fallback count reaches far past the group, yet the b after the closing
    // brace must still appear; how much shows in between is left open.
    row("a{\\uc2147483647\\u1234 fallback…} → the skip ends with the group", "uc-2147483647.rtf", Expect::Match,
        QStringLiteral("^a\u04D2.*b$"));
    row("a{\\uc-7\\u1234 b}c → nothing skipped", "uc-negative.rtf", Expect::Exact, QStringLiteral("a\u04D2bc"));
    // For this row and the size, indent and tab rows after it the text only shows that the file
    // loads whole. The values that reach the document are checked in formatsStayInRange(), which
    // opens the same files.
    row("\\fs2147483647 x", "fs-2147483647.rtf", Expect::Exact, QStringLiteral("x"));
    row("\\fs-5 x", "fs-minus-5.rtf", Expect::Exact, QStringLiteral("x"));
    row("\\fs0 x", "fs-0.rtf", Expect::Exact, QStringLiteral("x"));
    row("\\fi-2147483648\\li-2147483648 x", "fi-minus-2147483648.rtf", Expect::Exact, QStringLiteral("x"));
    row("\\li99999999\\tx2147483647 x", "li-99999999.rtf", Expect::Exact, QStringLiteral("x"));
    row("\\deftab2147483647 \\tx-5 \\tx2147483647 a\\tab b\\tab c\\tab d", "deftab-2147483647-tx-beyond-the-page.rtf",
        Expect::Exact, QStringLiteral("a\tb\tc\td"));
    row("\\fs99999999999999999999999 a … → abcde", "parameter-overflow.rtf", Expect::Exact, QStringLiteral("abcde"));
    row("a\\xxx…(100,000 letters) b → ab", "control-word-100k-letters.rtf", Expect::Exact, QStringLiteral("ab"));
    row("a\\fs999…(100,000 digits) b → ab", "parameter-100k-digits.rtf", Expect::Exact, QStringLiteral("ab"));

    // Tables that point nowhere.
    row("100,000 fonts, \\f99999 \\f100000 \\f-3", "fonts-100000.rtf", Expect::Exact,
        QStringLiteral("lastnoneminus"));
    row("1,000,000 colours, \\cf999999 \\cf1000001 \\cb-1", "colors-1000000.rtf", Expect::Exact,
        QStringLiteral("lastnoneminushigh"));
    row("\\f7 \\cf9 \\s42 \\ls999 \\ilvl99 with no such entries", "indexes-pointing-nowhere.rtf", Expect::Exact,
        QStringLiteral("abcdefg"));
    row("\\sbasedon 1→2→3→1 and 4→4", "stylesheet-sbasedon-cycle.rtf", Expect::Exact, QStringLiteral("one\nself"));
    // The number is optional in the pattern: an override that leads to no list may show one or
    // not, but the three paragraphs must be there.
    row("list overrides to missing lists and levels", "list-override-cycle.rtf", Expect::Match,
        QStringLiteral("^(1\\.\t)?first\nsecond\nthird$"));
    row("2,000 list levels", "listlevel-2000.rtf", Expect::Match, QStringLiteral("^(1\\.\t)?item$"));

    // Tables. A table that starts the document has the empty paragraph Qt
    // keeps before every table; a row of more cells than the MaxColumns a
    // table holds keeps the rest in a paragraph after the table.
    row("100,000 cells in one row", "cells-100000.rtf", Expect::Match,
        QStringLiteral("^\n?c0\tc1\tc2\t([^\t\n]*\t){%1}c%2\nc%3 c%4 [c0-9 \n]+ c99999\nafter$")
            .arg(MaxColumns - 4)
            .arg(MaxColumns - 1)
            .arg(MaxColumns)
            .arg(MaxColumns + 1));
    // The cells are empty, so only the tabs between them remain. Their number is left open, since
    // a table holds no more than MaxColumns columns.
    row("20,000 \\cell without \\cellx", "cell-marks-20000-no-cellx.rtf", Expect::Match,
        QStringLiteral("^\n?\t+\nafter$"));
    // Six cells for five \cellx, and edges that go backwards or repeat: all six texts must still
    // come in order.
    row("\\cellx 3000 2000 2000 -500 2147483647", "cellx-decreasing-duplicated.rtf", Expect::Match,
        QStringLiteral("^\n?a\tb\tc\td\te\tf\nafter$"));
    row("a row never ended", "row-never-ended.rtf", Expect::Match, QStringLiteral("^\n?first\tsecond\n?$"));
    // c0 and c1, 57 cells matched by the repeat, then c59 make the 60 cells of the row.
    row("60 cells over 1000 inches, \\trgaph 2^31-1, \\trleft 40000 and -10^8",
        "table-1000-inches-wide-gap-and-indent.rtf", Expect::Match,
        QStringLiteral("^\n?c0\tc1\t([^\t\n]*\t){57}c59\nwide\nafter$"));
    row("\\itap1000", "itap-1000.rtf", Expect::Match, QStringLiteral("^\n?deep *\nafter$"));
    // The letters must come in order; whatever white space the stray marks leave between them is
    // accepted.
    row("\\nestcell \\nestrow \\cell \\row outside tables", "nestrow-without-table.rtf", Expect::Match,
        QStringLiteral("^\n?a\\s+b\\s+c\\s+d\\s+e$"));
    // Three levels by name, 194 by the repeat and three more by name make 200, deepest first.
    row("tables nested 200 deep", "itap-ladder-200.rtf", Expect::Match,
        QStringLiteral("^\n?L200 L199 L198 (L[0-9]+ ){194}L3 L2 L1\nend$"));

    // Pictures.
    row("\\pict with odd and non-hex digits", "pict-odd-and-non-hex-digits.rtf", Expect::Exact, QStringLiteral("ab"));
    row("PNG declaring 100000x100000", "png-declares-100000x100000.rtf", Expect::Exact, QStringLiteral("ab"));
    row("PNG 8192x4096 of zeros", "png-8192x4096-of-zeros.rtf", Expect::Exact, QStringLiteral("ab"));
    row("20 PNGs of 4096x4096 RGBA", "png-4096x4096-rgba-x20.rtf", Expect::Exact,
        QStringLiteral("p0p1p2p3p4p5p6p7p8p9p10p11p12p13p14p15p16p17p18p19 end"));
    row("corrupt JPEG", "jpeg-corrupt.rtf", Expect::Exact, QStringLiteral("ab"));
    row("\\pict\\bin999999 at the end", "pict-bin-beyond-end.rtf", Expect::Exact, QStringLiteral("a"));
    row("\\picw2147483647 \\pich-2147483648 \\picscalex…", "pict-picw-extremes.rtf", Expect::Exact,
        QStringLiteral("ab"));
    row("DIB declaring 2000000x2000000 with 16 bytes", "dib-short-header.rtf", Expect::Exact, QStringLiteral("ab"));

    // Cut files show what was read.
    row("abc\\'e<EOF>", "cut-in-hex-escape.rtf", Expect::Exact, QStringLiteral("abc"));
    row("abc\\'<EOF>", "cut-after-backslash-quote.rtf", Expect::Exact, QStringLiteral("abc"));
    row("abc\\pa<EOF>", "cut-in-control-word.rtf", Expect::Exact, QStringLiteral("abc"));
    // With its digits cut off, the minus sign may count as part of the control word or as text;
    // the pattern allows both.
    row("abc\\fs-<EOF>", "cut-in-parameter.rtf", Expect::Match, QStringLiteral("^abc-?$"));
    row("abc\\bin10 12<EOF>", "cut-in-bin.rtf", Expect::Exact, QStringLiteral("abc"));
    row("abc\\<EOF>", "cut-after-backslash.rtf", Expect::Exact, QStringLiteral("abc"));
    // 8364 is 0x20AC, the euro sign. Three fallback characters are to be skipped; x is the first,
    // and the file ends while two are still due.
    row("abc\\uc3\\u8364 x<EOF> → abc€", "cut-in-unicode-fallback.rtf", Expect::Exact, QStringLiteral("abc\u20AC"));
    // In Big5 the bytes A4 A4 are 中. The third A4 has no second byte to go with it, and the
    // pattern accepts a replacement character for it or nothing.
    row("Big5 \\'a4\\'a4\\'a4<EOF> → 中, then the lone lead byte", "cut-in-double-byte.rtf", Expect::Match,
        QStringLiteral("^\u4E2D\uFFFD?$"));
    row("{\\fonttbl{\\f0\\fnil Ari<EOF>", "cut-in-font-table.rtf", Expect::Exact, s);

    // Odd bytes.
    row("a NUL b NUL NUL c \\'00 d", "nul-in-text.rtf", Expect::Match, QStringLiteral("^a.?b.{0,2}c.?d$"));
    row("plain text with NUL", "nul-in-plain-text.txt", Expect::Match, QStringLiteral("^one.?two.{0,2}three\n$"));
    // Random bytes have no expected text, so this row and the two after it check only that a
    // document comes back and that its text is valid UTF-16.
    row("64 KB of random bytes", "random-bytes.bin", Expect::Loads, s);
    row("{\\rtf1 then 64 KB of random bytes", "random-bytes-after-rtf-header.rtf", Expect::Loads, s);
    row("10,000 random table and field words", "random-control-words.rtf", Expect::Loads, s);
    row("empty file", "empty.rtf", Expect::Exact, s);
    row("{\\rtf1<EOF>", "only-rtf-header.rtf", Expect::Exact, s);
    // With a byte order mark in front, the file does not begin with the RTF header, so its source
    // is shown as it stands, without the mark.
    row("UTF-8 BOM then RTF → plain text", "bom-then-rtf.rtf", Expect::Exact, QStringLiteral("{\\rtf1\\ansi text}"));
    // One x for each field; the pattern lets one of the 500 go missing.
    row("HYPERLINK fields nested 500 deep", "field-nesting.rtf", Expect::Match, QStringLiteral("^x{499,500} end$"));
    row("HYPERLINK field never closed", "field-unterminated.rtf", Expect::Exact, QStringLiteral("link"));

    row("sparse file of 2147483633 bytes", "sparse-2147483633.rtf", Expect::Error,
        QStringLiteral("Failed to Load Stream"));

    // Fuzzer findings, each kept with the fix it led to.
    const QDir kept(pathologicalDir(), QStringLiteral("finding-*"));
    // A file added to the data directory under a name starting with "finding-" becomes a row by
    // itself. With a companion of the same name plus ".expected.txt" its text must match exactly;
    // without one it need only load.
    for (const QString& name : kept.entryList(QDir::Files)) {
        // The companions begin with "finding-" too and would otherwise be taken for input files.
        if (name.endsWith(QLatin1String(".expected.txt")))
            continue;
        QFile expected(kept.filePath(name + QStringLiteral(".expected.txt")));
        const bool haveExpected = expected.open(QIODevice::ReadOnly);
        QTest::newRow(qPrintable(name)) << name << (haveExpected ? Expect::Exact : Expect::Loads)
                                        << (haveExpected ? QString::fromUtf8(expected.readAll()) : s);
    }
}

// The real loader either returns a document or throws LoadError, whose message is kept. An Error
// row is settled first, because everything after it needs a document.
void TestPathological::load()
{
    QFETCH(QString, file);
    QFETCH(Expect, expect);
    QFETCH(QString, text);

    const QString path = pathOf(file);
    QVERIFY2(QFileInfo::exists(path), qPrintable(path));
    std::unique_ptr<QTextDocument> document;
    QString error;
    try {
        document = loadDocument(path);
    } catch (const LoadError& e) {
        error = QString::fromUtf8(e.what());
    }

    if (expect == Expect::Error) {
        // A refused file must give no document and exactly this message. A file that loads after
        // all fails on the first check.
        QVERIFY(!document);
        QCOMPARE(error, text);
        return;
    }
    // For a file that should have loaded, the loader's own message becomes the reason for the
    // failure.
    QVERIFY2(document, qPrintable(error));
    const QString shown = lines(*document);
    // Checked in every mode, which is why Loads has nothing left to do in the switch below.
    QVERIFY2(QStringView(shown).isValidUtf16(), "the document holds a lone surrogate");

    switch (expect) {
    case Expect::Exact:
        QCOMPARE(shown, text);
        break;
    case Expect::Prefix:
        QVERIFY2(shown.startsWith(text), qPrintable(shown.left(200)));
        break;
    case Expect::Match: {
        // A dot also matches line breaks, so .* can run over paragraphs. The match may start
        // anywhere, so a pattern must bring its own ^ and $; $ also matches just before a final
        // line break.
        const QRegularExpression pattern(text, QRegularExpression::DotMatchesEverythingOption);
        QVERIFY2(pattern.isValid(), qPrintable(pattern.errorString()));
        QVERIFY2(pattern.match(shown).hasMatch(), qPrintable(shown.left(200)));
        break;
    }
    case Expect::Loads:
    // Error rows have already returned. The case is listed so that the switch names every
    // enumerator.
    case Expect::Error:
        break;
    }
}

// Most of these files also serve load_data(), which looks at their text; here the formats they
// lead to are measured.
void TestPathological::formatsStayInRange_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("\\fs2147483647") << QStringLiteral("fs-2147483647.rtf");
    QTest::newRow("\\fs-5") << QStringLiteral("fs-minus-5.rtf");
    QTest::newRow("\\fs0") << QStringLiteral("fs-0.rtf");
    QTest::newRow("a\\fs999…(100 KB of digits)") << QStringLiteral("finding-view-huge-font-size.rtf");
    QTest::newRow("\\fs 10^23, \\expnd -2^31, \\up 10^14") << QStringLiteral("parameter-overflow.rtf");
    QTest::newRow("\\fi \\li -2^31, \\sb 2^31-1") << QStringLiteral("fi-minus-2147483648.rtf");
    QTest::newRow("\\li \\ri 99999999, \\tx 2^31-1") << QStringLiteral("li-99999999.rtf");
    QTest::newRow("\\deftab 2^31-1, \\tx -5 … 2^31-1") << QStringLiteral("deftab-2147483647-tx-beyond-the-page.rtf");
    QTest::newRow("2,000 × \\sb \\sa \\sl \\li \\ri \\fi \\up \\expnd at ±2^31, ±10^8, 0")
        << QStringLiteral("spacing-extremes.rtf");
    QTest::newRow("\\cellx 3000 2000 2000 -500 2147483647") << QStringLiteral("cellx-decreasing-duplicated.rtf");
    QTest::newRow("60 cells over 1000 inches, \\trgaph 2^31-1")
        << QStringLiteral("table-1000-inches-wide-gap-and-indent.rtf");
    QTest::newRow("\\picw \\picwgoal \\picscalex 2^31-1") << QStringLiteral("pict-picw-extremes.rtf");
    QTest::newRow("3,000 pictures 20 inches square at 1000 %") << QStringLiteral("pictures-3000-at-20-inches.rtf");
}

namespace {

// An inch is 1,440 twips and 96 pixels, so 15 twips make a pixel: 1,440 twips give 96.
constexpr qreal pixels(qint64 twips)
{
    return qreal(twips) / 15.0;
}

// Qt keeps lengths as doubles made from twips: allow for their rounding.
bool within(qreal value, qreal low, qreal high)
{
    return std::isfinite(value) && value >= low - 1e-6 && value <= high + 1e-6;
}

QString describe(const char* what, qreal value)
{
    return QStringLiteral("%1 = %2").arg(QLatin1String(what)).arg(value);
}

// Tables come out in document order, each before the tables nested in its cells, which are its
// child frames. Going into frames that are not tables as well finds tables at any depth.
void collectTables(QTextFrame* frame, QList<QTextTable*>& tables)
{
    for (QTextFrame* child : frame->childFrames()) {
        if (auto* table = qobject_cast<QTextTable*>(child))
            tables.append(table);
        collectTables(child, tables);
    }
}

}  // namespace

// Every value the view lays out is finite and within its display range: no
// file can ask the view for a glyph, a line, a space, a picture or a table
// larger than a word processor would show.
void TestPathological::formatsStayInRange()
{
    QFETCH(QString, file);
    const std::unique_ptr<QTextDocument> document = loadDocument(pathOf(file));
    // The widest cell gap on both sides, by which the sum of a paragraph's indents may exceed the
    // usual limit.
    const qreal cellGaps = 2 * pixels(WidestCellGapTwips);
    int fragments = 0;
    // Walks every block of the document, those in table cells included, so nested text is held to
    // the same limits.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat f = block.blockFormat();
        const qreal left = f.leftMargin(), right = f.rightMargin(), indent = f.textIndent();
        // A negative first-line indent is fine as long as the left margin covers it: 48 pixels of
        // margin with an indent of -48 start the line at 0.
        QVERIFY2(left >= 0 && right >= 0 && left + indent >= -1e-6, qPrintable(describe("first line", left + indent)));
        // Only a positive first-line indent takes width from the line, so a hanging one counts as
        // zero in the sum.
        QVERIFY2(within(left + right + std::max<qreal>(indent, 0), 0, pixels(MostIndentsTogetherTwips) + cellGaps),
                 qPrintable(describe("indents", left + right + std::max<qreal>(indent, 0))));
        QVERIFY2(within(f.topMargin(), 0, pixels(MostParagraphSpacingTwips)),
                 qPrintable(describe("before", f.topMargin())));
        QVERIFY2(within(f.bottomMargin(), 0, pixels(MostParagraphSpacingTwips)),
                 qPrintable(describe("after", f.bottomMargin())));
        // A proportional height is a percentage, 100 for one line; the other kinds are lengths in
        // pixels. Each needs a limit in its own unit.
        const qreal tallest = f.lineHeightType() == QTextBlockFormat::ProportionalHeight ? MostLineSpacingLines * 100.0
                                                                                          : pixels(TallestLineTwips);
        QVERIFY2(within(f.lineHeight(), 0, tallest), qPrintable(describe("line height", f.lineHeight())));
        for (const QTextOption::Tab& tab : f.tabPositions())
            QVERIFY2(within(tab.position, 0, pixels(FarthestTabTwips)), qPrintable(describe("tab", tab.position)));
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat c = it.fragment().charFormat();
            ++fragments;
            // A fragment without a size of its own is measured as 12 points, so that the limit on
            // letter spacing below still has a size to work from.
            const qreal points = c.hasProperty(QTextFormat::FontPointSize) ? c.fontPointSize() : 12.0;
            QVERIFY2(points > 0 && points <= LargestFontPoints, qPrintable(describe("points", points)));
            // The lower limit moves with the font: 10 points are 10 * 96 / 72 = 13.3 pixels, and
            // letters may close up by MostCondensedEm of that. The upper limit is a fixed length.
            QVERIFY2(within(c.fontLetterSpacing(), -MostCondensedEm * points * 96 / 72, pixels(MostExpandedTwips)),
                     qPrintable(describe("letter spacing", c.fontLetterSpacing())));
            QVERIFY2(within(c.baselineOffset(), -MostBaselineOffsetPercent, MostBaselineOffsetPercent),
                     qPrintable(describe("baseline offset", c.baselineOffset())));
            if (c.isImageFormat()) {
                const QTextImageFormat image = c.toImageFormat();
                // At least one pixel each way, so no picture vanishes or turns inside out, however
                // small or negative its declared size.
                QVERIFY2(within(image.width(), 1, pixels(WidestPictureTwips)),
                         qPrintable(describe("width", image.width())));
                QVERIFY2(within(image.height(), 1, pixels(TallestPictureTwips)),
                         qPrintable(describe("height", image.height())));
            }
        }
    }
    // A document without text would pass the checks above without having been measured.
    QVERIFY(fragments > 0);
    QVERIFY2(within(document->defaultTextOption().tabStopDistance(), 0, pixels(FarthestTabTwips)),
             qPrintable(describe("default tab", document->defaultTextOption().tabStopDistance())));

    QList<QTextTable*> tables;
    collectTables(document->rootFrame(), tables);
    for (const QTextTable* table : tables) {
        const QTextTableFormat format = table->format();
        QVERIFY2(within(format.leftMargin(), 0, pixels(WidestTableTwips)),
                 qPrintable(describe("table indent", format.leftMargin())));
        qreal width = 0;
        for (const QTextLength& column : format.columnWidthConstraints())
            width += column.rawValue();
        // Columns keep at least a pixel each.
        QVERIFY2(within(width, 1, pixels(WidestTableTwips) + table->columns()), qPrintable(describe("table", width)));
        // Every grid position is visited, so a merged cell is simply checked more than once.
        for (int r = 0; r < table->rows(); ++r) {
            for (int c = 0; c < table->columns(); ++c) {
                const QTextTableCellFormat cell = table->cellAt(r, c).format().toTableCellFormat();
                QVERIFY2(within(cell.leftPadding(), 0, pixels(WidestCellGapTwips))
                             && within(cell.rightPadding(), 0, pixels(WidestCellGapTwips)),
                         qPrintable(describe("cell gap", cell.leftPadding())));
            }
        }
    }
}

void TestPathological::valuesKeepTheirLookInRange_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("property");
    QTest::addColumn<qreal>("expected");

    // 28,800 twips are 20 inches. The width is brought down to the limit and the height by the
    // same factor, so both rows for this picture expect the same number.
    const QByteArray square = "{\\pict\\macpict\\picw2\\pich2\\picwgoal28800\\pichgoal28800 00}";
    QTest::newRow("picture 20×20 in → page wide, square") << square << "picture width" << pixels(WidestPictureTwips);
    QTest::newRow("picture 20×20 in → as tall as wide") << square << "picture height" << pixels(WidestPictureTwips);
    // 57,600 by 14,400 twips is four to one, so at the widest allowed the height is a quarter of
    // the width.
    const QByteArray banner = "{\\pict\\macpict\\picwgoal57600\\pichgoal14400 00}";
    QTest::newRow("picture 40×10 in → page wide, a quarter as tall")
        << banner << "picture height" << pixels(WidestPictureTwips) / 4;
    // Here the height is what goes too far: 43,200 twips against 1,440 is thirty to one, so the
    // width ends at a thirtieth of the tallest picture.
    const QByteArray column = "{\\pict\\macpict\\picwgoal1440\\pichgoal43200 00}";
    QTest::newRow("picture 1×30 in → page tall, a thirtieth as wide")
        << column << "picture width" << pixels(TallestPictureTwips) / 30;
    // 2,880 twips at 1000 % are 28,800 wide, with the height still 2,880. The shape to keep is the
    // scaled one, ten to one, not the square of the goal sizes.
    const QByteArray scaled = "{\\pict\\macpict\\picwgoal2880\\pichgoal2880\\picscalex1000 00}";
    QTest::newRow("picture 2×2 in at 1000 % × 100 % → page wide, a tenth as tall")
        << scaled << "picture height" << pixels(WidestPictureTwips) / 10;
    // The two together ask for 30,000 twips. Both shrink by one factor, so the left keeps 20,000 /
    // 30,000, two thirds, of what is allowed.
    QTest::newRow("\\li20000\\ri10000 → both shrink, left twice the right")
        << QByteArray("\\li20000\\ri10000 x") << "left indent" << pixels(MostIndentsTogetherTwips) * 2 / 3;
    QTest::newRow("\\li720\\fi-5000 → first line at the margin") << QByteArray("\\li720\\fi-5000 x") << "first line"
                                                                  << 0.0;
    // The indents together end at their limit, and 1,440 of it belong to the right one; the rest
    // is how far in the first line may start.
    QTest::newRow("\\li1440\\ri1440\\fi99999 → first line to the right indent")
        << QByteArray("\\li1440\\ri1440\\fi99999 x") << "first line" << pixels(MostIndentsTogetherTwips - 1440);
    QTest::newRow("\\fs3276 → the largest size") << QByteArray("\\fs3276 x") << "points" << LargestFontPoints;
    QTest::newRow("\\fs24\\up3276 → raised by its own height")
        << QByteArray("\\fs24\\up3276 x") << "baseline offset" << MostBaselineOffsetPercent;
    // 819 points of raise on a 1,638-point font is 50 percent. The share is taken from the sizes
    // the file asks for, so it stays 50 even when the font itself is brought down.
    QTest::newRow("\\fs3276\\up1638 → raised by half its height, at any size")
        << QByteArray("\\fs3276\\up1638 x") << "baseline offset" << 50.0;
    // \fs20 is 10 points, or 13.3 pixels, and the spacing stops at MostCondensedEm of that, with a
    // minus sign.
    QTest::newRow("\\fs20\\expndtw-99999 → drawn together by half the size")
        << QByteArray("\\fs20\\expndtw-99999 x") << "letter spacing" << -MostCondensedEm * 10 * 96 / 72;
    QTest::newRow("\\sl-99999 → the tallest exact line") << QByteArray("\\sl-99999 x") << "line height"
                                                        << pixels(TallestLineTwips);
    // With \slmult1 the value counts 240ths of a line, so 99,999 would be over 416 lines. The
    // height is a percentage, hence the factor of 100.
    QTest::newRow("\\sl99999\\slmult1 → the most lines apart")
        << QByteArray("\\sl99999\\slmult1 x") << "line height" << MostLineSpacingLines * 100.0;
    QTest::newRow("\\sb99999 → a page of space") << QByteArray("\\sb99999 x") << "space before"
                                                << pixels(MostParagraphSpacingTwips);
}

// Out-of-range values end at their range's edge and keep what they meant
// within it: a picture its shape, indents their proportions, a raise its
// share of the font's size.
void TestPathological::valuesKeepTheirLookInRange()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, property);
    QFETCH(qreal, expected);
    // The row's words go straight after \pard, so each must begin with a backslash or a brace; a
    // letter would become part of that control word.
    const std::unique_ptr<QTextDocument> document =
        documentFromBytes("{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss Arial;}}\\pard" + rtf + "\\par}");
    const QTextBlock block = document->begin();
    const QTextBlockFormat f = block.blockFormat();
    // The next line reads the first fragment, which exists only if the block has one.
    QVERIFY(!block.begin().atEnd());
    const QTextCharFormat c = block.begin().fragment().charFormat();
    // "first line" is the distance from the margin to where the line starts, not the bare indent,
    // so a hanging indent that uses up the left margin gives 0.
    const QHash<QString, qreal> values{
        {QStringLiteral("picture width"), c.toImageFormat().width()},
        {QStringLiteral("picture height"), c.toImageFormat().height()},
        {QStringLiteral("left indent"), f.leftMargin()},
        {QStringLiteral("first line"), f.leftMargin() + f.textIndent()},
        {QStringLiteral("points"), c.fontPointSize()},
        {QStringLiteral("baseline offset"), c.baselineOffset()},
        {QStringLiteral("letter spacing"), c.fontLetterSpacing()},
        {QStringLiteral("line height"), f.lineHeight()},
        {QStringLiteral("space before"), f.topMargin()},
    };
    // A misspelt property would read as 0 from the hash, and the row that expects 0.0 would then
    // pass without testing anything.
    QVERIFY2(values.contains(property), qPrintable(property));
    QVERIFY2(qAbs(values.value(property) - expected) < 1e-6,
             qPrintable(QStringLiteral("%1 = %2, not %3").arg(property).arg(values.value(property)).arg(expected)));
}

// Twenty pictures of 4096x4096 RGBA compress to 2.6 MB but would decode to
// 1.3 GB: the first ones decode, the rest show the placeholder, and what the
// document holds in decoded pictures stays within MaxDocumentPictureBytes.
void TestPathological::picturesShareOneMemoryBudget()
{
    const std::unique_ptr<QTextDocument> document = loadDocument(pathOf(QStringLiteral("png-4096x4096-rgba-x20.rtf")));
    // Names are collected in a set, so an image shared by several pictures is weighed once, as it
    // is held in memory once.
    QSet<QString> names;
    int pictures = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (f.isImageFormat()) {
                ++pictures;
                names.insert(f.toImageFormat().name());
            }
        }
    }
    // Pictures over the budget keep their place in the text; only their decoded image is replaced.
    QCOMPARE(pictures, 20);
    qint64 bytes = 0;
    int fullSize = 0;
    for (const QString& name : names) {
        const QImage image = document->resource(QTextDocument::ImageResource, QUrl(name)).value<QImage>();
        QVERIFY2(!image.isNull(), qPrintable(name));
        // One full picture is 4096 * 4096 * 4 = 67,108,864 bytes, so twenty would come to
        // 1,342,177,280.
        bytes += image.sizeInBytes();
        fullSize += image.size() == QSize(4096, 4096);
    }
    // Together these two checks show that the budget was really reached: at least one picture
    // decoded in full and at least one did not. Either alone would also hold for a loader that
    // decodes nothing or everything.
    QVERIFY(fullSize >= 1);
    QVERIFY(fullSize < 20);
    // The placeholder is one small image shared by every picture not decoded.
    QVERIFY2(bytes <= MaxDocumentPictureBytes + 64 * 64 * 4, qPrintable(QString::number(bytes)));
}

// The rows come from what is in both directories, so a new file is covered without being named
// here.
void TestPathological::readerKeepsItsPromises_data()
{
    QTest::addColumn<QString>("path");
    for (const QString& dir : {pathologicalDir(), m_large.path()}) {
        const QDir d(dir);
        for (const QFileInfo& info : d.entryInfoList(QDir::Files, QDir::Name)) {
            // Files above the loader's limit, such as the sparse one, would be read into memory
            // whole below, so they are left out. The ".expected.txt" companions are results, not
            // input.
            if (info.size() > MaxDocumentCharacters || info.fileName().endsWith(QLatin1String(".expected.txt")))
                continue;
            QTest::newRow(qPrintable(info.fileName())) << info.filePath();
        }
    }
}

// The reader alone, with the fuzzer's checking sink: no lone surrogates or
// paragraph breaks in text, sizes within bounds, fonts that exist, links
// that close.
void TestPathological::readerKeepsItsPromises()
{
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The span only points into bytes, which must therefore stay unchanged until the reader and
    // the sink are done.
    const std::span<const uint8_t> input(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    rtf::CheckingSink sink(input.size(), false);
    const rtf::Result result = rtf::read(input, sink);
    // Runs after the read, when the result is known and what was opened should have been closed.
    sink.checkEnd(result);
    QVERIFY2(sink.violation().empty(), sink.violation().c_str());
    // The reader must refuse as not RTF exactly the files that looksLikeRtf() turns down. The
    // plain text files in the directories therefore belong in this test too.
    QCOMPARE(result.error == rtf::Error::NotRtf, !rtf::looksLikeRtf(input));
}

// The progress report is the witness here: had any byte been read and reported, mostRead would be
// above 0.
void TestPathological::tooLongFileIsRefusedUnread()
{
    const QString path = pathOf(QStringLiteral("sparse-2147483633.rtf"));
    // One character above the limit, the smallest file that must be refused. If the limit changes,
    // this check fails before the ones below can mislead.
    QCOMPARE(QFileInfo(path).size(), MaxDocumentCharacters + 1);
    qint64 mostRead = 0;
    LoadOptions options;
    options.progress = [&](qint64 done, qint64) {
        mostRead = std::max(mostRead, done);
        return true;
    };
    QString error;
    try {
        loadDocument(path, options);
    } catch (const LoadError& e) {
        error = QString::fromUtf8(e.what());
    }
    // If the load did not throw, the message is still empty and this check fails, so no separate
    // one is needed.
    QCOMPARE(error, QStringLiteral("Failed to Load Stream"));
    QCOMPARE(mostRead, 0);
}

namespace {

// Lines "line N", of at least the given size in bytes, as plain text or RTF;
// text receives what the document shows for them.
QByteArray numberedLines(qsizetype size, bool rtf, const char* word, QString* text)
{
    // The last line is always finished, so the result can be a little longer than size; the
    // rewrite case cuts to the length it needs. In RTF the line break after \par is only for the
    // source, as the reader ignores it.
    QByteArray bytes = rtf ? QByteArray("{\\rtf1\\ansi ") : QByteArray();
    for (int i = 0; bytes.size() < size; ++i) {
        const QByteArray line = word + QByteArray::number(i);
        bytes += line + (rtf ? "\\par\n" : "\n");
        if (text)
            *text += QString::fromLatin1(line) + QLatin1Char('\n');
    }
    if (rtf)
        bytes += '}';
    return bytes;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // A short write counts as a failure, so no test goes on with half a file.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

}  // namespace

void TestPathological::fileChangingWhileRead_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("rewritten in place after the first 4 MB → the new text") << QStringLiteral("rewrite");
    QTest::newRow("cut to 5 MB after the first 4 MB → the 5 MB") << QStringLiteral("cut");
    QTest::newRow("grown by 1 MB after the first 4 MB → all of it") << QStringLiteral("grow");
}

// Another program changes the file between two of our reads (the loader's
// progress report comes between them). The document shows the file as it
// was at one moment, never half the old and half the new.
void TestPathological::fileChangingWhileRead()
{
    QFETCH(QString, change);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("changing.txt"));
    const QByteArray before = numberedLines(10 << 20, false, "line ", nullptr);
    QVERIFY(writeFile(path, before));
    // The change must be visible in the file's times even on a coarse clock.
    QFile stamp(path);
    QVERIFY(stamp.open(QIODevice::ReadWrite));
    QVERIFY(stamp.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    stamp.close();

    QByteArray after;
    // "LINE " is as long as "line ", so the new file has the same size as the old one. The size
    // cannot give the change away; only the content and the modification time differ.
    if (change == QLatin1String("rewrite"))
        after = numberedLines(before.size(), false, "LINE ", nullptr).left(before.size());
    else if (change == QLatin1String("cut"))
        after = before.left(5 << 20);
    else
        after = before + numberedLines(1 << 20, false, "more ", nullptr);

    // The change is made once. Later reports leave the file alone, so a loader that starts over
    // finds it steady and can finish.
    bool changed = false;
    LoadOptions options;
    options.progress = [&](qint64 done, qint64) {
        // done is above 0 only after some of the old text has been read, which is what makes a
        // mixture possible.
        if (!changed && done > 0) {
            changed = true;
            // Emptying and refilling the same file keeps it the one the loader has open, which
            // replacing it by another would not. The file is closed at the end of this block, so
            // the new bytes are all written before the loader goes on.
            QFile f(path);
            if (!f.open(QIODevice::ReadWrite) || !f.resize(0) || f.write(after) != after.size())
                qFatal("cannot change %s", qPrintable(path));
        }
        return true;
    };
    const std::unique_ptr<QTextDocument> document = loadDocument(path, options);
    // If no report came with bytes read, the file was never touched and the comparison would say
    // nothing.
    QVERIFY(changed);
    const QString shown = lines(*document);
    QString expected = QString::fromLatin1(after);
    // Lengths first: a wrong length points to a mixture or a cut, and the plain check after it
    // keeps texts of megabytes out of the message.
    QCOMPARE(shown.size(), expected.size());
    QVERIFY(shown == expected);
}

// A writer thread cuts the file short and writes it back again and again
// while we load it. The kernel may hand a reader bytes of a page being cut,
// so what a load shows is only bounded: valid text no longer than the file,
// or "Failed to Load Stream" when the file never held still; never a crash.
void TestPathological::fileChangedByAnotherThread()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("changing.rtf"));
    QString fullText;
    // fullText ends each line with a break, the last one too, so it serves as an upper limit for
    // what a load may show, not as the exact text.
    const QByteArray full = numberedLines(4 << 20, true, "line ", &fullText);
    QVERIFY(writeFile(path, full));

    // Both are shared between the threads: the test sets stop and the writer reads it, the writer
    // counts rewrites and the test waits for them.
    std::atomic<bool> stop = false;
    std::atomic<int> rewrites = 0;
    std::thread writer([&] {
        const QByteArray native = QFile::encodeName(path);
        int cut = 1;
        while (!stop) {
            // Opened without truncating, so the file keeps its content until ftruncate cuts it to
            // the chosen length.
            const int fd = ::open(native.constData(), O_WRONLY);
            // If the file cannot be opened the thread ends and rewrites stops growing. The loading
            // loop then runs to its cap, and the check on rewrites fails.
            if (fd < 0)
                return;
            // The part kept goes 1/7, 2/7 and so on to 6/7, then 0, and round again, so the cuts
            // fall in different places and the file is sometimes emptied altogether.
            const qsizetype keep = full.size() * (cut++ % 7) / 7;
            if (::ftruncate(fd, keep) == 0) {
                qsizetype at = keep;
                while (at < full.size() && !stop) {
                    // Written back 64 KB at a time, so a load can meet the file at many lengths in
                    // between. Moving on by what was really written copes with short writes, and
                    // checking stop here lets the thread end without finishing the file.
                    const qsizetype n = std::min<qsizetype>(64 << 10, full.size() - at);
                    const ssize_t put = ::pwrite(fd, full.constData() + at, size_t(n), at);
                    if (put <= 0)
                        break;
                    at += put;
                }
            }
            ::close(fd);
            ++rewrites;
        }
    });

    int loads = 0;
    int failures = 0;
    QString problem;
    // Goes on until there were 12 loads and 3 rewrites, so that the two really overlap on a slow
    // machine as well. The cap of 2,000 loads ends the loop if the writer has stopped, and a
    // problem ends it at once.
    while ((loads < 12 || rewrites < 3) && loads < 2000 && problem.isEmpty()) {
        ++loads;
        try {
            const std::unique_ptr<QTextDocument> document = loadDocument(path);
            const QString shown = lines(*document);
            if (!QStringView(shown).isValidUtf16() || shown.size() > fullText.size())
                problem = QStringLiteral("load %1 shows %2 characters").arg(loads).arg(shown.size());
        } catch (const LoadError& e) {
            // Being refused is a proper outcome while the file keeps changing, so it is only
            // counted; any other message is a problem.
            ++failures;
            if (QString::fromUtf8(e.what()) != QLatin1String("Failed to Load Stream"))
                problem = QString::fromUtf8(e.what());
        }
    }
    // The thread is stopped and joined before the first check. A failing QVERIFY returns from the
    // test, and destroying a std::thread that is still joinable would end the whole program.
    stop = true;
    writer.join();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // Fewer rewrites would mean that the file hardly changed during the loads, and the test would
    // have shown little.
    QVERIFY(rewrites >= 3);
    qDebug() << loads << "loads," << failures << "refused as changing," << rewrites << "rewrites";
}

QTEST_MAIN(TestPathological)
#include "tst_pathological.moc"
