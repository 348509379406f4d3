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
