#pragma once
// Where the builder's decisions go: the builder settles what the document
// holds, a writer puts it somewhere (into a QTextDocument, or out as text).
// Pieces arrive in document order; nothing is sent after finish().

#include <QStringView>
#include <QTextImageFormat>
#include <vector>

#include "document/documentparts.h"
#include "rtf/sink.h"

class DocumentWriter {
public:
    // Frees memory and nothing else: a writer destroyed before finish() (a
    // load that failed) writes nothing more.
    virtual ~DocumentWriter() = default;

    // Whether runs need their character formats. A writer that shows none
    // spares the builder making them: its runs carry empty formats (a
    // picture's still an image format).
    virtual bool wantsCharacterFormats() const { return true; }
    // The distance between default tab stops, in pixels.
    virtual void setTabStopDistance(qreal pixels) = 0;
    // The image format a run shows the picture with; the writer keeps what
    // it needs of the picture's bytes, which live only during the call.
    virtual QTextImageFormat picture(const rtf::Picture& picture) = 0;
    // A paragraph of the main flow, outside any table.
    virtual void paragraph(const Paragraph& paragraph) = 0;
    // Whether the writer takes a long body paragraph's text while it is
    // read, so that no one holds the whole of it: only its end tells where
    // it goes (a table cell, a list), so the writer keeps the text aside.
    virtual bool takesParagraphParts() const { return false; }
    // The next part of the body paragraph being read: runs, then a piece of
    // the run being gathered (listText as it is), which goes on in the next
    // part unless runEnds. The paragraph's end brings the rest: its runs
    // follow the parts, in paragraph(), or takeParagraphParts() gives them
    // back for a table cell: as runs, or as runs that stand for what the
    // writer keeps of them until it writes the cell.
    virtual void paragraphPart(const std::vector<Run>& runs, QStringView runText, bool listText, bool runEnds)
    {
        (void)runs;
        (void)runText;
        (void)listText;
        (void)runEnds;
    }
    virtual std::vector<Run> takeParagraphParts() { return {}; }
    // Whether the writer takes an outer table's rows as they end, so that a
    // long table is never held whole.
    virtual bool takesTableRows() const { return false; }
    // The outer table's rows so far, the newest last, each row finished:
    // returns how many of the front ones the writer is done with, which it
    // gets no more. It may use their storage while it writes them and leaves
    // them as they were. table() brings the rest when the table ends, even if
    // none are left.
    virtual size_t tableRows(Table& rows)
    {
        (void)rows;
        return 0;
    }
    // A finished outer table, nested tables inside its cells.
    virtual void table(const Table& table) = 0;
    // A note, after the body's last piece: footnotes first, then endnotes,
    // each kind in the order of its marks.
    virtual void note(const Note& note) = 0;
    // Writes what is still pending; the document is complete after it.
    virtual void finish() = 0;
};
