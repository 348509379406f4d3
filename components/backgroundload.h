#pragma once
// Loads a document on a worker thread while the GUI thread keeps painting,
// and shows a progress window with a Cancel button when the load takes
// longer than half a second. Meanwhile the windows take no input but the
// progress window's; closing parent's window cancels the load and closes
// that window after it.

#include <QString>
#include <memory>

class QTextDocument;
class QWidget;

// The loaded document, living on the GUI thread; null when the user
// cancelled or closed the window. Raises the loader's LoadError unchanged.
std::unique_ptr<QTextDocument> loadInBackground(const QString& path, QWidget* parent, int progressDelayMs = 500);

// Deletes a document that no view shows any more. A large one is deleted on
// a thread of its own: freeing a hundred megabytes of document would hold
// up the GUI for a noticeable moment just as the new document appears.
void discardInBackground(QTextDocument* document);
