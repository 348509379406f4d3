// The builder with the document writer, as the loader puts them together,
// driven through the reader's sink interface directly, so that each case
// shows what a sequence of reader events becomes in the document.

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QImage>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextList>
#include <QTextTable>
#include <QtTest>
#include <new>

#include "document/documentbuilder.h"
#include "document/loader.h"
#include "document/plaintextexport.h"
#include "document/textdocumentwriter.h"
#include "rtf/reader.h"
#include "textmodel/enginelimits.h"

// Sends reader events to a DocumentBuilder, mostly by calling its sink methods by hand and
// otherwise by parsing RTF, and checks the QTextDocument that comes out. The hand-driven tests
// stack a document, a TextDocumentWriter on it and a builder on that, so the builder goes first
// when they are destroyed. Text is sent before the paragraph or cell end that carries its format,
// and a row's cells before the row end that carries their edges. The document is compared after
// finish(), which writes what is still pending; the failure test stops earlier on purpose. The
// checks read text through documentLines(), formats through cursors, and geometry through the
// document layout.
Q_DECLARE_METATYPE(rtf::ParaFormat)

using namespace Qt::StringLiterals;

namespace {

// Only the nesting level differs from a default paragraph, so the result serves both for
// paragraphEnd() inside a cell and for cellEnd(), and adds no indent or alignment of its own to
// what a test measures.
rtf::ParaFormat inTable(int level)
{
    rtf::ParaFormat format;
    format.tableLevel = level;
    return format;
}

// The values are right edges counted from the row's start, not widths: {1000, 2000, 3000} gives
// three cells of 1000 twips each. They are expected in ascending order, and no borders, merges or
// gap are set, so callers add those to the returned format themselves.
rtf::RowFormat row(int level, std::initializer_list<int> cellx)
{
    rtf::RowFormat format;
    format.level = level;
    for (int x : cellx) {
        rtf::CellDef cell;
        cell.rightTwips = x;
        format.cells.push_back(cell);
    }
    return format;
}

// Replays a small script of reader events: "t:text" text, "p" paragraph end,
// "c" / "c2" cell end at level 1 / 2, "r" / "r2" row end, "P" / "P1" paragraph
// end inside a table of level 1, "S" a section break.
void replay(DocumentBuilder& builder, const QStringList& script)
{
    // One default character format serves the whole script, so neighbouring text steps differ in
    // nothing but their words and the expected lines depend on structure alone.
    rtf::CharFormat plain;
    for (const QString& step : script) {
        if (step.startsWith(QLatin1String("t:"))) {
            const std::u16string text = step.mid(2).toStdU16String();
            builder.text(text, plain);
        } else if (step == QLatin1String("S")) {
            builder.sectionEnd();
        } else if (step == QLatin1String("p")) {
            builder.paragraphEnd(rtf::ParaFormat{});
        } else if (step.startsWith(u'P')) {
            // A bare "P" means level 1; with a digit the rest of the step is the level, so "P1" is
            // the same as "P". The comparison is case-sensitive, which keeps this apart from the
            // plain "p" above.
            builder.paragraphEnd(inTable(step.size() > 1 ? step.mid(1).toInt() : 1));
        } else if (step.startsWith(u'c')) {
            // "c" closes a cell at level 1 and "c2" one at level 2. A nested cell must be closed,
            // and its row ended with "r2", before the "c" that closes the cell around it.
            builder.cellEnd(inTable(step.size() > 1 ? step.mid(1).toInt() : 1));
        } else if (step.startsWith(u'r')) {
            // The row format names three cells however many the script closed. A script such as
            // "t:a", "c", "r" therefore also tests that two defined but unused cells add nothing
            // to the text: the expected line is "a" without tabs.
            const int level = step.size() > 1 ? step.mid(1).toInt() : 1;
            builder.rowEnd(row(level, {1000, 2000, 3000}));
        }
    }
    // Scripts need no closing step of their own, and those that stop in the middle of a paragraph
    // or a row depend on this call to get their last text written.
    builder.finish();
}

// Computes the CRC-32 that PNG puts after each chunk, bit by bit and without a table. Speed does
// not matter here, as it runs over the 17 bytes of one chunk header in pictures_data().
quint32 crc32(const QByteArray& bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char byte : bytes) {
        // Plain char may be signed. Without the cast a byte such as 0x86 would be sign-extended
        // and flip the upper 24 bits of the running value too.
        crc ^= uchar(byte);
        // Eight rounds per byte, lowest bit first. 0u - (crc & 1u) is a mask: all ones when the
        // bit shifted out is 1, so the polynomial is applied, and zero when it is 0, so the round
        // is a plain shift.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    // The standard starts from all ones and inverts the result; leaving out either step gives a
    // checksum that a PNG decoder rejects.
    return ~crc;
}

// Forwards to another writer until told to fail; from then on every call
// throws, as allocations do once memory has run out.
class FailingWriter final : public DocumentWriter {
public:
    // Keeps a reference and owns nothing, so the inner writer has to be declared before this one
    // and outlive it.
    explicit FailingWriter(DocumentWriter& inner) : m_inner(inner) {}
    // One-way: there is no call to recover, so whatever reaches this writer later, even while the
    // stack unwinds, throws again.
    void failFromNow() { m_failing = true; }

    void setTabStopDistance(qreal pixels) override { check(); m_inner.setTabStopDistance(pixels); }
    QTextImageFormat picture(const rtf::Picture& picture) override { check(); return m_inner.picture(picture); }
    void paragraph(const Paragraph& paragraph) override { check(); m_inner.paragraph(paragraph); }
    void table(const Table& table) override { check(); m_inner.table(table); }
    void note(const Note& note) override { check(); m_inner.note(note); }
    void finish() override { check(); m_inner.finish(); }

private:
    // Each override calls this before it forwards, so a failing call leaves the inner writer and
    // its document exactly as they were. That lets the test compare the document before and after
    // the failure.
    void check() const
    {
        if (m_failing)
            throw std::bad_alloc();
    }
    DocumentWriter& m_inner;
    bool m_failing = false;
};

// Looks at the direct children of the frame and does not descend. A table nested in a cell is a
// child of the outer table's frame, so for the root frame the result counts outer tables: a table
// holding another one gives 1.
QList<QTextTable*> tablesIn(QTextFrame* frame)
{
    QList<QTextTable*> tables;
    for (QTextFrame* child : frame->childFrames()) {
        // Child frames need not be tables; the cast gives null for the others, which are skipped.
        if (auto* table = qobject_cast<QTextTable*>(child))
            tables << table;
    }
    return tables;
}

}  // namespace

// Qt Test runs the private slots as test functions and takes the rows of a slot from the one with
// the same name plus "_data". Renaming one of a pair without the other leaves the test without its
// rows, and its QFETCH calls then fail.
class TestDocumentBuilder : public QObject {
    Q_OBJECT
private slots:
    void structure_data();
    void structure();
    void formatsAreShared();
    void longRunsOfLinesShareParagraphs_data();
    void longRunsOfLinesShareParagraphs();
    void characterFormat();
    void eastAsianTextInItsOwnFace_data();
    void eastAsianTextInItsOwnFace();
    void eastAsianFaceOfTheFont_data();
    void eastAsianFaceOfTheFont();
    void japaneseLineInOneFace();
    void rightToLeftTextInItsOwnFont_data();
    void rightToLeftTextInItsOwnFont();
    void rightToLeftParagraphAlignment_data();
    void rightToLeftParagraphAlignment();
    void paragraphFormat();
    void mergedCells();
    void tableEndsAtSectionBreak();
    void cellBorders_data();
    void cellBorders();
    void cellLookSurvivesItsContent_data();
    void cellLookSurvivesItsContent();
    void rowHeights_data();
    void rowHeights();
    void raggedRowsShareOneGrid_data();
    void raggedRowsShareOneGrid();
    void cellParagraphFormats_data();
    void cellParagraphFormats();
    void pictures_data();
    void pictures();
    void link();
    void lists_data();
    void lists();
    void bulletsAsTheFileDrawsThem_data();
    void bulletsAsTheFileDrawsThem();
    void drawnNumberTextAtItsTab_data();
    void drawnNumberTextAtItsTab();
    void longListsKeepCounting_data();
    void longListsKeepCounting();
    void failedBuildWritesNothingMore();
    void blankLinesAfterTable_data();
    void blankLinesAfterTable();
    void defaultTabDistance_data();
    void defaultTabDistance();
    void hangingIndentTab_data();
    void hangingIndentTab();
    void tabStopLandsWhereWordPutsIt_data();
    void tabStopLandsWhereWordPutsIt();
};

void TestDocumentBuilder::structure_data()
{
    QTest::addColumn<QStringList>("script");
    // In the expected text a tab separates cells, a newline separates rows and paragraphs, and a
    // space joins paragraphs within a cell. A table at the start of the document has an empty
    // block before it, hence the leading newline, and Qt keeps a block after a table, hence the
    // trailing one.
    QTest::addColumn<QString>("lines");
    QTest::addColumn<int>("outerTables");

    // The end of the last paragraph must not open another block: two paragraph ends give two
    // lines, not three.
    QTest::newRow("a p b p → 2 lines, no trailing empty one")
        << QStringList{"t:a", "p", "t:b", "p"} << "a\nb" << 0;
    QTest::newRow("runs of one paragraph join")
        << QStringList{"t:ab", "t:cd", "p"} << "abcd" << 0;
    QTest::newRow("text without a final paragraph end is kept")
        << QStringList{"t:a", "p", "t:tail"} << "a\ntail" << 0;
    // The lines are the empty block before the table, then the row with its cells parted by tabs,
    // then the paragraph, which uses the block Qt keeps after the table instead of adding one.
    QTest::newRow("a row of three cells")
        << QStringList{"t:x", "c", "t:y", "c", "t:z", "c", "r", "t:after", "p"} << "\nx\ty\tz\nafter" << 1;
    QTest::newRow("two rows form one table")
        << QStringList{"t:a", "c", "t:b", "c", "r", "t:c", "c", "t:d", "c", "r", "p"} << "\na\tb\nc\td\n" << 1;
    QTest::newRow("two paragraphs in one cell")
        << QStringList{"t:a", "P", "t:b", "c", "r", "p"} << "\na b\n" << 1;
    // Neither the second cell nor the row is closed by the script. finish() has to close both, so
    // "b" comes out as a full cell next to "a".
    QTest::newRow("a row never ended is still shown")
        << QStringList{"t:a", "c", "t:b"} << "\na\tb\n" << 1;
    QTest::newRow("a paragraph between tables splits them")
        << QStringList{"t:a", "c", "r", "t:mid", "p", "t:b", "c", "r", "p"} << "\na\nmid\nb\n" << 2;
    // The five lines are: empty, "a", empty, "b", empty. The middle one is the block that stands
    // between the two tables; without the break both rows would join into one table, as in the
    // two-row case above.
    QTest::newRow("a section break between rows splits them")
        << QStringList{"t:a", "c", "r", "S", "t:b", "c", "r", "p"} << "\na\n\nb\n" << 2;
    // The level 2 cells and row end belong to the first outer cell, which then goes on with
    // "outer". Its line is the nested row, "in1" and "in2" with a tab between, then a space and
    // "outer". The table count stays 1 because tablesIn() does not look into cells.
    QTest::newRow("nested table inside the first cell")
        << QStringList{"t:in1", "c2", "t:in2", "c2", "r2", "t:outer", "c", "t:second", "c", "r", "p"}
        << "\nin1\tin2 outer\tsecond\n" << 1;
    // The rows, cells and runs of a written table are the next one's storage.
    QTest::newRow("[a b|c][d] p [e] → the second table holds only e")
        << QStringList{"t:a", "P", "t:b", "c", "t:c", "c", "r", "t:d", "c", "r", "t:mid", "p", "t:e", "c", "r", "p"}
        << "\na b\tc\nd\nmid\ne\n" << 2;
    QTest::newRow("[[in] out] p [x|y] → no nested table in the second")
        << QStringList{"t:in", "c2", "r2", "t:out", "c", "r", "t:mid", "p", "t:x", "c", "t:y", "c", "r", "p"}
        << "\nin out\nmid\nx\ty\n" << 2;
    // An empty cell still takes its place: the first row has two tabs in a row around its empty
    // middle cell, and the second ends in a tab before its empty last one.
    QTest::newRow("[中文||é] [ab|c d|] → wide, empty and Latin-1 cells")
        << QStringList{"t:中文", "c", "c", "t:é", "c", "r", "t:ab", "c", "t:c d", "c", "c", "r", "p"}
        << "\n中文\t\té\nab\tc d\t\n" << 1;
    QTest::newRow("[a p b|[in] out|c] [x|y|z] → cells kept whole between cells kept as text")
        << QStringList{"t:a", "P", "t:b", "c", "t:in", "c2", "r2", "t:out", "c", "t:c", "c", "r",
                       "t:x", "c", "t:y", "c", "t:z", "c", "r", "p"}
        << "\na b\tin out\tc\nx\ty\tz\n" << 1;
    QTest::newRow("[a|b] p [c|d] p → each row its own cells")
        << QStringList{"t:a", "c", "t:b", "c", "r", "t:m", "p", "t:c", "c", "t:d", "c", "r", "t:n", "p", "t:e", "c", "r", "p"}
        << "\na\tb\nm\nc\td\nn\ne\n" << 3;
}

void TestDocumentBuilder::structure()
{
    QFETCH(QStringList, script);
    QFETCH(QString, lines);
    QFETCH(int, outerTables);

    QTextDocument document;
    TextDocumentWriter writer(document);
    DocumentBuilder builder(writer);
    replay(builder, script);
    QCOMPARE(documentLines(document), lines);
    QCOMPARE(tablesIn(document.rootFrame()).size(), outerTables);
    // Loading must not leave undo steps behind, or an undo in the finished document could take
    // back part of its content.
    QVERIFY(!document.isUndoAvailable());
}

// A joined paragraph has one block format for many lines, so joining is allowed only where the
// format looks the same per line as per block. The rows give one case for each side of that rule.
void TestDocumentBuilder::longRunsOfLinesShareParagraphs_data()
{
    QTest::addColumn<rtf::ParaFormat>("format");
    QTest::addColumn<bool>("joined");

    QTest::newRow("plain lines → lines of few paragraphs") << rtf::ParaFormat{} << true;
    rtf::ParaFormat indented;
    indented.leftIndentTwips = 720;
    // A left margin applies to each line of a block, so lines joined under one margin stand where
    // separate paragraphs would.
    QTest::newRow("indented all alike → joined too") << indented << true;
    rtf::ParaFormat spaced;
    spaced.spaceAfterTwips = 120;
    // Space after is added once below a block. Joined lines would lose the gaps between them, so
    // each of these paragraphs must keep its own block.
    QTest::newRow("space after each → kept apart") << spaced << false;
    rtf::ParaFormat firstLine;
    firstLine.firstIndentTwips = 360;
    // A text indent moves only the first line of a block; after joining, the second and later
    // lines would start at the margin.
    QTest::newRow("a first-line indent each → kept apart") << firstLine << false;
    rtf::ParaFormat justified;
    justified.alignment = rtf::Alignment::Justify;
    QTest::newRow("justified → kept apart") << justified << false;
}

void TestDocumentBuilder::longRunsOfLinesShareParagraphs()
{
    // A run of thousands of paragraphs that show as lines of one costs Qt a
    // paragraph each; written as lines they look and count the same.
    QFETCH(rtf::ParaFormat, format);
    QFETCH(bool, joined);
    // Well past the length at which joining starts, so that both the part written paragraph by
    // paragraph and several joined lines after it are present. The number is derived from the
    // limit, so the test follows when the limit changes.
    constexpr int Lines = 5 * JoinParagraphsAfter;
    QTextDocument document;
    TextDocumentWriter writer(document);
    DocumentBuilder builder(writer);
    rtf::CharFormat plain;
    rtf::CharFormat bold;
    bold.bold = true;
    QStringList expected;
    for (int i = 0; i < Lines; ++i) {
        // Every tenth paragraph is empty; the others have a bold word.
        if (i % 10 != 0) {
            // Two runs of different formats in one paragraph make sure that joining carries over
            // the format of each run and not just the text.
            builder.text(u"line ", plain);
            builder.text(u"bold", bold);
            expected << QStringLiteral("line bold");
        } else {
            expected << QString();
        }
        builder.paragraphEnd(format);
    }
    builder.finish();
    QCOMPARE(documentLines(document), expected.join(u'\n'));
    // One position per line break, paragraph break or not.
    QCOMPARE(document.characterCount(), int(expected.join(u'\n').size()) + 1);
    // Only a run longer than ordinary documents have is joined, into
    // paragraphs that each hold about FullParagraph characters.
    const int mostJoined = JoinParagraphsAfter + 2 + int(document.characterCount() / FullParagraph);
    // The lower bound shows that the early paragraphs kept blocks of their own, as in an ordinary
    // document. The upper one adds to those the number of full joined paragraphs the text needs,
    // plus two for partly filled ones. Paragraphs that may not be joined must give exactly one
    // block each.
    if (joined)
        QVERIFY2(document.blockCount() > JoinParagraphsAfter && document.blockCount() <= mostJoined,
                 qPrintable(QString::number(document.blockCount())));
    else
        QCOMPARE(document.blockCount(), Lines);
    // The bold word stays bold on a joined line.
    QTextCursor last(document.lastBlock());
    // A cursor's format is that of the character before it, so this reads the last letter. The
    // last paragraph has text whatever the limit is: Lines is a multiple of 5, so Lines - 1 leaves
    // 4 or 9 when divided by 10, not the 0 that marks an empty one.
    last.movePosition(QTextCursor::EndOfBlock);
    QCOMPARE(last.charFormat().fontWeight(), int(QFont::Bold));
}

void TestDocumentBuilder::formatsAreShared()
{
    QTextDocument document;
    TextDocumentWriter writer(document);
    DocumentBuilder builder(writer);
    rtf::CharFormat bold;
    bold.bold = true;
    rtf::CharFormat plain;
    // The two formats alternate, so the writer cannot pass by merely comparing a run with the one
    // before it and adding a new format at each change. One format per run would give over 200
    // entries, against the limit of ten below.
    for (int i = 0; i < 200; ++i) {
        builder.text(u"word ", i % 2 ? bold : plain);
        builder.paragraphEnd(rtf::ParaFormat{});
    }
    builder.finish();
    // Two character formats and one block format, whatever the number of runs.
    QVERIFY2(document.allFormats().size() < 10, qPrintable(QString::number(document.allFormats().size())));
}

void TestDocumentBuilder::characterFormat()
{
    QTextDocument document;
    TextDocumentWriter writer(document);
    DocumentBuilder builder(writer);
    rtf::FontEntry arial;
    arial.name = u"Arial";
    arial.family = rtf::FontFamily::Swiss;
    rtf::FontEntry mingliu;
    mingliu.name = u"新細明體";
    // CharFormat::font is an index into this vector, so font 1 below is the second entry, not
    // Arial.
    std::vector<rtf::FontEntry> fonts{arial, mingliu};
    builder.fontTable(fonts);

    rtf::CharFormat f;
    f.font = 1;
    // Sizes are in half points: 23 has to come out as 11.5 pt, so a conversion that rounds to
    // whole points fails here.
    f.halfPoints = 23;
    f.bold = true;
    f.italic = true;
    f.underline = rtf::Underline::Wave;
    f.strike = true;
    f.vertical = rtf::VerticalAlign::Superscript;
    f.foreground.rgb = 0xC00000;
    f.background.rgb = 0xFFFF00;
    f.smallCaps = true;
    builder.text(u"x", f);
    builder.paragraphEnd({});
    builder.finish();

    QTextCursor cursor(&document);
    // Position 1 and not 0, because the cursor reports the format of the character before it, here
    // the "x".
    cursor.setPosition(1);
    const QTextCharFormat out = cursor.charFormat();
    // Only the first family is compared, since the writer may list fallback faces after the font
    // the file names.
    QCOMPARE(out.fontFamilies().toStringList().value(0), QStringLiteral("新細明體"));
    QCOMPARE(out.fontPointSize(), 11.5);
    QCOMPARE(out.fontWeight(), int(QFont::Bold));
    QVERIFY(out.fontItalic());
    QCOMPARE(out.underlineStyle(), QTextCharFormat::WaveUnderline);
    QVERIFY(out.fontStrikeOut());
    QCOMPARE(out.verticalAlignment(), QTextCharFormat::AlignSuperScript);
    QCOMPARE(out.foreground().color(), QColor(0xC0, 0, 0));
    QCOMPARE(out.background().color(), QColor(0xFF, 0xFF, 0));
    QCOMPARE(out.fontCapitalization(), QFont::SmallCaps);
}

// "line" finds the paragraph and "part" the stretch of it to check. "families" is the full
// fallback list joined with '|', in order: the file's own font comes first where it is the one
// asked for, and a generic family last.
void TestDocumentBuilder::eastAsianTextInItsOwnFace_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("part");
    QTest::addColumn<QString>("families");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<qreal>("points");

    const QString latin = u"Liberation Serif|Times New Roman|serif"_s;
    const QString mingliu = u"PMingLiU|Noto Serif CJK TC|serif"_s;
    QTest::newRow("{\\loch Latin regular, } → the Latin font, regular")
        << u"Latin regular, 粗體中文 end."_s << u"Latin regular,"_s << latin << false << 12.0;
    QTest::newRow("{\\dbch\\ab 粗體中文} → bold, in \\af8 PMingLiU (\\froman) then Noto Serif CJK TC (\\langfe1028)")
        << u"Latin regular, 粗體中文 end."_s << u"粗體中文"_s << mingliu << true << 12.0;
    QTest::newRow("{\\dbch\\langfe1041\\af7 日本語…カタカナ。} → all in MS Mincho, then Noto Serif CJK JP")
        << u"日本語のテキストです。ひらがなとカタカナ。"_s << u"日本語のテキストです。ひらがなとカタカナ"_s
        << u"MS Mincho|Noto Serif CJK JP|serif"_s << false << 12.0;
    // \afs counts half points, so 36 becomes 18 pt. The size set for the East Asian text must win
    // over the 12 pt of the other rows.
    QTest::newRow("{\\dbch\\afs36 明體中文} → 18 pt") << u"明體中文 normal"_s << u"明體中文"_s << mingliu << false << 18.0;
    QTest::newRow("one run \\dbch\\af6\\loch\\f4 Latin 中文 mixed: Latin → f4")
        << u"Latin 中文 mixed"_s << u"Latin"_s << latin << false << 12.0;
    // This run gives one font for Latin and another for East Asian text. The builder has to split
    // it at the change of script, so the rows around this one expect the words on both sides in
    // the Latin font.
    QTest::newRow("one run \\dbch\\af6\\loch\\f4 Latin 中文 mixed: 中文 → \\af6 Noto Sans CJK SC")
        << u"Latin 中文 mixed"_s << u"中文"_s << u"Noto Sans CJK SC|Noto Sans CJK TC|sans-serif"_s << false << 12.0;
    QTest::newRow("one run \\dbch\\af6\\loch\\f4 Latin 中文 mixed: mixed → f4")
        << u"Latin 中文 mixed"_s << u"mixed"_s << latin << false << 12.0;
}

void TestDocumentBuilder::eastAsianTextInItsOwnFace()
{
    QFETCH(QString, line);
    QFETCH(QString, part);
    QFETCH(QString, families);
    QFETCH(bool, bold);
    QFETCH(qreal, points);

    // As LibreOffice 7.4 writes it; the last paragraph as LibreOffice 6 wrote
    // a run of Latin and CJK text.
    QFile file(QStringLiteral(RTFSEARCH_TEST_DATA "/libreoffice-cjk.rtf"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QTextDocument document;
    TextDocumentWriter writer(document);
    DocumentBuilder builder(writer);
    // Parses straight into the builder, without the loader. The reader gets a view of the bytes,
    // not a copy, so the byte array has to stay alive and unchanged during the call.
    rtf::read(std::span(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())), builder);
    builder.finish();

    // The whole line is searched, not the part, because a part can occur more than once: 中文 also
    // stands within 粗體中文 and 明體中文, which are set in another face.
    const QTextCursor found = document.find(line);
    QVERIFY(!found.isNull());
    const int start = found.selectionStart() + int(line.indexOf(part));
    // Every character of the part in the same look: a line of one face.
    for (int i = 1; i <= part.size(); ++i) {
        QTextCursor cursor(&document);
        // With i running from 1 to the size of the part, start + i stands just behind the i-th
        // character, whose format the cursor then reports. Starting from 0 would check the
        // character before the part and miss its last one.
        cursor.setPosition(start + i);
        const QTextCharFormat format = cursor.charFormat();
        QCOMPARE(format.fontFamilies().toStringList().join(u'|'), families);
        QCOMPARE(format.fontWeight() == QFont::Bold, bold);
        QCOMPARE(format.fontPointSize(), points);
    }
}

void TestDocumentBuilder::eastAsianFaceOfTheFont_data()
{
    QTest::addColumn<QString>("name");
    // The enum travels as an int because it is not declared as a meta type for test columns; the
    // test casts it back.
    QTest::addColumn<int>("family");
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QString>("families");

    QTest::newRow("宋体 \\fnil cp936 → serif by its name, Simplified")
        << u"宋体"_s << int(rtf::FontFamily::Nil) << 936 << u"宋体|Noto Serif CJK SC|serif"_s;
    // Compare with Courier New below: both fonts claim the same family, but this one's name marks
    // it as a sans face, and the name wins. Without such a name the family decides and gives the
    // monospace face.
    QTest::newRow("MS Gothic \\fmodern cp932 → sans by its name, Japanese")
        << u"MS Gothic"_s << int(rtf::FontFamily::Modern) << 932 << u"MS Gothic|Noto Sans CJK JP|sans-serif"_s;
    QTest::newRow("Courier New \\fmodern cp950 → mono, Traditional")
        << u"Courier New"_s << int(rtf::FontFamily::Modern) << 950 << u"Courier New|Noto Sans Mono CJK TC|monospace"_s;
    QTest::newRow("Times New Roman \\froman cp949 → serif, Korean")
        << u"Times New Roman"_s << int(rtf::FontFamily::Roman) << 949 << u"Times New Roman|Noto Serif CJK KR|serif"_s;
    // Code page 1252 names no East Asian language and the text 中文 has no kana to hint at Japanese,
    // so the Simplified Chinese face is the fallback.
    QTest::newRow("Arial \\fswiss cp1252 → sans, Simplified where nothing says")
        << u"Arial"_s << int(rtf::FontFamily::Swiss) << 1252 << u"Arial|Noto Sans CJK SC|sans-serif"_s;
}

void TestDocumentBuilder::eastAsianFaceOfTheFont()
{
    QFETCH(QString, name);
    QFETCH(int, family);
    QFETCH(int, codePage);
    QFETCH(QString, families);

    QTextDocument document;
    TextDocumentWriter writer(document);
    DocumentBuilder builder(writer);
    rtf::FontEntry font;
    font.name = name.toStdU16String();
    font.family = rtf::FontFamily(family);
    font.codePage = codePage;
    builder.fontTable(std::vector<rtf::FontEntry>{font});
    rtf::CharFormat format;
    format.font = 0;
    // The run sets no language and no East Asian font, so the face can be derived from the font
    // entry alone. The two characters are Han, used by several languages, and so do not settle the
    // choice themselves.
    builder.text(u"中文", format);
    builder.paragraphEnd({});
    builder.finish();

    QTextCursor cursor(&document);
    cursor.setPosition(1);
    QCOMPARE(cursor.charFormat().fontFamilies().toStringList().join(u'|'), families);
}

void TestDocumentBuilder::rightToLeftTextInItsOwnFont_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("part");
    QTest::addColumn<QString>("families");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<qreal>("points");

    const QString serif = u"Liberation Serif|serif"_s;
    const QString sans = u"DejaVu Sans|sans-serif"_s;
    // As LibreOffice 7 writes an Arabic line: the paragraph's \rtlch\af0
    // and, for the run, its own \rtlch words.
    const QByteArray libreOffice = R"(\pard\plain\rtlch\af0\afs24 \ltrch\f0\fs24\qr\rtlpar{\ltrch \rtlch\afs32\af1 )"
                                   R"(\u1605?\u1585?\u1581?\u1576?\u1575? \u1576?\u1575?\u1604?\u1593?\u1575?\u1604?\u1605?}\par)";
    QTest::newRow("LibreOffice {\\ltrch \\rtlch\\afs32\\af1 مرحبا بالعالم} → DejaVu Sans 16 pt")
        << libreOffice << u"مرحبا بالعالم"_s << sans << false << 16.0;
    // As Word writes every run: right-to-left words first, then the run's own.
    const QByteArray word = R"({\rtlch\fcs1 \ab\af1\afs28 \ltrch\fcs0 \f0\fs20 Latin \u1506?\u1489?\u1512?\u1497?\u1514? 12 end}\par)";
    QTest::newRow("Word \\rtlch\\ab\\af1\\afs28 \\ltrch\\f0\\fs20: עברית → DejaVu Sans bold 14 pt")
        << word << u"עברית"_s << sans << true << 14.0;
    QTest::newRow("Word \\rtlch\\ab\\af1\\afs28 \\ltrch\\f0\\fs20: Latin → Liberation Serif 10 pt")
        << word << u"Latin"_s << serif << false << 10.0;
    // Digits have no direction of their own and follow Hebrew here, yet they keep the run's own
    // font and size: the split must not carry the right-to-left look on to "12 end".
    QTest::newRow("Word \\rtlch\\ab\\af1\\afs28 \\ltrch\\f0\\fs20: 12 end, after Hebrew → Liberation Serif 10 pt")
        << word << u"12 end"_s << serif << false << 10.0;
    // The run gives no \fs, so the size is RTF's default of 24 half points, 12 pt. The 20 pt of
    // \afs40 must not leak into a run that has no right-to-left character.
    QTest::newRow("Word \\rtlch\\af1\\afs40 \\ltrch\\f0 on Latin alone → Liberation Serif 12 pt")
        << QByteArray(R"({\rtlch\fcs1 \af1\afs40 \ltrch\fcs0 \f0 Only Latin here.}\par)") << u"Only Latin here."_s << serif
        << false << 12.0;
}

// Arabic and Hebrew take the font, size and weight the file gives
// right-to-left text; the Latin text around them keeps the run's own.
void TestDocumentBuilder::rightToLeftTextInItsOwnFont()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, part);
    QFETCH(QString, families);
    QFETCH(bool, bold);
    QFETCH(qreal, points);

    const auto document = documentFromBytes(
        R"({\rtf1\ansi{\fonttbl{\f0\froman Liberation Serif;}{\f1\fswiss DejaVu Sans;}})" + body + "}");
    const QTextCursor found = document->find(part);
    QVERIFY(!found.isNull());
    // From one past the start up to and including the end, since a cursor reports the format of
    // the character before it; this covers the found part character by character.
    for (int position = found.selectionStart() + 1; position <= found.selectionEnd(); ++position) {
        QTextCursor cursor(document.get());
        cursor.setPosition(position);
        const QTextCharFormat format = cursor.charFormat();
        QCOMPARE(format.fontFamilies().toStringList().join(u'|'), families);
        QCOMPARE(format.fontWeight() == QFont::Bold, bold);
        QCOMPARE(format.fontPointSize(), points);
    }
}

void TestDocumentBuilder::rightToLeftParagraphAlignment_data()
{
    QTest::addColumn<QByteArray>("words");
    QTest::addColumn<bool>("atTheRight");

    // \ql and \qr name the page's sides, as LibreOffice shows them.
    QTest::newRow("\\rtlpar\\qr → at the right") << QByteArray("\\rtlpar\\qr") << true;
    QTest::newRow("\\rtlpar\\ql → at the left") << QByteArray("\\rtlpar\\ql") << false;
    QTest::newRow("\\rtlpar alone → at the left, \\ql being RTF's default") << QByteArray("\\rtlpar") << false;
    QTest::newRow("\\ltrpar\\qr, Arabic text → at the right") << QByteArray("\\ltrpar\\qr") << true;
    QTest::newRow("\\ltrpar, Arabic text → at the left") << QByteArray("\\ltrpar") << false;
}

void TestDocumentBuilder::rightToLeftParagraphAlignment()
{
    QFETCH(QByteArray, words);
    QFETCH(bool, atTheRight);

    const auto document = documentFromBytes("{\\rtf1\\pard" + words + " {\\rtlch \\u1605?\\u1585?\\u1581?\\u1576?\\u1575?}\\par}");
    // The width is fixed so that there is a middle to compare with: a short line centred right of
    // x = 200 is set at the right edge, otherwise at the left.
    document->setTextWidth(400);
    // Layout is done on demand; asking for the size forces it. Without this the block's layout may
    // have no lines yet.
    document->documentLayout()->documentSize();
    const QTextLayout* layout = document->firstBlock().layout();
    QVERIFY(layout && layout->lineCount() == 1);
    // The natural rectangle covers just the text. The line's full rectangle spans the available
    // width, and its centre would say nothing about the alignment.
    const QRectF line = layout->lineAt(0).naturalTextRect();
    QCOMPARE(line.center().x() > 200, atTheRight);
}

void TestDocumentBuilder::japaneseLineInOneFace()
{
    // No language and no code page say Japanese: the kana of the first run
    // do, and the bold kanji-only run after it keeps their face.
    QTextDocument document;
    TextDocumentWriter writer(document);
    DocumentBuilder builder(writer);
    rtf::CharFormat plain;
    rtf::CharFormat bold;
    bold.bold = true;
    builder.text(u"ひらがなと", plain);
    builder.text(u"漢字", bold);
    builder.paragraphEnd({});
    builder.finish();

    // Position 1 reads the first kana and 6 the first kanji, as the first run has five characters.
    // The second run is bold and holds no kana, so the face can only reach it from the line as a
    // whole.
    for (int position : {1, 6}) {
        QTextCursor cursor(&document);
        cursor.setPosition(position);
        QCOMPARE(cursor.charFormat().fontFamilies().toStringList().join(u'|'), u"Noto Sans CJK JP|sans-serif"_s);
    }
}

// Lengths are converted at 15 twips to the pixel, that is 1440 twips to an inch of 96 pixels: 1440
// gives 96, -360 gives -24 and 240 gives 16.
void TestDocumentBuilder::paragraphFormat()
{
    QTextDocument document;
    TextDocumentWriter writer(document);
    DocumentBuilder builder(writer);
    rtf::ParaFormat p;
    p.alignment = rtf::Alignment::Center;
    p.leftIndentTwips = 1440;
    p.firstIndentTwips = -360;
    p.spaceBeforeTwips = 240;
    p.lineSpacing = 360;
    p.lineMultiple = true;
    // The count says how many entries of the tabs array are in use, so it has to be set along with
    // the entry.
    p.tabCount = 1;
    p.tabs[0] = rtf::TabStop{2880, rtf::TabKind::Right, rtf::TabLeader::Dot};
    builder.text(u"x", {});
    builder.paragraphEnd(p);
    builder.finish();

    const QTextBlockFormat out = document.firstBlock().blockFormat();
    QCOMPARE(out.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    QCOMPARE(out.leftMargin(), 96.0);
    QCOMPARE(out.textIndent(), -24.0);
    QCOMPARE(out.topMargin(), 16.0);
    QCOMPARE(out.lineHeightType(), int(QTextBlockFormat::ProportionalHeight));
    // With lineMultiple set, 240 stands for single spacing, so 360 becomes 360 / 240 = 150
    // percent.
    QCOMPARE(out.lineHeight(), 150.0);
    QCOMPARE(out.tabPositions().size(), 2);   // the hanging indent's own stop comes first
    // 2880 twips from the margin, measured from the first line's start at 1080.
    QCOMPARE(out.tabPositions()[1].position, 120.0);
    QCOMPARE(out.tabPositions()[1].type, QTextOption::RightTab);
}

void TestDocumentBuilder::mergedCells()
{
    QTextDocument document;
    TextDocumentWriter writer(document);
    DocumentBuilder builder(writer);
    rtf::RowFormat first = row(1, {1000, 2000, 3000});
    // The first row merges its cells 0 and 1 sideways, while cell 2 merges downwards into cell 2
    // of the second row. Each merge needs a first cell and a continuing one; the second row's
    // cells 0 and 1 stay single.
    first.cells[0].mergeFirst = true;
    first.cells[1].mergeContinue = true;
    first.cells[2].verticalMerge = rtf::CellVerticalMerge::First;
    rtf::RowFormat second = row(1, {1000, 2000, 3000});
    second.cells[2].verticalMerge = rtf::CellVerticalMerge::Continue;
    for (const rtf::RowFormat* format : {&first, &second}) {
        // A merged row still closes all three of its cells, the continuing ones included, so the
        // cells sent match the definitions in the row format one to one.
        for (int c = 0; c < 3; ++c) {
            builder.text(u"c", {});
            builder.cellEnd(inTable(1));
        }
        builder.rowEnd(*format);
    }
    builder.finish();

    const auto tables = tablesIn(document.rootFrame());
    QCOMPARE(tables.size(), 1);
    QTextTable* table = tables[0];
    QCOMPARE(table->rows(), 2);
    // Merging reduces the visible cells, not the grid: the three edges still make three columns,
    // and the merges show up as spans on the first cells.
    QCOMPARE(table->columns(), 3);
    QCOMPARE(table->cellAt(0, 0).columnSpan(), 2);
    QCOMPARE(table->cellAt(0, 2).rowSpan(), 2);
    const auto widths = table->format().columnWidthConstraints();
    QCOMPARE(widths.size(), 3);
    // The column runs from 0 to the first edge at 1000 twips, at 15 twips to the pixel. The width
    // of a column must not be taken from the merged cell, which reaches to 2000.
    QCOMPARE(widths[0].rawValue(), 1000 / 15.0);
}

// A report's one-cell title row, a section break, then a table of four
// columns: two tables, the second with its own narrow first column, on a
// grid its merged and its two-cell rows share.
void TestDocumentBuilder::tableEndsAtSectionBreak()
{
    QFile file(QStringLiteral(RTFSEARCH_TEST_DATA "/table-after-section.rtf"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const auto document = documentFromBytes(file.readAll());
    const auto tables = tablesIn(document->rootFrame());
    QCOMPARE(tables.size(), 2);
    QCOMPARE(tables[0]->columns(), 1);
    QCOMPARE(tables[1]->columns(), 4);
    QCOMPARE(tables[1]->rows(), 3);
    const auto widths = tables[1]->format().columnWidthConstraints();
    // The first edge of the second table lies at 216 twips, so 14.4 pixels. Had the title row been
    // taken into the same table, its grid would no longer be the second table's own.
    QCOMPARE(widths.value(0).rawValue(), 216 / 15.0);
    QCOMPARE(tables[1]->cellAt(1, 1).columnSpan(), 2);   // \clmgf over a \clmrg repeating its edge
    // A row of two cells on the four-column grid: the first takes one column, the second the
    // remaining three.
    QCOMPARE(tables[1]->cellAt(2, 1).columnSpan(), 3);
    QCOMPARE(tables[1]->cellAt(0, 1).firstCursorPosition().block().text(), QStringLiteral("Author: Ann"));
}

void TestDocumentBuilder::cellBorders_data()
{
    QTest::addColumn<bool>("secondCellBordered");
    QTest::addColumn<int>("tableBorder");
    QTest::addColumn<qreal>("firstCellLeftBorder");

    // A grid is the table's own border; mixed borders stay with their cells.
    QTest::newRow("every cell boxed → the table draws the grid") << true << 1 << 0.0;
    QTest::newRow("one cell boxed → that cell draws its box") << false << 0 << 1.0;
}

void TestDocumentBuilder::cellBorders()
{
    QFETCH(bool, secondCellBordered);
    QFETCH(int, tableBorder);
    QFETCH(qreal, firstCellLeftBorder);

    QTextDocument document;
    TextDocumentWriter writer(document);
    DocumentBuilder builder(writer);
    rtf::RowFormat format = row(1, {1000, 2000});
    // The gap is kept apart from the borders so that the last check can show that it survives
    // either way of drawing them: 108 / 15 = 7.2 pixels.
    format.gapTwips = 108;
    for (size_t c = 0; c < 2; ++c) {
        rtf::CellDef& cell = format.cells[c];
        // The first cell is boxed in both rows of the data; only the second one varies, which
        // decides whether the borders form an even grid.
        cell.borderLeft = cell.borderTop = cell.borderRight = cell.borderBottom = c == 0 || secondCellBordered;
        builder.text(u"x", {});
        builder.cellEnd(inTable(1));
    }
    builder.rowEnd(format);
    builder.finish();

    const auto tables = tablesIn(document.rootFrame());
    QCOMPARE(tables.size(), 1);
    // When the table draws the grid its cells must have no border of their own, or the same line
    // would be drawn twice. So the expected values are 1 and 0 for the grid, and 0 and 1 for a
    // single boxed cell.
    QCOMPARE(int(tables[0]->format().border()), tableBorder);
    const QTextTableCell first = tables[0]->cellAt(0, 0);
    QCOMPARE(first.format().toTableCellFormat().leftBorder(), firstCellLeftBorder);
    // Word's cell gap stands left of the text either way.
    const qreal padding = first.format().toTableCellFormat().leftPadding();
    // The gap may be written as padding of the cell or as a margin of its paragraph, depending on
    // how the borders are drawn. The sum is what counts for the text's place, so the sum is
    // checked.
    const qreal margin = first.firstCursorPosition().blockFormat().leftMargin();
    QCOMPARE(padding + margin, 108 / 15.0);
}

void TestDocumentBuilder::cellLookSurvivesItsContent_data()
{
    QTest::addColumn<QString>("text");        // the cell's paragraph; "" for an empty one
    QTest::addColumn<int>("listStyle");
    QTest::addColumn<QString>("written");     // the number the writer rendered

    QTest::newRow("[■ banner] bullet item in a shaded, boxed cell") << "banner" << int(rtf::ListStyle::Bullet) << "";
    QTest::newRow("[1. banner] numbered item") << "banner" << int(rtf::ListStyle::Decimal) << "1.";
    // The list starts at 5 here, a case in which the writer's number stays in the text instead of
    // being drawn by a list. The cell then begins with a run of its own before the banner text.
    QTest::newRow("[5. banner] number kept as text") << "banner" << int(rtf::ListStyle::Decimal) << "5.";
    QTest::newRow("[] empty paragraph") << "" << int(rtf::ListStyle::None) << "";
}

// A section banner: a blue boxed cell whose paragraph may be a list item.
void TestDocumentBuilder::cellLookSurvivesItsContent()
{
    QFETCH(QString, text);
    QFETCH(int, listStyle);
    QFETCH(QString, written);

    QTextDocument document;
    TextDocumentWriter writer(document);
    DocumentBuilder builder(writer);
    rtf::RowFormat format = row(1, {4000});
    rtf::CellDef& def = format.cells[0];
    def.shading.rgb = 0x1F4E79;
    def.borderLeft = def.borderTop = def.borderRight = def.borderBottom = true;
    if (!written.isEmpty()) {
        // The flag marks the run as the number the RTF writer rendered, followed by a tab, as
        // opposed to text of the paragraph. It has to come before the content.
        rtf::CharFormat listText;
        listText.listText = true;
        builder.text((written + u'\t').toStdU16String(), listText);
    }
    rtf::CharFormat chars;
    chars.halfPoints = 28;
    if (!text.isEmpty())
        builder.text(text.toStdU16String(), chars);
    rtf::ParaFormat para = inTable(1);
    if (listStyle != int(rtf::ListStyle::None)) {
        para.list.listId = 3;
        para.list.style = rtf::ListStyle(listStyle);
        para.list.suffix = u".";
        para.list.startAt = written == QLatin1String("5.") ? 5 : 1;
    }
    builder.cellEnd(para);
    builder.rowEnd(format);
    builder.finish();

    const auto tables = tablesIn(document.rootFrame());
    QCOMPARE(tables.size(), 1);
    const QTextTableCellFormat cell = tables[0]->cellAt(0, 0).format().toTableCellFormat();
    // Qt stores a cell's look as the character format of the marker that opens the cell.
    // Formatting the cell's first paragraph can overwrite that marker, after which the format is
    // no longer a cell format and shading and borders are gone.
    QVERIFY(cell.isTableCellFormat());
    QCOMPARE(cell.background().color(), QColor(0x1F, 0x4E, 0x79));
    QCOMPARE(cell.topBorder(), 1.0);
    QCOMPARE(cell.leftBorderStyle(), QTextFrameFormat::BorderStyle_Solid);
}

// Heights are in twips, 15 to the pixel, so 1500 is 100 pixels. A negative value is RTF's way to
// ask for an exact height. The range from "atLeast" up to but not including "below" leaves room
// for font metrics and table spacing.
void TestDocumentBuilder::rowHeights_data()
{
    QTest::addColumn<int>("trrh");
    QTest::addColumn<QStringList>("cells");   // each cell's paragraphs, joined by '|'
    QTest::addColumn<qreal>("atLeast");       // pixels
    QTest::addColumn<qreal>("below");

    QTest::newRow("[x] \\trrh1500 → at least 100 px") << 1500 << QStringList{"x"} << 100.0 << 106.0;
    QTest::newRow("[x] \\trrh-1500 exact → as tall") << -1500 << QStringList{"x"} << 100.0 << 106.0;
    QTest::newRow("[x] no \\trrh → a line") << 0 << QStringList{"x"} << 10.0 << 40.0;
    QTest::newRow("[x] \\trrh150, less than a line → a line") << 150 << QStringList{"x"} << 10.0 << 40.0;
    // The empty cell carries the height: the cell of five lines keeps its own.
    QTest::newRow("[a|b|c|d|e][] \\trrh1500 → 5 lines, not 5 × 100 px")
        << 1500 << QStringList{"a|b|c|d|e", ""} << 100.0 << 200.0;
}

void TestDocumentBuilder::rowHeights()
{
    QFETCH(int, trrh);
    QFETCH(QStringList, cells);
    QFETCH(qreal, atLeast);
    QFETCH(qreal, below);

    QTextDocument document;
    TextDocumentWriter writer(document);
    DocumentBuilder builder(writer);
    rtf::RowFormat format;
    format.heightTwips = trrh;
    for (const QString& cell : cells) {
        format.cells.push_back(rtf::CellDef{});
        // Computed after the push, so the size already counts the new cell: the edges are 2000,
        // 4000 and so on, and each cell is 2000 wide.
        format.cells.back().rightTwips = 2000 * int(format.cells.size());
        // Splitting an empty string gives one empty part, not none. An empty cell therefore still
        // passes through the loop once and gets its cellEnd().
        const QStringList paragraphs = cell.split(u'|');
        // The last paragraph of a cell is ended by cellEnd() and the earlier ones by
        // paragraphEnd() at table level 1. For "a|b" that means text a, paragraph end, text b,
        // cell end.
        for (qsizetype p = 0; p < paragraphs.size(); ++p) {
            if (!paragraphs[p].isEmpty())
                builder.text(paragraphs[p].toStdU16String(), {});
            if (p + 1 < paragraphs.size())
                builder.paragraphEnd(inTable(1));
            else
                builder.cellEnd(inTable(1));
        }
    }
    builder.rowEnd(format);
    builder.finish();

    const auto tables = tablesIn(document.rootFrame());
    QCOMPARE(tables.size(), 1);
    // Asking for the frame's rectangle makes Qt lay out the document. The table has a single row,
    // so its height stands for the height of that row.
    const qreal height = document.documentLayout()->frameBoundingRect(tables[0]).height();
    QVERIFY2(height >= atLeast && height < below, qPrintable(QString::number(height)));
}

using RowEdges = QList<QList<int>>;

void TestDocumentBuilder::raggedRowsShareOneGrid_data()
{
    QTest::addColumn<RowEdges>("rows");       // each row's \cellx values
    QTest::addColumn<int>("columns");
    QTest::addColumn<QList<int>>("firstRowSpans");
    QTest::addColumn<QString>("lines");

    // The edges found are 2000 and 4000, so the grid has two columns. The first row's cell reaches
    // from 0 to 4000 and spans both.
    QTest::newRow("one wide cell over two → 2 columns, the wide one spanning both")
        << RowEdges{{4000}, {2000, 4000}} << 2 << QList<int>{2} << "\nr0c0\nr1c0\tr1c1\n";
    // 2000 and 2010, and likewise 4000 and 3995, count as the same edge. Taken literally they
    // would make four columns, two of them slivers.
    QTest::newRow("edges a few twips apart are one edge")
        << RowEdges{{2000, 4000}, {2010, 3995}} << 2 << QList<int>{1, 1} << "\nr0c0\tr0c1\nr1c0\tr1c1\n";
    QTest::newRow("a shorter row leaves no empty cells in the text")
        << RowEdges{{1000, 2000, 3000}, {1000}} << 3 << QList<int>{1, 1, 1} << "\nr0c0\tr0c1\tr0c2\nr1c0\n";
    // Together the rows have edges at 1000, 2000 and 4000. The first row's cell up to 2000 covers
    // two of the three columns and its second cell one; the second row splits the other way round.
    QTest::newRow("offset edges interleave → 3 columns")
        << RowEdges{{2000, 4000}, {1000, 4000}} << 3 << QList<int>{2, 1} << "\nr0c0\tr0c1\nr1c0\tr1c1\n";
}

void TestDocumentBuilder::raggedRowsShareOneGrid()
{
    QFETCH(RowEdges, rows);
    QFETCH(int, columns);
    QFETCH(QList<int>, firstRowSpans);
    QFETCH(QString, lines);

    QTextDocument document;
    TextDocumentWriter writer(document);
    DocumentBuilder builder(writer);
    for (int r = 0; r < rows.size(); ++r) {
        rtf::RowFormat format;
        for (int c = 0; c < rows[r].size(); ++c) {
            rtf::CellDef cell;
            cell.rightTwips = rows[r][c];
            format.cells.push_back(cell);
            const std::u16string text = QStringLiteral("r%1c%2").arg(r).arg(c).toStdU16String();
            builder.text(text, {});
            builder.cellEnd(inTable(1));
        }
        builder.rowEnd(format);
    }
    builder.paragraphEnd({});
    builder.finish();

    const auto tables = tablesIn(document.rootFrame());
    QCOMPARE(tables.size(), 1);
    QCOMPARE(tables[0]->columns(), columns);
    int column = 0;
    for (int span : firstRowSpans) {
        QCOMPARE(tables[0]->cellAt(0, column).columnSpan(), span);
        // cellAt() counts grid columns, not cells, so the next cell of the row starts after the
        // columns the last one spans. For the spans {2, 1} the cells are looked up at columns 0
        // and 2.
        column += span;
    }
    QCOMPARE(documentLines(document), lines);
}

void TestDocumentBuilder::cellParagraphFormats_data()
{
    QTest::addColumn<QByteArray>("body");
    // Each block in document order: its text, then its left margin in
    // pixels, or "-" for a block in Qt's default format.
    QTest::addColumn<QString>("blocks");

    // The gap is set to zero so that it adds nothing to the paragraph margins; the numbers
    // expected below then come from \li alone, 720 twips giving 48 pixels.
    const QByteArray row3 = "\\trowd\\trgaph0\\cellx1000\\cellx2000\\cellx3000";
    // Read in order: the block before the table, the three cells of the first row, "d", two filler
    // cells that complete the second row, and the paragraph after. The fillers must not take over
    // the margin used for the rest of the table.
    QTest::newRow("[a|b|c][d| | ] after: the short row's filler cells stay default")
        << row3 + "\\pard\\intbl\\li720 a\\cell b\\cell c\\cell\\row\\trowd\\trgaph0\\cellx1000\\pard\\intbl\\li720 d\\cell\\row"
                  "\\pard after\\par"
        << "-|a48|b48|c48|d48|-|-|after0";
    QTest::newRow("[a|b|c][d|e wide] after: the column a cell spans stays default")
        << row3 + "\\pard\\intbl\\li720 a\\cell b\\cell c\\cell\\row"
                  "\\trowd\\trgaph0\\cellx1000\\cellx3000\\pard\\intbl\\li720 d\\cell e\\cell\\row\\pard after\\par"
        << "-|a48|b48|c48|d48|e48|after0";
    QTest::newRow("[a|B|c][d|e|f]: the one cell of its own margin keeps it")
        << row3 + "\\pard\\intbl\\li720 a\\cell\\li1440 B\\cell\\li720 c\\cell\\row"
                + row3 + "\\pard\\intbl\\li720 d\\cell e\\cell f\\cell\\row\\pard after\\par"
        << "-|a48|B96|c48|d48|e48|f48|after0";
    QTest::newRow("[A|B|c][D|e|F]: most cells differ from the first")
        << row3 + "\\pard\\intbl\\li720 A\\cell\\li1440 B\\cell c\\cell\\row"
                + row3 + "\\pard\\intbl\\li1440 D\\cell\\li720 e\\cell\\li1440 F\\cell\\row\\pard after\\par"
        << "-|A48|B96|c96|D96|e48|F96|after0";
    // Qt keeps a block in front of a nested table just as it does in front of an outer one. No
    // paragraph of the file stands for it, so it must not take over the 48 pixels of the cells
    // around it.
    QTest::newRow("[a|b|c][[in]|e|f]: the block before a nested table stays default")
        << row3 + "\\pard\\intbl\\li720 a\\cell b\\cell c\\cell\\row"
                  "\\pard\\intbl\\itap2\\li720 in\\nestcell{\\*\\nesttableprops\\trowd\\trgaph0\\cellx800\\nestrow}"
                  "\\pard\\intbl\\itap1\\li720 out\\cell e\\cell f\\cell" + row3 + "\\row\\pard after\\par"
        << "-|a48|b48|c48|-|in48|out48|e48|f48|after0";
    // The paragraph before the table stands where the leading empty block was, so the list has no
    // "-" at its start. The one before "x" is the block between the two tables, which belongs to
    // no paragraph with a format.
    QTest::newRow("[a|b|c][d|e|f] directly after a paragraph, directly followed by a table")
        << "\\pard\\li360 before\\par" + row3 + "\\pard\\intbl\\li720 a\\cell b\\cell c\\cell\\row"
                + row3 + "\\pard\\intbl\\li720 d\\cell e\\cell f\\cell\\row"
                  "\\pard\\sect\\trowd\\trgaph0\\cellx1000\\pard\\intbl x\\cell\\row\\pard after\\par"
        << "before24|a48|b48|c48|d48|e48|f48|-|x0|after0";
}

// Cells are filled through a format set on a whole table at once; what
// each block ends with must be what its own paragraph, or none, gives it.
void TestDocumentBuilder::cellParagraphFormats()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, blocks);

    const auto document = documentFromBytes("{\\rtf1\\ansi " + body + "}");
    QStringList seen;
    // Walks the blocks in document order, through cells and nested tables too, including blocks
    // without text. That is what reveals a format on a block that no paragraph of the file stands
    // for.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        // The "-" means that no property at all is set, which is stricter than a zero margin:
        // "after0" is a paragraph whose format was written, with a margin of 0.
        seen << block.text()
                + (format == QTextBlockFormat() ? QStringLiteral("-") : QString::number(qRound(format.leftMargin())));
    }
    QCOMPARE(seen.join(u'|'), blocks);
}

void TestDocumentBuilder::pictures_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("decoded");

    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");

    QByteArray hugePng = png;
    // The header's width and height fields, set to 100000x100000, with the
    // chunk's checksum mended so that only the size is wrong.
    const char big[8] = {0, 1, char(0x86), char(0xA0), 0, 1, char(0x86), char(0xA0)};
    // A PNG starts with 8 bytes of signature, then 4 of length and 4 of chunk type, so width and
    // height lie at 16 and 20. 100000 is 0x000186A0, stored with the highest byte first.
    hugePng.replace(16, 8, QByteArray(big, 8));
    // The checksum covers the chunk type and its 13 bytes of data, 17 bytes from offset 12, and is
    // stored right behind them at 29. It has to be computed after the size was replaced.
    const quint32 crc = crc32(hugePng.mid(12, 17));
    // The highest byte goes first: the shifts are 24, 16, 8 and 0 for offsets 29 to 32.
    for (int i = 0; i < 4; ++i)
        hugePng[29 + i] = char(crc >> (24 - 8 * i));

    QTest::newRow("PNG") << int(rtf::PictureKind::Png) << png << true;
    QTest::newRow("PNG declaring 100000x100000 → placeholder") << int(rtf::PictureKind::Png) << hugePng << false;
    // The explicit length keeps the bytes behind the embedded zero; without it the array would end
    // there.
    QTest::newRow("corrupt JPEG → placeholder") << int(rtf::PictureKind::Jpeg) << QByteArray("\xFF\xD8\xFF\x00junk", 8) << false;
    QTest::newRow("EMF has no renderer → placeholder") << int(rtf::PictureKind::Emf) << QByteArray(100, 'x') << false;
}

void TestDocumentBuilder::pictures()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, data);
    QFETCH(bool, decoded);

    QTextDocument document;
    TextDocumentWriter writer(document);
    DocumentBuilder builder(writer);
    rtf::Picture picture;
    picture.kind = rtf::PictureKind(kind);
    // A view into the fetched array, not a copy. The array lives until the end of the test, well
    // past finish().
    picture.data = {reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size())};
    picture.widthPixels = 4;
    picture.heightPixels = 3;
    picture.goalWidthTwips = 1440;
    picture.goalHeightTwips = 720;
    picture.scaleXPercent = 50;
    builder.picture(picture, {});
    builder.paragraphEnd({});
    builder.finish();

    QTextCursor cursor(&document);
    cursor.setPosition(1);
    QVERIFY(cursor.charFormat().isImageFormat());
    const QTextImageFormat image = cursor.charFormat().toImageFormat();
    QCOMPARE(image.width(), 48.0);    // 1 inch at 50 %
    // 720 twips are 48 pixels, and the vertical scale was left alone. The shown size comes from
    // the goal size and the scale, so it is the same for a decoded picture and for a placeholder.
    QCOMPARE(image.height(), 48.0);
    // The image format holds just a name; the pixels are looked up in the document under it. A
    // placeholder is an image as well, so what tells the two apart is the size of 4 by 3 in the
    // check that follows.
    const QImage shown = document.resource(QTextDocument::ImageResource, QUrl(image.name())).value<QImage>();
    QVERIFY(!shown.isNull());
    QCOMPARE(shown.size() == QSize(4, 3), decoded);
}

void TestDocumentBuilder::link()
{
    QTextDocument document;
    TextDocumentWriter writer(document);
    DocumentBuilder builder(writer);
    builder.text(u"see ", {});
    builder.linkStart(u"https://example.org/");
    builder.text(u"here", {});
    builder.linkEnd();
    builder.text(u".", {});
    builder.paragraphEnd({});
    builder.finish();

    QCOMPARE(document.toPlainText(), QStringLiteral("see here."));
    QTextCursor cursor(&document);
    // In "see here." the link covers positions 4 to 8. A cursor at 6 reads the "e" behind the "h",
    // inside the link; one at 9 reads the full stop, which must be outside it.
    cursor.setPosition(6);
    QVERIFY(cursor.charFormat().isAnchor());
    QCOMPARE(cursor.charFormat().anchorHref(), QStringLiteral("https://example.org/"));
    cursor.setPosition(9);
    QVERIFY(!cursor.charFormat().isAnchor());
}

// Each item: level, the number the writer rendered ("" for none).
using ListItems = QList<QPair<int, QString>>;

void TestDocumentBuilder::lists_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("startAt");
    QTest::addColumn<ListItems>("items");
    // The number and its tab appear in these lines whether a list draws the marker or it is
    // written as text, so the text alone cannot tell the two apart. The last column does that.
    QTest::addColumn<QString>("lines");
    QTest::addColumn<bool>("qtDrawsMarkers");

    const int decimal = int(rtf::ListStyle::Decimal);
    QTest::newRow("1. 2. 3. as written → a decimal list draws them")
        << decimal << 1 << ListItems{{0, "1."}, {0, "2."}, {0, "3."}} << "1.\tx\n2.\tx\n3.\tx" << true;
    QTest::newRow("no rendered numbers → the list numbers them")
        << decimal << 1 << ListItems{{0, ""}, {0, ""}} << "1.\tx\n2.\tx" << true;
    QTest::newRow("starting at 5 → the writer's numbers stay as text")
        << decimal << 5 << ListItems{{0, "5."}, {0, "6."}} << "5.\tx\n6.\tx" << false;
    // Both level 2 runs share the list id with the items around them, yet the count begins again
    // at 1 after the second level 1 item, while level 1 goes on from 1 to 2.
    QTest::newRow("level 2 restarts under each level-1 item")
        << decimal << 1 << ListItems{{0, "1."}, {1, "1."}, {1, "2."}, {0, "2."}, {1, "1."}}
        << "1.\tx\n1.\tx\n2.\tx\n2.\tx\n1.\tx" << true;
    // The list would draw the bullet just before the text, not at the first line's indent.
    QTest::newRow("bullets with a hanging indent → the bullet as text, a tab to the indent")
        << int(rtf::ListStyle::Bullet) << 1 << ListItems{{0, "\u2022"}, {0, "\u2022"}} << "\u2022\tx\n\u2022\tx" << false;
}

void TestDocumentBuilder::lists()
{
    QFETCH(int, style);
    QFETCH(int, startAt);
    QFETCH(ListItems, items);
    QFETCH(QString, lines);
    QFETCH(bool, qtDrawsMarkers);

    QTextDocument document;
    TextDocumentWriter writer(document);
    DocumentBuilder builder(writer);
    for (const auto& [level, number] : items) {
        // An item without a rendered number gets no list text event, so its number has to come
        // from the list's own style and count.
        if (!number.isEmpty()) {
            rtf::CharFormat listText;
            listText.listText = true;
            const std::u16string rendered = (number + u'\t').toStdU16String();
            builder.text(rendered, listText);
        }
        builder.text(u"x", {});
        rtf::ParaFormat para;
        para.leftIndentTwips = 720;
        para.firstIndentTwips = -360;
        // The shared id is what makes the paragraphs items of one list; the level tells them apart
        // within it.
        para.list.listId = 7;
        para.list.level = level;
        para.list.style = rtf::ListStyle(style);
        para.list.startAt = startAt;
        para.list.suffix = u".";
        builder.paragraphEnd(para);
    }
    builder.finish();

    QCOMPARE(documentLines(document), lines);
    QCOMPARE(document.firstBlock().textList() != nullptr, qtDrawsMarkers);
    // Where a list draws the number, the one the file rendered must have been dropped from the
    // text, or the reader would see it twice.
    if (qtDrawsMarkers)
        QCOMPARE(document.firstBlock().text(), QStringLiteral("x"));
}

void TestDocumentBuilder::bulletsAsTheFileDrawsThem_data()
{
    QTest::addColumn<QByteArray>("level");     // the \\listlevel's text and font
    QTest::addColumn<QByteArray>("listText");  // the \\listtext group, if any
    QTest::addColumn<QByteArray>("indents");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("family");       // of the bullet written as text: a symbol font's in the paragraph's
    // 0 means that the bullet is expected as text at the start of the paragraph and no list is
    // attached; any other value is the style of the list that draws it.
    QTest::addColumn<int>("drawnStyle");

    const QByteArray hanging = "\\fi-360\\li720";
    // Courier New is an ordinary font, so its "o" is already the character meant and keeps its
    // font. The symbol fonts below have their characters translated to Unicode, and the bullet
    // then takes the paragraph's Arial.
    QTest::newRow("Courier New o → a hollow o, in Courier New")
        << QByteArray("{\\leveltext\\'01o;}\\f2") << QByteArray() << hanging << "o\titem" << "Courier New" << 0;
    QTest::newRow("Symbol \\'b7 in \\listtext → •")
        << QByteArray("{\\leveltext\\'01\\u-3913 ?;}\\f1") << QByteArray("{\\listtext\\f1\\'b7\\tab}") << hanging
        << "\u2022\titem" << "Arial" << 0;
    QTest::newRow("Symbol U+F0B7 level text → •")
        << QByteArray("{\\leveltext\\'01\\u-3913 ?;}\\f1") << QByteArray() << hanging << "\u2022\titem" << "Arial" << 0;
    // Font 4 is declared with the symbol character set, and that has to be enough for the
    // translation; its name is not that of a known symbol font.
    QTest::newRow("\\'b7 in a symbol font of another name → •")
        << QByteArray("{\\leveltext\\'01\\'b7;}\\f4") << QByteArray("{\\listtext\\f4\\'b7\\tab}") << hanging
        << "\u2022\titem" << "Arial" << 0;
    QTest::newRow("Wingdings \\'a7 → ▪") << QByteArray("{\\leveltext\\'01\\'a7;}\\f3") << QByteArray() << hanging
                                     << "\u25AA\titem" << "Arial" << 0;
    QTest::newRow("Wingdings \\'d8 → ➢") << QByteArray("{\\leveltext\\'01\\'d8;}\\f3") << QByteArray() << hanging
                                     << "\u27A2\titem" << "Arial" << 0;
    QTest::newRow("Wingdings \\'fc → ✔") << QByteArray("{\\leveltext\\'01\\'fc;}\\f3") << QByteArray() << hanging
                                     << "\u2714\titem" << "Arial" << 0;
    QTest::newRow("Wingdings v → ❖") << QByteArray("{\\leveltext\\'01v;}\\f3") << QByteArray() << hanging
                                  << "\u2756\titem" << "Arial" << 0;
    QTest::newRow("Wingdings q → ❏") << QByteArray("{\\leveltext\\'01q;}\\f3") << QByteArray() << hanging
                                  << "\u274F\titem" << "Arial" << 0;
    QTest::newRow("Wingdings n → ■") << QByteArray("{\\leveltext\\'01n;}\\f3") << QByteArray() << hanging
                                  << "\u25A0\titem" << "Arial" << 0;
    // With no hang there is no place in front of the text that a drawn bullet would miss, so a
    // list can draw it. The family is left empty because the test returns before it looks at one.
    QTest::newRow("• without a hanging indent → a disc list draws it")
        << QByteArray("{\\leveltext\\'01\\u-3913 ?;}\\f1") << QByteArray() << QByteArray() << "\u2022\titem" << ""
        << int(QTextListFormat::ListDisc);
    QTest::newRow("➢ without a hanging indent → still text, no list draws it")
        << QByteArray("{\\leveltext\\'01\\'d8;}\\f3") << QByteArray() << QByteArray() << "\u27A2\titem" << "Arial" << 0;
}

void TestDocumentBuilder::bulletsAsTheFileDrawsThem()
{
    QFETCH(QByteArray, level);
    QFETCH(QByteArray, listText);
    QFETCH(QByteArray, indents);
    QFETCH(QString, line);
    QFETCH(QString, family);
    QFETCH(int, drawnStyle);

    // The paragraph's \ls1 leads to the override, which leads to list 9 and so to the level under
    // test. The fonts are declared first, as the level refers to them by number.
    const QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\ftech\\fcharset2 Symbol;}"
                           "{\\f2\\fmodern Courier New;}{\\f3\\fnil\\fcharset2 Wingdings;}{\\f4\\froman\\fcharset2 Gpfvil;}}"
                           "{\\*\\listtable{\\list\\listid9{\\listlevel\\levelnfc23" + level + "}}}"
                           "{\\*\\listoverridetable{\\listoverride\\listid9\\ls1}}"
                           + listText + "\\pard\\ls1" + indents + " item\\par}";
    const auto document = documentFromBytes(rtf);
    QCOMPARE(documentLines(*document), line);
    const QTextBlock item = document->firstBlock();
    if (drawnStyle != 0) {
        QVERIFY(item.textList());
        QCOMPARE(int(item.textList()->format().style()), drawnStyle);
        return;
    }
    QVERIFY(!item.textList());
    QTextCursor marker(item);
    // Selects the first character, so the format read next is that of the bullet and not of the
    // text behind the tab.
    marker.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    QCOMPARE(marker.charFormat().fontFamilies().toStringList().value(0), family);
    if (!indents.isEmpty())
        QCOMPARE(item.blockFormat().textIndent(), -360 / 15.0);   // the bullet at the first line's indent
}

// Where a drawn item's first line starts, in pixels from the text's left
// edge: Word sets the text at the first tab stop after the number.
void TestDocumentBuilder::drawnNumberTextAtItsTab_data()
{
    QTest::addColumn<QByteArray>("indents");
    QTest::addColumn<qreal>("firstLine");

    QTest::newRow("[1.→   text] \\fi-792\\li792\\tx360 → at the stop, 360 twips")
        << QByteArray("\\fi-792\\li792\\tx360") << 24.0;
    QTest::newRow("[a.→ text] \\fi-1080\\li1980\\tx1260\\tx1980 → at the first stop, 1260")
        << QByteArray("\\fi-1080\\li1980\\tx1260\\tx1980") << 84.0;
    QTest::newRow("[1.→ text] \\fi-360\\li360\\tx360 → at the indent") << QByteArray("\\fi-360\\li360\\tx360") << 24.0;
    QTest::newRow("[1.→ text] \\fi-720\\li720, no stop → at the indent") << QByteArray("\\fi-720\\li720") << 48.0;
    // The stop at 90 twips is 6 pixels from the line's start, too close for the number to fit in
    // front of the text. The first line is then expected at 24 pixels.
    QTest::newRow("[1.→text] \\fi-720\\li720\\tx90 → room for the marker kept") << QByteArray("\\fi-720\\li720\\tx90")
                                                                              << 24.0;
}

void TestDocumentBuilder::drawnNumberTextAtItsTab()
{
    QFETCH(QByteArray, indents);
    QFETCH(qreal, firstLine);

    const QByteArray rtf = "{\\rtf1\\ansi{\\*\\listtable{\\list\\listid9{\\listlevel\\levelnfc0\\levelstartat1"
                           "{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}}}}"
                           "{\\*\\listoverridetable{\\listoverride\\listid9\\ls1}}"
                           "{\\listtext 1.\\tab}\\pard\\ls1" + indents + " item\\par}";
    const auto document = documentFromBytes(rtf);
    const QTextBlock item = document->firstBlock();
    // The item has to be drawn by a list. Were the number part of the text, the sum below would
    // give the place of the number instead of the text behind it.
    QVERIFY(item.textList());
    const QTextBlockFormat format = item.blockFormat();
    // Left margin plus text indent is where the first line starts. The sum is compared because it
    // is what shows on the page, whichever way the two parts are shared out.
    QCOMPARE(format.leftMargin() + format.textIndent(), firstLine);
}

void TestDocumentBuilder::longListsKeepCounting_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<bool>("writerNumbers");
    QTest::newRow("bullets") << int(rtf::ListStyle::Bullet) << false;
    QTest::newRow("numbers drawn by the list, then as text") << int(rtf::ListStyle::Decimal) << false;
    QTest::newRow("numbers the writer rendered") << int(rtf::ListStyle::Decimal) << true;
}

void TestDocumentBuilder::longListsKeepCounting()
{
    // Qt renumbers a whole list per item added; a long list is split into
    // lists Qt can afford, and reads on as one.
    QFETCH(int, style);
    QFETCH(bool, writerNumbers);
    // Four full lists and a half-filled one, so the split is crossed several times and the last
    // list is left incomplete.
    constexpr int Items = 4 * MostDrawnListItems + MostDrawnListItems / 2;
    const bool bullet = rtf::ListStyle(style) == rtf::ListStyle::Bullet;
    QTextDocument document;
    TextDocumentWriter writer(document);
    DocumentBuilder builder(writer);
    QStringList expected;
    for (int i = 1; i <= Items; ++i) {
        const QString number = QString::number(i) + u'.';
        if (writerNumbers) {
            rtf::CharFormat listText;
            listText.listText = true;
            builder.text((number + u'\t').toStdU16String(), listText);
        }
        builder.text(u"item", {});
        rtf::ParaFormat para;
        para.list.listId = 3;
        para.list.style = rtf::ListStyle(style);
        // A bullet level has its character as fixed text and no number; a numbered level has
        // nothing in front and a full stop behind. The same split shapes the expected lines below.
        para.list.prefix = bullet ? u"\u2022" : u"";
        para.list.suffix = bullet ? u"" : u".";
        builder.paragraphEnd(para);
        expected << (bullet ? QStringLiteral("\u2022") : number) + QStringLiteral("\titem");
    }
    builder.finish();
    QCOMPARE(documentLines(document), expected.join(u'\n'));
    int drawn = 0;
    int longest = 0;
    for (QTextBlock b = document.begin(); b.isValid(); b = b.next()) {
        // Counts the blocks that belong to a list, and the largest list any of them is in; the
        // first shows how far drawing goes, the second that no list outgrows the limit.
        if (QTextList* list = b.textList()) {
            ++drawn;
            longest = std::max(longest, list->count());
        }
    }
    QCOMPARE(longest, MostDrawnListItems);
    // Bullets stay drawn throughout; numbers are drawn as long as one list lasts.
    QCOMPARE(drawn, bullet ? Items : MostDrawnListItems);
}

// A load that fails midway (memory running out, say) unwinds through the
// builder and its writer. Were either to write what it still holds, the next
// failure would come from a destructor and end the program; what it would
// write goes with the document the loader drops anyway.
void TestDocumentBuilder::failedBuildWritesNothingMore()
{
    QTextDocument document;
    QString before;
    bool failed = false;
    try {
        // Writer, wrapper and builder live inside the try block, so they are destroyed while the
        // exception unwinds, before the handler runs. The document is declared outside and can
        // still be compared afterwards.
        TextDocumentWriter writer(document);
        FailingWriter failing(writer);
        DocumentBuilder builder(failing);
        // The last of these wait to be joined into one paragraph.
        for (int i = 0; i < JoinParagraphsAfter + 10; ++i) {
            builder.text(u"line", {});
            builder.paragraphEnd({});
        }
        builder.text(u"cell", {});
        builder.cellEnd(inTable(1));
        // Ending the row does not yet hand the table over, since another row could follow. It
        // stays pending until the paragraph end below shows that the table is complete.
        builder.rowEnd(row(1, {1000}));
        // Taken while lines and table are still pending, so it records just what the writer had
        // put into the document before the failure.
        before = documentLines(document);
        failing.failFromNow();
        builder.paragraphEnd({});   // ends the table, which the writer fails to take
    } catch (const std::bad_alloc&) {
        failed = true;
    }
    QVERIFY(failed);
    // Checks the test itself: if all the lines had been written already, nothing would be pending
    // and the comparison below would prove nothing.
    QVERIFY2(before.count(QStringLiteral("line")) < JoinParagraphsAfter + 10, "no lines were left pending");
    QCOMPARE(documentLines(document), before);
}

void TestDocumentBuilder::blankLinesAfterTable_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<int>("blankLines");

    QTest::newRow("row, after → directly below the table")
        << QStringList{"t:x", "c", "r", "t:after", "p"} << 0;
    QTest::newRow("row, empty, after → one blank line between")
        << QStringList{"t:x", "c", "r", "p", "t:after", "p"} << 1;
    QTest::newRow("row, empty, empty, after → two blank lines between")
        << QStringList{"t:x", "c", "r", "p", "p", "t:after", "p"} << 2;
    // The same sequence without a table, as a reference: an empty paragraph between two lines of
    // text must count for as much height as one below a table.
    QTest::newRow("before, empty, after, no table → one blank line between")
        << QStringList{"t:x", "p", "p", "t:after", "p"} << 1;
}

// Word shows the empty paragraph after a table as a blank line; Qt would give
// the block there no height.
void TestDocumentBuilder::blankLinesAfterTable()
{
    QFETCH(QStringList, script);
    QFETCH(int, blankLines);

    QTextDocument document;
    TextDocumentWriter writer(document);
    DocumentBuilder builder(writer);
    replay(builder, script);
    // Gives the layout a definite width, wide enough that no line wraps and adds to the measured
    // gap.
    document.setTextWidth(600);
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    const QTextBlock first = document.firstBlock();
    const QTextBlock after = document.lastBlock();
    QCOMPARE(after.text(), QStringLiteral("after"));
    const QList<QTextTable*> tables = tablesIn(document.rootFrame());
    // The gap starts at the bottom of the table, or of the first paragraph where there is no
    // table. With a table the first block is the empty one in front of it, which would be the
    // wrong place to measure from.
    const qreal above = tables.isEmpty() ? layout->blockBoundingRect(first).bottom()
                                         : layout->frameBoundingRect(tables.first()).bottom();
    const qreal line = layout->blockBoundingRect(after).height();   // the same format as the empty lines'
    // With a line height of zero the check below would accept a missing blank line, so that case
    // is ruled out first.
    QVERIFY(line > 0);
    const qreal gap = layout->blockBoundingRect(after).top() - above;
    // Blank lines are counted in units of the following line's height, with one pixel allowed for
    // rounding and for the table's edge.
    QVERIFY2(qAbs(gap - blankLines * line) <= 1.0,
             qPrintable(QStringLiteral("gap %1, line %2").arg(gap).arg(line)));
}

void TestDocumentBuilder::defaultTabDistance_data()
{
    QTest::addColumn<int>("twips");
    QTest::addColumn<qreal>("pixels");

    QTest::newRow("\\deftab720 → 48 px") << 720 << 48.0;
    QTest::newRow("\\deftab360 → 24 px") << 360 << 24.0;
}

void TestDocumentBuilder::defaultTabDistance()
{
    QFETCH(int, twips);
    QTextDocument document;
    TextDocumentWriter writer(document);
    DocumentBuilder builder(writer);
    rtf::DocumentDefaults defaults;
    defaults.defaultTabTwips = twips;
    // Sent before any text, as the reader would meet the document's defaults ahead of its content.
    builder.documentDefaults(defaults);
    builder.text(u"a\tb", {});
    builder.paragraphEnd({});
    builder.finish();
    // QTEST fetches the expected value from the named column itself, which is why "pixels" has no
    // QFETCH above.
    QTEST(document.defaultTextOption().tabStopDistance(), "pixels");
}

void TestDocumentBuilder::hangingIndentTab_data()
{
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("first");
    QTest::addColumn<QList<int>>("ownTabs");     // twips
    QTest::addColumn<QList<qreal>>("qtTabs");    // pixels

    // Qt counts tab stops from the start of the first line, which lies at 720 - 360 = 360 twips.
    // The text's indent at 720 is thus 360 twips away, or 24 pixels.
    QTest::newRow("\\li720\\fi-360 → a stop at the text's indent") << 720 << -360 << QList<int>{} << QList<qreal>{24.0};
    // 600 lies between the line's start at 360 and the indent at 720. It becomes (600 - 360) / 15
    // = 16 pixels and replaces the stop at the indent.
    QTest::newRow("own tab inside the hang wins") << 720 << -360 << QList<int>{600} << QList<qreal>{16.0};
    // The indent's stop stays at 24 and the file's own follows at (1440 - 360) / 15 = 72. The
    // order matters, as the list is compared element by element.
    QTest::newRow("own tab past the indent: both, in order") << 720 << -360 << QList<int>{1440} << QList<qreal>{24.0, 72.0};
    QTest::newRow("positive first-line indent → none") << 720 << 360 << QList<int>{} << QList<qreal>{};
}

void TestDocumentBuilder::hangingIndentTab()
{
    QFETCH(int, left);
    QFETCH(int, first);
    QFETCH(QList<int>, ownTabs);
    QTextDocument document;
    TextDocumentWriter writer(document);
    DocumentBuilder builder(writer);
    rtf::ParaFormat p;
    p.leftIndentTwips = left;
    p.firstIndentTwips = first;
    for (int x : ownTabs)
        p.tabs[p.tabCount++] = rtf::TabStop{x, rtf::TabKind::Left, rtf::TabLeader::None};
    builder.text(u"1.\tx", {});
    builder.paragraphEnd(p);
    builder.finish();
    QList<qreal> got;
    for (const QTextOption::Tab& tab : document.firstBlock().blockFormat().tabPositions())
        got << tab.position;
    QTEST(got, "qtTabs");
}

void TestDocumentBuilder::tabStopLandsWhereWordPutsIt_data()
{
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("tab");
    QTest::addColumn<int>("landsAt");   // twips from the margin

    QTest::newRow("no indent, \\tx2880 → 2880") << 0 << 0 << 2880 << 2880;
    QTest::newRow("\\li720, \\tx2880 → 2880") << 720 << 0 << 2880 << 2880;
    // The line starts at 720 and the hang adds a stop at 1440, before the one at 2880, so a single
    // tab goes no further than 1440.
    QTest::newRow("\\li1440\\fi-720, \\tx2880 → the hang at 1440") << 1440 << -720 << 2880 << 1440;
    // 1000 lies inside the hang, between 720 and 1440, so the file's stop is the first one
    // reached.
    QTest::newRow("\\li1440\\fi-720, \\tx1000 → 1000") << 1440 << -720 << 1000 << 1000;
}

void TestDocumentBuilder::tabStopLandsWhereWordPutsIt()
{
    QFETCH(int, left);
    QFETCH(int, first);
    QFETCH(int, tab);
    QFETCH(int, landsAt);
    QTextDocument document;
    // Without this Qt's own margin around the document could shift the measured positions, which
    // are meant to count from the text margin.
    document.setDocumentMargin(0);
    document.setTextWidth(800);
    TextDocumentWriter writer(document);
    DocumentBuilder builder(writer);
    rtf::ParaFormat p;
    p.leftIndentTwips = left;
    p.firstIndentTwips = first;
    p.tabCount = 1;
    p.tabs[0] = rtf::TabStop{tab, rtf::TabKind::Left, rtf::TabLeader::None};
    builder.text(u"a\tb", {});
    builder.paragraphEnd(p);
    builder.finish();

    // Forces the layout, as lineAt() needs a line to be there. At 800 pixels the text stays on one
    // line even with the stop at 2880 twips, which is 192 pixels.
    document.documentLayout()->documentSize();
    // In this line, position 2 is behind the "a" and the tab, so its x is the left edge of the
    // "b". Both sides are rounded because 1000 twips are not a whole number of pixels.
    const QTextLine line = document.firstBlock().layout()->lineAt(0);
    // Word measures where the text after the tab goes from the margin.
    QCOMPARE(qRound(line.cursorToX(2)), qRound(landsAt / 15.0));
}

// Supplies main() with the application object that fonts and text layout depend on.
QTEST_MAIN(TestDocumentBuilder)
#include "tst_documentbuilder.moc"
