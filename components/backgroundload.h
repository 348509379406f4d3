#pragma once
// Loads a document on a worker thread while the GUI thread keeps painting,
// and shows a modal progress window with a Cancel button when the load takes
// longer than half a second.

#include <QString>
#include <memory>

class QTextDocument;
class QWidget;

// The loaded document, living on the GUI thread; null when the user
// cancelled. Raises the loader's LoadError unchanged.
std::unique_ptr<QTextDocument> loadInBackground(const QString& path, QWidget* parent, int progressDelayMs = 500);

// Deletes a document that no view shows any more. A large one is deleted on
// a thread of its own: freeing a hundred megabytes of document would hold
// up the GUI for a noticeable moment just as the new document appears.
void discardInBackground(QTextDocument* document);
