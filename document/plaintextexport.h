#pragma once
// The document's text as lines: one paragraph per line, a table row per line
// with its cells separated by a tab, pictures left out.

#include <QString>

class QTextDocument;

QString documentLines(const QTextDocument& document);
