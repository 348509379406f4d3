#include "document/textdocumentwriter.h"

#include <QFontMetricsF>
#include <QImage>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>
#include <QUrl>
#include <algorithm>
#include <cmath>

#include "document/formatmapping.h"
#include "document/notemarks.h"
#include "document/paragraphlimit.h"
#include "document/picturedecoder.h"
#include "document/symbolfonts.h"
#include "document/tablecells.h"
#include "document/tablegrid.h"
#include "textmodel/enginelimits.h"
#include "textmodel/listmarker.h"

TextDocumentWriter::TextDocumentWriter(QTextDocument& document)
    : m_document(document), m_flow(&document)
{
    m_document.setUndoRedoEnabled(false);
    m_flow.movePosition(QTextCursor::End);
    m_flow.beginEditBlock();
}

void TextDocumentWriter::setTabStopDistance(qreal pixels)
{
    QTextOption option = m_document.defaultTextOption();
    option.setTabStopDistance(std::min(pixels, twipsToPixels(FarthestTabTwips)));
    m_document.setDefaultTextOption(option);
}

QTextImageFormat TextDocumentWriter::picture(const rtf::Picture& picture)
{
    const QString name = QStringLiteral("rtfpicture:%1").arg(++m_pictureCount);
    return decodePicture(picture, name, m_document);
}

void TextDocumentWriter::table(const Table& table)
{
    if (table.rows.empty())
        return;
    flushLines();
    m_flowBlockEmpty = writeTable(m_flow, table);
    m_flow.movePosition(QTextCursor::End);
    m_sameFormatRun = 0;
}

void TextDocumentWriter::note(const Note& note)
{
    flushLines();
    if (!m_notesBegun) {
        writeNoteSeparator();
        m_notesBegun = true;
    }
    for (size_t i = 0; i < note.paragraphs.size(); ++i) {
        Paragraph paragraph = note.paragraphs[i];
        paragraph.format.setProperty(NoteParagraphProperty, i == 0 ? NoteFirstParagraph : NoteNextParagraph);
        writeParagraph(m_flow, paragraph, false);
    }
    m_flowBlockEmpty = false;
    m_sameFormatRun = 0;
}

// A short rule between the body and its notes, as a word processor draws
// above them: a picture, which neither a search nor the text export takes
// for text.
void TextDocumentWriter::writeNoteSeparator()
{
    constexpr int Width = 144;   // an inch and a half
    const QString name = QStringLiteral("rtfsearch:note-separator");
    QImage rule(Width, 1, QImage::Format_RGB32);
    rule.fill(QColor(0x80, 0x80, 0x80));
    m_document.addResource(QTextDocument::ImageResource, QUrl(name), rule);
    QTextImageFormat image;
    image.setName(name);
    image.setWidth(Width);
    image.setHeight(1);
    Paragraph separator;
    separator.format.setTopMargin(12);
    separator.format.setBottomMargin(6);
    separator.runs.push_back(Run{QString(QChar::ObjectReplacementCharacter), image});
    writeParagraph(m_flow, separator, false);
}

void TextDocumentWriter::finish()
{
    flushLines();
    m_flow.endEditBlock();
}

namespace {

// Whether the cursor's block is the one Qt keeps right after a table (or
// other frame): the frame's end mark (U+FDD1 in Qt's text) comes just before it.
bool followsFrame(const QTextCursor& cursor)
{
    const int start = cursor.block().position();
    return start > 0 && cursor.document()->characterAt(start - 1) == QChar(0xFDD1);
}

// The height of an empty line in this paragraph, as Qt would lay it out.
qreal emptyLineHeight(const QTextBlockFormat& block, const QTextCharFormat& mark)
{
    const qreal natural = std::ceil(QFontMetricsF(mark.font()).height());   // Qt rounds line heights up
    switch (block.lineHeightType()) {
    case QTextBlockFormat::FixedHeight: return block.lineHeight();
    case QTextBlockFormat::MinimumHeight: return std::max(natural, block.lineHeight());
    case QTextBlockFormat::ProportionalHeight: return natural * block.lineHeight() / 100.0;
    default: return natural;
    }
}

// A cell's first block carries the cell's own format (its shading, borders,
// padding) as its block character format: the mark may only add to it.
QTextCharFormat markKeepingCell(const QTextCursor& cursor, const QTextCharFormat& mark)
{
    const QTextCharFormat current = cursor.blockCharFormat();
    if (!current.isTableCellFormat())
        return mark;
    QTextCharFormat kept = mark;
    kept.merge(current);
    return kept;
}

// Whether paragraphs of this format, one after another, show exactly as the
// lines of one: nothing sets them apart.
bool showsAsLines(const QTextBlockFormat& format)
{
    return format.topMargin() == 0 && format.bottomMargin() == 0 && format.textIndent() == 0
        && !(format.alignment() & Qt::AlignJustify) && !format.hasProperty(QTextFormat::PageBreakPolicy);
}

qsizetype textLength(const std::vector<Run>& runs)
{
    qsizetype length = 0;
    for (const Run& run : runs)
        length += run.text.size();
    return length;
}

}  // namespace

// A long run of paragraphs that show as lines of one (a file of a million
// \par, a listing) is written as lines of paragraphs, each line started by a
// line separator in the paragraph mark's format: it looks the same, holds
// the same positions, and costs Qt a fraction.
void TextDocumentWriter::paragraph(const Paragraph& paragraph)
{
    const qsizetype length = textLength(paragraph.runs);
    if (!m_flowBlockEmpty && paragraph.list.id == 0 && paragraph.format == m_flowFormat) {
        if (++m_sameFormatRun > JoinParagraphsAfter && showsAsLines(paragraph.format) && m_flowHeld < FullParagraph
            && m_flowHeld + 1 + length <= LongestParagraph) {
            static const QString separator(QChar::LineSeparator);
            appendLine(separator, paragraph.mark);
            for (const Run& run : paragraph.runs) {
                if (run.format.isImageFormat()) {
                    flushLines();
                    m_flow.insertImage(run.format.toImageFormat());
                } else {
                    appendLine(run.text, run.format);
                }
            }
            m_flowHeld += 1 + length;
            return;
        }
    } else {
        m_sameFormatRun = 0;
    }
    flushLines();
    writeParagraph(m_flow, paragraph, m_flowBlockEmpty);
    m_flowBlockEmpty = false;
    m_flowFormat = paragraph.format;
    m_flowHeld = length;
}

// Lines in one format go to the document together: Qt's cost is per insertion.
void TextDocumentWriter::appendLine(const QString& text, const QTextCharFormat& format)
{
    if (!m_pendingLines.isEmpty() && !(format == m_pendingFormat))
        flushLines();
    if (m_pendingLines.isEmpty())
        m_pendingFormat = format;
    m_pendingLines.append(text);
}

void TextDocumentWriter::flushLines()
{
    if (m_pendingLines.isEmpty())
        return;
    m_flow.insertText(m_pendingLines, m_pendingFormat);
    m_pendingLines.clear();
}

void TextDocumentWriter::writeParagraph(QTextCursor& cursor, const Paragraph& paragraph, bool reuseBlock)
{
    const QTextBlockFormat& blockFormat = m_cellGap > 0 ? blockFormatInCell(paragraph.format) : paragraph.format;
    if (reuseBlock) {
        cursor.setBlockFormat(blockFormat);
        // Only an empty line or a list marker shows the mark's format; a
        // format change per table cell would cost more than it shows.
        if (paragraph.runs.empty() || paragraph.list.id != 0)
            cursor.setBlockCharFormat(markKeepingCell(cursor, paragraph.mark));
    } else {
        // Qt gives an empty block right after a table no height (nor its
        // margins), where the word processor shows that empty paragraph as a
        // blank line: the next paragraph starts that much lower instead.
        const QTextBlock previous = cursor.block();
        if (previous.length() == 1 && followsFrame(cursor)) {
            QTextBlockFormat lowered = blockFormat;
            lowered.setTopMargin(lowered.topMargin() + previous.blockFormat().topMargin()
                                 + emptyLineHeight(previous.blockFormat(), previous.charFormat())
                                 + previous.blockFormat().bottomMargin());
            cursor.insertBlock(lowered, paragraph.mark);
        } else {
            cursor.insertBlock(blockFormat, paragraph.mark);
        }
    }
    const QTextBlock first = cursor.block();
    qsizetype held = 0;
    for (const Run& run : paragraph.runs) {
        if (run.listText && paragraph.list.id != 0)
            continue;   // attachToList decides whether the list draws it
        if (run.format.isImageFormat()) {
            if (held >= LongestParagraph) {
                continueParagraph(cursor, paragraph);
                held = 0;
            }
            cursor.insertImage(run.format.toImageFormat());
            ++held;
            continue;
        }
        QStringView rest(run.text);
        for (;;) {
            const qsizetype fits = fittingPrefix(rest, held);
            if (fits == rest.size()) {
                // rest is a tail of the run: the whole run is shared, not copied.
                cursor.insertText(rest.size() == run.text.size() ? run.text : rest.toString(), run.format);
                held += fits;
                break;
            }
            if (fits > 0)
                cursor.insertText(rest.first(fits).toString(), run.format);
            continueParagraph(cursor, paragraph);
            held = 0;
            rest = rest.sliced(fits);
        }
    }
    if (paragraph.list.id != 0) {
        QTextCursor item(first);
        attachToList(item, paragraph);
    }
}

// An overlong paragraph goes on in one of the same look, as if the first
// had wrapped there: no space between them, no second first-line indent.
void TextDocumentWriter::continueParagraph(QTextCursor& cursor, const Paragraph& paragraph)
{
    QTextBlockFormat ending = cursor.blockFormat();
    ending.setBottomMargin(0);
    cursor.setBlockFormat(ending);
    QTextBlockFormat continued = m_cellGap > 0 ? blockFormatInCell(paragraph.format) : paragraph.format;
    continued.setTopMargin(0);
    continued.setTextIndent(0);
    // A note's text stays on its line.
    if (continued.hasProperty(NoteParagraphProperty))
        continued.setProperty(NoteParagraphProperty, NoteNextParagraph);
    cursor.insertBlock(continued, paragraph.mark);
}

const QTextBlockFormat& TextDocumentWriter::blockFormatInCell(const QTextBlockFormat& format)
{
    // Paragraphs of one table mostly share one format object, which makes
    // this comparison a pointer check.
    if (!(format == m_gapSource) || m_gapFor != m_cellGap) {
        m_gapSource = format;
        m_gapFor = m_cellGap;
        m_gapFormat = format;
        m_gapFormat.setLeftMargin(format.leftMargin() + m_cellGap);
        m_gapFormat.setRightMargin(format.rightMargin() + m_cellGap);
    }
    return m_gapFormat;
}

namespace {

QTextListFormat::Style qtListStyle(rtf::ListStyle style, int level)
{
    switch (style) {
    case rtf::ListStyle::Bullet:
        return level % 3 == 0 ? QTextListFormat::ListDisc : level % 3 == 1 ? QTextListFormat::ListCircle
                                                                          : QTextListFormat::ListSquare;
    case rtf::ListStyle::Decimal: return QTextListFormat::ListDecimal;
    case rtf::ListStyle::LowerAlpha: return QTextListFormat::ListLowerAlpha;
    case rtf::ListStyle::UpperAlpha: return QTextListFormat::ListUpperAlpha;
    case rtf::ListStyle::LowerRoman: return QTextListFormat::ListLowerRoman;
    case rtf::ListStyle::UpperRoman: return QTextListFormat::ListUpperRoman;
    case rtf::ListStyle::None: break;
    }
    return QTextListFormat::ListStyleUndefined;
}

// A bullet as the file draws it: the glyph of the marker the writer of the
// file rendered (\listtext), or else of the level's text, in the font it
// was given, symbol fonts' codes turned into the characters they show.
struct Bullet {
    QString text;             // empty: the file names no bullet
    QStringList families;     // the font to show it in; empty: the paragraph mark's
};

Bullet bulletOf(const Paragraph& paragraph)
{
    auto firstGlyph = [](const QString& text) {
        const QString trimmed = text.trimmed();
        return trimmed.isEmpty() ? QString() : QString(trimmed.begin(), trimmed.front().isHighSurrogate() ? 2 : 1);
    };
    Bullet bullet;
    for (const Run& run : paragraph.runs) {
        if (run.listText && !(bullet.text = firstGlyph(run.text)).isEmpty()) {
            bullet.families = run.format.fontFamilies().toStringList();
            break;
        }
    }
    if (bullet.text.isEmpty()) {
        bullet.text = firstGlyph(paragraph.list.prefix);
        bullet.families = paragraph.list.bulletFamilies;
    }
    if (bullet.text.isEmpty())
        return bullet;
    const QString family = bullet.families.value(0);
    if (isSymbolFont(family)) {
        const char32_t shown = symbolFontCharacter(family, bullet.text.toUcs4().value(0));
        bullet.text = QString::fromUcs4(&shown, 1);
        bullet.families.clear();   // the character now stands for itself, in any font
    } else if (bullet.text == u"\u00B7" || bullet.text == u"\uF0B7") {
        // Word's own bullet is Symbol's 0xB7; under a face we do not know (a
        // renamed or substituted symbol font) the middle dot still means it.
        bullet.text = QStringLiteral("\u2022");
        bullet.families.clear();
    }
    return bullet;
}

// The list style that draws this bullet, if one does.
QTextListFormat::Style drawnBulletStyle(const QString& bullet)
{
    if (bullet == u"\u2022")
        return QTextListFormat::ListDisc;
    if (bullet == u"\u25E6")
        return QTextListFormat::ListCircle;
    if (bullet == u"\u25AA")
        return QTextListFormat::ListSquare;
    return QTextListFormat::ListStyleUndefined;
}

}  // namespace

// A bullet is written as text, the bullet and a tab, where the list would
// draw it otherwise than the word processor: a glyph no list style shows,
// or a paragraph with a hanging indent, where the word processor sets the
// bullet at the first line's indent and the text at the tab to the indent,
// and a list would set the bullet just before the text.
bool TextDocumentWriter::writeBulletAsText(QTextCursor& cursor, const Paragraph& paragraph)
{
    const Bullet bullet = bulletOf(paragraph);
    const QTextListFormat::Style drawn = drawnBulletStyle(bullet.text);
    if (bullet.text.isEmpty() || (drawn != QTextListFormat::ListStyleUndefined && paragraph.format.textIndent() >= 0))
        return false;
    QTextCharFormat format = paragraph.mark;
    if (!bullet.families.isEmpty())
        format.setFontFamilies(bullet.families);
    QTextCursor start(cursor.block());
    start.insertText(bullet.text + u'\t', format);
    return true;
}

void TextDocumentWriter::attachToList(QTextCursor& cursor, const Paragraph& paragraph)
{
    const ListMembership& membership = paragraph.list;
    // An item closes the deeper levels of its list: their numbering restarts
    // under the next item, as in the word processor.
    std::map<int32_t, OpenList>& levels = m_lists[membership.id];
    levels.erase(levels.upper_bound(membership.level), levels.end());
    OpenList& open = levels[membership.level];

    QString written;
    for (const Run& run : paragraph.runs)
        if (run.listText)
            written += run.text;
    written = written.trimmed();

    // The list draws the marker itself where it would show what the writer
    // showed; otherwise the writer's own number stays as the item's text.
    const bool bullet = membership.style == rtf::ListStyle::Bullet;
    // What the list would draw for this item.
    const auto drawnMarker = [&] {
        return listMarker(qtListStyle(membership.style, membership.level), open.items + 1, membership.prefix,
                          membership.suffix);
    };
    const bool qtAgrees = bullet || written.isEmpty() || (membership.startAt <= 1 && drawnMarker() == written);
    if (bullet && writeBulletAsText(cursor, paragraph))
        return;
    const bool full = open.list && open.drawn >= MostDrawnListItems;
    if (full && bullet)
        open.list = nullptr;
    if (!qtAgrees || (full && !bullet)) {
        QTextCursor start(cursor.block());
        if (qtAgrees && written.isEmpty()) {
            start.insertText(drawnMarker() + u'\t', paragraph.mark);
        } else {
            for (const Run& run : paragraph.runs)
                if (run.listText)
                    start.insertText(run.text, run.format);
        }
        if (qtAgrees)
            ++open.items;
        return;
    }

    QTextBlockFormat block = cursor.blockFormat();
    // Qt draws the marker left of the text: the first line starts with the
    // others, and there must be room for the marker in the margin.
    block.setTextIndent(0);
    block.setLeftMargin(std::max<qreal>(block.leftMargin(), 24.0));
    cursor.setBlockFormat(block);
    if (!open.list) {
        QTextListFormat format;
        const QTextListFormat::Style drawn = bullet ? drawnBulletStyle(bulletOf(paragraph).text)
                                                    : QTextListFormat::ListStyleUndefined;
        format.setStyle(drawn != QTextListFormat::ListStyleUndefined ? drawn
                                                                     : qtListStyle(membership.style, membership.level));
        format.setIndent(0);
        if (!bullet) {
            format.setNumberPrefix(membership.prefix);
            format.setNumberSuffix(membership.suffix);
        }
        open.list = cursor.createList(format);
        open.drawn = 1;
    } else {
        open.list->add(cursor.block());
        ++open.drawn;
    }
    ++open.items;
}

void TextDocumentWriter::writeCellItems(QTextCursor& cursor, const std::vector<CellItem>& items)
{
    bool reuse = true;   // a new cell comes with one empty block
    for (const CellItem& item : items) {
        if (item.table) {
            // Qt leaves an empty block after a table.
            reuse = writeTable(cursor, *item.table);
        } else {
            writeParagraph(cursor, item.paragraph, reuse);
            reuse = false;
        }
    }
}

namespace {

std::vector<GridRow> gridRows(const Table& table)
{
    std::vector<GridRow> rows;
    rows.reserve(table.rows.size());
    for (const Row& row : table.rows)
        rows.push_back({&row.format, row.cells.size()});
    return rows;
}

// Most tables draw every cell alike: then the table's own border draws the
// grid and the cells' paragraphs keep the horizontal gap, because a format
// set on each of a long table's cells costs a third of its load.
struct CellLook {
    bool uniform = false;
    bool bordered = false;    // uniform, and every cell boxed
};

CellLook cellLook(const Table& table)
{
    const rtf::RowFormat& front = table.rows.front().format;
    const rtf::CellDef firstCell = front.cells.empty() ? rtf::CellDef{} : front.cells.front();
    bool uniform = firstCell.shading.isAutomatic() && firstCell.verticalAlign == rtf::CellAlignment::Top
        && firstCell.borderLeft == firstCell.borderTop && firstCell.borderTop == firstCell.borderRight
        && firstCell.borderRight == firstCell.borderBottom;
    for (const Row& row : table.rows) {
        uniform = uniform && row.format.gapTwips == front.gapTwips;
        const size_t cells = std::min(row.cells.size(), size_t(MaxColumns));
        for (size_t c = 0; uniform && c < cells; ++c) {
            const rtf::CellDef def = c < row.format.cells.size() ? row.format.cells[c] : rtf::CellDef{};
            uniform = def.shading == firstCell.shading && def.verticalAlign == firstCell.verticalAlign
                && def.borderLeft == firstCell.borderLeft && def.borderTop == firstCell.borderTop
                && def.borderRight == firstCell.borderRight && def.borderBottom == firstCell.borderBottom;
        }
    }
    return {uniform, uniform && firstCell.borderTop};
}

QTextTableFormat tableFormatFor(const rtf::RowFormat& row, const TableGrid& grid, const CellLook& look)
{
    QTextTableFormat format;
    format.setCellSpacing(0);
    format.setCellPadding(0);   // each cell says its own, as Word's rows do
    format.setBorderCollapse(true);
    format.setBorder(0);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_None);
    switch (row.alignment) {
    case rtf::Alignment::Center: format.setAlignment(Qt::AlignHCenter); break;
    case rtf::Alignment::Right: format.setAlignment(Qt::AlignRight); break;
    default: format.setAlignment(Qt::AlignLeft); break;
    }
    if (grid.edges.front() > 0 && row.alignment == rtf::Alignment::Left)
        format.setLeftMargin(twipsToPixels(std::min<qint64>(grid.edges.front(), WidestTableTwips)));
    const qint64 tableWidth = grid.edges.back() - grid.edges.front();
    const qreal shrink = tableWidth > WidestTableTwips ? qreal(WidestTableTwips) / qreal(tableWidth) : 1.0;
    QList<QTextLength> widths;
    for (int c = 0; c < grid.columns(); ++c) {
        const qint64 width = grid.edges[size_t(c) + 1] - grid.edges[size_t(c)];
        widths.append(QTextLength(QTextLength::FixedLength, std::max(1.0, twipsToPixels(width) * shrink)));
    }
    format.setColumnWidthConstraints(widths);
    if (look.bordered) {
        format.setBorder(1);
        format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        format.setBorderBrush(Qt::black);
    }
    return format;
}

// The gap left and right of a cell's text, in pixels.
qreal cellGap(int32_t gapTwips)
{
    return twipsToPixels(std::clamp<qint64>(gapTwips, 0, WidestCellGapTwips));
}

// The cells of a row that the grid leaves without a cell of the file.
void markGridFillers(QTextTable& qtable, int row, int columns, const std::vector<GridPlace>& placed)
{
    std::vector<bool> covered(size_t(columns), false);
    for (const auto& [first, span] : placed)
        for (int k = first; k < std::min(columns, first + span); ++k)
            covered[size_t(k)] = true;
    for (int k = 0; k < columns; ++k) {
        if (covered[size_t(k)])
            continue;
        QTextTableCell filler = qtable.cellAt(row, k);
        QTextTableCellFormat format = filler.format().toTableCellFormat();
        format.setProperty(GridFillerCellProperty, true);
        filler.setFormat(format);
    }
}

struct Merge {
    int row, column, rows, columns;
};

// The horizontal merges, by the old merge marks or by a cell spanning grid
// columns, and the vertical ones, each running down from the cell that
// starts it, keyed by the column it starts at and keeping that cell's width.
std::vector<Merge> cellMerges(const Table& table, const TableGrid& grid)
{
    const int columns = grid.columns();
    std::vector<Merge> merges;
    std::vector<std::pair<int, int>> verticalStarts(size_t(columns), {-1, 1});
    auto endVerticalMerge = [&](int c, int lastRow) {
        const auto [start, span] = verticalStarts[size_t(c)];
        if (start >= 0 && lastRow > start)
            merges.push_back({start, c, lastRow - start + 1, span});
        verticalStarts[size_t(c)] = {-1, 1};
    };
    for (int r = 0; r < int(table.rows.size()); ++r) {
        const auto& defs = table.rows[size_t(r)].format.cells;
        const auto& placed = grid.cells[size_t(r)];
        std::vector<const rtf::CellDef*> startingAt(size_t(columns), nullptr);
        std::vector<int> spanAt(size_t(columns), 1);
        for (size_t c = 0; c < placed.size(); ++c) {
            const int first = placed[c].first;
            int span = placed[c].span;
            if (span == 0)
                continue;   // shares the cell before it
            // The old merge marks join whole cells to the one they follow.
            if (c < defs.size() && defs[c].mergeFirst) {
                size_t last = c;
                int end = first + span;
                while (last + 1 < placed.size() && last + 1 < defs.size() && defs[last + 1].mergeContinue) {
                    ++last;
                    end = std::max(end, placed[last].first + placed[last].span);
                }
                span = end - first;
                if (span > 1)
                    merges.push_back({r, first, 1, span});
                startingAt[size_t(first)] = &defs[c];
                spanAt[size_t(first)] = span;
                c = last;
                continue;
            }
            if (span > 1)
                merges.push_back({r, first, 1, span});
            startingAt[size_t(first)] = c < defs.size() ? &defs[c] : nullptr;
            spanAt[size_t(first)] = span;
        }
        for (int c = 0; c < columns; ++c) {
            const rtf::CellDef* def = startingAt[size_t(c)];
            const auto vertical = def ? def->verticalMerge : rtf::CellVerticalMerge::None;
            if (vertical != rtf::CellVerticalMerge::Continue)
                endVerticalMerge(c, r - 1);
            if (vertical == rtf::CellVerticalMerge::First)
                verticalStarts[size_t(c)] = {r, spanAt[size_t(c)]};
        }
    }
    for (int c = 0; c < columns; ++c)
        endVerticalMerge(c, int(table.rows.size()) - 1);
    return merges;
}

// Overflowing cells keep their text, as a paragraph after the table with a
// space between cells. In the table, the narrow columns of a row that wide
// would break it a letter per line, and Qt's table layout takes minutes over
// a cell of 100,000 lines.
std::vector<Paragraph> overflowingText(const Table& table, const TableGrid& grid)
{
    std::vector<Paragraph> overflowing;
    for (size_t r = 0; r < table.rows.size(); ++r) {
        const Row& row = table.rows[r];
        const size_t placed = std::min(row.cells.size(), grid.cells[r].size());
        Paragraph overflow;
        for (size_t c = placed; c < row.cells.size(); ++c) {
            for (const CellItem& item : row.cells[c].items) {
                if (item.table || item.paragraph.runs.empty())
                    continue;
                if (overflow.runs.empty()) {
                    overflow.format = item.paragraph.format;
                    overflow.mark = item.paragraph.mark;
                } else {
                    overflow.runs.push_back(Run{QStringLiteral(" "), item.paragraph.mark});
                }
                if (item.paragraph.format.boolProperty(HoldsNoteMarksProperty))
                    overflow.format.setProperty(HoldsNoteMarksProperty, true);
                for (const Run& run : item.paragraph.runs)
                    if (!run.listText)
                        overflow.runs.push_back(run);
            }
        }
        if (!overflow.runs.empty())
            overflowing.push_back(std::move(overflow));
    }
    return overflowing;
}

}  // namespace

bool TextDocumentWriter::writeTable(QTextCursor& at, const Table& table)
{
    if (table.rows.empty())
        return true;
    const TableGrid grid = tableGrid(gridRows(table));
    const CellLook look = cellLook(table);
    // The table is made whole and filled before any merge: Qt rebuilds its
    // cell grid after each change of shape, so a table grown row by row
    // would cost time growing with the square of its rows.
    QTextTable* qtable = at.insertTable(int(table.rows.size()), grid.columns(),
                                        tableFormatFor(table.rows.front().format, grid, look));
    fillCells(*qtable, table, grid, look.uniform);
    for (const Merge& merge : cellMerges(table, grid))
        qtable->mergeCells(merge.row, merge.column, merge.rows, merge.columns);

    const std::vector<Paragraph> overflowing = overflowingText(table, grid);
    at.setPosition(qtable->lastPosition() + 1);
    for (size_t i = 0; i < overflowing.size(); ++i)
        writeParagraph(at, overflowing[i], i == 0);
    return overflowing.empty();
}

void TextDocumentWriter::fillCells(QTextTable& qtable, const Table& table, const TableGrid& grid, bool uniform)
{
    const qreal outerGap = m_cellGap;
    for (int r = 0; r < int(table.rows.size()); ++r) {
        const Row& row = table.rows[size_t(r)];
        const std::vector<GridPlace>& placed = grid.cells[size_t(r)];
        const size_t cells = std::min(row.cells.size(), placed.size());
        const auto& defs = row.format.cells;
        m_cellGap = uniform ? cellGap(row.format.gapTwips) : 0.0;
        for (size_t c = 0; c < cells; ++c) {
            QTextTableCell cell = qtable.cellAt(r, placed[c].first);
            if (placed[c].span == 0) {
                // A merged cell of no width: what it holds goes on in the cell it shares.
                QTextCursor end = cell.lastCursorPosition();
                for (const CellItem& item : row.cells[c].items) {
                    if (item.table)
                        writeTable(end, *item.table);
                    else if (!item.paragraph.runs.empty())
                        writeParagraph(end, item.paragraph, false);
                }
                continue;
            }
            if (!uniform)
                cell.setFormat(cellFormatFor(c < defs.size() ? defs[c] : rtf::CellDef{}, row.format.gapTwips));
            QTextCursor cellCursor = cell.firstCursorPosition();
            writeCellItems(cellCursor, row.cells[c].items);
        }
        markGridFillers(qtable, r, grid.columns(), placed);
        if (row.format.heightTwips != 0)
            setRowHeight(qtable, r, row, placed);
    }
    m_cellGap = outerGap;
}

// Qt's table rows take the height of their content and have no height of
// their own: a row of \trrh is made that tall through one of its cells,
// whose first paragraph gets a minimum line height (less its margins). The
// minimum holds for each line of that paragraph, so the cell chosen is the
// one most likely to hold a single line: the least text in the fewest
// paragraphs. An exact height is honoured as "at least": Qt's table layout
// cannot clip a row's content.
void TextDocumentWriter::setRowHeight(QTextTable& qtable, int r, const Row& row, const std::vector<GridPlace>& placed)
{
    const qreal goal = twipsToPixels(std::min<qint64>(std::abs(qint64(row.format.heightTwips)), TallestRowTwips));
    const size_t cells = std::min(row.cells.size(), placed.size());
    size_t chosen = cells;
    std::pair<size_t, qsizetype> least{SIZE_MAX, 0};
    for (size_t c = 0; c < cells; ++c) {
        const auto& items = row.cells[c].items;
        // A cell running down over rows below would stretch them all.
        const bool mergedDown = c < row.format.cells.size()
            && row.format.cells[c].verticalMerge != rtf::CellVerticalMerge::None;
        if (mergedDown || (!items.empty() && items.front().table))
            continue;
        const std::pair<size_t, qsizetype> size{items.size(), items.empty() ? 0 : textLength(items.front().paragraph.runs)};
        if (size < least) {
            least = size;
            chosen = c;
        }
    }
    if (chosen == cells)
        return;
    QTextCursor cursor = qtable.cellAt(r, placed[chosen].first).firstCursorPosition();
    QTextBlockFormat format = cursor.blockFormat();
    const qreal line = goal - format.topMargin() - format.bottomMargin();
    switch (format.lineHeightType()) {
    case QTextBlockFormat::SingleHeight:
        format.setLineHeight(line, QTextBlockFormat::MinimumHeight);
        break;
    case QTextBlockFormat::MinimumHeight:
        format.setLineHeight(std::max(line, format.lineHeight()), QTextBlockFormat::MinimumHeight);
        break;
    default:
        return;   // the paragraph's own spacing rules its lines
    }
    cursor.setBlockFormat(format);
}

QTextTableCellFormat TextDocumentWriter::cellFormatFor(const rtf::CellDef& def, int32_t gapTwips)
{
    const quint64 key = quint64(def.shading.rgb) | quint64(def.verticalAlign) << 32 | quint64(def.borderLeft) << 34
        | quint64(def.borderTop) << 35 | quint64(def.borderRight) << 36 | quint64(def.borderBottom) << 37
        | quint64(std::clamp(gapTwips, 0, 0xFFFF)) << 40;
    auto it = m_cellFormats.constFind(key);
    if (it != m_cellFormats.constEnd())
        return *it;
    QTextTableCellFormat format;
    // \trgaph is the space left and right of a cell's text; Word puts none above or below.
    const qreal gap = cellGap(gapTwips);
    format.setLeftPadding(gap);
    format.setRightPadding(gap);
    format.setTopPadding(0);
    format.setBottomPadding(0);
    if (!def.shading.isAutomatic())
        format.setBackground(toQColor(def.shading));
    if (def.verticalAlign == rtf::CellAlignment::Center)
        format.setVerticalAlignment(QTextCharFormat::AlignMiddle);
    else if (def.verticalAlign == rtf::CellAlignment::Bottom)
        format.setVerticalAlignment(QTextCharFormat::AlignBottom);
    // The four sides alike, by property: what setLeftBorder() and its kin set.
    struct Side {
        bool on;
        int width, style, brush;
    };
    const Side sides[] = {
        {def.borderLeft, QTextFormat::TableCellLeftBorder, QTextFormat::TableCellLeftBorderStyle,
         QTextFormat::TableCellLeftBorderBrush},
        {def.borderTop, QTextFormat::TableCellTopBorder, QTextFormat::TableCellTopBorderStyle,
         QTextFormat::TableCellTopBorderBrush},
        {def.borderRight, QTextFormat::TableCellRightBorder, QTextFormat::TableCellRightBorderStyle,
         QTextFormat::TableCellRightBorderBrush},
        {def.borderBottom, QTextFormat::TableCellBottomBorder, QTextFormat::TableCellBottomBorderStyle,
         QTextFormat::TableCellBottomBorderBrush},
    };
    const QBrush black(Qt::black);
    for (const Side& side : sides) {
        format.setProperty(side.width, side.on ? 1.0 : 0.0);
        const auto style = side.on ? QTextFrameFormat::BorderStyle_Solid : QTextFrameFormat::BorderStyle_None;
        format.setProperty(side.style, int(style));
        format.setProperty(side.brush, black);
    }
    m_cellFormats.insert(key, format);
    return format;
}
