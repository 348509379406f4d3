#pragma once
// Reads a whole file for loading, opened as openedfile.h opens it.

#include <QString>
#include <functional>

#include "document/filebytes.h"
#include "document/loaderror.h"

// Raises LoadError "Cannot open file "<absolute path>". <reason>" when the
// file cannot be opened, "Failed to Load Stream" when it cannot be read or is
// longer than a document may be, LoadCancelled when progress returns false.
// With maxBytes set, reads the file as if it ended after that many bytes.
FileBytes readWholeFile(const QString& path, const std::function<bool(qint64 done, qint64 total)>& progress,
                        qint64 maxBytes = -1);
