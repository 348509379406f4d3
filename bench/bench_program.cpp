// The program's view with a large generated document: from the file chosen
// to the first paint of its start and of the whole, a find-next whose hit is at the document's end right
// after that paint, dragging the scroll bar to the end, and the longest the
// GUI thread is blocked while the layout goes on in the background.
// Corpora: bench/make_corpus.sh.

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>
#include <benchmark/benchmark.h>

#include "bench/firstpartpaint.h"
#include "components/trichedit.h"

namespace {

QString corpusFile(const std::string& style, const std::string& size)
{
    return QStringLiteral(RTFSEARCH_BENCH_CORPUS "/%1_%2.rtf").arg(QString::fromStdString(style), QString::fromStdString(size));
}

// A view as the main window has it, shown and painted once.
std::unique_ptr<TRichEdit> shownView()
{
    auto view = std::make_unique<TRichEdit>();
    view->resize(833, 437);
    view->show();
    QApplication::processEvents();
    return view;
}

void paintNow(TRichEdit& view)
{
    view.viewport()->repaint();
}

// The longest gap between the ticks of a 1 ms timer: an upper bound on the
// longest event the GUI thread processed meanwhile.
double longestBlockMs(int forMs)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    qint64 longest = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    tick.start();
    while (clock.elapsed() < forMs)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    return double(longest) / 1e6;
}

void BM_Program(benchmark::State& state, const std::string& style, const std::string& size, const char* needle)
{
    const QString path = corpusFile(style, size);
    if (!QFileInfo::exists(path)) {
        state.SkipWithError("corpus missing: run bench/make_corpus.sh");
        return;
    }
    for (auto _ : state) {
        auto view = shownView();
        QElapsedTimer clock;
        clock.start();
        double firstPartPaint = -1;
        {
            const FirstPartPaint watch(*view, clock);
            view->LoadFromFile(path);
            firstPartPaint = watch.ms();
        }
        paintNow(*view);
        const double firstPaint = double(clock.nsecsElapsed()) / 1e6;

        clock.restart();
        const int length = view->TextLength();
        const int from = std::max(0, length - 50000);
        const int found = view->FindText(QString::fromUtf8(needle), from, length - from, {});
        if (found >= 0) {
            view->SetFocus();
            view->setSelStart(found);
            view->setSelLength(int(QString::fromUtf8(needle).size()));
            view->ScrollCaret();
        }
        paintNow(*view);
        const double findAtEnd = double(clock.nsecsElapsed()) / 1e6;
        const bool hitShown = found >= 0 && view->viewport()->rect().intersects(view->cursorRect());

        view->verticalScrollBar()->setValue(0);
        paintNow(*view);
        clock.restart();
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        paintNow(*view);
        const double scrollToEnd = double(clock.nsecsElapsed()) / 1e6;

        const double longest = longestBlockMs(3000);

        state.SetIterationTime(firstPaint / 1000.0);
        state.counters["first_part_paint_ms"] = firstPartPaint;
        state.counters["first_paint_ms"] = firstPaint;
        state.counters["find_at_end_ms"] = findAtEnd;
        state.counters["hit_shown"] = hitShown ? 1 : 0;
        state.counters["scroll_to_end_ms"] = scrollToEnd;
        state.counters["longest_event_ms"] = longest;
    }
}

void registerAll()
{
    const std::pair<const char*, const char*> styles[] = {
        {"latin", "xenoquark"}, {"big5", "鑰匙圈"}, {"unicode", "鑰匙圈"}, {"tables", "xenoquark"}, {"pictures", "xenoquark"}};
    for (const auto& [style, needle] : styles)
        for (const char* size : {"10MB", "100MB"})
            benchmark::RegisterBenchmark(("BM_Program/" + std::string(style) + "/" + size).c_str(), BM_Program,
                                         std::string(style), std::string(size), needle)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
