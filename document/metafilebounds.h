#pragma once
// What one metafile picture may cost. Metafiles are converted to SVG by the
// helper rtfsearch-metafile in a child process under these limits, and the
// SVG it sends back is checked against them before Qt's SVG renderer sees
// it. The figures behind them are from the WMF and EMF drawings of the
// public test corpus (Word flowcharts with 700 text runs, WordPad clip art).

#include <cstddef>
#include <cstdint>

namespace metafilebounds {

// A metafile larger than this is shown as a placeholder without being
// converted. The largest in the corpus is 190 KB; clip art and charts are
// rarely more than a few MB.
constexpr size_t MaxMetafileBytes = 32u << 20;

// The helper's processor time. The largest drawing in the corpus converts
// in 0.05 s; a drawing that needs 40 times as much is not worth waiting for.
constexpr int MaxConversionCpuSeconds = 2;

// Time from starting the helper to its last byte, as the viewer waits for it
// while it paints: the processor limit and the start of a process.
constexpr int MaxConversionMilliseconds = 3000;

// The helper's address space: every drawing of the corpus converts within
// 16 MB, most of it shared libraries; room beyond that is for large
// bitmaps inside a drawing, and an input that makes the libraries allocate
// more is not a drawing.
constexpr uint64_t MaxConverterAddressSpace = 512ull << 20;

// The SVG a drawing may become. The corpus's largest is 290 KB; libwmf
// spends about 250 bytes on each character of text, so this holds a
// drawing with some 30000 characters.
constexpr size_t MaxSvgBytes = 8u << 20;

// What Qt's SVG renderer is given at most: elements, their nesting, and the
// pixels of each bitmap the drawing carries (decoded in the viewer).
constexpr int MaxSvgElements = 100000;
constexpr int MaxSvgDepth = 64;
constexpr int64_t MaxSvgBitmapPixels = 16ll << 20;

// A drawing is rendered at the size it is shown at, at most this many pixels
// (16 MB); a larger picture is stretched from this.
constexpr int64_t MaxRenderedPixels = 4ll << 20;

// Renderings kept per document, the least recently shown dropped first, and
// the SVG kept to render them again.
constexpr int64_t MaxRenderCacheBytes = 128ll << 20;
constexpr int64_t MaxSvgCacheBytes = 32ll << 20;

// A document whose metafiles run out of time this often is hostile: the rest
// of its metafiles show as placeholders at once, so that no page of them
// can keep the viewer waiting for long.
constexpr int MaxTimedOutConversions = 3;

}  // namespace metafilebounds
