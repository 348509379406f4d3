#pragma once
// The characters Qt's text engine and the text export treat apart: those
// QTextCursor::insertText turns into paragraph breaks, and those a paragraph
// shows other than as themselves when it is written as a line.

#include <QString>
#include <QStringView>

// Where insertText would break text into paragraphs: at '\n', '\r' (a CR
// and LF together once), U+2029 and the frame marks U+FDD0 and U+FDD1.
// Calls onText(piece) for the text between breaks (also an empty one) and
// onBreak() for each break.
template <class Text, class Break>
void splitAsInserted(QStringView text, Text&& onText, Break&& onBreak);

// The first index in text of a paragraph break as insertText finds them,
// or -1.
qsizetype indexOfInsertedBreak(QStringView text);

// Whether text holds a character that a line writes otherwise: a paragraph
// break, a line separator or an object mark.
bool hasLineSpecial(QStringView text);

// A paragraph's characters as a line of the text export: line separators
// become lineBreak (a new line, or a space in a note, which is one line),
// objects (pictures) are left out.
void appendAsLine(QString& out, QStringView text, QChar lineBreak = u'\n');

// Text of the flow as lines: its paragraph breaks become '\n', each piece
// between them as appendAsLine writes it.
void appendAsLines(QString& out, QStringView text, QChar lineBreak = u'\n');

template <class Text, class Break>
void splitAsInserted(QStringView text, Text&& onText, Break&& onBreak)
{
    for (;;) {
        const qsizetype i = indexOfInsertedBreak(text);
        if (i < 0) {
            onText(text);
            return;
        }
        onText(text.first(i));
        onBreak();
        const bool crlf = text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n';
        text = text.sliced(i + (crlf ? 2 : 1));
    }
}
