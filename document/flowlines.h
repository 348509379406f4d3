#pragma once
// Where a paragraph of the main flow goes. A long run of paragraphs that show
// as lines of one (a file of a million \par, a listing) is written as lines of
// few paragraphs, each line started by a line separator: it looks the same,
// holds the same positions, and costs Qt a fraction. Both writers follow
// these decisions, so the text writer's paragraphs are the document's.

#include <QTextBlockFormat>

#include "document/documentparts.h"
#include "document/paragraphlimit.h"

class FlowLines {
public:
    enum class Place {
        Line,        // a line of the flow's last paragraph, after a line separator
        EmptyBlock,  // into the flow's last paragraph, which is still empty
        NewBlock,    // a paragraph of its own after the flow's last one
    };

    // Decides, in flow order, and counts the paragraph as placed; a writer
    // that kept part of its text aside (documentwriter.h) says how much.
    Place place(const Paragraph& paragraph, qsizetype heldAside = 0);
    // A table was written at the end of the flow; the paragraph Qt keeps
    // after it is empty unless text that overflowed the table went there.
    void tableWritten(bool emptyBlockAfter);
    // Notes were written at the end of the flow, each paragraph a block of
    // its own: the flow's last paragraph holds text.
    void notesWritten();

private:
    bool m_lastEmpty = true;     // the flow's last paragraph holds nothing yet
    // The flow's last paragraph: the format its paragraphs were written
    // with, the characters it holds, and how many paragraphs in a row had that format.
    QTextBlockFormat m_format;
    qsizetype m_held = 0;
    int m_sameFormatRun = 0;
    // What the flow's last paragraph weighs (paragraphlimit.h), kept once
    // the paragraphs that follow may be written as its lines.
    ParagraphFill m_fill;
};
