// The reader alone, on any bytes, with a sink that checks every event.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/checkingsink.h"
#include "rtf/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> input(data, size);
    rtf::CheckingSink sink(size, true);
    size_t lastProgress = 0;
    rtf::ReadOptions options;
    options.progress = [&](size_t bytesRead) {
        if (bytesRead < lastProgress || bytesRead > size) {
            std::fputs("progress went backwards or beyond the input\n", stderr);
            std::abort();
        }
        lastProgress = bytesRead;
        return true;
    };
    const rtf::Result result = rtf::read(input, sink, options);
    if (result.error == rtf::Error::Cancelled) {
        std::fputs("a read that nobody cancelled reports Cancelled\n", stderr);
        std::abort();
    }
    if ((result.error == rtf::Error::NotRtf) == rtf::looksLikeRtf(input)) {
        std::fputs("NotRtf disagrees with looksLikeRtf\n", stderr);
        std::abort();
    }
    sink.checkEnd(result);
    return 0;
}
