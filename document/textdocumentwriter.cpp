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
#include "document/paragraphpieces.h"
#include "document/picturedecoder.h"
#include "document/symbolfonts.h"
#include "document/tablecells.h"
#include "document/tablelayoutplan.h"
#include "textmodel/enginelimits.h"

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

// The rows of a table being written: a nested table's as the builder made
// them, an outer table's from where they were held. A cell asked for stays
// as it is until one of another row is.
class TableRows {
public:
    virtual ~TableRows() = default;
    virtual size_t count() const = 0;
    virtual const rtf::RowFormat& format(size_t r) const = 0;
    virtual size_t cells(size_t r) const = 0;
    virtual const Cell& cell(size_t r, size_t c) = 0;
    // Null where the cell opens with a table or holds nothing.
    virtual const QTextBlockFormat* firstParagraphFormat(size_t r, size_t c) const = 0;
    virtual void plan(TableLayoutPlan& into) = 0;
};

namespace {

bool startsWithParagraph(const Cell& cell)
{
    return !cell.items.empty() && !cell.items.front().table;
}

class BuiltRows final : public TableRows {
public:
    explicit BuiltRows(const Table& table) : m_table(table) {}
    size_t count() const override { return m_table.rows.size(); }
    const rtf::RowFormat& format(size_t r) const override { return m_table.rows[r].format; }
    size_t cells(size_t r) const override { return m_table.rows[r].cells.size(); }
    const Cell& cell(size_t r, size_t c) override { return m_table.rows[r].cells[c]; }
    const QTextBlockFormat* firstParagraphFormat(size_t r, size_t c) const override
    {
        const Cell& cell = m_table.rows[r].cells[c];
        return startsWithParagraph(cell) ? &cell.items.front().paragraph.format : nullptr;
    }
    void plan(TableLayoutPlan& into) override { planTableLayout(m_table, into); }

private:
    const Table& m_table;
};

class HeldRows final : public TableRows {
public:
    explicit HeldRows(const HeldTable& held) : m_held(held) {}
    size_t count() const override { return m_held.rows(); }
    const rtf::RowFormat& format(size_t r) const override { return *m_held.gridRows()[r].format; }
    size_t cells(size_t r) const override { return m_held.gridRows()[r].cells; }
    const Cell& cell(size_t r, size_t c) override
    {
        // Made as wide as the row at once: a cell made before stays in place.
        if (m_scratch.size() < cells(r))
            m_scratch.resize(cells(r));
        return m_held.cell(r, c, m_scratch[c]);
    }
    const QTextBlockFormat* firstParagraphFormat(size_t r, size_t c) const override
    {
        return m_held.firstParagraphFormat(r, c);
    }
    void plan(TableLayoutPlan& into) override
    {
        HeldTable::Scratch scratch;
        planTableLayout(
            m_held.gridRows(), [&](size_t r, size_t c) -> const Cell& { return m_held.cell(r, c, scratch); }, into);
    }

private:
    const HeldTable& m_held;
    std::vector<HeldTable::Scratch> m_scratch;   // by column
};

}  // namespace

size_t TextDocumentWriter::tableRows(Table& rows)
{
    for (const Row& row : rows.rows)
        m_heldRows.add(row);
    return rows.rows.size();
}

void TextDocumentWriter::table(const Table& table)
{
    for (const Row& row : table.rows)
        m_heldRows.add(row);
    if (m_heldRows.empty())
        return;
    flushLines();
    HeldRows rows(m_heldRows);
    m_flowLines.tableWritten(writeTable(m_flow, rows));
    m_heldRows.clear();
    m_flow.movePosition(QTextCursor::End);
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
    m_flowLines.notesWritten();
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

qsizetype textLength(const std::vector<Run>& runs)
{
    qsizetype length = 0;
    for (const Run& run : runs)
        length += run.text.size();
    return length;
}

}  // namespace

// A line of the flow's last paragraph starts with a line separator in the
// paragraph mark's format.
void TextDocumentWriter::paragraph(const Paragraph& paragraph)
{
    const FlowLines::Place place = m_flowLines.place(paragraph);
    if (place == FlowLines::Place::Line) {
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
        return;
    }
    flushLines();
    writeParagraph(m_flow, paragraph, place == FlowLines::Place::EmptyBlock);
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

void TextDocumentWriter::writeParagraph(QTextCursor& cursor, const Paragraph& paragraph, bool reuseBlock,
                                        const QTextBlockFormat* blockHas)
{
    const QTextBlockFormat& blockFormat = m_cellGap > 0 ? blockFormatInCell(paragraph.format) : paragraph.format;
    if (reuseBlock) {
        if (!blockHas || !(*blockHas == blockFormat))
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
    // The paragraph's first block is found again only for a list: a block
    // looked up for each of a table's cells costs more than its text.
    const int start = cursor.position();
    struct Pieces {
        TextDocumentWriter& writer;
        QTextCursor& cursor;
        const Paragraph& paragraph;
        void text(const Run& run, QStringView piece)
        {
            // The whole run is shared, not copied.
            cursor.insertText(piece.size() == run.text.size() ? run.text : piece.toString(), run.format);
        }
        void picture(const Run& run) { cursor.insertImage(run.format.toImageFormat()); }
        void continueParagraph() { writer.continueParagraph(cursor, paragraph); }
    } pieces{*this, cursor, paragraph};
    writeParagraphPieces(paragraph, pieces);
    if (paragraph.list.id != 0) {
        QTextCursor item(m_document.findBlock(start));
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

void TextDocumentWriter::attachToList(QTextCursor& cursor, const Paragraph& paragraph)
{
    const ListItemPlacement placement = m_listNumbering.place(paragraph);
    if (placement.kind != ListItemPlacement::Kind::Drawn) {
        QTextCursor start(cursor.block());
        if (placement.kind == ListItemPlacement::Kind::NumberAsText) {
            start.insertText(placement.marker + u'\t', paragraph.mark);
        } else if (placement.kind == ListItemPlacement::Kind::BulletAsText) {
            QTextCharFormat format = paragraph.mark;
            if (!placement.families.isEmpty())
                format.setFontFamilies(placement.families);
            start.insertText(placement.marker + u'\t', format);
        } else {
            for (const Run& run : paragraph.runs)
                if (run.listText)
                    start.insertText(run.text, run.format);
        }
        return;
    }

    QTextBlockFormat block = cursor.blockFormat();
    // Qt draws the marker left of the text: the first line starts with the
    // others, or at a tab stop of its own, and there must be room for the
    // marker in the margin.
    block.setLeftMargin(std::max<qreal>(block.leftMargin(), 24.0));
    block.setTextIndent(drawnItemTextIndent(block, 24.0));
    cursor.setBlockFormat(block);
    if (placement.startsList) {
        m_drawnLists.push_back(cursor.createList(placement.format)->objectIndex());
        return;
    }
    // By its index, not by pointer: a merge of cells can take a list's last
    // paragraph, and Qt then deletes the list and makes it anew once a
    // paragraph of its format comes back.
    auto* list = qobject_cast<QTextList*>(m_document.object(m_drawnLists[size_t(placement.list)]));
    list->add(cursor.block());
}

void TextDocumentWriter::writeCellItems(QTextCursor& cursor, const std::vector<CellItem>& items,
                                        const QTextBlockFormat* firstBlockHas)
{
    bool reuse = true;   // a new cell comes with one empty block
    for (const CellItem& item : items) {
        if (item.table) {
            // Qt leaves an empty block after a table.
            reuse = writeTable(cursor, *item.table);
        } else {
            writeParagraph(cursor, item.paragraph, reuse, firstBlockHas);
            reuse = false;
        }
        firstBlockHas = nullptr;
    }
}

namespace {

// Most tables draw every cell alike: then the table's own border draws the
// grid and the cells' paragraphs keep the horizontal gap, because a format
// set on each of a long table's cells costs a third of its load.
struct CellLook {
    bool uniform = false;
    bool bordered = false;    // uniform, and every cell boxed
};

CellLook cellLook(const TableRows& rows)
{
    const rtf::RowFormat& front = rows.format(0);
    const rtf::CellDef firstCell = front.cells.empty() ? rtf::CellDef{} : front.cells.front();
    bool uniform = firstCell.shading.isAutomatic() && firstCell.verticalAlign == rtf::CellAlignment::Top
        && firstCell.borderLeft == firstCell.borderTop && firstCell.borderTop == firstCell.borderRight
        && firstCell.borderRight == firstCell.borderBottom;
    for (size_t r = 0; uniform && r < rows.count(); ++r) {
        const rtf::RowFormat& format = rows.format(r);
        uniform = format.gapTwips == front.gapTwips;
        const size_t cells = std::min(rows.cells(r), size_t(MaxColumns));
        for (size_t c = 0; uniform && c < cells; ++c) {
            const rtf::CellDef def = c < format.cells.size() ? format.cells[c] : rtf::CellDef{};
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

// The cells of a row that stand for no cell of the file.
void markGridFillers(QTextTable& qtable, int row, const std::vector<int>& fillers)
{
    for (const int column : fillers) {
        QTextTableCell filler = qtable.cellAt(row, column);
        QTextTableCellFormat format = filler.format().toTableCellFormat();
        format.setProperty(GridFillerCellProperty, true);
        filler.setFormat(format);
    }
}

}  // namespace

bool TextDocumentWriter::writeTable(QTextCursor& at, const Table& table)
{
    BuiltRows rows(table);
    return writeTable(at, rows);
}

bool TextDocumentWriter::writeTable(QTextCursor& at, TableRows& rows)
{
    if (rows.count() == 0)
        return true;
    TableLayoutPlan plan;
    rows.plan(plan);
    const TableGrid& grid = plan.grid;
    const CellLook look = cellLook(rows);
    // The table is made whole and filled before any merge: Qt rebuilds its
    // cell grid after each change of shape, so a table grown row by row
    // would cost time growing with the square of its rows.
    QTextTable* qtable
        = at.insertTable(int(rows.count()), grid.columns(), tableFormatFor(rows.format(0), grid, look));
    fillCells(*qtable, rows, plan, look.uniform);
    for (const CellMerge& merge : plan.merges)
        qtable->mergeCells(merge.row, merge.column, merge.rows, merge.columns);

    at.setPosition(qtable->lastPosition() + 1);
    for (size_t i = 0; i < plan.overflow.size(); ++i)
        writeParagraph(at, plan.overflow[i], i == 0);
    return plan.overflow.empty();
}

namespace {

// The paragraph format most of a table's cells open with, if at least half
// of them share the first cell's.
const QTextBlockFormat* commonFirstParagraphFormat(const TableRows& rows)
{
    const QTextBlockFormat* first = rows.cells(0) == 0 ? nullptr : rows.firstParagraphFormat(0, 0);
    if (!first)
        return nullptr;
    const QTextBlockFormat& format = *first;
    if (format.objectIndex() != -1)
        return nullptr;   // a block group's format would take every cell into the group
    size_t cells = 0;
    size_t alike = 0;
    for (size_t r = 0; r < rows.count(); ++r)
        for (size_t c = 0; c < rows.cells(r); ++c) {
            ++cells;
            const QTextBlockFormat* opening = rows.firstParagraphFormat(r, c);
            alike += opening && *opening == format;
        }
    return 2 * alike >= cells ? &format : nullptr;
}

}  // namespace

// A new table's cells each hold one empty block in Qt's default format. A
// format set on each block costs a tenth of a long table's load: when most
// cells' first paragraphs share one, it is set on all the table's blocks at
// once, and the blocks no paragraph takes over get the default back.
std::optional<TextDocumentWriter::PresetCells> TextDocumentWriter::presetCellBlocks(QTextTable& qtable,
                                                                                    const TableRows& rows, bool uniform)
{
    const QTextBlockFormat* common = commonFirstParagraphFormat(rows);
    if (!common)
        return std::nullopt;
    m_cellGap = uniform ? cellGap(rows.format(0).gapTwips) : 0.0;
    PresetCells preset{m_cellGap > 0 ? blockFormatInCell(*common) : *common,
                       qtable.cellAt(0, 0).firstCursorPosition().blockFormat()};
    // A selection from the first cell to the block after the table takes
    // each block between, the cells' and that one, and not the block before.
    QTextCursor all(&m_document);
    all.setPosition(qtable.lastPosition() + 1);
    const QTextBlockFormat after = all.blockFormat();
    all.setPosition(qtable.firstPosition(), QTextCursor::KeepAnchor);
    all.setBlockFormat(preset.format);
    all.setPosition(qtable.lastPosition() + 1);
    all.setBlockFormat(after);
    return preset;
}

void TextDocumentWriter::fillCells(QTextTable& qtable, TableRows& rows, const TableLayoutPlan& plan, bool uniform)
{
    const TableGrid& grid = plan.grid;
    const qreal outerGap = m_cellGap;
    const std::optional<PresetCells> preset = presetCellBlocks(qtable, rows, uniform);
    std::vector<bool> takenOver;   // per column of a row: its block got a paragraph's format
    QTextCursor cellCursor(&m_document);
    for (int r = 0; r < int(rows.count()); ++r) {
        const rtf::RowFormat& format = rows.format(size_t(r));
        const std::span<const GridPlace> placed = grid.row(r);
        const size_t cells = std::min(rows.cells(size_t(r)), placed.size());
        const auto& defs = format.cells;
        m_cellGap = uniform ? cellGap(format.gapTwips) : 0.0;
        takenOver.assign(size_t(grid.columns()), false);
        for (size_t c = 0; c < cells; ++c) {
            QTextTableCell cell = qtable.cellAt(r, placed[c].first);
            const Cell& source = rows.cell(size_t(r), c);
            if (placed[c].span == 0) {
                // A merged cell of no width: what it holds goes on in the cell it shares.
                QTextCursor end = cell.lastCursorPosition();
                for (const CellItem& item : source.items) {
                    if (item.table)
                        writeTable(end, *item.table);
                    else if (!item.paragraph.runs.empty())
                        writeParagraph(end, item.paragraph, false);
                }
                continue;
            }
            if (!uniform)
                cell.setFormat(cellFormatFor(c < defs.size() ? defs[c] : rtf::CellDef{}, format.gapTwips));
            takenOver[size_t(placed[c].first)] = startsWithParagraph(source);
            cellCursor.setPosition(cell.firstPosition());
            writeCellItems(cellCursor, source.items, preset ? &preset->format : nullptr);
        }
        if (preset) {
            for (int column = 0; column < grid.columns(); ++column) {
                if (takenOver[size_t(column)])
                    continue;
                cellCursor.setPosition(qtable.cellAt(r, column).firstPosition());
                cellCursor.setBlockFormat(preset->fresh);
            }
        }
        markGridFillers(qtable, r, plan.fillerColumns(r));
        if (format.heightTwips != 0)
            setRowHeight(qtable, r, rows, placed);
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
void TextDocumentWriter::setRowHeight(QTextTable& qtable, int r, TableRows& rows, std::span<const GridPlace> placed)
{
    const rtf::RowFormat& rowFormat = rows.format(size_t(r));
    const qreal goal = twipsToPixels(std::min<qint64>(std::abs(qint64(rowFormat.heightTwips)), TallestRowTwips));
    const size_t cells = std::min(rows.cells(size_t(r)), placed.size());
    size_t chosen = cells;
    std::pair<size_t, qsizetype> least{SIZE_MAX, 0};
    for (size_t c = 0; c < cells; ++c) {
        const auto& items = rows.cell(size_t(r), c).items;
        // A cell running down over rows below would stretch them all.
        const bool mergedDown
            = c < rowFormat.cells.size() && rowFormat.cells[c].verticalMerge != rtf::CellVerticalMerge::None;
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
