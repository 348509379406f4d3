#pragma once
// Where the text writer's text goes: as the lines rtf2text prints, or as the
// document's paragraphs, which a search looks through.

#include <QString>
#include <QStringView>

#include "document/insertedtext.h"

class TextOutput {
public:
    enum class Form {
        Lines,       // lines() gets the text as plaintextexport writes it
        Paragraphs,  // paragraph() gets each paragraph's characters as the document holds them
    };

    virtual ~TextOutput() = default;
    virtual Form form() const = 0;
    // The next piece of the lines: a line ends with '\n', the last one with
    // nothing; pieces may end anywhere, even between the halves of a
    // surrogate pair.
    virtual void lines(QStringView text) { (void)text; }
    // Text of the flow as the document holds it, for lines(): mapped as
    // appendAsLines maps it, line separators as lineBreak. An output that
    // encodes its lines can map them in the same pass.
    virtual void flowLines(QStringView text, QChar lineBreak)
    {
        if (!hasLineSpecial(text)) {
            lines(text);
            return;
        }
        QString mapped;
        appendAsLines(mapped, text, lineBreak);
        if (!mapped.isEmpty())
            lines(mapped);
    }
    // One paragraph, table cells' and all, never holding a paragraph break
    // or frame mark; pictures are U+FFFC, line breaks U+2028. In document
    // order, but for merged table cells, whose text the merge moved.
    virtual void paragraph(QStringView text) { (void)text; }
};
