#pragma once
// The longest paragraph a loaded document gets. Qt lays a paragraph out
// whole, at some 45 bytes and a microsecond per character, and the view
// shows nothing of it until then: a file of one 100 MB line would take
// minutes and gigabytes to show. A longer paragraph is continued in a new
// one, as word processors that cap paragraphs do on import; no character is
// lost, but a search no longer finds a phrase across the split.

#include <QStringView>

constexpr qsizetype LongestParagraph = 100'000;

// Lines gathered into one paragraph (a plain text file's lines, or a long run
// of paragraphs that show as lines of one) go on in a new paragraph once it
// holds this many characters. Qt keeps about 110 bytes and spends some
// microseconds per paragraph: a file of ten million line breaks would
// otherwise take a gigabyte and half a minute. Laying out this much takes
// about one slice of the view's background layout.
constexpr qsizetype FullParagraph = 10'000;

// How much of text still fits a paragraph that holds `held` characters: all
// of it, or up to just after the last space that fits, or, with no space in
// the last stretch, exactly what fits. Never between the halves of a
// surrogate pair. Less than text.size() means: end the paragraph after that
// much, and go on with the rest in a new one.
qsizetype fittingPrefix(QStringView text, qsizetype held);
