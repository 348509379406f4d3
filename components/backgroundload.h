#pragma once
// Loads a document on a worker thread while the GUI thread keeps painting,
// and shows a progress window with a Cancel button when the load takes
// longer than half a second. Meanwhile the windows take no input but the
// progress window's; closing parent's window cancels the load and closes
// that window after it.

#include <QFont>
#include <QString>
#include <memory>
#include <optional>

class QTextDocument;
class QWidget;

constexpr int ProgressDelayMs = 500;

// The loaded document, living on the GUI thread; null when the user
// cancelled or closed the window. Raises the loader's LoadError unchanged.
// What the file does not name shows in defaultFont (a view's own font).
std::unique_ptr<QTextDocument> loadInBackground(const QString& path, QWidget* parent,
                                                int progressDelayMs = ProgressDelayMs,
                                                const std::optional<QFont>& defaultFont = {});

// Deletes a document that no view shows any more. A large one is deleted on
// a thread of its own: freeing a hundred megabytes of document would hold
// up the GUI for a noticeable moment just as the new document appears.
void discardInBackground(QTextDocument* document);
