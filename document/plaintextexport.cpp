/*
 * Walks a document's frame tree depth first and hands its text to a callback in small pieces.
 * writeFrame recurses through child frames and passes tables to writeTable, whose cells come back
 * through writeCell to writeFrame or writeBlockText. All share one Walk, which holds the current
 * callback and the list counters; writeCell swaps that callback for a while to gather text.
 * Separators are written before an item, not after it, so no line break follows the last line.
 */
#include "document/plaintextexport.h"

#include <QHash>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

#include "document/insertedtext.h"
#include "document/notemarks.h"
#include "document/tablecells.h"
#include "textmodel/listmarker.h"

namespace {

using Out = std::function<void(QStringView)>;

struct Walk {
    Out out;
    // Items met so far in each list. The count lasts for the whole walk, so a list interrupted by
    // other blocks goes on numbering, and blocks must be visited in document order.
    QHash<const QTextList*, int> listItems;
};

// Line breaks inside a paragraph start a new line, or, in a note, go on
// after a space: a note is one line. Pictures are left out. The rule is the
// text writer's too.
void writeText(const Out& out, QStringView text, QChar lineBreak)
{
    QString line;
    appendAsLine(line, text, lineBreak);
    if (!line.isEmpty())
        out(line);
}

void writeBlockText(Walk& walk, const QTextBlock& block, const QTextBlockFormat& format)
{
    const Out& out = walk.out;
    if (const QTextList* list = block.textList()) {
        // A list not met before counts from zero, so its first item gets 1. The count moves on
        // even when the marker turns out empty.
        const QString marker = listMarker(list->format(), ++walk.listItems[list]);
        if (!marker.isEmpty()) {
            out(marker);
            out(u"\t");
        }
    }
    const QChar lineBreak = format.hasProperty(NoteParagraphProperty) ? u' ' : u'\n';
    if (!format.boolProperty(HoldsNoteMarksProperty)) {
        writeText(out, block.text(), lineBreak);
        return;
    }
    // A note's mark prints as its text between brackets.
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QTextCharFormat chars = fragment.charFormat();
        if (chars.hasProperty(NoteMarkProperty)) {
            out(u"[");
            out(chars.stringProperty(NoteMarkProperty));
            out(u"]");
        } else {
            writeText(out, fragment.text(), lineBreak);
        }
    }
}

void writeFrame(Walk& walk, const QTextFrame* frame, QStringView blockSeparator);

// A cell's paragraphs and nested tables share the row's one line.
void writeCell(Walk& walk, const QTextTableCell& cell)
{
    // A copy, not a reference: walk.out is replaced in the loop, and the row's own callback must
    // survive that.
    const Out out = walk.out;
    bool wroteSomething = false;
    for (auto it = cell.begin(); !it.atEnd(); ++it) {
        QString piece;
        walk.out = [&piece](QStringView text) { piece.append(text); };
        if (QTextFrame* nested = it.currentFrame())
            writeFrame(walk, nested, u" ");
        else
            writeBlockText(walk, it.currentBlock(), it.currentBlock().blockFormat());
        // Restored before piece goes out of scope, as the gathering callback refers to it.
        walk.out = out;
        // An empty paragraph adds no space: "x", "" and "y" give "x y".
        if (piece.isEmpty())
            continue;
        if (wroteSomething)
            out(u" ");
        out(piece);
        wroteSomething = true;
    }
}

void writeTable(Walk& walk, const QTextTable* table, QStringView rowSeparator)
{
    const Out& out = walk.out;
    for (int r = 0; r < table->rows(); ++r) {
        if (r > 0)
            out(rowSeparator);
        bool firstCell = true;
        for (int c = 0; c < table->columns(); ++c) {
            const QTextTableCell cell = table->cellAt(r, c);
            // cellAt gives the merged cell for each place it covers, so only its top left place
            // prints. With columns 0 and 1 merged, column 1 is skipped without a tab.
            if (cell.row() != r || cell.column() != c)
                continue;   // covered by a merged cell
            if (cell.format().boolProperty(GridFillerCellProperty))
                continue;
            if (!firstCell)
                out(u"\t");
            firstCell = false;
            writeCell(walk, cell);
        }
    }
}

void writeFrame(Walk& walk, const QTextFrame* frame, QStringView blockSeparator)
{
    if (auto* table = qobject_cast<const QTextTable*>(frame)) {
        writeTable(walk, table, blockSeparator);
        return;
    }
    const Out out = walk.out;
    bool first = true;
    for (auto it = frame->begin(); !it.atEnd(); ++it) {
        if (QTextFrame* child = it.currentFrame()) {
            if (!first)
                out(blockSeparator);
            writeFrame(walk, child, blockSeparator);
        } else {
            const QTextBlock block = it.currentBlock();
            const QTextBlockFormat format = block.blockFormat();
            // A note's paragraphs after its first go on its line.
            if (!first)
                out(format.intProperty(NoteParagraphProperty) == NoteNextParagraph ? u" " : blockSeparator);
            writeBlockText(walk, block, format);
        }
        // Set after an empty paragraph too, which therefore keeps its line: "a", "" and "b" give
        // "a\n\nb".
        first = false;
    }
}

}  // namespace

void writeDocumentLines(const QTextDocument& document, const Out& out)
{
    Walk walk{out, {}};
    writeFrame(walk, document.rootFrame(), u"\n");
}

QString documentLines(const QTextDocument& document)
{
    QString lines;
    writeDocumentLines(document, [&lines](QStringView text) { lines.append(text); });
    return lines;
}
