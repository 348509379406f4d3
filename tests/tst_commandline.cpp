// The command lines of rtfsearch and rtf2text: which file rtfsearch opens,
// what --help and --version print (without a display) and the exit statuses
// both programs end with, as their help texts state them.

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "components/commandline.h"

namespace {

struct Run {
    int status = -1;
    QString out;
    QString err;
};

// Runs a program as from a terminal with no display to reach: rtfsearch's
// windows could not start there, and rtf2text needs none.
Run run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

}  // namespace

class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void startFile_data();
    void startFile();
    void helpAndVersion_data();
    void helpAndVersion();
    void rtf2textExitStatuses_data();
    void rtf2textExitStatuses();
};

void TestCommandLine::startFile_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("usable");
    QTest::addColumn<QString>("file");
    const QString cwd = QDir::currentPath();
    QTest::newRow("(nothing) → no file") << QStringList{} << true << QString();
    QTest::newRow("letter.rtf → absolute from the working folder")
        << QStringList{"letter.rtf"} << true << cwd + "/letter.rtf";
    QTest::newRow("/tmp/a b.rtf → as given") << QStringList{"/tmp/a b.rtf"} << true << "/tmp/a b.rtf";
    QTest::newRow("one.rtf two.rtf → the first") << QStringList{"one.rtf", "two.rtf"} << true << cwd + "/one.rtf";
    QTest::newRow("-- -dash.rtf → a name, not an option")
        << QStringList{"--", "-dash.rtf"} << true << cwd + "/-dash.rtf";
    QTest::newRow("sub/../x.rtf → cleaned") << QStringList{"sub/../x.rtf"} << true << cwd + "/x.rtf";
    QTest::newRow("--no-such-option x.rtf → unusable") << QStringList{"--no-such-option", "x.rtf"} << false
                                                       << QString();
    QTest::newRow("-q x.rtf → unusable") << QStringList{"-q", "x.rtf"} << false << QString();
}

void TestCommandLine::startFile()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, usable);
    QFETCH(QString, file);
    const std::optional<QString> found = ::startFile(QStringList{"rtfsearch"} + arguments);
    QCOMPARE(found.has_value(), usable);
    if (usable)
        QCOMPARE(*found, file);
}

void TestCommandLine::helpAndVersion_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    const QString rtfsearch = QStringLiteral(RTFSEARCH_BINARY);
    const QString rtf2text = QStringLiteral(RTFSEARCH_RTF2TEXT);
    QTest::newRow("rtfsearch --help → 0, usage") << rtfsearch << QStringList{"--help"} << 0 << "Usage: " << "";
    QTest::newRow("rtfsearch -h → 0, usage") << rtfsearch << QStringList{"-h"} << 0 << "[FILE...]" << "";
    QTest::newRow("rtfsearch --version → 0, rtfsearch 0.") << rtfsearch << QStringList{"--version"} << 0
                                                         << "rtfsearch 0." << "";
    QTest::newRow("rtfsearch -platform offscreen --version: Qt's option passes")
        << rtfsearch << QStringList{"-platform", "offscreen", "--version"} << 0 << "rtfsearch 0." << "";
    QTest::newRow("rtfsearch -stylesheet x --version: no -h inside a Qt option")
        << rtfsearch << QStringList{"-stylesheet", "x.qss", "--version"} << 0 << "rtfsearch 0." << "";
    QTest::newRow("rtfsearch -platform offscreen --bogus → 2")
        << rtfsearch << QStringList{"-platform", "offscreen", "--bogus"} << 2 << "" << "Unknown option 'bogus'";
    QTest::newRow("rtf2text --help → 0, usage") << rtf2text << QStringList{"--help"} << 0 << "usage: rtf2text FILE"
                                              << "";
    QTest::newRow("rtf2text --version → 0, rtf2text 0.") << rtf2text << QStringList{"--version"} << 0
                                                       << "rtf2text 0." << "";
}

void TestCommandLine::helpAndVersion()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const Run result = run(program, arguments);
    QCOMPARE(result.status, status);
    QVERIFY2(result.out.contains(out), qPrintable(result.out));
    QVERIFY2(result.err.contains(err), qPrintable(result.err));
    if (status == 0)
        QVERIFY2(!result.out.isEmpty(), "nothing printed");
}

void TestCommandLine::rtf2textExitStatuses_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::newRow("letter.rtf → 0, its text") << QStringList{"@/letter.rtf"} << 0 << "Dear reader" << "";
    QTest::newRow("--count reader letter.rtf → 0, 1 hit")
        << QStringList{"--count", "reader", "@/letter.rtf"} << 0 << "1\n" << "";
    QTest::newRow("missing.rtf → 1, the reason") << QStringList{"@/missing.rtf"} << 1 << ""
                                                 << "No such file or directory.";
    QTest::newRow("(nothing) → 2, usage") << QStringList{} << 2 << "" << "usage: rtf2text FILE";
    QTest::newRow("--bogus letter.rtf → 2, usage") << QStringList{"--bogus", "@/letter.rtf"} << 2 << ""
                                                   << "usage: rtf2text FILE";
    QTest::newRow("--count (no TEXT) → 2, usage") << QStringList{"--count"} << 2 << "" << "usage: rtf2text FILE";
}

// Every status rtf2text ends with is one its help explains.
void TestCommandLine::rtf2textExitStatuses()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QTemporaryDir dir;
    QFile letter(dir.filePath(QStringLiteral("letter.rtf")));
    QVERIFY(letter.open(QIODevice::WriteOnly));
    letter.write("{\\rtf1\\ansi Dear reader\\par}");
    letter.close();
    for (QString& a : arguments)
        a.replace(QStringLiteral("@"), dir.path());

    const Run result = run(QStringLiteral(RTFSEARCH_RTF2TEXT), arguments);
    QCOMPARE(result.status, status);
    QVERIFY2(result.out.contains(out), qPrintable(result.out));
    QVERIFY2(result.err.contains(err), qPrintable(result.err));
    const QString help = run(QStringLiteral(RTFSEARCH_RTF2TEXT), {QStringLiteral("--help")}).out;
    const qsizetype section = help.indexOf(QStringLiteral("Exit status:"));
    QVERIFY(section >= 0);
    QVERIFY2(help.mid(section).contains(QStringLiteral("\n  %1  ").arg(status)),
             qPrintable(QStringLiteral("the help explains no status %1").arg(status)));
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
