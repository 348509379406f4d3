#pragma once
// The marker the view draws before a list item, as text: the builder checks
// it against the number the writer rendered, rtf2text prints it.

#include <QString>
#include <QTextListFormat>

// The marker of the n-th item (from 1) of a list in this format: its number
// with the format's prefix and suffix, or its bullet; empty for a style that
// draws nothing.
QString listMarker(QTextListFormat::Style style, int n, const QString& prefix, const QString& suffix);

inline QString listMarker(const QTextListFormat& format, int n)
{
    return listMarker(format.style(), n, format.numberPrefix(), format.numberSuffix());
}
