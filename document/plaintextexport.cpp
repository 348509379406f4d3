#include "document/plaintextexport.h"

#include <QTextDocument>
#include <QHash>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

namespace {

using Out = std::function<void(QStringView)>;

QString romanNumeral(int n)
{
    static const std::pair<int, const char*> numerals[] = {
        {1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"}, {90, "XC"},
        {50, "L"}, {40, "XL"}, {10, "X"}, {9, "IX"}, {5, "V"}, {4, "IV"}, {1, "I"}};
    QString out;
    for (const auto& [value, text] : numerals)
        for (; n >= value; n -= value)
            out += QLatin1String(text);
    return out;
}

QString alphabetic(int n)
{
    QString out;
    for (; n > 0; n = (n - 1) / 26)
        out.prepend(QChar(u'A' + (n - 1) % 26));
    return out;
}

// What the view draws before the n-th item of a list: counted here while
// walking in order, because QTextList finds an item's number by a linear search.
QString listMarker(const QTextListFormat& format, int n)
{
    QString number;
    switch (format.style()) {
    case QTextListFormat::ListDisc: return QStringLiteral("\u2022");
    case QTextListFormat::ListCircle: return QStringLiteral("\u25E6");
    case QTextListFormat::ListSquare: return QStringLiteral("\u25AA");
    case QTextListFormat::ListDecimal: number = QString::number(n); break;
    case QTextListFormat::ListLowerAlpha: number = alphabetic(n).toLower(); break;
    case QTextListFormat::ListUpperAlpha: number = alphabetic(n); break;
    case QTextListFormat::ListLowerRoman: number = n < 5000 ? romanNumeral(n).toLower() : QString::number(n); break;
    case QTextListFormat::ListUpperRoman: number = n < 5000 ? romanNumeral(n) : QString::number(n); break;
    default: return {};
    }
    return format.numberPrefix() + number + format.numberSuffix();
}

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
