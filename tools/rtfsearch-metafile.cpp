// Converts one metafile to SVG for the viewer, which starts it under limits
// of processor time, memory and output, so that a hostile picture can only
// break this short-lived process.
//   rtfsearch-metafile wmf|emf  < metafile  > svg
// Exits 0 with the SVG on standard output, 1 when the picture cannot be
// read, 2 on a wrong command line.

#include <cstdio>
#include <string>
#include <vector>

#include "document/metafilebounds.h"
#include "document/metafilesvg.h"

int main(int argc, char** argv)
{
    MetafileKind kind;
    if (argc != 2 || !metafileKindFromName(argv[1], kind)) {
        std::fputs("usage: rtfsearch-metafile wmf|emf < metafile > svg\n", stderr);
        return 2;
    }
    std::vector<uint8_t> input;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) {
        if (input.size() + n > metafilebounds::MaxMetafileBytes)
            return 1;
        input.insert(input.end(), chunk, chunk + n);
    }
    const std::string svg = metafileToSvg(kind, input, metafilebounds::MaxSvgBytes);
    if (svg.empty())
        return 1;
    if (std::fwrite(svg.data(), 1, svg.size(), stdout) != svg.size() || std::fflush(stdout) != 0)
        return 1;
    return 0;
}
