// Every file built to break the program, in the real view as a person meets
// it: loaded, its start painted, Ctrl+End, its end painted, the caret
// scrolled to the middle and back to the start. A file that reads
// fast can still ask the layout for minutes, and that is a hang to the
// person waiting; a watchdog ends the run on such a hang. How long each file
// takes is measured by bench_layoutheavy, not here.

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

#include "components/tapplication.h"
#include "components/trichedit.h"
#include "document/loader.h"

namespace {

using namespace std::chrono_literals;

// Far beyond what any of these files needs even in a sanitizer build, far
// short of CTest's own timeout for the whole set.
constexpr auto HangAfter = 30s;

// Aborts the process when a file is not done in time: a hang cannot be failed
// from the thread that hangs.
class HangWatchdog {
public:
    HangWatchdog()
        : m_thread([this] { run(); })
    {
    }
    ~HangWatchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    void watch(const QString& what)
    {
        std::lock_guard lock(m_mutex);
        m_what = what.toStdString();
        m_deadline = std::chrono::steady_clock::now() + HangAfter;
        m_changed.notify_all();
    }
    void done()
    {
        std::lock_guard lock(m_mutex);
        m_what.clear();
        m_changed.notify_all();
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stop) {
            if (m_what.empty()) {
                m_changed.wait(lock);
                continue;
            }
            if (m_changed.wait_until(lock, m_deadline) == std::cv_status::timeout && !m_what.empty()
                && std::chrono::steady_clock::now() >= m_deadline) {
                std::fprintf(stderr, "FAIL: %s: not shown after %lld s, the view hangs\n", m_what.c_str(),
                             static_cast<long long>(HangAfter.count()));
                std::fflush(stderr);
                std::_Exit(EXIT_FAILURE);
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_what;
    std::chrono::steady_clock::time_point m_deadline;
    bool m_stop = false;
    std::thread m_thread;
};

bool caretInSight(const TRichEdit& view)
{
    return view.viewport()->rect().intersects(view.cursorRect());
}

QString caretPlace(const TRichEdit& view)
{
    const QRect caret = view.cursorRect();
    return QStringLiteral("caret %1x%2 at %3,%4 outside the %5x%6 viewport")
        .arg(caret.width())
        .arg(caret.height())
        .arg(caret.x())
        .arg(caret.y())
        .arg(view.viewport()->width())
        .arg(view.viewport()->height());
}

QString sourceDir()
{
    return QFileInfo(QStringLiteral(RTFSEARCH_TEST_DATA)).absolutePath();
}

}  // namespace

class TestViewPathological : public QObject {
    Q_OBJECT
private slots:
    void showStartAndEnd_data();
    void showStartAndEnd();

private:
    void makeLargeFiles();
    QTemporaryDir m_large;
    bool m_made = false;
    HangWatchdog m_watchdog;
};

// Made when the rows are listed, so that a single row can be run by its name.
void TestViewPathological::makeLargeFiles()
{
    if (std::exchange(m_made, true))
        return;
    QVERIFY(m_large.isValid());
    QProcess make;
    make.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    make.start(QStringLiteral("python3"), {sourceDir() + QStringLiteral("/make_pathological.py"), m_large.path(),
                                          QStringLiteral("--only"), QStringLiteral("large")});
    QVERIFY2(make.waitForFinished(120000), "make_pathological.py did not finish");
    QCOMPARE(make.exitStatus(), QProcess::NormalExit);
    QCOMPARE(make.exitCode(), 0);
}

void TestViewPathological::showStartAndEnd_data()
{
    QTest::addColumn<QString>("path");
    makeLargeFiles();
    QStringList dirs{QStringLiteral(RTFSEARCH_TEST_DATA "/pathological"), m_large.path()};
    const QString layoutSlow = QStringLiteral(RTFSEARCH_CORPUS "/../layout-slow");
    if (QFileInfo(layoutSlow).isDir())
        dirs << layoutSlow;
    else
        qWarning("%s is missing: the fuzzer's slow layouts are not shown", qPrintable(layoutSlow));
    for (const QString& dir : dirs) {
        for (const QFileInfo& info : QDir(dir).entryInfoList(QDir::Files, QDir::Name)) {
            if (info.size() > MaxDocumentCharacters || info.suffix() == QLatin1String("md")
                || info.fileName().endsWith(QLatin1String(".expected.txt")))
                continue;
            QTest::newRow(qPrintable(info.fileName())) << info.filePath();
        }
    }
}

// The start painted, then Ctrl+End: the caret at the last position, in
// sight, and the end painted; then the caret scrolled to the middle and to
// the start, in sight each time.
void TestViewPathological::showStartAndEnd()
{
    QFETCH(QString, path);
    TRichEdit view;
    view.resize(833, 437);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    m_watchdog.watch(QFileInfo(path).fileName());
    bool loaded = true;
    try {
        view.LoadFromFile(path);
    } catch (const LoadError&) {
        loaded = false;
    }
    view.viewport()->repaint();
    QApplication::processEvents();
    if (!loaded) {
        m_watchdog.done();
        QCOMPARE(view.document()->toPlainText(), QString());
        return;
    }

    view.setFocus();
    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
    view.viewport()->repaint();
    QApplication::processEvents();
    m_watchdog.done();

    const int end = view.document()->characterCount() - 1;
    QCOMPARE(view.textCursor().position(), end);
    QVERIFY2(caretInSight(view), qPrintable(QStringLiteral("after Ctrl+End: ") + caretPlace(view)));
    const QScrollBar* bar = view.verticalScrollBar();
    QVERIFY(bar->maximum() >= 0);

    // Back to the middle and to the start, as a search's scroll to what it
    // found does.
    for (const int position : {end / 2, 0}) {
        m_watchdog.watch(QFileInfo(path).fileName());
        view.setSelStart(position);
        view.ScrollCaret();
        view.viewport()->repaint();
        QApplication::processEvents();
        m_watchdog.done();
        QVERIFY2(caretInSight(view),
                 qPrintable(QStringLiteral("after scrolling to %1: ").arg(position) + caretPlace(view)));
    }
}

QTEST_MAIN(TestViewPathological)
#include "tst_viewpathological.moc"
