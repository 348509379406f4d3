#include "document/plaintextexport.h"

#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

namespace {

void appendBlockText(QString& out, const QTextBlock& block)
{
    const QString text = block.text();
    for (QChar c : text) {
        if (c == QChar::ObjectReplacementCharacter)
            continue;
        out.append(c == QChar::LineSeparator ? QChar(u'\n') : c);
    }
}

void appendFrame(QString& out, const QTextFrame* frame, QChar blockSeparator);

// A cell's paragraphs and nested tables share the row's one line.
QString cellText(const QTextTableCell& cell)
{
    QString text;
    for (auto it = cell.begin(); !it.atEnd(); ++it) {
        QString piece;
        if (QTextFrame* nested = it.currentFrame())
            appendFrame(piece, nested, u' ');
        else
            appendBlockText(piece, it.currentBlock());
        if (piece.isEmpty())
            continue;
        if (!text.isEmpty())
            text.append(u' ');
        text.append(piece);
    }
    return text;
}

void appendTable(QString& out, const QTextTable* table, QChar rowSeparator)
{
    for (int r = 0; r < table->rows(); ++r) {
        if (r > 0)
            out.append(rowSeparator);
        bool firstCell = true;
        for (int c = 0; c < table->columns(); ++c) {
            const QTextTableCell cell = table->cellAt(r, c);
            if (cell.row() != r || cell.column() != c)
                continue;   // covered by a merged cell
            if (!firstCell)
                out.append(u'\t');
            firstCell = false;
            out.append(cellText(cell));
        }
    }
}

void appendFrame(QString& out, const QTextFrame* frame, QChar blockSeparator)
{
    if (auto* table = qobject_cast<const QTextTable*>(frame)) {
        appendTable(out, table, blockSeparator);
        return;
    }
    bool first = true;
    for (auto it = frame->begin(); !it.atEnd(); ++it) {
        if (!first)
            out.append(blockSeparator);
        first = false;
        if (QTextFrame* child = it.currentFrame())
            appendFrame(out, child, blockSeparator);
        else
            appendBlockText(out, it.currentBlock());
    }
}

}  // namespace

QString documentLines(const QTextDocument& document)
{
    QString out;
    out.reserve(document.characterCount());
    appendFrame(out, document.rootFrame(), u'\n');
    return out;
}
