#include "document/documentbuilder.h"

#include <QFontMetricsF>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>
#include <QUrl>
#include <algorithm>
#include <cmath>

#include "document/formatmapping.h"
#include "textmodel/listmarker.h"
#include "document/paragraphlimit.h"
#include "document/picturedecoder.h"
#include "document/tablecells.h"
#include "textmodel/enginelimits.h"

namespace {

QByteArray formatKey(const rtf::CharFormat& f, const QString& link)
{
    QByteArray key;
    key.reserve(64 + link.size() * 2);
    auto add = [&key](qint64 v) { key.append(reinterpret_cast<const char*>(&v), sizeof v); };
    add(f.font);
    add(f.halfPoints);
    add((f.bold << 0) | (f.italic << 1) | (f.strike << 2) | (f.doubleStrike << 3) | (f.caps << 4)
        | (f.smallCaps << 5) | (f.outline << 6) | (f.shadow << 7) | (int(f.underline) << 8)
        | (int(f.vertical) << 16));
    add(f.raiseHalfPoints);
    add(f.spacingTwips);
    add(f.foreground.rgb);
    add(f.background.rgb);
    key.append(reinterpret_cast<const char*>(link.constData()), link.size() * 2);
    return key;
}

}  // namespace

DocumentBuilder::DocumentBuilder(QTextDocument& document)
    : m_document(document), m_flow(&document)
{
    m_document.setUndoRedoEnabled(false);
    m_flow.movePosition(QTextCursor::End);
    m_flow.beginEditBlock();
}

DocumentBuilder::~DocumentBuilder()
{
    if (!m_finished) {
        flushLines();
        m_flow.endEditBlock();
    }
}

void DocumentBuilder::fontTable(std::span<const rtf::FontEntry> fonts)
{
    m_fontFamilies.clear();
    m_fontFamilies.reserve(fonts.size());
    for (const auto& font : fonts)
        m_fontFamilies.push_back(fontFamilies(font));
    m_haveLast = false;
    m_formatCache.clear();
}

void DocumentBuilder::documentDefaults(const rtf::DocumentDefaults& defaults)
{
    // Tab stops past a paragraph's own fall on multiples of \deftab.
    QTextOption option = m_document.defaultTextOption();
    option.setTabStopDistance(twipsToPixels(defaults.defaultTabTwips));
    m_document.setDefaultTextOption(option);
}

const QTextCharFormat& DocumentBuilder::charFormatFor(const rtf::CharFormat& source)
{
    if (m_haveLast && source == m_lastSource)
        return m_lastFormat;
    const QByteArray key = formatKey(source, m_inLink ? m_link : QString());
    auto it = m_formatCache.find(key);
    if (it == m_formatCache.end()) {
        QTextCharFormat format = toCharFormat(source, m_fontFamilies);
        if (m_inLink) {
            format.setAnchor(true);
            format.setAnchorHref(m_link);
            if (source.underline == rtf::Underline::None)
                format.setFontUnderline(true);
            if (source.foreground.isAutomatic())
                format.setForeground(QColor(0x05, 0x63, 0xC1));
        }
        it = m_formatCache.insert(key, format);
    }
    m_lastSource = source;
    m_lastFormat = it.value();
    m_haveLast = true;
    return m_lastFormat;
}

void DocumentBuilder::text(std::u16string_view text, const rtf::CharFormat& format)
{
    if (text.empty())
        return;
    if (!m_runText.isEmpty() && !(format == m_runSource))
        flushRun();
    if (m_runText.isEmpty()) {
        m_runSource = format;
        m_runFormat = charFormatFor(format);
    }
    m_runText.append(QStringView(text.data(), qsizetype(text.size())));
}

void DocumentBuilder::flushRun()
{
    if (m_runText.isEmpty())
        return;
    m_runs.push_back(Run{std::move(m_runText), m_runFormat, m_runSource.listText});
    m_runText = QString();
}

void DocumentBuilder::picture(const rtf::Picture& picture, const rtf::CharFormat& format)
{
    flushRun();
    const QString name = QStringLiteral("rtfpicture:%1").arg(++m_pictureCount);
    QTextImageFormat image = decodePicture(picture, name, m_document);
    image.merge(charFormatFor(format));
    m_runs.push_back(Run{QString(QChar::ObjectReplacementCharacter), image});
}

void DocumentBuilder::linkStart(std::u16string_view target)
{
    flushRun();
    m_link = QString::fromUtf16(target.data(), qsizetype(target.size())).trimmed();
    m_inLink = !m_link.isEmpty();
    m_haveLast = false;
}

void DocumentBuilder::linkEnd()
{
    flushRun();
    m_inLink = false;
    m_link.clear();
    m_haveLast = false;
}

DocumentBuilder::Paragraph DocumentBuilder::takeParagraph(const rtf::ParaFormat& format)
{
    flushRun();
    if (!m_haveLastPara || !(format == m_lastParaSource)) {
        m_lastParaSource = format;
        m_lastBlockFormat = toBlockFormat(format);
        m_haveLastPara = true;
    }
    Paragraph paragraph{std::move(m_runs), m_lastBlockFormat, {}, m_runFormat};
    m_runs.clear();
    for (const Run& run : paragraph.runs) {
        if (!run.listText && !run.format.isImageFormat()) {
            paragraph.mark = run.format;
            break;
        }
    }
    const rtf::ListInfo& list = format.list;
    if (list.listId != 0 && list.style != rtf::ListStyle::None) {
        paragraph.list.id = list.listId;
        paragraph.list.level = list.level;
        paragraph.list.style = list.style;
        paragraph.list.startAt = list.startAt;
        // The reader's strings live only as long as the read; rows may be written after it.
        paragraph.list.prefix = QString::fromUtf16(list.prefix.data(), qsizetype(list.prefix.size()));
        paragraph.list.suffix = QString::fromUtf16(list.suffix.data(), qsizetype(list.suffix.size()));
    }
    return paragraph;
}

int DocumentBuilder::clampLevel(int level) const
{
    return std::clamp(level, 0, MaxTableLevel);
}

DocumentBuilder::Level& DocumentBuilder::level(int level)
{
    if (m_levels.size() < size_t(level))
        m_levels.resize(size_t(level));
    return m_levels[size_t(level) - 1];
}

void DocumentBuilder::paragraphEnd(const rtf::ParaFormat& format)
{
    const int depth = clampLevel(format.tableLevel);
    Paragraph paragraph = takeParagraph(format);
    closeLevelsDeeperThan(depth);
    if (depth == 0) {
        writeFlowParagraph(paragraph);
        return;
    }
    level(depth).current.items.push_back(Item{std::move(paragraph), nullptr});
}

void DocumentBuilder::cellEnd(const rtf::ParaFormat& format)
{
    const int depth = std::max(1, clampLevel(format.tableLevel));
    Paragraph paragraph = takeParagraph(format);
    closeLevelsDeeperThan(depth);
    Level& open = level(depth);
    open.current.items.push_back(Item{std::move(paragraph), nullptr});
    open.cells.push_back(std::move(open.current));
    open.current = Cell{};
}

void DocumentBuilder::rowEnd(const rtf::RowFormat& format)
{
    const int depth = std::max(1, clampLevel(format.level));
    flushRun();
    closeLevelsDeeperThan(depth);
    Level& open = level(depth);
    // Text between the last \cell and \row belongs to no cell in Word; keep it
    // in a cell of its own rather than lose it.
    if (!m_runs.empty()) {
        open.current.items.push_back(Item{takeParagraph(m_lastParaSource), nullptr});
    }
    if (!open.current.items.empty()) {
        open.cells.push_back(std::move(open.current));
        open.current = Cell{};
    }
    Row row{std::move(open.cells), format};
    open.cells.clear();
    if (row.cells.empty())
        row.cells.emplace_back();
    if (depth == 1) {
        appendOuterRow(std::move(row));
    } else {
        open.nested.rows.push_back(std::move(row));
    }
}

void DocumentBuilder::closeLevelsDeeperThan(int depth)
{
    // A deeper level's rows become a table in the cell that holds them,
    // innermost first; a row left without its \row is kept as a row.
    for (int l = int(m_levels.size()); l > depth; --l) {
        Level& open = m_levels[size_t(l) - 1];
        if (!open.cells.empty() || !open.current.items.empty()) {
            Row row{std::move(open.cells), rtf::RowFormat{}};
            row.format.level = l;
            if (!open.current.items.empty())
                row.cells.push_back(std::move(open.current));
            open.cells.clear();
            open.current = Cell{};
            if (l == 1)
                appendOuterRow(std::move(row));
            else
                open.nested.rows.push_back(std::move(row));
        }
        if (l >= 2 && !open.nested.rows.empty()) {
            auto table = std::make_unique<Table>(std::move(open.nested));
            open.nested = Table{};
            m_levels[size_t(l) - 2].current.items.push_back(Item{Paragraph{}, std::move(table)});
        }
    }
    if (m_levels.size() > size_t(depth))
        m_levels.resize(size_t(depth));
    if (depth == 0)
        closeOuterTable();
}

void DocumentBuilder::appendOuterRow(Row row)
{
    m_outerTable.rows.push_back(std::move(row));
}

void DocumentBuilder::closeOuterTable()
{
    if (m_outerTable.rows.empty())
        return;
    flushLines();
    m_flowBlockEmpty = writeTable(m_flow, m_outerTable);
    m_outerTable = Table{};
    m_flow.movePosition(QTextCursor::End);
    m_sameFormatRun = 0;
}

void DocumentBuilder::finish()
{
    if (m_finished)
        return;
    flushRun();
    // A file cut short leaves its last paragraph, and perhaps a row, open: show them.
    if (!m_runs.empty()) {
        Paragraph last = takeParagraph(m_haveLastPara ? m_lastParaSource : rtf::ParaFormat{});
        if (m_levels.empty()) {
            writeFlowParagraph(last);
        } else {
            m_levels.back().current.items.push_back(Item{std::move(last), nullptr});
        }
    }
    closeLevelsDeeperThan(0);
    flushLines();
    m_flow.endEditBlock();
    m_finished = true;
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

}  // namespace

const QTextBlockFormat& DocumentBuilder::blockFormatInCell(const QTextBlockFormat& format)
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

// Whether paragraphs of this format, one after another, show exactly as the
// lines of one: nothing sets them apart.
bool showsAsLines(const QTextBlockFormat& format)
{
    return format.topMargin() == 0 && format.bottomMargin() == 0 && format.textIndent() == 0
        && !(format.alignment() & Qt::AlignJustify) && !format.hasProperty(QTextFormat::PageBreakPolicy);
}

qsizetype textLength(const std::vector<DocumentBuilder::Run>& runs)
{
    qsizetype length = 0;
    for (const DocumentBuilder::Run& run : runs)
        length += run.text.size();
    return length;
}

}  // namespace

// A long run of paragraphs that show as lines of one (a file of a million
// \par, a listing) is written as lines of paragraphs, each line started by a
// line separator in the paragraph mark's format: it looks the same, holds
// the same positions, and costs Qt a fraction.
void DocumentBuilder::writeFlowParagraph(const Paragraph& paragraph)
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
void DocumentBuilder::appendLine(const QString& text, const QTextCharFormat& format)
{
    if (!m_pendingLines.isEmpty() && !(format == m_pendingFormat))
        flushLines();
    if (m_pendingLines.isEmpty())
        m_pendingFormat = format;
    m_pendingLines.append(text);
}

void DocumentBuilder::flushLines()
{
    if (m_pendingLines.isEmpty())
        return;
    m_flow.insertText(m_pendingLines, m_pendingFormat);
    m_pendingLines.clear();
}

void DocumentBuilder::writeParagraph(QTextCursor& cursor, const Paragraph& paragraph, bool reuseBlock)
{
    const QTextBlockFormat& blockFormat = m_cellGap > 0 ? blockFormatInCell(paragraph.format) : paragraph.format;
    if (reuseBlock) {
        cursor.setBlockFormat(blockFormat);
        // Only an empty line or a list marker shows the mark's format; a
        // format change per table cell would cost more than it shows.
        if (paragraph.runs.empty() || paragraph.list.id != 0)
            cursor.setBlockCharFormat(paragraph.mark);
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
void DocumentBuilder::continueParagraph(QTextCursor& cursor, const Paragraph& paragraph)
{
    QTextBlockFormat ending = cursor.blockFormat();
    ending.setBottomMargin(0);
    cursor.setBlockFormat(ending);
    QTextBlockFormat continued = m_cellGap > 0 ? blockFormatInCell(paragraph.format) : paragraph.format;
    continued.setTopMargin(0);
    continued.setTextIndent(0);
    cursor.insertBlock(continued, paragraph.mark);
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


}  // namespace

void DocumentBuilder::attachToList(QTextCursor& cursor, const Paragraph& paragraph)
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
    const bool full = open.list && open.list->count() >= MostDrawnListItems;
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
        format.setStyle(qtListStyle(membership.style, membership.level));
        format.setIndent(0);
        if (!bullet) {
            format.setNumberPrefix(membership.prefix);
            format.setNumberSuffix(membership.suffix);
        }
        open.list = cursor.createList(format);
    } else {
        open.list->add(cursor.block());
    }
    ++open.items;
}

void DocumentBuilder::writeCellItems(QTextCursor& cursor, const std::vector<Item>& items)
{
    bool reuse = true;   // a new cell comes with one empty block
    for (const Item& item : items) {
        if (item.table) {
            // Qt leaves an empty block after a table.
            reuse = writeTable(cursor, *item.table);
        } else {
            writeParagraph(cursor, item.paragraph, reuse);
            reuse = false;
        }
    }
}


// Where the cells of a table's rows sit on one grid of columns. Rows of a
// Word table need not share their cell edges (a heading row of one wide cell
// over a row of four, a form's ragged rows): every distinct edge becomes a
// column boundary and a cell spans the columns between its edges.
struct TableGrid {
    std::vector<qint64> edges;                          // twips, ascending
    std::vector<std::vector<std::pair<int, int>>> cells; // per row, per cell: first column and span
    int columns() const { return std::max(1, int(edges.size()) - 1); }
};

// Each cell a column of its own, in order, with widths from the first row:
// for tables whose edges make no usable grid.
static TableGrid columnPerCell(const std::vector<std::vector<std::pair<qint64, qint64>>>& spans, size_t maxColumns)
{
    constexpr qint64 MinWidth = 15;
    constexpr qint64 UndefinedWidth = 1440;
    TableGrid grid;
    size_t columns = 1;
    for (const auto& row : spans)
        columns = std::max(columns, std::min(row.size(), maxColumns));
    grid.edges.push_back(spans.front().front().first);
    for (size_t c = 0; c < columns; ++c)
        grid.edges.push_back(c < spans.front().size() ? std::max(spans.front()[c].second, grid.edges.back() + MinWidth)
                                                      : grid.edges.back() + UndefinedWidth);
    for (const auto& row : spans) {
        grid.cells.emplace_back();
        for (size_t c = 0; c < std::min(row.size(), maxColumns); ++c)
            grid.cells.back().push_back({int(c), 1});
    }
    return grid;
}

static TableGrid tableGrid(const std::vector<DocumentBuilder::Row>& rows)
{
    constexpr qint64 MinWidth = 15;            // twips: a pixel
    constexpr qint64 UndefinedWidth = 1440;     // a cell without its \cellx gets an inch
    std::vector<std::vector<std::pair<qint64, qint64>>> spans(rows.size());
    std::vector<qint64> edges;
    for (size_t r = 0; r < rows.size(); ++r) {
        const auto& row = rows[r];
        const size_t cells = std::max<size_t>(1, row.cells.size());
        qint64 left = row.format.leftTwips;
        for (size_t c = 0; c < cells; ++c) {
            qint64 right = c < row.format.cells.size() ? qint64(row.format.cells[c].rightTwips) : left + UndefinedWidth;
            right = std::max(right, left + MinWidth);  // decreasing or repeated edges still give a cell
            spans[r].push_back({left, right});
            edges.push_back(left);
            edges.push_back(right);
            left = right;
        }
    }
    std::sort(edges.begin(), edges.end());
    // Edges a hair apart are one edge: Word's own rounding leaves rows a few
    // twips off one another, and a column of a pixel helps nobody.
    constexpr qint64 SnapTwips = 30;
    std::vector<qint64> kept;
    for (qint64 edge : edges)
        if (kept.empty() || edge - kept.back() >= SnapTwips)
            kept.push_back(edge);
    edges = std::move(kept);
    const bool rowTooWide = std::any_of(spans.begin(), spans.end(),
                                        [](const auto& row) { return row.size() > size_t(MaxColumns); });
    if (rowTooWide || edges.size() < 2 || edges.size() - 1 > size_t(MaxGridColumns))
        return columnPerCell(spans, size_t(MaxColumns));

    TableGrid grid;
    grid.edges = edges;
    auto column = [&edges](qint64 edge) {
        const auto above = std::upper_bound(edges.begin(), edges.end(), edge);
        if (above == edges.begin())
            return 0;
        const auto below = above - 1;
        const bool nearerAbove = above != edges.end() && *above - edge < edge - *below;
        return int((nearerAbove ? above : below) - edges.begin());
    };
    const int columns = grid.columns();
    for (const auto& row : spans) {
        grid.cells.emplace_back();
        int end = 0;
        for (const auto& [left, right] : row) {
            const int first = column(left);
            const int span = column(right) - first;
            // Cells squeezed together by snapping, or edges out of order:
            // this table gets no grid, rather than cells on top of each other.
            if (first < end || span < 1 || first + span > columns)
                return columnPerCell(spans, size_t(MaxColumns));
            grid.cells.back().push_back({first, span});
            end = first + span;
        }
    }
    return grid;
}

static QTextTableFormat tableFormatFor(const rtf::RowFormat& row, const TableGrid& grid)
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
        format.setLeftMargin(twipsToPixels(std::min<qint64>(grid.edges.front(), 31680)));
    QList<QTextLength> widths;
    for (int c = 0; c < grid.columns(); ++c) {
        const qint64 width = std::clamp<qint64>(grid.edges[size_t(c) + 1] - grid.edges[size_t(c)], 15, 31680);
        widths.append(QTextLength(QTextLength::FixedLength, twipsToPixels(width)));
    }
    format.setColumnWidthConstraints(widths);
    return format;
}

QTextTableCellFormat DocumentBuilder::cellFormatFor(const rtf::CellDef& def, int32_t gapTwips)
{
    const quint64 key = quint64(def.shading.rgb) | quint64(def.verticalAlign) << 32 | quint64(def.borderLeft) << 34
        | quint64(def.borderTop) << 35 | quint64(def.borderRight) << 36 | quint64(def.borderBottom) << 37
        | quint64(std::clamp(gapTwips, 0, 0xFFFF)) << 40;
    auto it = m_cellFormats.constFind(key);
    if (it != m_cellFormats.constEnd())
        return *it;
    QTextTableCellFormat format;
    // \trgaph is the space left and right of a cell's text; Word puts none above or below.
    const qreal gap = std::clamp(twipsToPixels(gapTwips), 0.0, 20.0);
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
    const QBrush black(Qt::black);
    auto border = [](bool on) { return on ? QTextFrameFormat::BorderStyle_Solid : QTextFrameFormat::BorderStyle_None; };
    format.setLeftBorder(def.borderLeft ? 1 : 0);
    format.setLeftBorderStyle(border(def.borderLeft));
    format.setLeftBorderBrush(black);
    format.setTopBorder(def.borderTop ? 1 : 0);
    format.setTopBorderStyle(border(def.borderTop));
    format.setTopBorderBrush(black);
    format.setRightBorder(def.borderRight ? 1 : 0);
    format.setRightBorderStyle(border(def.borderRight));
    format.setRightBorderBrush(black);
    format.setBottomBorder(def.borderBottom ? 1 : 0);
    format.setBottomBorderStyle(border(def.borderBottom));
    format.setBottomBorderBrush(black);
    m_cellFormats.insert(key, format);
    return format;
}

bool DocumentBuilder::writeTable(QTextCursor& at, const Table& table)
{
    if (table.rows.empty())
        return true;
    const TableGrid grid = tableGrid(table.rows);
    const int columns = grid.columns();
    // The table is made whole and filled before any merge: Qt rebuilds its
    // cell grid after each change of shape, so a table grown row by row
    // would cost time growing with the square of its rows.
    // Most tables draw every cell alike: then the table's own border draws
    // the grid and the cells' paragraphs keep the horizontal gap, because a
    // format set on each of a long table's cells costs a third of its load.
    const rtf::CellDef firstCell = table.rows.front().format.cells.empty() ? rtf::CellDef{} : table.rows.front().format.cells.front();
    const int32_t gapTwips = table.rows.front().format.gapTwips;
    bool uniform = firstCell.shading.isAutomatic() && firstCell.verticalAlign == rtf::CellAlignment::Top
        && firstCell.borderLeft == firstCell.borderTop && firstCell.borderTop == firstCell.borderRight
        && firstCell.borderRight == firstCell.borderBottom;
    for (const Row& row : table.rows) {
        uniform = uniform && row.format.gapTwips == gapTwips;
        const size_t cells = std::min(row.cells.size(), size_t(MaxColumns));
        for (size_t c = 0; uniform && c < cells; ++c) {
            const rtf::CellDef def = c < row.format.cells.size() ? row.format.cells[c] : rtf::CellDef{};
            uniform = def.shading == firstCell.shading && def.verticalAlign == firstCell.verticalAlign
                && def.borderLeft == firstCell.borderLeft && def.borderTop == firstCell.borderTop
                && def.borderRight == firstCell.borderRight && def.borderBottom == firstCell.borderBottom;
        }
    }
    QTextTableFormat tableFormat = tableFormatFor(table.rows.front().format, grid);
    if (uniform && firstCell.borderTop) {
        tableFormat.setBorder(1);
        tableFormat.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        tableFormat.setBorderBrush(Qt::black);
    }
    const qreal outerGap = m_cellGap;
    QTextTable* qtable = at.insertTable(int(table.rows.size()), columns, tableFormat);
    std::vector<Paragraph> overflowing;
    for (int r = 0; r < int(table.rows.size()); ++r) {
        const Row& row = table.rows[size_t(r)];
        const auto& placed = grid.cells[size_t(r)];
        const int cells = int(std::min(row.cells.size(), placed.size()));
        const auto& defs = row.format.cells;
        m_cellGap = uniform ? std::clamp(twipsToPixels(row.format.gapTwips), 0.0, 20.0) : 0.0;
        for (int c = 0; c < cells; ++c) {
            QTextTableCell cell = qtable->cellAt(r, placed[size_t(c)].first);
            if (!uniform)
                cell.setFormat(cellFormatFor(size_t(c) < defs.size() ? defs[size_t(c)] : rtf::CellDef{}, row.format.gapTwips));
            QTextCursor cellCursor = cell.firstCursorPosition();
            writeCellItems(cellCursor, row.cells[size_t(c)].items);
        }
        std::vector<bool> covered(size_t(columns), false);
        for (const auto& [first, span] : placed)
            for (int k = first; k < std::min(columns, first + span); ++k)
                covered[size_t(k)] = true;
        for (int k = 0; k < columns; ++k) {
            if (covered[size_t(k)])
                continue;
            QTextTableCell filler = qtable->cellAt(r, k);
            QTextTableCellFormat format = filler.format().toTableCellFormat();
            format.setProperty(GridFillerCellProperty, true);
            filler.setFormat(format);
        }
        // Overflowing cells keep their text, as a paragraph after the table
        // with a space between cells. In the table, the narrow columns of a
        // row that wide would break it a letter per line, and Qt's table
        // layout takes minutes over a cell of 100,000 lines.
        if (int(row.cells.size()) > cells) {
            Paragraph overflow;
            for (int c = cells; c < int(row.cells.size()); ++c) {
                for (const Item& item : row.cells[size_t(c)].items) {
                    if (item.table || item.paragraph.runs.empty())
                        continue;
                    if (overflow.runs.empty()) {
                        overflow.format = item.paragraph.format;
                        overflow.mark = item.paragraph.mark;
                    } else {
                        overflow.runs.push_back(Run{QStringLiteral(" "), item.paragraph.mark});
                    }
                    for (const Run& run : item.paragraph.runs)
                        if (!run.listText)
                            overflow.runs.push_back(run);
                }
            }
            if (!overflow.runs.empty())
                overflowing.push_back(std::move(overflow));
        }
    }

    struct Merge {
        int row, column, rows, columns;
    };
    std::vector<Merge> merges;
    // A vertical merge runs down from the cell that starts it, keyed by the
    // column it starts at and keeping that cell's width.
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
            int span = placed[c].second;
            // The old merge marks join whole cells to the one they follow.
            if (c < defs.size() && defs[c].mergeFirst) {
                size_t last = c;
                while (last + 1 < placed.size() && last + 1 < defs.size() && defs[last + 1].mergeContinue)
                    ++last;
                span = placed[last].first + placed[last].second - first;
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
    for (const Merge& merge : merges)
        qtable->mergeCells(merge.row, merge.column, merge.rows, merge.columns);
    m_cellGap = outerGap;

    at.setPosition(qtable->lastPosition() + 1);
    for (size_t i = 0; i < overflowing.size(); ++i)
        writeParagraph(at, overflowing[i], i == 0);
    return overflowing.empty();
}
