#pragma once
// Reads an RTF document from memory and reports what it finds to a Sink.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "rtf/sink.h"

namespace rtf {

enum class Error : uint8_t {
    None,
    NotRtf,            // does not begin with "{\rtf" (after optional blanks)
    Cancelled,         // the progress callback asked to stop
};

enum class Warning : uint8_t {
    UnbalancedGroups,  // a "}" without its "{", or groups left open at the end
    TooDeep,           // nesting beyond the cap; state no longer pushed
    TruncatedBinary,   // \binN beyond the end of the input
    TruncatedEscape,   // the input ended inside \'h or a control word
    InvalidHex,        // \'hh with a non-hex digit
    TrailingData,      // bytes after the document's final "}"
};

struct Diagnostic {
    Warning warning;
    size_t offset;     // byte offset in the input
};

struct Result {
    Error error = Error::None;
    size_t errorOffset = 0;
    std::vector<Diagnostic> warnings;   // the first few of each kind
};

struct ReadOptions {
    // Called now and then with the bytes consumed so far; returning false stops
    // the read with Error::Cancelled.
    std::function<bool(size_t bytesRead)> progress;
};

// True when the bytes start like an RTF document ("{\rtf", after blanks).
bool looksLikeRtf(std::span<const uint8_t> input);

Result read(std::span<const uint8_t> input, Sink& sink, const ReadOptions& options = {});

}  // namespace rtf
