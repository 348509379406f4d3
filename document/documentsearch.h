#pragma once
// Find-in-range over a QTextDocument, by the document's own character
// positions (one per UTF-16 unit, one per paragraph break, one per object).

#include <QFlags>
#include <QString>

class QTextDocument;

enum class SearchOption { MatchCase = 0x1, WholeWord = 0x2 };
Q_DECLARE_FLAGS(SearchOptions, SearchOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(SearchOptions)

// The first occurrence of text lying wholly inside [start, start + length),
// or -1. An empty text, or an empty or reversed range, gives -1.
int findInRange(const QTextDocument& document, const QString& text, int start, int length,
                SearchOptions options);
