#pragma once
// The document's text as lines: one paragraph per line, a table row per line
// with its cells separated by a tab, pictures left out. A note's mark prints
// as "[1]" (its text between brackets) where it stands; after the body come
// an empty line and a line per note, "[1] text", its paragraphs joined by a
// space.

#include <QString>
#include <QStringView>
#include <functional>

class QTextDocument;

// Hands the lines to out piece by piece, so that a large document's text is
// never copied whole. No line break follows the last line.
void writeDocumentLines(const QTextDocument& document, const std::function<void(QStringView)>& out);

QString documentLines(const QTextDocument& document);
