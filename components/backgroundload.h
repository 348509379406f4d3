#pragma once
// Loads a document on a worker thread while the GUI thread keeps painting,
// and shows a progress window with a Cancel button when the load takes
// longer than half a second. Meanwhile the windows take no input but the
// progress window's; closing parent's window cancels the load and closes
// that window after it. A large file's start shows while the rest loads.

#include <QFont>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>

class QTextDocument;
class QWidget;

constexpr int ProgressDelayMs = 500;

// Qt builds a document of tables at about 50 ms a megabyte, and one long
// table at about 350 ms a megabyte (50,000 rows in 4 MB: 1.5 s), so a large
// file would show nothing for seconds. From 2 MB on a file's start shows
// first; below, the whole comes soon enough.
constexpr qint64 FirstPartFromFileBytes = 2 << 20;
// The most read for it: many screens of text, painted 0.12 to 0.17 s after
// the load began for 100 MB of text or tables, while the whole is built as
// before. Its document stays alive beside the whole's: a few MB more at peak.
// A smaller file's first part is a thirty-second of it, so that building it
// twice costs little beside the whole.
constexpr qint64 FirstPartBytes = 2 << 20;
constexpr qint64 FirstPartOfFile = 32;

struct FirstPartSizes {
    qint64 fromFileBytes = FirstPartFromFileBytes;
    qint64 bytes = FirstPartBytes;
};

// The loaded document, living on the GUI thread; null when the user
// cancelled or closed the window. Raises the loader's LoadError unchanged.
// What the file does not name shows in defaultFont (a view's own font).
// A file of at least sizes.fromFileBytes first hands showFirstPart, on the
// GUI thread and while the load goes on, the document built from its first
// sizes.bytes as if the file ended there; showFirstPart must not throw. It
// is not called when the whole arrives or the load stops first.
std::unique_ptr<QTextDocument> loadInBackground(
    const QString& path, QWidget* parent, int progressDelayMs = ProgressDelayMs,
    const std::optional<QFont>& defaultFont = {},
    const std::function<void(std::unique_ptr<QTextDocument>)>& showFirstPart = {}, FirstPartSizes sizes = {});

// Deletes a document that no view shows any more. A large one is deleted on
// a thread of its own: freeing a hundred megabytes of document would hold
// up the GUI for a noticeable moment just as the new document appears.
void discardInBackground(QTextDocument* document);
