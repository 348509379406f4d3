#pragma once
// Opens a file the way the program's "Load RTF File" does and builds a
// detached QTextDocument from it: RTF when the file is RTF, plain text
// otherwise. The caller's current document is never touched.

#include <QByteArray>
#include <QFont>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "document/loaderror.h"

class QTextDocument;
class QThread;

struct LoadOptions {
    // Called from the loading thread with bytes done and the file's size;
    // returning false cancels the load.
    std::function<bool(qint64 done, qint64 total)> progress;
    // The thread the finished document is handed to (a document built in a
    // worker must live on the GUI thread before a view shows it).
    QThread* documentThread = nullptr;
    // Called on the loading thread with the finished document, before it
    // moves to documentThread: a view installs its layout here, so that the
    // layout's first pass over the text is not made on the GUI thread.
    std::function<void(QTextDocument&)> prepare;
    // The document's default font: what the file does not name (a plain text
    // file's text, RTF without a font) shows in it. Set before anything is
    // built, so that no layout is made twice.
    std::optional<QFont> defaultFont;
    // Reads the file as if it ended after this many bytes, when not negative:
    // what a large file's start shows while the whole still loads.
    qint64 byteLimit = -1;
};

std::unique_ptr<QTextDocument> loadDocument(const QString& path, const LoadOptions& options = {});

// The same from bytes already read: RTF when the reader accepts them, plain
// text otherwise. progress receives the RTF bytes parsed so far.
std::unique_ptr<QTextDocument> documentFromBytes(QByteArray bytes, const std::function<bool(size_t parsed)>& progress = {});
