// Documents that read in a moment but ask the layout for much, in the
// program's view: from the file chosen to the first paint, Ctrl+End to the
// end painted, and the longest the GUI thread is blocked afterwards, idle
// and while scrolling, and the peak resident memory of each. The files are
// made here, at bench time; files named in RTFSEARCH_BENCH_FILES (separated by
// colons) are measured the same way in their place, e.g. the pathological
// fixtures:
//   RTFSEARCH_BENCH_FILES=$(ls tests/data/pathological/fuzz-*.rtf | paste -sd:) build-bench/bench/bench_layoutheavy

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QKeyEvent>
#include <QTextDocument>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

#include "bench/firstpartpaint.h"
#include "components/trichedit.h"

namespace {

const std::string Head = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\fnil\\fcharset136 PMingLiU;}}\n";

std::string longTable()
{
    std::string s = Head;
    for (int i = 0; i < 50'000; ++i)
        s += "\\trowd\\cellx2000\\cellx4000\\cellx6000\\intbl " + std::to_string(i) + "\\cell item "
            + std::to_string(i) + "\\cell " + std::to_string(i * 3) + ".00\\cell\\row\n";
    return s + "\\pard end\\par}";
}

std::string wideRowsOfLongCells()
{
    std::string words;
    for (int i = 0; i < 300; ++i)
        words += "lorem ipsum dolor sit amet ";
    std::string row = "\\trowd";
    for (int c = 1; c <= 12; ++c)
        row += "\\cellx" + std::to_string(c * 800);
    row += "\\intbl ";
    for (int c = 0; c < 12; ++c)
        row += words + "\\cell ";
    row += "\\row\n";
    std::string s = Head;
    for (int i = 0; i < 300; ++i)
        s += row;
    return s + "\\pard end\\par}";
}

// A whole letter inside one cell, as mail written in HTML often arrives:
// paragraphs before it, then one row whose first cell holds 10,000
// paragraphs. The row is one item of the layout, laid out whole when shown.
std::string documentInOneCell()
{
    std::string s = Head;
    for (int i = 0; i < 2'000; ++i)
        s += "\\pard paragraph " + std::to_string(i) + " before the table\\par\n";
    s += "\\trowd\\cellx6000\\cellx8000\\pard\\intbl ";
    for (int i = 0; i < 10'000; ++i) {
        for (int w = 0; w < 20; ++w)
            s += "lorem ipsum dolor sit amet ";
        s += "\\par\n";
    }
    return s + "\\cell short\\cell\\row\n\\pard end\\par}";
}

// One row of 63 narrow cells of 20,000 characters each, after paragraphs.
std::string oneRowOfManyLongCells()
{
    std::string words;
    for (int i = 0; i < 740; ++i)
        words += "lorem ipsum dolor sit amet ";
    std::string s = Head;
    for (int i = 0; i < 2'000; ++i)
        s += "\\pard paragraph " + std::to_string(i) + " before the table\\par\n";
    s += "\\trowd";
    for (int c = 1; c <= 63; ++c)
        s += "\\cellx" + std::to_string(c * 500);
    s += "\\pard\\intbl ";
    for (int c = 0; c < 63; ++c)
        s += words + "\\cell ";
    return s + "\\row\n\\pard end\\par}";
}

std::string tabFlood()
{
    std::string s = Head + "\\pard";
    for (int i = 1; i <= 5'000; ++i)
        s += "\\tx" + std::to_string(15 * i);
    s += " ";
    for (int i = 0; i < 20'000; ++i)
        s += "a\\tab ";
    return s + "\\par}";
}

std::string manyLargePictures()
{
    // A 1x1 PNG asked to be shown 20 inches square.
    const std::string png = "89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489"
                            "0000000d49444154789c63507068f80f00034401e032aabf840000000049454e44ae426082";
    std::string s = Head;
    for (int i = 0; i < 3'000; ++i)
        s += "p" + std::to_string(i) + "{\\pict\\pngblip\\picw1\\pich1\\picwgoal28800\\pichgoal28800 " + png + "}\n";
    return s + " end}";
}

std::string extremeValues()
{
    const char* values[] = {"2147483647", "-2147483648", "99999999", "-99999999", "0"};
    std::string s = Head;
    for (int i = 0; i < 2'000; ++i) {
        const std::string v = values[i % 5], w = values[(i / 5) % 5];
        s += "\\pard\\sb" + v + "\\sa" + w + "\\sl" + v + "\\slmult" + std::to_string(i % 2) + "\\li" + w + "\\ri" + v
            + "\\fi" + w + "{\\fs" + v + "\\up" + v + "\\expnd" + w + "\\charscalex" + v + " line " + std::to_string(i)
            + "}\\par\n";
    }
    return s + "}";
}

std::string deepAndLongLists()
{
    std::string s = Head
        + "{\\*\\listtable{\\list\\listtemplateid1";
    for (int level = 0; level < 9; ++level)
        s += "{\\listlevel\\levelnfc0\\levelstartat1{\\leveltext\\'02\\'0" + std::to_string(level) + ".;}{\\levelnumbers\\'01;}\\fi-360\\li"
            + std::to_string(720 * (level + 1)) + "}";
    s += "\\listid1}}{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}}\n";
    for (int i = 0; i < 30'000; ++i)
        s += "\\pard\\ls1\\ilvl" + std::to_string(i % 9) + " item " + std::to_string(i) + "\\par\n";
    return s + "}";
}

std::string linksInOneParagraph()
{
    std::string s = Head + "\\pard ";
    for (int i = 0; i < 5'000; ++i)
        s += "{\\field{\\*\\fldinst HYPERLINK \"https://example.org/" + std::to_string(i)
            + "\"}{\\fldrslt link " + std::to_string(i) + "}} ";
    return s + "\\par}";
}

std::string alternatingDirections()
{
    std::string s = Head + "\\pard ";
    for (int i = 0; i < 20'000; ++i)
        s += "{\\rtlch \\u1513?\\u1500?\\u1493?\\u1501?} {\\ltrch hello} ";
    return s + "\\par}";
}

std::string wordsOfManyRuns()
{
    // Twenty words of 20,000 letters each, bold and plain every two letters.
    std::string s = Head;
    for (int p = 0; p < 20; ++p) {
        s += "\\pard ";
        for (int i = 0; i < 5'000; ++i)
            s += "{\\b ab}cd";
        s += "\\par\n";
    }
    return s + "}";
}

std::string longCjkRun()
{
    // 400,000 ideographs without punctuation or spaces, in Big5.
    std::string s = Head + "\\pard\\f1 ";
    const char* chars[] = {"\\'b3\\'f8", "\\'a6\\'72", "\\'c6\\'5f", "\\'b0\\'cd"};
    for (int i = 0; i < 400'000; ++i)
        s += chars[i % 4];
    return s + "\\par}";
}

std::string distinctIdeographs()
{
    // 100,000 ideographs without punctuation or spaces, every one of the
    // 20,992 from U+4E00 to U+9FFF in turn: each new to the paragraph the
    // first time round.
    std::string s = Head + "\\pard\\f1 ";
    for (int i = 0; i < 100'000; ++i)
        s += "\\u" + std::to_string(int(short(0x4E00 + i % 20'992))) + "?";
    return s + "\\par}";
}

struct Kind {
    std::string name;
    std::function<std::string()> make;
    QString path = {}; // a file of its own instead of one made
};

const Kind Kinds[] = {
    {"long_table", longTable},
    {"wide_rows_long_cells", wideRowsOfLongCells},
    {"document_in_one_cell", documentInOneCell},
    {"one_row_of_many_long_cells", oneRowOfManyLongCells},
    {"tab_flood", tabFlood},
    {"many_large_pictures", manyLargePictures},
    {"extreme_values", extremeValues},
    {"deep_long_lists", deepAndLongLists},
    {"links_in_a_paragraph", linksInOneParagraph},
    {"alternating_directions", alternatingDirections},
    {"long_cjk_run", longCjkRun},
    {"distinct_ideographs", distinctIdeographs},
    {"words_of_many_runs", wordsOfManyRuns},
};

QTemporaryDir& scratch()
{
    static QTemporaryDir dir;
    return dir;
}

QString fileFor(const Kind& kind)
{
    if (!kind.path.isEmpty())
        return kind.path;
    const QString path = scratch().filePath(QString::fromStdString(kind.name) + QStringLiteral(".rtf"));
    if (!QFile::exists(path)) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            const std::string bytes = kind.make();
            file.write(bytes.data(), qint64(bytes.size()));
        }
    }
    return path;
}

// The kernel's high-water mark of resident memory, reset before each document
// so that one document's peak does not hide behind an earlier one's.
void resetPeakResident()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

double peakResidentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// The longest gap between the ticks of a 1 ms timer while the event loop
// runs: an upper bound on the longest event the GUI thread processed.
class LongestEvent
{
public:
    LongestEvent()
    {
        m_clock.start();
        m_tick.setInterval(1);
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_tick.start();
    }
    double ms() const { return double(m_longest) / 1e6; }

private:
    QElapsedTimer m_clock;
    QTimer m_tick;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// The longest event while work() runs the event loop.
double longestBlockMs(const std::function<bool()>& work)
{
    const LongestEvent longest;
    while (work())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    return longest.ms();
}

void BM_LayoutHeavy(benchmark::State& state, const Kind& kind)
{
    const QString path = fileFor(kind);
    for (auto _ : state) {
        resetPeakResident();
        TRichEdit view;
        view.resize(833, 437);
        view.show();
        QApplication::processEvents();

        QElapsedTimer clock;
        clock.start();
        double firstPartPaint = -1;
        // The load runs its own event loop while the file is read and the
        // document built; the ticks seen there say whether the window answers
        // meanwhile (its progress window, its cancel button).
        double longestDuringLoad = -1;
        {
            const LongestEvent longest;
            const FirstPartPaint watch(view, clock);
            view.LoadFromFile(path);
            firstPartPaint = watch.ms();
            longestDuringLoad = longest.ms();
        }
        view.viewport()->repaint();
        const double firstPaint = double(clock.nsecsElapsed()) / 1e6;

        view.setFocus();
        clock.restart();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
        QApplication::sendEvent(&view, &press);
        view.viewport()->repaint();
        const double ctrlEnd = double(clock.nsecsElapsed()) / 1e6;

        QElapsedTimer idle;
        idle.start();
        const double longestIdle = longestBlockMs([&] { return idle.elapsed() < 2000; });

        // Page up through the document, as a person scrolls, then back down.
        QScrollBar* bar = view.verticalScrollBar();
        int steps = 0;
        const double longestScroll = longestBlockMs([&] {
            if (steps >= 60)
                return false;
            bar->setValue(steps < 30 ? bar->value() - bar->pageStep() : bar->value() + bar->pageStep());
            view.viewport()->repaint();
            ++steps;
            return true;
        });

        state.SetIterationTime(firstPaint / 1000.0);
        state.counters["first_paint_ms"] = firstPaint;
        state.counters["first_part_paint_ms"] = firstPartPaint;
        state.counters["longest_load_event_ms"] = longestDuringLoad;
        state.counters["ctrl_end_ms"] = ctrlEnd;
        state.counters["longest_idle_event_ms"] = longestIdle;
        state.counters["longest_scroll_event_ms"] = longestScroll;
        state.counters["file_kb"] = double(QFileInfo(path).size()) / 1024.0;
        state.counters["peak_rss_mib"] = peakResidentMiB();
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    static std::vector<Kind> kinds;
    const QString files = qEnvironmentVariable("RTFSEARCH_BENCH_FILES");
    if (files.isEmpty())
        kinds.assign(std::begin(Kinds), std::end(Kinds));
    for (const QString& file : files.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        kinds.push_back(Kind{QFileInfo(file).fileName().toStdString(), {}, file});
    for (const Kind& kind : kinds)
        benchmark::RegisterBenchmark((std::string("BM_LayoutHeavy/") + kind.name).c_str(), BM_LayoutHeavy, kind)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
