// Layout of very large documents in a real QTextEdit (offscreen): first
// paint, a selection near the end, a jump of the scroll bar to the end, and
// the background layout's slices, with the lazy layout and, for reference,
// Qt's own layout.
#include "layout/lazydocumentlayout.h"
#include "document/loader.h"

#include <benchmark/benchmark.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <map>
#include <memory>
#include <string>
#include <utility>

namespace {

const QSize ViewSize(833, 437);
const QString Needle = QStringLiteral("xenoquark");

// A name with an extension is an RTF file read by the program's loader;
// one without is the corpus text, one paragraph per line.
QString corpusPath(const std::string& name)
{
    const QString file = QString::fromStdString(name);
    return QStringLiteral(RTFSEARCH_BENCH_CORPUS "/") + file + (file.contains(QLatin1Char('.')) ? QString() : QStringLiteral(".txt"));
}

std::unique_ptr<QTextDocument> loadDocument(const std::string& name)
{
    if (name.find('.') != std::string::npos)
        return ::loadDocument(corpusPath(name));
    QFile file(corpusPath(name));
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    auto doc = std::make_unique<QTextDocument>();
    doc->setUndoRedoEnabled(false);
    doc->setPlainText(QString::fromUtf8(file.readAll()));
    return doc;
}

// The text is the same for every run of a file; only the layout is new.
QTextDocument* sharedDocument(const std::string& name)
{
    static std::string current;
    static std::unique_ptr<QTextDocument> doc;
    if (current != name || !doc) {
        doc.reset();
        doc = loadDocument(name);
        current = name;
    }
    return doc.get();
}

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

enum class Layout { Lazy, Qt };

struct Shown
{
    std::unique_ptr<QTextDocument> ownDoc; // Qt's layout needs a document of its own per run
    QTextDocument* doc = nullptr;
    std::unique_ptr<QTextEdit> edit;
};

// Shows the document in a fresh editor with a fresh layout and waits for
// the first paint; returns the milliseconds from setDocument to that paint.
// `before` runs on the document before any layout exists: with Qt's layout
// even placing a cursor lays out everything above it.
template<typename Before>
qint64 show(Shown& s, const std::string& name, Layout layout, bool background, Before before)
{
    if (layout == Layout::Lazy) {
        s.doc = sharedDocument(name);
    } else {
        s.ownDoc = loadDocument(name);
        s.doc = s.ownDoc.get();
    }
    before(s.doc);
    s.edit = std::make_unique<QTextEdit>();
    s.edit->resize(ViewSize);
    QElapsedTimer timer;
    timer.start();
    if (layout == Layout::Lazy) {
        auto* lazy = new LazyDocumentLayout(s.doc);
        lazy->setBackgroundLayoutEnabled(background);
        s.doc->setDocumentLayout(lazy);
    }
    s.edit->setDocument(s.doc);
    s.edit->show();
    s.edit->viewport()->grab();
    const qint64 elapsed = timer.elapsed();
    // What the first paint posted (the scroll bar's new range) arrives
    // before the user can do anything else.
    QCoreApplication::processEvents();
    return elapsed;
}

qint64 show(Shown& s, const std::string& name, Layout layout, bool background)
{
    return show(s, name, layout, background, [](QTextDocument*) {});
}

// The last occurrence of the needle: anchor and position.
std::pair<int, int> needleNearEnd(QTextDocument* doc)
{
    QTextCursor from(doc);
    from.setPosition(doc->characterCount() - 1);
    const QTextCursor hit = doc->find(Needle, from, QTextDocument::FindBackward);
    if (hit.isNull())
        return {doc->characterCount() - 10, doc->characterCount() - 2};
    return {hit.anchor(), hit.position()};
}

void firstPaint(benchmark::State& state, const std::string& name, Layout layout)
{
    if (!QFile::exists(corpusPath(name))) {
        state.SkipWithError("corpus file missing (bench/make_corpus.sh)");
        return;
    }
    double chars = 0;
    for (auto _ : state) {
        Shown s;
        const qint64 ms = show(s, name, layout, false);
        state.SetIterationTime(double(ms) / 1000.0);
        chars = s.doc->characterCount();
    }
    state.counters["chars"] = chars;
}

// The layout's own share of the first paint: one pass over the document
// that gives every top-level block and table its estimated height.
void estimate(benchmark::State& state, const std::string& name)
{
    if (!QFile::exists(corpusPath(name))) {
        state.SkipWithError("corpus file missing (bench/make_corpus.sh)");
        return;
    }
    QTextDocument* doc = sharedDocument(name);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        LazyDocumentLayout layout(doc);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        state.counters["items"] = double(layout.statistics().items);
    }
}

void selectNearEnd(benchmark::State& state, const std::string& name, Layout layout)
{
    if (!QFile::exists(corpusPath(name))) {
        state.SkipWithError("corpus file missing (bench/make_corpus.sh)");
        return;
    }
    bool visible = true;
    for (auto _ : state) {
        Shown s;
        std::pair<int, int> needle;
        show(s, name, layout, false, [&](QTextDocument* doc) { needle = needleNearEnd(doc); });
        QElapsedTimer timer;
        timer.start();
        QTextCursor hit(s.doc);
        hit.setPosition(needle.first);
        hit.setPosition(needle.second, QTextCursor::KeepAnchor);
        s.edit->setTextCursor(hit);
        s.edit->ensureCursorVisible();
        s.edit->viewport()->grab();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        visible = visible && s.edit->viewport()->rect().contains(s.edit->cursorRect());
    }
    state.counters["cursor_visible"] = visible ? 1 : 0;
}

void scrollToEnd(benchmark::State& state, const std::string& name, Layout layout)
{
    if (!QFile::exists(corpusPath(name))) {
        state.SkipWithError("corpus file missing (bench/make_corpus.sh)");
        return;
    }
    bool endShown = true;
    for (auto _ : state) {
        Shown s;
        show(s, name, layout, false);
        QScrollBar* bar = s.edit->verticalScrollBar();
        QElapsedTimer timer;
        timer.start();
        bar->setValue(bar->maximum());
        s.edit->viewport()->grab();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        const QRectF last = s.doc->documentLayout()->blockBoundingRect(s.doc->lastBlock());
        const qreal bottomInView = last.bottom() - bar->value();
        endShown = endShown && bar->value() == bar->maximum() && bottomInView <= s.edit->viewport()->height() + 1
            && bottomInView > 0;
    }
    state.counters["end_shown"] = endShown ? 1 : 0;
}

// Runs the event loop until the background layout is done, with a 1 ms
// heartbeat timer whose longest gap is the longest the GUI thread was busy.
void backgroundLayout(benchmark::State& state, const std::string& name)
{
    if (!QFile::exists(corpusPath(name))) {
        state.SkipWithError("corpus file missing (bench/make_corpus.sh)");
        return;
    }
    LazyDocumentLayout::Statistics stats;
    qint64 longestGapNs = 0;
    qint64 rss = 0;
    double estimateRatio = 0;
    for (auto _ : state) {
        Shown s;
        show(s, name, Layout::Lazy, false);
        auto* lazy = qobject_cast<LazyDocumentLayout*>(s.doc->documentLayout());
        const qreal estimated = lazy->documentSize().height();
        QEventLoop loop;
        QObject::connect(lazy, &LazyDocumentLayout::backgroundLayoutFinished, &loop, &QEventLoop::quit);
        QTimer heartbeat;
        heartbeat.setInterval(1);
        QElapsedTimer sinceBeat;
        sinceBeat.start();
        longestGapNs = 0;
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            longestGapNs = std::max(longestGapNs, sinceBeat.nsecsElapsed());
            sinceBeat.restart();
        });
        QElapsedTimer timer;
        timer.start();
        heartbeat.start();
        sinceBeat.restart();
        lazy->setBackgroundLayoutEnabled(true);
        loop.exec();
        heartbeat.stop();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        stats = lazy->statistics();
        rss = residentKiB();
        estimateRatio = estimated / lazy->documentSize().height();
    }
    state.counters["longest_slice_ms"] = double(stats.longestSliceNs) / 1e6;
    state.counters["longest_gap_ms"] = double(longestGapNs) / 1e6;
    state.counters["slices"] = double(stats.slices);
    state.counters["items"] = double(stats.items);
    state.counters["exact"] = double(stats.exactItems);
    state.counters["rss_MiB"] = double(rss) / 1024.0;
    state.counters["estimate/exact"] = estimateRatio;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    for (const std::string name : {"latin_10MB", "big5_10MB", "latin_100MB", "big5_100MB"}) {
        const int runs = name.find("100MB") != std::string::npos ? 2 : 3;
        benchmark::RegisterBenchmark(("Estimate/lazy/" + name).c_str(), estimate, name)
            ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(runs);
        benchmark::RegisterBenchmark(("FirstPaint/lazy/" + name).c_str(), firstPaint, name, Layout::Lazy)
            ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(runs);
        benchmark::RegisterBenchmark(("SelectNearEnd/lazy/" + name).c_str(), selectNearEnd, name, Layout::Lazy)
            ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(runs);
        benchmark::RegisterBenchmark(("ScrollToEnd/lazy/" + name).c_str(), scrollToEnd, name, Layout::Lazy)
            ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(runs);
        benchmark::RegisterBenchmark(("BackgroundLayout/lazy/" + name).c_str(), backgroundLayout, name)
            ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
        if (name.find("10MB") != std::string::npos && name.find("100MB") == std::string::npos) {
            benchmark::RegisterBenchmark(("FirstPaint/qt/" + name).c_str(), firstPaint, name, Layout::Qt)
                ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(runs);
            benchmark::RegisterBenchmark(("SelectNearEnd/qt/" + name).c_str(), selectNearEnd, name, Layout::Qt)
                ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(runs);
            benchmark::RegisterBenchmark(("ScrollToEnd/qt/" + name).c_str(), scrollToEnd, name, Layout::Qt)
                ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(runs);
        }
    }
    for (const std::string name : {"tables_10MB.rtf", "pictures_10MB.rtf", "latin_100MB.rtf", "big5_100MB.rtf",
                                   "tables_100MB.rtf", "pictures_100MB.rtf"}) {
        benchmark::RegisterBenchmark(("Estimate/lazy/" + name).c_str(), estimate, name)
            ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
        benchmark::RegisterBenchmark(("FirstPaint/lazy/" + name).c_str(), firstPaint, name, Layout::Lazy)
            ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
        benchmark::RegisterBenchmark(("SelectNearEnd/lazy/" + name).c_str(), selectNearEnd, name, Layout::Lazy)
            ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
        benchmark::RegisterBenchmark(("ScrollToEnd/lazy/" + name).c_str(), scrollToEnd, name, Layout::Lazy)
            ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
        benchmark::RegisterBenchmark(("BackgroundLayout/lazy/" + name).c_str(), backgroundLayout, name)
            ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
