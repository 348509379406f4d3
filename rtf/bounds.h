#pragma once
// Limits on what a file can make the reader hold or compute. Values from a
// file are clamped to these before any arithmetic uses them.

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace rtf::bounds {

constexpr size_t MaxGroupDepth = 1000;        // pushed states; deeper groups balance but push nothing
constexpr int32_t MaxTableLevel = 64;         // \itap
constexpr size_t MaxCellsPerRow = 4096;       // \cellx beyond this are ignored
constexpr int32_t MinHalfPoints = 1;
constexpr int32_t MaxHalfPoints = 3276;       // 1638 pt
constexpr int32_t DefaultHalfPoints = 24;
constexpr int32_t MaxTwips = 1584000;         // 1100 inches: far beyond any page
constexpr int32_t MaxPictureExtent = 1000000; // pixels or twips of a picture's declared size
constexpr int32_t MaxScalePercent = 100000;
constexpr int32_t MaxUnicodeSkip = 1 << 20;   // a larger \uc ends with the run anyway
constexpr size_t MaxRunUnits = 1 << 16;       // text buffered before it goes to the sink
constexpr size_t MaxStyleChain = 32;          // \sbasedon links followed
constexpr int32_t MaxListLevel = 8;
constexpr int32_t MaxNoteStart = 1000000;     // \ftnstart: notes counted from it stay within int
constexpr size_t WarningsPerKind = 8;

inline int32_t clampTwips(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -MaxTwips, MaxTwips)); }
inline int32_t clampExtent(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, MaxPictureExtent)); }

}  // namespace rtf::bounds
