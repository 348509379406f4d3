// The text writer against the document writer, file by file: the lines the
// text writer streams out are the lines plaintextexport writes of the
// document the loader builds (a large file's built on a thread of its own
// while it is read), and the paragraphs it hands a search are the
// document's paragraphs. Over real documents, the pathological files, generated files
// of every benchmark style, generated tables, lists and marks, and
// paragraphs past a megabyte, which the text writer keeps aside until their
// end, and, in table cells, until their rows are written.

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>
#include <algorithm>

#include "document/documentbuilder.h"
#include "document/loader.h"
#include "document/plaintextexport.h"
#include "document/plaintextwriter.h"
#include "document/textstream.h"
#include "rtf/reader.h"

using namespace Qt::StringLiterals;

namespace {

class CollectedLines final : public TextOutput {
public:
    QString text;
    Form form() const override { return Form::Lines; }
    void lines(QStringView piece) override { text += piece; }
};

class CollectedParagraphs final : public TextOutput {
public:
    QStringList paragraphs;
    Form form() const override { return Form::Paragraphs; }
    void paragraph(QStringView text) override { paragraphs.append(text.toString()); }
};

// Where two texts first differ, with what each holds there.
QString difference(const QString& expected, const QString& actual)
{
    qsizetype at = 0;
    const qsizetype common = std::min(expected.size(), actual.size());
    while (at < common && expected[at] == actual[at])
        ++at;
    const auto around = [at](const QString& text) {
        return text.mid(std::max<qsizetype>(0, at - 30), 60).replace(u'\n', QStringLiteral("\\n")).replace(u'\t', QStringLiteral("\\t"));
    };
    return QStringLiteral("differ at %1 of %2/%3: document \"%4\", text writer \"%5\"")
        .arg(at)
        .arg(expected.size())
        .arg(actual.size())
        .arg(around(expected), around(actual));
}

QStringList documentParagraphs(const QTextDocument& document)
{
    QStringList paragraphs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        paragraphs.append(block.text());
    return paragraphs;
}

bool runScript(const QStringList& arguments)
{
    QProcess script;
    script.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    script.start(QStringLiteral("python3"), arguments);
    return script.waitForFinished(240000) && script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0;
}

void addFiles(const QString& tagPrefix, const QString& dir, const QStringList& patterns)
{
    for (const QFileInfo& info : QDir(dir).entryInfoList(patterns, QDir::Files, QDir::Name)) {
        // The view refuses what is longer than a document may be; the text
        // writer has no such limit, so there is nothing to compare.
        if (info.size() > MaxDocumentCharacters || info.fileName().endsWith(QLatin1String(".expected.txt")))
            continue;
        QTest::newRow(qPrintable(tagPrefix + info.fileName())) << info.filePath();
    }
}

}  // namespace

class TestPlainTextWriter : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void corpus_data();
    void corpus() { sameAsTheDocument(); }
    void pathological_data();
    void pathological() { sameAsTheDocument(); }
    void benchmarkStyles_data();
    void benchmarkStyles() { sameAsTheDocument(); }
    void tablesListsAndMarks_data();
    void tablesListsAndMarks() { sameAsTheDocument(); }
    void longParagraphs_data();
    void longParagraphs() { sameAsTheDocument(); }
    void rowsGoOutAsTheyEnd_data();
    void rowsGoOutAsTheyEnd();
    void rowsWrittenAhead_data();
    void rowsWrittenAhead();

private:
    void sameAsTheDocument();
    void sameAsTheDocument(const QString& path);

    QTemporaryDir m_generated;
    bool m_benchmarkStyles = false;
    QString m_benchmarkSkip;
};

void TestPlainTextWriter::initTestCase()
{
    QVERIFY(m_generated.isValid());
    const QString tests = QFileInfo(QStringLiteral(RTFSEARCH_TEST_DATA)).absolutePath();
    QVERIFY2(runScript({tests + QStringLiteral("/make_pathological.py"), m_generated.filePath(QStringLiteral("large")),
                        QStringLiteral("--only"), QStringLiteral("large")}),
             "make_pathological.py failed");
    QVERIFY2(runScript({tests + QStringLiteral("/make_textcases.py"), m_generated.filePath(QStringLiteral("cases")),
                        QStringLiteral("--count"), QStringLiteral("300")}),
             "make_textcases.py failed");
    QVERIFY2(runScript({tests + QStringLiteral("/make_textcases.py"), m_generated.filePath(QStringLiteral("long")),
                        QStringLiteral("--long")}),
             "make_textcases.py --long failed");
    // The benchmarks' generator sits beside the shared corpus.
    const QString generator = QDir(QStringLiteral(RTFSEARCH_CORPUS)).filePath(QStringLiteral("../../bench/gen_corpus.py"));
    if (!QFileInfo::exists(generator)) {
        m_benchmarkSkip = QStringLiteral("no benchmark corpus generator at ") + QDir::cleanPath(generator);
        return;
    }
    m_benchmarkStyles = runScript({generator, QStringLiteral("--all"), m_generated.filePath(QStringLiteral("bench")),
                                   QStringLiteral("--sizes"), QStringLiteral("1MB")});
    QVERIFY2(m_benchmarkStyles, "gen_corpus.py failed");
}

void TestPlainTextWriter::corpus_data()
{
    QTest::addColumn<QString>("path");
    if (!QDir(QStringLiteral(RTFSEARCH_CORPUS)).exists())
        QSKIP("the public corpus is not on this machine (" RTFSEARCH_CORPUS ")");
    addFiles(QString(), QStringLiteral(RTFSEARCH_CORPUS), {QStringLiteral("*.rtf")});
}

void TestPlainTextWriter::pathological_data()
{
    QTest::addColumn<QString>("path");
    addFiles(QString(), QStringLiteral(RTFSEARCH_TEST_DATA "/pathological"), {});
    addFiles(QStringLiteral("large "), m_generated.filePath(QStringLiteral("large")), {});
}

void TestPlainTextWriter::benchmarkStyles_data()
{
    QTest::addColumn<QString>("path");
    if (!m_benchmarkStyles)
        QSKIP(qPrintable(m_benchmarkSkip));
    addFiles(QString(), m_generated.filePath(QStringLiteral("bench")), {QStringLiteral("*.rtf")});
}

void TestPlainTextWriter::tablesListsAndMarks_data()
{
    QTest::addColumn<QString>("path");
    addFiles(QString(), m_generated.filePath(QStringLiteral("cases")), {QStringLiteral("*.rtf")});
}

void TestPlainTextWriter::longParagraphs_data()
{
    QTest::addColumn<QString>("path");
    addFiles(QString(), m_generated.filePath(QStringLiteral("long")), {QStringLiteral("*.rtf")});
}

// A long table is never held whole: a row goes out at its end, unless a
// later row can still change its text. The files stop inside the table.
void TestPlainTextWriter::rowsGoOutAsTheyEnd_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("before");   // the lines out before the table ends
    const QByteArray row = "\\trowd\\cellx1000\\cellx2000\\intbl ";
    QTest::newRow("plain rows → each at its end")
        << "{\\rtf1 " + row + "a\\cell b\\cell\\row " + row + "c\\cell d\\cell\\row " << u"\na\tb\nc\td"_s;
    QTest::newRow("ragged rows → each at its end")
        << "{\\rtf1 \\trowd\\cellx3000\\intbl wide\\cell\\row " + row + "c\\cell d\\cell\\row " << u"\nwide\nc\td"_s;
    QTest::newRow("a merge down rows holds its rows and the rest")
        << "{\\rtf1 " + row + "a\\cell b\\cell\\row \\trowd\\clvmgf\\cellx1000\\cellx2000\\intbl c\\cell d\\cell\\row "
               "\\trowd\\clvmrg\\cellx1000\\cellx2000\\intbl e\\cell f\\cell\\row " + row + "g\\cell h\\cell\\row "
        << u"\na\tb"_s;
    // What is kept of the rows written ahead is bounded: past 4,096 shapes
    // of row the rest is held.
    QByteArray ragged = "{\\rtf1 ";
    QString first;
    for (int r = 0; r < 4200; ++r) {
        ragged += "\\trowd\\cellx" + QByteArray::number(1000 + r) + "\\intbl " + QByteArray::number(r) + "\\cell\\row ";
        if (r < 4096)
            first += u'\n' + QString::number(r);
    }
    QTest::newRow("4,200 rows each of its own shape → the first 4,096") << ragged << first;
    QTest::newRow("a merge across cells holds from the first row")
        << "{\\rtf1 \\trowd\\clmgf\\cellx1000\\clmrg\\cellx2000\\intbl a\\cell b\\cell\\row " + row + "c\\cell d\\cell\\row "
        << QString();
}

void TestPlainTextWriter::rowsGoOutAsTheyEnd()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, before);
    CollectedLines lines;
    PlainTextWriter writer(lines);
    DocumentBuilder builder(writer);
    rtf::read(std::span(reinterpret_cast<const uint8_t*>(rtf.constData()), size_t(rtf.size())), builder);
    QCOMPARE(lines.text, before);
}

// Rows written ahead of their table's end, one shape's plan serving the
// rows after it, and cells' text copied straight to their line, against
// the document: shapes in turn, a shape seen before, tables of one shape
// apart, and cells whose text a line writes otherwise.
void TestPlainTextWriter::rowsWrittenAhead_data()
{
    QTest::addColumn<QByteArray>("rtf");
    const auto row = [](const QByteArray& edges, const QByteArray& cells) {
        return "\\trowd" + edges + "\\intbl " + cells + "\\row\n";
    };
    const QByteArray two = "\\cellx1000\\cellx2000";
    const QByteArray three = "\\cellx1500\\cellx3000\\cellx4500";
    QTest::newRow("shapes A, B of three cells, A, B → each row as its own")
        << "{\\rtf1 " + row(two, "a\\cell b\\cell") + row(three, "c\\cell d\\cell e\\cell") + row(two, "f\\cell g\\cell")
               + row(three, "h\\cell i\\cell j\\cell") + "}";
    QTest::newRow("A, A with a cell past its edges, A → three shapes")
        << "{\\rtf1 " + row(two, "a\\cell b\\cell") + row(two, "c\\cell d\\cell e\\cell") + row(two, "f\\cell g\\cell")
               + "}";
    QTest::newRow("A | text | A → two tables of one shape")
        << "{\\rtf1 " + row(two, "a\\cell b\\cell") + "\\pard between\\par " + row(two, "c\\cell d\\cell") + "}";
    QTest::newRow("tab, line break, CJK, object in cells of one shape")
        << "{\\rtf1 " + row(two, "a\\tab b\\cell c\\line d\\cell") + row(two, "\\u20013?\\u25991?\\cell \\u65532?x\\cell")
               + row(two, "plain\\cell text\\cell") + "}";
    QTest::newRow("sixteen letters | seventeen | two paragraphs in a cell")
        << "{\\rtf1 " + row(two, "abcdefghijklmnop\\cell abcdefghijklmnopq\\cell")
               + row(two, "one\\par two\\cell \\par\\cell") + row(two, "x\\cell y\\cell") + "}";
    // Cell texts are looked through eight units at a time, the last eight
    // ending at the text's end.
    QTest::newRow("a tab after nine letters, CJK as the 20th, 256 and 257 letters")
        << "{\\rtf1 " + row(two, "abcdefghi\\tab j\\cell abcdefghijklmnopqrs\\u20013?\\cell")
               + row(two, QByteArray(256, 'k') + "\\cell " + QByteArray(257, 'm') + "\\cell")
               + row(two, "abcdefgh\\line\\cell abcdefg\\tab\\cell") + "}";
    QTest::newRow("a cell of 300 letters, then short cells")
        << "{\\rtf1 " + row(two, QByteArray(300, 'w') + "\\cell v\\cell") + row(two, "s\\cell t\\cell")
               + row(two, "u\\cell " + QByteArray(40, 'z') + "\\cell") + "}";
    QByteArray words;
    for (int w = 0; w < 26'000; ++w)
        words += "word ";
    QTest::newRow("130,000 letters of words in a cell → cut where the document cuts")
        << "{\\rtf1 " + row(two, words + "\\cell v\\cell") + row(two, "s\\cell t\\cell") + "}";
    QTest::newRow("A A, a merge down rows, A → held from the merge")
        << "{\\rtf1 " + row(two, "a\\cell b\\cell") + row(two, "c\\cell d\\cell")
               + row("\\clvmgf\\cellx1000\\cellx2000", "e\\cell f\\cell")
               + row("\\clvmrg\\cellx1000\\cellx2000", "g\\cell h\\cell") + row(two, "i\\cell j\\cell") + "}";
    QTest::newRow("A, A holding a nested table, A")
        << "{\\rtf1 " + row(two, "a\\cell b\\cell")
               + "\\pard\\intbl\\itap2 in\\nestcell{\\*\\nesttableprops\\trowd\\cellx500\\nestrow}{\\nonesttables\\par}"
                 "\\pard\\intbl c\\cell d\\cell\\trowd\\cellx1000\\cellx2000\\row\n"
               + row(two, "e\\cell f\\cell") + "}";
}

void TestPlainTextWriter::rowsWrittenAhead()
{
    QFETCH(QByteArray, rtf);
    const QString path = m_generated.filePath(QStringLiteral("ahead-%1.rtf").arg(qHash(QByteArray(QTest::currentDataTag()))));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(rtf);
    file.close();
    sameAsTheDocument(path);
}

void TestPlainTextWriter::sameAsTheDocument()
{
    QFETCH(QString, path);
    sameAsTheDocument(path);
}

void TestPlainTextWriter::sameAsTheDocument(const QString& path)
{
    QString documentError;
    std::unique_ptr<QTextDocument> document;
    try {
        document = loadDocument(path);
    } catch (const LoadError& error) {
        documentError = QString::fromUtf8(error.what());
    }

    CollectedLines lines;
    TextStreamOptions alongside;
    alongside.buildAlongside = true;
    QString textError;
    try {
        writeFileText(path, lines, alongside);
    } catch (const LoadError& error) {
        textError = QString::fromUtf8(error.what());
    }
    QCOMPARE(textError, documentError);
    if (!document)
        return;

    const QString expected = documentLines(*document);
    QVERIFY2(lines.text == expected, qPrintable(difference(expected, lines.text)));

    // A merge moves text between cells, so the paragraphs are compared as
    // a set; a search counts in each on its own.
    CollectedParagraphs paragraphs;
    writeFileText(path, paragraphs);
    QStringList actual = paragraphs.paragraphs;
    QStringList wanted = documentParagraphs(*document);
    std::sort(actual.begin(), actual.end());
    std::sort(wanted.begin(), wanted.end());
    QCOMPARE(actual.size(), wanted.size());
    for (qsizetype i = 0; i < wanted.size(); ++i)
        QVERIFY2(actual[i] == wanted[i], qPrintable(difference(wanted[i], actual[i])));
}

QTEST_MAIN(TestPlainTextWriter)
#include "tst_plaintextwriter.moc"
