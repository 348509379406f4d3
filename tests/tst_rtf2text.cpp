// rtf2text as a user runs it: several files print in the order given however
// many are read at a time, a file that cannot be loaded says why and stops
// none of the others (nor one whose long paragraph finds no room aside), and
// --count finds what "Go to Next" finds in the loaded document, file by file,
// in a paragraph kept aside while it is read too.

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

#include "document/loader.h"
#include "document/plaintextexport.h"
#include "search/documentsearch.h"

namespace {

// The defaults describe a run that gave no result: a status of -1 matches none of the exit codes
// the tests expect.
struct Run {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the built rtf2text to its end and collects what it printed. A tmpdir reaches the child
// alone, as its TMPDIR; the test's own environment stays as it is.
Run rtf2text(const QStringList& arguments, const QString& tmpdir = {})
{
    QProcess process;
    if (!tmpdir.isEmpty()) {
        // setProcessEnvironment replaces the child's whole environment, so the variable is added
        // to a copy of the current one.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), tmpdir);
        process.setProcessEnvironment(environment);
    }
    process.start(QStringLiteral(RTFSEARCH_RTF2TEXT), arguments);
    Run run;
    // A program that cannot be started or takes more than 240 seconds ends here, with status -1
    // and both outputs empty.
    if (!process.waitForFinished(240000))
        return run;
    // An exit code means something after a normal exit alone; a crash is given as -1.
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// True if the script ended by itself with code 0 in time. Its error output goes straight to the
// test's own, so its messages can be read in the log.
bool runScript(const QStringList& arguments)
{
    QProcess script;
    script.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    script.start(QStringLiteral("python3"), arguments);
    return script.waitForFinished(240000) && script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0;
}

// What rtf2text printed of a file before it streamed: the document's lines.
QByteArray loadedLines(const QString& path)
{
    // loadDocument throws LoadError for a file it cannot load and nothing is caught here, so
    // callers pass files that are expected to load. The line feed added ends the last line.
    return (documentLines(*loadDocument(path)) + u'\n').toUtf8();
}

// The hits "Go to Next" steps through, each search starting after the last hit.
qint64 goToNextHits(const QTextDocument& document, const QString& needle, SearchOptions options)
{
    // characterCount includes the paragraph separator that ends the last block, so an empty
    // document gives a length of 0.
    const int length = document.characterCount() - 1;
    qint64 hits = 0;
    for (int start = 0;;) {
        const int found = findInRange(document, needle, start, length - start, options);
        if (found < 0)
            return hits;
        ++hits;
        // Going on a needle's length past the hit keeps hits from overlapping: "aa" in "aaaa" is
        // found at 0 and 2 and counts two, not three.
        start = found + int(needle.size());
    }
}

// The same options as goToNextHits takes, spelled for the command line; no flags give an empty
// list. The row names are made of these too.
QStringList optionArguments(SearchOptions options)
{
    QStringList arguments;
    if (options.testFlag(SearchOption::MatchCase))
        arguments << QStringLiteral("--match-case");
    if (options.testFlag(SearchOption::WholeWord))
        arguments << QStringLiteral("--whole-word");
    return arguments;
}

}  // namespace

// Lets the options be a column of test data. The macro specialises a Qt template, so it stands
// outside the unnamed namespace.
Q_DECLARE_METATYPE(SearchOptions)

class TestRtf2Text : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void filesPrintInTheirOrder_data();
    void filesPrintInTheirOrder();
    void aFileThatFailsStopsNoOther_data();
    void aFileThatFailsStopsNoOther();
    void countsWhatGoToNextFinds_data();
    void countsWhatGoToNextFinds();
    void countsOfSeveralFilesNameThem();
    void aLongParagraphWithNoRoomAsideFails();

private:
    // Holds the generated files and removes them when the test object goes.
    QTemporaryDir m_dir;
    // Sorted by name. The tests index into it and take its first 12 or 30, so initTestCase must
    // have filled it.
    QStringList m_cases;
    // Stays empty where there is no benchmark generator; the tests then run without these files.
    QStringList m_benchmarkFiles;
    QString m_large;
    QString m_longParagraph;
};

// QtTest runs this ahead of the data functions, which already read the file lists filled here.
void TestRtf2Text::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // absolutePath drops the last part of the data path, so the scripts are looked for beside the
    // data folder.
    const QString tests = QFileInfo(QStringLiteral(RTFSEARCH_TEST_DATA)).absolutePath();
    QVERIFY(runScript({tests + QStringLiteral("/make_textcases.py"), m_dir.filePath(QStringLiteral("cases")),
                       QStringLiteral("--count"), QStringLiteral("60"), QStringLiteral("--seed"), QStringLiteral("7")}));
    for (const QFileInfo& info : QDir(m_dir.filePath(QStringLiteral("cases"))).entryInfoList(QDir::Files, QDir::Name))
        m_cases << info.filePath();
    // Large enough to be built on a thread of its own while it is read.
    QFile large(m_dir.filePath(QStringLiteral("large.rtf")));
    QVERIFY(large.open(QIODevice::WriteOnly));
    large.write("{\\rtf1\\ansi ");
    // Each paragraph takes 42 to 46 bytes, so 50,000 come to about 2.3 million, past the 2,097,152
    // checked below. A table row follows every hundredth paragraph, 500 in all, and the next \pard
    // leaves the table again.
    for (int i = 0; i < 50000; ++i) {
        large.write(QByteArray("\\pard paragraph ") + QByteArray::number(i) + " with {\\b bold} text\\par ");
        if (i % 100 == 0)
            large.write("\\trowd\\cellx1000\\cellx2000\\intbl a\\cell b\\cell\\row ");
    }
    large.write("}");
    QVERIFY(large.size() > 2 << 20);
    m_large = large.fileName();
    // Closing writes out what is still buffered, before another process reads the file.
    large.close();

    // A paragraph long enough to be kept aside while it is read.
    QFile longParagraph(m_dir.filePath(QStringLiteral("long paragraph.rtf")));
    QVERIFY(longParagraph.open(QIODevice::WriteOnly));
    longParagraph.write("{\\rtf1\\ansi \\pard before\\par \\pard ");
    // Every seventh word, from the first on, is bold, but each adds the same five characters: one
    // paragraph of 1,250,000 characters whose formatting keeps changing.
    for (int i = 0; i < 250000; ++i)
        longParagraph.write(i % 7 ? "seam " : "{\\b seam} ");
    longParagraph.write("\\par after\\par}");
    m_longParagraph = longParagraph.fileName();
    longParagraph.close();

    const QString generator = QDir(QStringLiteral(RTFSEARCH_CORPUS)).filePath(QStringLiteral("../../bench/gen_corpus.py"));
    if (QFileInfo::exists(generator)) {
        const QString bench = m_dir.filePath(QStringLiteral("bench"));
        QVERIFY(runScript({generator, QStringLiteral("--all"), bench, QStringLiteral("--sizes"), QStringLiteral("1MB")}));
        for (const QFileInfo& info : QDir(bench).entryInfoList({QStringLiteral("*.rtf")}, QDir::Files, QDir::Name))
            m_benchmarkFiles << info.filePath();
    }
}

void TestRtf2Text::filesPrintInTheirOrder_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("oneFile");
    QTest::newRow("one large file, built alongside its reading") << QStringList{} << true;
    QTest::newRow("all files one after another") << QStringList{} << false;
    QTest::newRow("-j 4: four at a time, printed in order") << QStringList{"-j", "4"} << false;
    QTest::newRow("-j64: more jobs than cores") << QStringList{"-j64"} << false;
}

void TestRtf2Text::filesPrintInTheirOrder()
{
    QFETCH(QStringList, options);
    QFETCH(bool, oneFile);
    // Files of very different sizes, so that later ones finish first.
    QStringList files = m_benchmarkFiles + m_cases;
    const QDir corpus(QStringLiteral(RTFSEARCH_CORPUS));
    // A corpus folder that does not exist lists no files, and the generated ones are compared
    // alone.
    for (const QFileInfo& info : corpus.entryInfoList({QStringLiteral("*.rtf")}, QDir::Files, QDir::Name))
        files << info.filePath();
    files << m_large;
    if (oneFile)
        files = {m_large};
    // Joined in the order of the arguments, so a file printed out of turn fails the comparison
    // even if its own text is right.
    QByteArray expected;
    for (const QString& file : files)
        expected += loadedLines(file);

    const Run run = rtf2text(options + files);
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.status, 0);
    // The message gives sizes alone, as the outputs run to megabytes.
    QVERIFY2(run.out == expected, qPrintable(QStringLiteral("%1 bytes printed, %2 expected")
                                                 .arg(run.out.size())
                                                 .arg(expected.size())));
}

void TestRtf2Text::aFileThatFailsStopsNoOther_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::newRow("one after another") << QStringList{};
    QTest::newRow("-j 3") << QStringList{"-j", "3"};
}

void TestRtf2Text::aFileThatFailsStopsNoOther()
{
    QFETCH(QStringList, options);
    const QString missing = m_dir.filePath(QStringLiteral("missing.rtf"));
    const QString folder = m_dir.filePath(QStringLiteral("cases"));
    // Each file that fails stands between two that load, so a run that stopped at a failure would
    // lack the text after it.
    const Run run = rtf2text(options + QStringList{m_cases[0], missing, m_cases[1], folder, m_cases[2]});
    QCOMPARE(run.status, 1);
    QCOMPARE(run.out, loadedLines(m_cases[0]) + loadedLines(m_cases[1]) + loadedLines(m_cases[2]));
    // The reasons must come in the order of the arguments too, also when three files are read at a
    // time.
    const QByteArray reasons = QStringLiteral("Cannot open file \"%1\". No such file or directory.\n"
                                              "Cannot open file \"%2\". Is a directory.\n")
                                   .arg(missing, folder)
                                   .toUtf8();
    QCOMPARE(run.err, reasons);
}

void TestRtf2Text::countsWhatGoToNextFinds_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<SearchOptions>("options");
    const SearchOptions combinations[] = {{}, SearchOption::MatchCase, SearchOption::WholeWord,
                                          SearchOption::MatchCase | SearchOption::WholeWord};
    QSet<QString> added;
    const auto addRows = [&](const QString& path, const QString& needle) {
        // A word already in capitals equals its toUpper(), which would add the same rows twice.
        if (added.contains(path + u'\n' + needle))
            return;
        added.insert(path + u'\n' + needle);
        for (const SearchOptions options : combinations) {
            QTest::addRow("%s: %s %s", qPrintable(QFileInfo(path).fileName()), qPrintable(needle),
                          qPrintable(optionArguments(options).join(u' ')))
                << path << needle << options;
        }
    };
    // The needles planted in the benchmark files, in other case and cut short.
    for (const QString& path : m_benchmarkFiles) {
        QFile manifest(QString(path).replace(QLatin1String(".rtf"), QLatin1String(".json")));
        QVERIFY(manifest.open(QIODevice::ReadOnly));
        for (const QJsonValue needle : QJsonDocument::fromJson(manifest.readAll())["needles"].toArray()) {
            const QString word = needle["word"].toString();
            addRows(path, word);
            addRows(path, word.toUpper());
            // Without its first and last letter, "needle" becomes "eedl": text inside a word,
            // which the whole-word rows must treat differently from the others.
            addRows(path, word.mid(1, word.size() - 2));
        }
    }
    // Across the places the long paragraph was handed aside and cut.
    addRows(m_longParagraph, QStringLiteral("am se"));
    // The file holds the word in small letters alone, so the match-case rows look for what is not
    // there.
    addRows(m_longParagraph, QStringLiteral("SEAM"));
    // In the generated tables: what lies across a space, as merged cells
    // join their text with one.
    QRandomGenerator random(29);
    for (const QString& path : m_cases.mid(0, 30)) {
        const auto document = loadDocument(path);
        QStringList spaced;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            const QString text = block.text();
            // Searching from 1 leaves a character before the space, and the check below wants two
            // after it: "ab cd" gives "b c", while "a b" is passed over.
            const qsizetype space = text.indexOf(u' ', 1);
            if (space > 0 && space + 2 < text.size())
                spaced << text.mid(space - 1, 3);
        }
        // A document without such a space adds no rows, and bounded() is not asked for a number
        // below 0.
        if (!spaced.isEmpty())
            addRows(path, spaced[random.bounded(int(spaced.size()))]);
    }
}

void TestRtf2Text::countsWhatGoToNextFinds()
{
    QFETCH(QString, path);
    QFETCH(QString, needle);
    QFETCH(SearchOptions, options);
    const auto document = loadDocument(path);
    const Run run = rtf2text(QStringList{"--count", needle} + optionArguments(options) + QStringList{path});
    QCOMPARE(run.status, 0);
    // For a single file the count stands alone on its line, without the file's name.
    QCOMPARE(run.out, QByteArray::number(goToNextHits(*document, needle, options)) + '\n');
}

void TestRtf2Text::countsOfSeveralFilesNameThem()
{
    const QStringList files = m_cases.mid(0, 12);
    QByteArray expected;
    // With several files each line is the count, a tab and the path as it was given, in the order
    // of the arguments though five are read at a time.
    for (const QString& file : files)
        expected += QByteArray::number(goToNextHits(*loadDocument(file), QStringLiteral("a"), {})) + '\t'
                    + file.toUtf8() + '\n';
    const Run run = rtf2text(QStringList{"--count", "a", "-j", "5"} + files);
    QCOMPARE(run.status, 0);
    QCOMPARE(run.out, expected);
}

// With nowhere to keep the long paragraph, its file fails after what came
// before it; the next file prints all the same.
void TestRtf2Text::aLongParagraphWithNoRoomAsideFails()
{
    // TMPDIR names a regular file here, so no file can be created under it.
    const Run run = rtf2text({m_longParagraph, m_cases[0]}, m_large);
    QCOMPARE(run.status, 1);
    // The paragraph before the long one is already out when the failure comes; neither the long
    // one nor "after" may follow it.
    QCOMPARE(run.out, QByteArray("before\n") + loadedLines(m_cases[0]));
    // Just the start is compared, leaving the system's reason after "open: " free.
    QVERIFY2(run.err.startsWith("Failed to Load Stream.\na long paragraph could not be kept aside: open: "), run.err.constData());
}

QTEST_MAIN(TestRtf2Text)
#include "tst_rtf2text.moc"
