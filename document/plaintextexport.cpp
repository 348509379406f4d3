#include "document/plaintextexport.h"

#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

namespace {

using Out = std::function<void(QStringView)>;

void writeBlockText(const Out& out, const QTextBlock& block)
{
    const QString text = block.text();
    QStringView rest(text);
    // Pictures are left out and line breaks inside a paragraph start a new line.
    for (;;) {
        qsizetype i = 0;
        while (i < rest.size() && rest[i] != QChar::ObjectReplacementCharacter && rest[i] != QChar::LineSeparator)
            ++i;
        if (i > 0)
            out(rest.first(i));
        if (i == rest.size())
            return;
        if (rest[i] == QChar::LineSeparator)
            out(u"\n");
        rest = rest.sliced(i + 1);
    }
}

void writeFrame(const Out& out, const QTextFrame* frame, QStringView blockSeparator);

// A cell's paragraphs and nested tables share the row's one line.
void writeCell(const Out& out, const QTextTableCell& cell)
{
    bool wroteSomething = false;
    for (auto it = cell.begin(); !it.atEnd(); ++it) {
        QString piece;
        const Out collect = [&piece](QStringView text) { piece.append(text); };
        if (QTextFrame* nested = it.currentFrame())
            writeFrame(collect, nested, u" ");
        else
            writeBlockText(collect, it.currentBlock());
        if (piece.isEmpty())
            continue;
        if (wroteSomething)
            out(u" ");
        out(piece);
        wroteSomething = true;
    }
}

void writeTable(const Out& out, const QTextTable* table, QStringView rowSeparator)
{
    for (int r = 0; r < table->rows(); ++r) {
        if (r > 0)
            out(rowSeparator);
        bool firstCell = true;
        for (int c = 0; c < table->columns(); ++c) {
            const QTextTableCell cell = table->cellAt(r, c);
            if (cell.row() != r || cell.column() != c)
                continue;   // covered by a merged cell
            if (!firstCell)
                out(u"\t");
            firstCell = false;
            writeCell(out, cell);
        }
    }
}

void writeFrame(const Out& out, const QTextFrame* frame, QStringView blockSeparator)
{
    if (auto* table = qobject_cast<const QTextTable*>(frame)) {
        writeTable(out, table, blockSeparator);
        return;
    }
    bool first = true;
    for (auto it = frame->begin(); !it.atEnd(); ++it) {
        if (!first)
            out(blockSeparator);
        first = false;
        if (QTextFrame* child = it.currentFrame())
            writeFrame(out, child, blockSeparator);
        else
            writeBlockText(out, it.currentBlock());
    }
}

}  // namespace

void writeDocumentLines(const QTextDocument& document, const Out& out)
{
    writeFrame(out, document.rootFrame(), u"\n");
}

QString documentLines(const QTextDocument& document)
{
    QString lines;
    writeDocumentLines(document, [&lines](QStringView text) { lines.append(text); });
    return lines;
}
