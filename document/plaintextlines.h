#pragma once
// A plain text file's lines become lines (U+2028) of paragraphs: a line
// break ends the paragraph only once it is full (FullParagraph in
// textmodel/enginelimits.h, counted as document/paragraphlimit.h counts),
// and an overlong line is split where it reaches the longest. The loader
// inserts the result into its document, rtf2text prints it; both see the
// same paragraphs.

#include <QString>
#include <QStringView>

#include "document/paragraphlimit.h"

class PlainTextLines {
public:
    // The next piece of decoded text as QTextCursor::insertText takes it:
    // '\n' ends a paragraph, U+2028 a line. A CR at the piece's end waits
    // for the next piece: with an LF there it is one line break, not two.
    QString take(QStringView piece);
    // What the last piece held back.
    QString finish();

private:
    ParagraphFill m_fill;         // the paragraph so far
    bool m_pendingCr = false;
};
