// Loading a generated corpus file into a detached document, the way "Load
// RTF File" does before the view receives it. Corpora: bench/make_corpus.sh.

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTextDocument>
#include <benchmark/benchmark.h>

#include "document/loader.h"
#include "document/memoryestimate.h"

namespace {

QString corpusFile(const char* style, const char* size)
{
    return QStringLiteral(RTFSEARCH_BENCH_CORPUS "/%1_%2.rtf").arg(QLatin1String(style), QLatin1String(size));
}

void BM_Load(benchmark::State& state, const char* style, const char* size)
{
    const QString path = corpusFile(style, size);
    if (!QFileInfo::exists(path)) {
        state.SkipWithError("corpus missing: run bench/make_corpus.sh");
        return;
    }
    qint64 characters = 0;
    for (auto _ : state) {
        auto document = loadDocument(path);
        characters = document->characterCount();
        benchmark::DoNotOptimize(document.get());
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo(path).size());
    state.counters["characters"] = double(characters);
}

// What the load's memory check costs before anything is built: the count
// of what the file holds, and the byte count that spares it where it fits.
void BM_Shape(benchmark::State& state, const char* style, bool bound)
{
    const QString path = corpusFile(style, "100MB");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        state.SkipWithError("corpus missing: run bench/make_corpus.sh");
        return;
    }
    const QByteArray bytes = file.readAll();
    const auto input = std::span(reinterpret_cast<const uchar*>(bytes.constData()), size_t(bytes.size()));
    for (auto _ : state) {
        const DocumentShape shape = bound ? rtfShapeBound(input) : rtfShape(input);
        benchmark::DoNotOptimize(shape.runs);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void registerAll()
{
    for (const char* style : {"latin", "big5", "unicode", "tables", "pictures"})
        for (const char* size : {"1MB", "10MB", "100MB"})
            benchmark::RegisterBenchmark(("BM_Load/" + std::string(style) + "/" + size).c_str(), BM_Load, style, size)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(std::string(size) == "100MB" ? 1 : 3);
    for (const char* style : {"latin", "big5", "unicode", "tables", "pictures"})
        for (const bool bound : {false, true})
            benchmark::RegisterBenchmark(("BM_Shape/" + std::string(style) + (bound ? "/bound" : "/count")).c_str(),
                                         BM_Shape, style, bound)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(3);
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
