// Footnotes and endnotes in a loaded document: the mark raised where the note
// is anchored, the notes after the body under a rule, numbered per kind; the
// search finds their text and the word before a mark; the text export prints
// "[1]" marks and a line per note.

#include <QFile>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QtTest>

#include "document/loader.h"
#include "document/notemarks.h"
#include "document/plaintextexport.h"
#include "search/documentsearch.h"

using namespace Qt::StringLiterals;

namespace {

std::unique_ptr<QTextDocument> load(const QByteArray& rtf)
{
    return documentFromBytes(rtf);
}

struct Mark {
    QString text;
    QString printed;
    bool raised = false;
    int position = -1;
};

// The note marks of a block, in order.
QList<Mark> marksIn(const QTextBlock& block)
{
    QList<Mark> marks;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QTextCharFormat format = fragment.charFormat();
        if (format.hasProperty(NoteMarkProperty))
            marks << Mark{fragment.text(), format.stringProperty(NoteMarkProperty),
                          format.verticalAlignment() == QTextCharFormat::AlignSuperScript, fragment.position()};
    }
    return marks;
}

int countHits(const QTextDocument& document, const QString& needle, SearchOptions options)
{
    const int length = document.characterCount() - 1;
    int hits = 0;
    for (int start = 0;;) {
        const int found = findInRange(document, needle, start, length - start, options);
        if (found < 0)
            return hits;
        ++hits;
        start = found + int(needle.size());
    }
}

}  // namespace

class TestNotes : public QObject {
    Q_OBJECT
private slots:
    void textLines_data();
    void textLines();
    void markRaisedAtAnchor();
    void notesAfterBodyUnderRule();
    void longNoteStaysOneLine();
    void search_data();
    void search();
    void realFiles_data();
    void realFiles();
};

void TestNotes::textLines_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("lines");

    QTest::newRow("a\\chftn{\\footnote x} b → a[1] b, [1] x")
        << QByteArray(R"rtf({\rtf1 a{\super\chftn}{\footnote\pard\plain{\super\chftn} x} b\par})rtf") << u"a[1] b\n\n[1] x"_s;
    QTest::newRow("footnotes 1, 2 and endnotes i counted apart, footnotes first")
        << QByteArray(R"rtf({\rtf1 a\chftn{\footnote f1}b\chftn{\footnote\ftnalt e1}c\chftn{\footnote f2}\par})rtf")
        << u"a[1]b[i]c[2]\n\n[1] f1\n[2] f2\n[i] e1"_s;
    QTest::newRow("\\ftnnalc\\aftnnar\\aftnstart3 → [a], [3]")
        << QByteArray(R"rtf({\rtf1\ftnnalc\aftnnar\aftnstart3 a\chftn{\footnote f}b\chftn{\footnote\ftnalt e}\par})rtf")
        << u"a[a]b[3]\n\n[a] f\n[3] e"_s;
    QTest::newRow("the file's own mark {\\super *} → [*], shown once")
        << QByteArray(R"rtf({\rtf1 a{\super *}{\footnote\pard\plain{\super *} own}\par})rtf") << u"a[*]\n\n[*] own"_s;
    QTest::newRow("paragraphs and lines of a note on one line; empty ones dropped")
        << QByteArray(R"rtf({\rtf1 a\chftn{\footnote\pard   p1\par\par p2\line l\par}\par})rtf") << u"a[1]\n\n[1] p1 p2 l"_s;
    QTest::newRow("a note in a cell leaves the row whole")
        << QByteArray(R"rtf({\rtf1\trowd\cellx1000\cellx2000\intbl a\chftn{\footnote in\par cell}\cell b\cell\row\pard after\par})rtf")
        << u"\na[1]\tb\nafter\n\n[1] in cell"_s;
    {
        // Cells past what a table may hold keep their text after it, mark and all.
        QByteArray row = "{\\rtf1\\trowd";
        QStringList cells;
        for (int c = 1; c <= 65; ++c)
            row += "\\cellx" + QByteArray::number(c * 100);
        row += "\\intbl ";
        for (int c = 1; c <= 63; ++c) {
            row += "c" + QByteArray::number(c) + "\\cell ";
            cells << u"c"_s + QString::number(c);
        }
        row += "y\\cell x\\chftn{\\footnote n}\\cell\\row}";
        QTest::newRow("a note in the 65th cell, kept after the table") << row << u"\n"_s + cells.join(u'\t') + u"\ny x[1]\n\n[1] n"_s;
    }
    QTest::newRow("body ending in a table: its last line, then the empty one")
        << QByteArray(R"rtf({\rtf1\trowd\cellx1000\intbl a\chftn{\footnote n}\cell\row})rtf") << u"\na[1]\n\n\n[1] n"_s;
    QTest::newRow("empty note: its mark alone")
        << QByteArray(R"rtf({\rtf1 a\chftn{\footnote}\par})rtf") << u"a[1]\n\n[1]"_s;
    QTest::newRow("headers and footers stay hidden, separators skipped")
        << QByteArray(R"rtf({\rtf1{\header H}{\footer F}{\*\ftnsep\chftnsep\par}a\chftn{\footnote n}\par})rtf")
        << u"a[1]\n\n[1] n"_s;
    QTest::newRow("note cut short by the end of the file")
        << QByteArray(R"rtf({\rtf1 a\chftn{\footnote x\par y)rtf") << u"a[1]\n\n[1] x y"_s;
    QTest::newRow("no notes: no empty line after the body")
        << QByteArray(R"rtf({\rtf1 a\chftn b\par})rtf") << u"ab"_s;
}

void TestNotes::textLines()
{
    QFETCH(QByteArray, rtf);
    const auto document = load(rtf);
    QTEST(documentLines(*document), "lines");
}

void TestNotes::markRaisedAtAnchor()
{
    const auto document = load(R"rtf({\rtf1\fs20 Mead\chftn{\footnote\pard\plain x} and{\super *}{\footnote y}.\par})rtf");
    const QTextBlock body = document->firstBlock();
    // The notes' text is not in the paragraph they are anchored in.
    QCOMPARE(body.text(), u"Mead\u200B1 and\u200B*."_s);
    const QList<Mark> marks = marksIn(body);
    QCOMPARE(marks.size(), 2);
    QCOMPARE(marks[0].printed, u"1"_s);
    QCOMPARE(marks[0].position, 4);
    QVERIFY(marks[0].raised);
    QCOMPARE(marks[1].printed, u"*"_s);
    QVERIFY(marks[1].raised);
    // Raised once: the mark keeps the text's size, Qt makes it smaller.
    QTextCursor cursor(body);
    cursor.setPosition(marks[0].position + 1);
    QCOMPARE(cursor.charFormat().fontPointSize(), 10.0);
    QCOMPARE(cursor.charFormat().baselineOffset(), 0.0);
}

void TestNotes::notesAfterBodyUnderRule()
{
    const auto document = load(R"rtf({\rtf1 body\chftn{\footnote one\par two}\chftn{\footnote\ftnalt end}\par})rtf");
    QStringList blocks;
    for (QTextBlock block = document->firstBlock(); block.isValid(); block = block.next()) {
        QString shown = block.text();
        const QList<Mark> marks = marksIn(block);
        if (!marks.isEmpty())
            shown += u" marks:"_s + QString::number(marks.size()) + (marks.front().raised ? u" raised"_s : QString());
        if (block.blockFormat().hasProperty(NoteParagraphProperty))
            shown += u" note"_s + QString::number(block.blockFormat().intProperty(NoteParagraphProperty));
        blocks << shown;
    }
    const QStringList expected{u"body\u200B1\u200Bi marks:2 raised"_s, QString(QChar::ObjectReplacementCharacter),
                               u"\u200B1 one marks:1 raised note1"_s, u"two note2"_s, u"\u200Bi end marks:1 raised note1"_s};
    QCOMPARE(blocks, expected);
    // The rule is a picture the document holds.
    QTextCursor rule(document->findBlockByNumber(1));
    rule.movePosition(QTextCursor::NextCharacter);
    QVERIFY(rule.charFormat().isImageFormat());
    const QString name = rule.charFormat().toImageFormat().name();
    QVERIFY(!document->resource(QTextDocument::ImageResource, QUrl(name)).value<QImage>().isNull());
}

void TestNotes::longNoteStaysOneLine()
{
    // Longer than a paragraph may grow: continued in a second one, which
    // the text still shows on the note's line.
    const QByteArray words = QByteArray("word ").repeated(30000);
    const auto document = load("{\\rtf1 a\\chftn{\\footnote " + words + "}\\par}");
    QCOMPARE(document->blockCount(), 4);   // the body, the rule, the note in two
    const QString lines = documentLines(*document);
    const QStringList notes = lines.mid(lines.indexOf(u"\n\n"_s) + 2).split(u'\n');
    QCOMPARE(notes.size(), 1);
    QVERIFY(notes.front().startsWith(u"[1] word word"_s));
    QCOMPARE(notes.front().count(u"word"_s), 30000);
}

void TestNotes::search_data()
{
    QTest::addColumn<QString>("needle");
    QTest::addColumn<bool>("wholeWord");
    QTest::addColumn<int>("hits");

    QTest::newRow("word[1] → word whole, body and note") << u"word"_s << true << 2;
    QTest::newRow("1990[2] → 1990 whole") << u"1990"_s << true << 1;
    QTest::newRow("roman[i] → roman whole") << u"roman"_s << true << 1;
    QTest::newRow("own[a] → own whole") << u"own"_s << true << 1;
    QTest::newRow("note text found") << u"Sahlins"_s << false << 1;
    QTest::newRow("note text, whole word") << u"Sahlins"_s << true << 1;
    QTest::newRow("mark and word are not one word") << u"word1"_s << false << 0;
}

void TestNotes::search()
{
    QFETCH(QString, needle);
    QFETCH(bool, wholeWord);
    const auto document = load(R"rtf({\rtf1 A word\chftn{\footnote See Sahlins, word.} in 1990\chftn{\footnote x}, )rtf"
                               R"rtf(a roman\chftn{\footnote\ftnalt e} and own{\super a}{\footnote{\super a} y}.\par})rtf");
    QTEST(countHits(*document, needle, wholeWord ? SearchOptions(SearchOption::WholeWord) : SearchOptions()), "hits");
}

void TestNotes::realFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QStringList>("notes");

    QTest::newRow("pandoc_footnote: two footnotes")
        << u"pandoc_footnote.rtf"_s << u"amply annotated.[1] It was"_s
        << QStringList{u"[1] See Sahlins, Bateson, and Geertz for a complete bibliography."_s,
                       u"[2] A complete bibliography will be found at the end of this chapter."_s};
    QTest::newRow("tika_testRTFVarious: Word's footnote, header and footer hidden")
        << u"tika_testRTFVarious.rtf"_s << u"Footnote appears here[1]\n"_s << QStringList{u"[1] This is a footnote."_s};
}

void TestNotes::realFiles()
{
    QFETCH(QString, file);
    QFETCH(QString, body);
    QFETCH(QStringList, notes);
    const QString path = QStringLiteral(RTFSEARCH_CORPUS "/") + file;
    if (!QFile::exists(path))
        QSKIP("the public corpus is not on this machine");
    const auto document = loadDocument(path);
    const QString lines = documentLines(*document);
    const qsizetype split = lines.lastIndexOf(u"\n\n"_s);
    QVERIFY(split > 0);
    QVERIFY2(lines.left(split).contains(body), qPrintable(lines.left(split)));
    QCOMPARE(lines.mid(split + 2).split(u'\n'), notes);
    QVERIFY(!lines.contains(u"header text"_s));
    QVERIFY(!lines.contains(u"footer text"_s));
}

QTEST_MAIN(TestNotes)
#include "tst_notes.moc"
