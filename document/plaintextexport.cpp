#include "document/plaintextexport.h"

#include <QHash>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

#include "document/insertedtext.h"
#include "document/tablecells.h"
#include "textmodel/listmarker.h"

namespace {

using Out = std::function<void(QStringView)>;

struct Walk {
    Out out;
    QHash<const QTextList*, int> listItems;
};

void writeBlockText(Walk& walk, const QTextBlock& block)
{
    const Out& out = walk.out;
    if (const QTextList* list = block.textList()) {
        const QString marker = listMarker(list->format(), ++walk.listItems[list]);
        if (!marker.isEmpty()) {
            out(marker);
            out(u"\t");
        }
    }
    // Line breaks inside a paragraph start a new line, pictures are left
    // out: the rule the text writer follows too.
    QString line;
    appendAsLine(line, block.text());
    if (!line.isEmpty())
        out(line);
}

void writeFrame(Walk& walk, const QTextFrame* frame, QStringView blockSeparator);

// A cell's paragraphs and nested tables share the row's one line.
void writeCell(Walk& walk, const QTextTableCell& cell)
{
    const Out out = walk.out;
    bool wroteSomething = false;
    for (auto it = cell.begin(); !it.atEnd(); ++it) {
        QString piece;
        walk.out = [&piece](QStringView text) { piece.append(text); };
        if (QTextFrame* nested = it.currentFrame())
            writeFrame(walk, nested, u" ");
        else
            writeBlockText(walk, it.currentBlock());
        walk.out = out;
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
        if (!first)
            out(blockSeparator);
        first = false;
        if (QTextFrame* child = it.currentFrame())
            writeFrame(walk, child, blockSeparator);
        else
            writeBlockText(walk, it.currentBlock());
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
