// Real documents from other readers' test suites, loaded the way the program
// loads them: every file loads, and the strings their sources promise are
// found by the program's own search.

#include <QDir>
#include <QFile>
#include <QTextDocument>
#include <QtTest>

#include "search/documentsearch.h"
#include "document/loader.h"

class TestCorpus : public QObject {
    Q_OBJECT
private slots:
    void everyFileLoads_data();
    void everyFileLoads();
    void promisedStringsAreFound_data();
    void promisedStringsAreFound();
};

static QDir corpus()
{
    return QDir(QStringLiteral(RTFSEARCH_CORPUS));
}

// The corpus lives beside the repository, not in it. Without it these tests
// are skipped, saying why, rather than passing with nothing run.
static QString corpusMissing(const QString& pattern)
{
    return QStringLiteral("no %1 in %2: the public corpus (../shared/corpus/public beside the repository) is missing")
        .arg(pattern, corpus().absolutePath());
}

void TestCorpus::everyFileLoads_data()
{
    QTest::addColumn<QString>("path");
    const QString pattern = QStringLiteral("*.rtf");
    const QStringList names = corpus().entryList({pattern}, QDir::Files, QDir::Name);
    if (names.isEmpty())
        QSKIP(qPrintable(corpusMissing(pattern)));
    for (const QString& name : names)
        QTest::newRow(qPrintable(name)) << corpus().filePath(name);
}

void TestCorpus::everyFileLoads()
{
    QFETCH(QString, path);
    const auto document = loadDocument(path);
    QVERIFY(document);
    // An empty file is the only one without text.
    QCOMPARE(document->isEmpty(), QFileInfo(path).size() == 0);
}

void TestCorpus::promisedStringsAreFound_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("needle");
    const QString pattern = QStringLiteral("*.expected-contains.txt");
    const QStringList names = corpus().entryList({pattern}, QDir::Files, QDir::Name);
    if (names.isEmpty())
        QSKIP(qPrintable(corpusMissing(pattern)));
    for (const QString& name : names) {
        QFile file(corpus().filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString rtf = corpus().filePath(QString(name).replace(QLatin1String(".expected-contains.txt"), QLatin1String(".rtf")));
        int line = 0;
        for (const QString& needle : QString::fromUtf8(file.readAll()).split(u'\n')) {
            ++line;
            if (needle.trimmed().isEmpty())
                continue;
            QTest::addRow("%s:%d", qPrintable(name), line) << rtf << needle;
        }
    }
}

void TestCorpus::promisedStringsAreFound()
{
    QFETCH(QString, path);
    QFETCH(QString, needle);
    const auto document = loadDocument(path);
    // A promised string may span a line break of the document; search each
    // of its lines and require them in order.
    int from = 0;
    for (const QString& part : needle.split(u'\n')) {
        const QString piece = part.trimmed();
        if (piece.isEmpty())
            continue;
        const int length = document->characterCount() - 1;
        const int found = findInRange(*document, piece, from, length - from, SearchOption::MatchCase);
        QVERIFY2(found >= 0, qPrintable(QStringLiteral("\"%1\" not found in %2").arg(piece, path)));
        from = found + int(piece.size());
    }
}

QTEST_MAIN(TestCorpus)
#include "tst_corpus.moc"
