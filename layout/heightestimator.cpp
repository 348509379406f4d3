#include "layout/heightestimator.h"
#include "layout/imagehandler.h"

#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr qreal Unbounded = 1e9;
// Characters measured per format and class before its estimate is final.
constexpr int SampleLength = 64;

bool isWide(char16_t c)
{
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3)
        || (c >= 0xD840 && c <= 0xD8BF) // high surrogates of the supplementary ideographic plane
        || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60)
        || (c >= 0xFFE0 && c <= 0xFFE6);
}

// Most text has no character from U+1000 up; four at a time, that is found
// out at memory speed.
bool hasCharAbove0FFF(const char16_t* p, qsizetype n)
{
    qsizetype k = 0;
    for (; k + 4 <= n; k += 4) {
        quint64 word;
        std::memcpy(&word, p + k, sizeof word);
        if (word & 0xF000F000F000F000ull)
            return true;
    }
    for (; k < n; ++k)
        if (p[k] & 0xF000)
            return true;
    return false;
}

bool isLowSurrogate(char16_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

QPair<qreal, qreal> measureText(const QString& text, const QFont& font)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) {
        layout.endLayout();
        return {0, QFontMetricsF(font).height()};
    }
    line.setLeadingIncluded(true);
    line.setLineWidth(Unbounded);
    layout.endLayout();
    return {line.naturalTextWidth(), qCeil(line.ascent() + line.descent() + line.leading())};
}

} // namespace

qreal lineEndWaste(const TextEstimate& text)
{
    return text.wide > text.narrow ? 0.7 * text.wideAdvance : 4.5 * text.narrowAdvance;
}

qreal linesIn(qreal natural, qreal width, qreal waste)
{
    return natural > width ? 1 + std::ceil((natural - width) / std::max<qreal>(4, width - waste)) : 1;
}

HeightEstimator::HeightEstimator(QTextDocument* document) : m_doc(document) {}

void HeightEstimator::clear()
{
    m_metrics.clear();
}

HeightEstimator::FormatMetrics& HeightEstimator::metricsFor(int formatIndex, const QTextCharFormat& format)
{
    auto found = m_metrics.find(formatIndex);
    if (found != m_metrics.end())
        return found->second;
    FormatMetrics m;
    m.font = format.font().resolve(m_doc->defaultFont());
    const QFontMetricsF fm(m.font);
    const qreal lineHeight = measureText(QStringLiteral("x"), m.font).second;
    m.narrow.advance = fm.averageCharWidth();
    m.narrow.lineHeight = lineHeight;
    m.wide.advance = fm.height();
    m.wide.lineHeight = lineHeight;
    return m_metrics.emplace(formatIndex, std::move(m)).first->second;
}

// Measures real text of the document in this format, so that the estimate
// follows its actual mix of letters rather than the font's average glyph.
void HeightEstimator::calibrate(ClassMetrics& cls, const QFont& font, const QString& sample)
{
    if (sample.size() <= cls.sampled || cls.sampled >= SampleLength)
        return;
    const auto [width, lineHeight] = measureText(sample, font);
    cls.advance = width / sample.size();
    cls.lineHeight = std::max<qreal>(lineHeight, 1);
    cls.sampled = int(sample.size());
}

TextEstimate HeightEstimator::estimateText(const QTextBlock& block)
{
    TextEstimate e;
    QString narrowSample;
    QString wideSample;
    // One copy of the block's text; its fragments are consecutive runs.
    const QString text = block.text();
    const char16_t* const begin = reinterpret_cast<const char16_t*>(text.utf16());
    qsizetype offset = 0;
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid())
            continue;
        const int formatIndex = fragment.charFormatIndex();
        auto found = m_metrics.find(formatIndex);
        FormatMetrics& m = found != m_metrics.end() ? found->second : metricsFor(formatIndex, fragment.charFormat());
        const qsizetype n = std::min<qsizetype>(fragment.length(), text.size() - offset);
        const char16_t* p = begin + offset;
        offset += n;
        qsizetype narrow = 0;
        qsizetype wide = 0;
        qsizetype objects = 0;
        const bool sampleNarrow = m.narrow.sampled < SampleLength;
        const bool sampleWide = m.wide.sampled < SampleLength;
        narrowSample.clear();
        wideSample.clear();
        const bool high = hasCharAbove0FFF(p, n);
        if (!high && !sampleNarrow)
            narrow = n;
        for (qsizetype k = 0; k < n && (high || sampleNarrow); ++k) {
            const char16_t c = p[k];
            if (c < 0x1100) {
                ++narrow;
                if (sampleNarrow && c >= 0x20 && narrowSample.size() < 256)
                    narrowSample.append(QChar(c));
            } else if (c == QChar::ObjectReplacementCharacter) {
                ++objects;
            } else if (c == QChar::LineSeparator) {
                ++e.breaks;
            } else if (isWide(c)) {
                ++wide;
                if (sampleWide && wideSample.size() < 128 && !QChar::isSurrogate(c))
                    wideSample.append(QChar(c));
            } else if (!isLowSurrogate(c)) {
                ++narrow;
            }
        }
        if (!narrowSample.isEmpty())
            calibrate(m.narrow, m.font, narrowSample);
        if (!wideSample.isEmpty())
            calibrate(m.wide, m.font, wideSample);
        e.natural += narrow * m.narrow.advance + wide * m.wide.advance;
        if (narrow)
            e.lineHeight = std::max(e.lineHeight, m.narrow.lineHeight);
        if (wide)
            e.lineHeight = std::max(e.lineHeight, m.wide.lineHeight);
        if (objects) {
            const QTextCharFormat format = fragment.charFormat();
            if (format.isImageFormat()) {
                const QSizeF size = imageSize(m_doc, format.toImageFormat());
                e.natural += objects * size.width();
                e.lineHeight = std::max(e.lineHeight, size.height() + m.narrow.lineHeight / 4);
            }
        }
        e.narrow += narrow;
        e.wide += wide;
        e.narrowAdvance = std::max(e.narrowAdvance, m.narrow.advance);
        e.wideAdvance = std::max(e.wideAdvance, m.wide.advance);
    }
    if (e.lineHeight <= 0) {
        const FormatMetrics& m = metricsFor(block.charFormatIndex(), block.charFormat());
        e.lineHeight = m.narrow.lineHeight;
        e.narrowAdvance = m.narrow.advance;
        e.wideAdvance = m.wide.advance;
    }
    return e;
}

qreal HeightEstimator::lineAdvance(const QTextBlockFormat& format, qreal raw)
{
    qreal advance = format.lineHeight(raw, 1.0);
    if (format.lineHeightType() == QTextBlockFormat::MinimumHeight)
        advance = std::max(advance, raw);
    return advance > 0 ? advance : raw;
}

LayoutItem HeightEstimator::blockItem(const QTextBlock& block, const BlockPlace& place, qreal* bottomMargin)
{
    LayoutItem item;
    item.start = block.position();
    const QTextBlockFormat format = block.blockFormat();
    if (bottomMargin)
        *bottomMargin = format.bottomMargin();
    const TextEstimate e = estimateText(block);
    const BlockRole role = blockRole(block, place);
    BlockShape& shape = item.block;
    shape.naturalWidth = float(e.natural + format.textIndent());
    shape.lineHeight = float(lineAdvance(format, e.lineHeight));
    shape.fixedHeight = float(spaceAbove(format, place, role).toReal());
    shape.reservedWidth = float(format.leftMargin() + format.rightMargin() + format.indent() * m_doc->indentWidth());
    shape.lineEndWaste = float(lineEndWaste(e));
    shape.lineSeparators = float(e.breaks);
    if (format.nonBreakableLines())
        item.flags |= NoWrap;
    if (role == BlockRole::HiddenBeforeTable || role == BlockRole::HiddenAfterTable || !block.isVisible())
        item.flags |= HiddenLines;
    else if (role == BlockRole::TuckedAfterTable)
        item.flags |= TuckedLine;
    return item;
}

// Lines a run of blocks takes in a column of the given width.
qreal HeightEstimator::linesOfBlocks(int from, int to, qreal width, qreal* lineHeights, int* blocks)
{
    qreal lines = 0;
    for (QTextBlock b = m_doc->findBlock(from); b.isValid() && b.position() <= to; b = b.next()) {
        const TextEstimate e = estimateText(b);
        lines += linesIn(e.natural, width, lineEndWaste(e)) + qreal(e.breaks);
        *lineHeights += e.lineHeight;
        ++*blocks;
    }
    return lines;
}

// Per row the tallest cell, its lines counted in the column widths the table
// format asks for at the page width; lines that wrap are kept apart from the
// paragraph count so that a new page width scales only them.
int HeightEstimator::rowItems(QTextTable* table, int from, qreal pageWidth, bool oneRun, std::vector<LayoutItem>& out)
{
    if (pageWidth <= 0)
        pageWidth = 800;
    const QTextTableFormat tf = table->format();
    const int columns = std::max(1, table->columns());
    const int rows = table->rows();
    const QList<QTextLength> constraints = tf.columnWidthConstraints();
    const qreal inner = pageWidth - tf.leftMargin() - tf.rightMargin() - 2 * tf.border();
    std::vector<qreal> widths(std::size_t(columns), 0);
    qreal taken = 0;
    int variable = 0;
    for (int c = 0; c < columns; ++c) {
        const QTextLength length = c < constraints.size() ? constraints[c] : QTextLength();
        if (length.type() == QTextLength::VariableLength) {
            ++variable;
            continue;
        }
        widths[std::size_t(c)] = length.value(inner);
        taken += widths[std::size_t(c)];
    }
    for (int c = 0; c < columns; ++c)
        if (widths[std::size_t(c)] <= 0)
            widths[std::size_t(c)] = std::max<qreal>(16, (inner - taken) / std::max(1, variable));
    const qreal cellRoom = 2 * tf.cellPadding() + tf.cellSpacing() + tf.border();
    const qreal head = tf.topMargin() + tf.border() + tf.padding();
    const qreal tail = tf.bottomMargin() + tf.border() + tf.padding();

    // Blocks come cell by cell, row by row. A block that starts a cell of
    // this table follows a cell marker, whose format (the block's char
    // format) carries the table's object index and the spans; the grid is
    // followed here rather than looked up per block.
    const int objectIndex = table->objectIndex();
    const int firstRow = table->cellAt(from).row();
    std::vector<int> coveredUntil(std::size_t(columns), firstRow - 1);
    int row = firstRow - 1;
    int column = columns;
    int openUntil = firstRow - 1; // the last row a cell seen so far reaches
    qreal cellWidth = inner;
    qreal cellLines = 0;
    int cellBlocks = 0;
    int cellRows = 1;
    bool inCell = false;
    qreal rowLines = 0;
    qreal rowBlocks = 0;
    LayoutItem item;
    qreal unwrapped = 0;
    qreal wrapped = 0;
    qreal fixed = 0;
    qreal lineHeights = 0;
    int blocks = 0;
    bool runOpen = false;
    bool done = false;
    auto endCell = [&] {
        if (!inCell)
            return;
        rowLines = std::max(rowLines, cellLines / cellRows);
        rowBlocks = std::max(rowBlocks, qreal(cellBlocks) / cellRows);
        cellLines = 0;
        cellBlocks = 0;
    };
    auto endRun = [&](int lastRow) {
        item.flags = IsFrame | IsRows;
        item.frame = FrameShape();
        if (lastRow == rows - 1)
            fixed += tail;
        item.frame.fixedHeight = float(fixed);
        item.frame.unwrappedLines = float(unwrapped);
        item.frame.wrappedLines = float(wrapped);
        item.frame.lineHeight = float(blocks ? lineHeights / blocks : 16);
        item.frame.estimatedWidth = float(pageWidth);
        out.push_back(item);
        unwrapped = wrapped = fixed = lineHeights = 0;
        blocks = 0;
        runOpen = false;
        done = oneRun;
    };
    auto endRow = [&] {
        if (row >= firstRow) {
            unwrapped += rowBlocks;
            wrapped += std::max<qreal>(0, rowLines - rowBlocks);
            fixed += cellRoom;
        }
        rowLines = rowBlocks = 0;
    };
    const int last = table->lastPosition();
    // Blocks are compared, not their positions: finding a block's position
    // walks the document's fragment tree.
    const QTextBlock end = m_doc->findBlock(last).next();
    for (QTextBlock b = m_doc->findBlock(from); b.isValid() && b != end; b = b.next()) {
        const QTextCharFormat marker = b.charFormat();
        if (marker.objectIndex() == objectIndex) {
            endCell();
            const int span = std::max(1, marker.tableCellColumnSpan());
            cellRows = std::max(1, marker.tableCellRowSpan());
            for (;;) {
                while (column < columns && coveredUntil[std::size_t(column)] >= row)
                    ++column;
                if (column < columns)
                    break;
                endRow();
                if (row >= firstRow && openUntil <= row) {
                    endRun(row);
                    if (done)
                        return b.position();
                }
                ++row;
                column = 0;
                if (!runOpen) {
                    item = LayoutItem();
                    item.start = b.position();
                    runOpen = true;
                    if (row == 0)
                        fixed += head;
                }
            }
            cellWidth = -cellRoom;
            for (int k = column; k < std::min(columns, column + span); ++k) {
                cellWidth += widths[std::size_t(k)];
                coveredUntil[std::size_t(k)] = row + cellRows - 1;
            }
            openUntil = std::max(openUntil, row + cellRows - 1);
            cellWidth = std::max<qreal>(8, cellWidth);
            column += span;
            inCell = true;
        }
        const TextEstimate e = estimateText(b);
        cellLines += linesIn(e.natural, cellWidth, lineEndWaste(e));
        lineHeights += e.lineHeight;
        ++cellBlocks;
        ++blocks;
    }
    endCell();
    endRow();
    if (runOpen)
        endRun(rows - 1);
    return last + 1;
}

LayoutItem HeightEstimator::frameItem(QTextFrame* frame, qreal pageWidth)
{
    LayoutItem item;
    item.start = frame->firstPosition();
    item.flags = IsFrame;
    item.frame = FrameShape();
    FrameShape& shape = item.frame;
    const QTextFrameFormat format = frame->frameFormat();
    if (pageWidth <= 0)
        pageWidth = 800;
    qreal lineHeights = 0;
    int blocks = 0;
    const qreal all = linesOfBlocks(frame->firstPosition(), frame->lastPosition() - 1,
                                    pageWidth - format.leftMargin() - format.rightMargin(), &lineHeights, &blocks);
    shape.fixedHeight = float(format.topMargin() + format.bottomMargin() + 2 * (format.border() + format.padding()));
    shape.unwrappedLines = float(blocks);
    shape.wrappedLines = float(std::max<qreal>(0, all - blocks));
    shape.lineHeight = float(blocks ? lineHeights / blocks : 16);
    shape.estimatedWidth = float(pageWidth);
    return item;
}

qreal HeightEstimator::estimate(const LayoutItem& item, qreal width, bool wraps)
{
    if (item.isFrame()) {
        const FrameShape& f = item.frame;
        const qreal scale = width > 0 ? f.estimatedWidth / width : 1;
        return f.fixedHeight + (f.unwrappedLines + f.wrappedLines * scale) * f.lineHeight;
    }
    const BlockShape& b = item.block;
    if (item.flags & HiddenLines)
        return b.fixedHeight;
    qreal lines = 1;
    if (width > 0 && wraps && !(item.flags & NoWrap))
        lines = linesIn(b.naturalWidth, std::max<qreal>(8, width - b.reservedWidth), b.lineEndWaste);
    // A line separator ends a line wherever it stands: at worst the wrapped
    // count above already held that line.
    lines += b.lineSeparators;
    if (item.flags & TuckedLine)
        lines = std::max<qreal>(0, lines - 1);
    return b.fixedHeight + lines * b.lineHeight;
}
