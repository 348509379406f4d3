#pragma once
// rtf2text's way through a file: opened and read as the loader reads it (RTF
// when it is RTF, plain text otherwise), its text handed to a TextOutput as
// it is made, so that neither the file nor its text is ever whole in memory.
// The view's limit on a document's length does not apply.

#include <QString>
#include <functional>
#include <span>

#include "document/textoutput.h"

struct TextStreamOptions {
    // A large RTF file's text is made on a thread of its own while the file
    // is read: nearly twice as fast for one file, nothing gained when every
    // core already reads a file of its own.
    bool buildAlongside = false;
};

// Raises LoadError with the loader's texts: "Cannot open file ..." when the
// file cannot be opened, "Failed to Load Stream" when it cannot be read or
// changed while it was read (what was written out by then stays written).
void writeFileText(const QString& path, TextOutput& out, const TextStreamOptions& options = {});

// The same from bytes in memory; read is told now and then how far the
// bytes have been read, so that those behind can be let go.
void writeText(std::span<const uchar> bytes, TextOutput& out, const std::function<void(size_t read)>& read = {},
               const TextStreamOptions& options = {});
