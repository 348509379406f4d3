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
#include <stdexcept>
#include <string>

class QTextDocument;
class QThread;

// Raised with the exact text the program shows ("Cannot open file ...",
// "Failed to Load Stream"), UTF-8 in what(). detail() says why where the
// text does not (what a load needed and what the process could get), for a
// tool to print; the program shows only the text.
class LoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    LoadError(const std::string& message, const std::string& detail)
        : std::runtime_error(message), m_detail(std::make_shared<const std::string>(detail))
    {
    }
    const std::string& detail() const noexcept
    {
        static const std::string none;
        return m_detail ? *m_detail : none;
    }

private:
    std::shared_ptr<const std::string> m_detail;   // shared: copying an exception must not throw
};

// Raised when the progress callback asks to stop; not an error for the user.
class LoadCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "load cancelled"; }
};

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
};

// The view's limit on a document's length, in characters.
constexpr qint64 MaxDocumentCharacters = 2147483632;

std::unique_ptr<QTextDocument> loadDocument(const QString& path, const LoadOptions& options = {});

// The same from bytes already read: RTF when the reader accepts them, plain
// text otherwise. progress receives the RTF bytes parsed so far.
std::unique_ptr<QTextDocument> documentFromBytes(QByteArray bytes, const std::function<bool(size_t parsed)>& progress = {});
