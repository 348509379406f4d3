#pragma once
// A Windows metafile (WMF) or an enhanced metafile (EMF, with what EMF+
// libemf2svg knows) as SVG, through libwmf and libemf2svg. Both libraries
// have a history of crashes on hostile input, so only the helper
// rtfsearch-metafile (and the fuzzer) run this, never the viewer itself.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "document/metafilekind.h"

// The drawing as an SVG document of at most maxBytes, or empty when the
// metafile cannot be read or its drawing would be larger.
std::string metafileToSvg(MetafileKind kind, std::span<const uint8_t> bytes, size_t maxBytes);
