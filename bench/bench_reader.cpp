// The reader alone: tokenize, decode and emit into a sink that keeps nothing.
// Corpora from ../shared/bench/gen_corpus.py (bench/make_corpus.sh); the size
// read is RTFSEARCH_BENCH_SIZE (default 100MB).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "rtf/reader.h"

namespace {

class DiscardSink final : public rtf::Sink {
public:
    size_t units = 0;
    size_t events = 0;
    void text(std::u16string_view text, const rtf::CharFormat&) override { units += text.size(); }
    void paragraphEnd(const rtf::ParaFormat&) override { ++events; }
    void cellEnd(const rtf::ParaFormat&) override { ++events; }
    void rowEnd(const rtf::RowFormat&) override { ++events; }
    void picture(const rtf::Picture& p, const rtf::CharFormat&) override { units += p.data.size(); }
};

const std::string& corpus(const std::string& style)
{
    static std::map<std::string, std::string> files;
    auto it = files.find(style);
    if (it != files.end())
        return it->second;
    const char* size = std::getenv("RTFSEARCH_BENCH_SIZE");
    const std::string path = std::string(RTFSEARCH_BENCH_CORPUS) + "/" + style + "_" + (size ? size : "100MB") + ".rtf";
    std::ifstream in(path, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return files.emplace(style, std::move(data)).first->second;
}

void BM_Read(benchmark::State& state, const std::string& style)
{
    const std::string& data = corpus(style);
    if (data.empty()) {
        state.SkipWithError("corpus file missing: run bench/make_corpus.sh");
        return;
    }
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    size_t units = 0;
    for (auto _ : state) {
        DiscardSink sink;
        const rtf::Result r = rtf::read(bytes, sink);
        if (r.error != rtf::Error::None) {
            state.SkipWithError("read failed");
            return;
        }
        units = sink.units;
        benchmark::DoNotOptimize(units);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
    state.counters["utf16_units"] = static_cast<double>(units);
}

}  // namespace

BENCHMARK_CAPTURE(BM_Read, latin, std::string("latin"))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Read, big5, std::string("big5"))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Read, unicode, std::string("unicode"))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Read, tables, std::string("tables"))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Read, pictures, std::string("pictures"))->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
