#pragma once
// A file dragged onto the window from a file manager is opened, not inserted
// into the text: these say which file a drag carries and take it as a copy.

#include <QString>

class QDropEvent;
class QMimeData;

// The first local file among the drag's URLs, or empty when it carries none.
QString draggedLocalFile(const QMimeData* data);

// Accepts a drag (enter, move or drop) that carries a local file, as a copy
// or a link: never as a move, which would let the file manager delete the
// file it handed over. False, and nothing changed, for any other drag.
bool acceptFileDrag(QDropEvent* event);
