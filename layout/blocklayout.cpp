#include "layout/blocklayout.h"
#include "layout/paragraphborders.h"
#include "layout/unbreakableruns.h"
#include "textmodel/enginelimits.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextList>
#include <QtMath>

namespace {

Qt::Alignment visualAlignment(Qt::LayoutDirection direction, Qt::Alignment alignment)
{
    if (!(alignment & Qt::AlignHorizontal_Mask))
        alignment |= Qt::AlignLeading;
    if (!(alignment & Qt::AlignAbsolute) && (alignment & (Qt::AlignLeft | Qt::AlignRight))) {
        if (direction == Qt::RightToLeft)
            alignment ^= (Qt::AlignLeft | Qt::AlignRight);
        alignment |= Qt::AlignAbsolute;
    }
    return alignment;
}

struct LineHeights
{
    Fixed advance;    // how far the next line starts below this one
    Fixed bottom;     // where this line ends below its top
    Fixed adjustment; // how far the line is drawn above its slot
};

// A fixed or minimum line height moves the line within its slot the way
// Qt's layout does: fixed lines sit on four fifths of their height.
LineHeights lineHeights(const QTextBlockFormat& format, const QTextLine& line)
{
    LineHeights h;
    const qreal raw = qCeil(line.ascent() + line.descent() + line.leading());
    h.advance = Fixed::fromReal(format.lineHeight(raw, 1));
    h.bottom = Fixed::fromReal(format.lineHeight(line.height(), 1));
    if (format.lineHeightType() == QTextBlockFormat::FixedHeight)
        h.adjustment = Fixed::fromReal(line.ascent() + std::max<qreal>(line.leading(), 0)) - (h.advance * 4) / 5;
    else if (format.lineHeightType() == QTextBlockFormat::MinimumHeight)
        h.adjustment = Fixed::fromReal(line.height()) - h.advance;
    return h;
}

void fillBackground(QPainter* painter, const QRectF& rect, const QBrush& brush, QPointF origin)
{
    painter->save();
    painter->setBrushOrigin(origin);
    painter->fillRect(rect, brush);
    painter->restore();
}

// The number or bullet of a list item in the margin before its first line.
void drawListItem(QPainter* painter, QPointF offset, const QAbstractTextDocumentLayout::PaintContext& context,
                  const QTextBlock& block, const QTextList& list, const QTextCharFormat* selectionFormat)
{
    const QTextBlockFormat blockFormat = block.blockFormat();
    const QTextCharFormat charFormat = QTextCursor(block).charFormat();
    const QFont font = charFormat.font();
    const QFontMetrics metrics(font);
    int style = list.format().style();
    if (blockFormat.hasProperty(QTextFormat::ListStyle))
        style = blockFormat.intProperty(QTextFormat::ListStyle);
    const QTextLayout* layout = block.layout();
    if (layout->lineCount() == 0)
        return;
    QString number;
    QSizeF size;
    switch (style) {
    case QTextListFormat::ListDecimal:
    case QTextListFormat::ListLowerAlpha:
    case QTextListFormat::ListUpperAlpha:
    case QTextListFormat::ListLowerRoman:
    case QTextListFormat::ListUpperRoman:
        number = list.itemText(block);
        size = QSizeF(metrics.horizontalAdvance(number), metrics.height());
        break;
    case QTextListFormat::ListSquare:
    case QTextListFormat::ListCircle:
    case QTextListFormat::ListDisc:
        size = QSizeF(metrics.lineSpacing() / 3, metrics.lineSpacing() / 3);
        break;
    default:
        return;
    }
    const Qt::LayoutDirection direction = block.textDirection();
    QPointF pos = (offset + layout->position()).toPoint();
    const QRectF textRect = layout->lineAt(0).naturalTextRect();
    pos += textRect.topLeft().toPoint();
    if (direction == Qt::RightToLeft)
        pos.rx() += textRect.width();
    QRectF r(pos, size);
    qreal gap = metrics.horizontalAdvance(QLatin1Char(' '));
    if (direction == Qt::LeftToRight)
        gap = -gap - size.width();
    r.translate(gap, (metrics.height() / 2) - (size.height() / 2));

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (selectionFormat) {
        painter->setPen(QPen(selectionFormat->foreground(), 0));
        painter->fillRect(r, selectionFormat->background());
    } else {
        QBrush foreground = charFormat.foreground();
        if (foreground == Qt::NoBrush)
            foreground = context.palette.text();
        painter->setPen(QPen(foreground, 0));
    }
    const QBrush brush = context.palette.brush(QPalette::Text);
    const bool checkBox = blockFormat.marker() != QTextBlockFormat::MarkerType::NoMarker;
    if (checkBox) {
        const int adjust = metrics.lineSpacing() / 6;
        r.adjust(-adjust, 0, -adjust, 0);
        if (blockFormat.marker() == QTextBlockFormat::MarkerType::Checked) {
            painter->setPen(QPen(painter->pen().color(), 2));
            painter->drawLine(r.topLeft(), r.bottomRight());
            painter->drawLine(r.topRight(), r.bottomLeft());
            painter->setPen(QPen(painter->pen().color(), 0));
        }
        painter->drawRect(r.adjusted(-adjust, -adjust, adjust, adjust));
    }
    switch (style) {
    case QTextListFormat::ListSquare:
        if (!checkBox)
            painter->fillRect(r, brush);
        break;
    case QTextListFormat::ListCircle:
        if (!checkBox) {
            painter->setPen(QPen(brush, 0));
            painter->drawEllipse(r.translated(0.5, 0.5));
        }
        break;
    case QTextListFormat::ListDisc:
        if (!checkBox) {
            painter->setBrush(brush);
            painter->setPen(Qt::NoPen);
            painter->drawEllipse(r);
        }
        break;
    default: {
        QTextLayout text(number, font);
        text.setCacheEnabled(true);
        QTextOption option(Qt::AlignLeft | Qt::AlignAbsolute);
        option.setTextDirection(direction);
        text.setTextOption(option);
        text.beginLayout();
        QTextLine line = text.createLine();
        if (line.isValid())
            line.setLeadingIncluded(true);
        text.endLayout();
        text.draw(painter, QPointF(r.left(), pos.y()));
        break;
    }
    }
    painter->restore();
}

} // namespace

Fixed blockIndent(const QTextBlock& block, qreal indentWidth)
{
    qreal indent = block.blockFormat().indent();
    if (const QTextList* list = block.textList())
        indent += list->format().indent();
    if (qIsNull(indent))
        return {};
    return Fixed::fromReal(indent * indentWidth);
}

QList<QTextOption::Tab> reachableTabs(const QList<QTextOption::Tab>& tabs, qreal lineWidth, bool wraps)
{
    // Qt takes, for each tab, the first stop in the list beyond where the
    // tab starts, walking the list from its beginning every time.
    QList<QTextOption::Tab> out;
    qreal farthest = 0;
    for (const QTextOption::Tab& tab : tabs) {
        if (!(tab.position > farthest) || !std::isfinite(tab.position))
            continue;
        out.append(tab);
        farthest = tab.position;
        if ((wraps && farthest >= lineWidth) || out.size() >= MostTabStops)
            break;
    }
    return out;
}

BlockLines layoutBlockLines(const QTextBlock& block, Fixed width, const BlockSetup& setup)
{
    BlockLines out;
    if (!block.isVisible())
        return out;
    QTextLayout* layout = block.layout();
    const QTextBlockFormat format = block.blockFormat();
    const Qt::LayoutDirection direction = block.textDirection();

    Fixed extraMargin;
    if (setup.defaultOption.flags() & QTextOption::AddSpaceForLineAndParagraphSeparators)
        extraMargin = Fixed::fromReal(QFontMetricsF(block.charFormat().font()).horizontalAdvance(QChar(0x21B5)));
    const Fixed indent = blockIndent(block, setup.indentWidth);
    const bool rightToLeft = direction == Qt::RightToLeft;
    const Fixed leftMargin = Fixed::fromReal(format.leftMargin()) + (rightToLeft ? extraMargin : indent);
    const Fixed rightMargin = Fixed::fromReal(format.rightMargin()) + (rightToLeft ? indent : extraMargin);

    QTextOption option = setup.defaultOption;
    option.setTextDirection(direction);
    Qt::Alignment alignment = option.alignment();
    if (format.hasProperty(QTextFormat::BlockAlignment))
        alignment = format.alignment();
    option.setAlignment(visualAlignment(direction, alignment));
    // Built from the block's fragments at each call: once here.
    const QString text = block.text();
    const bool wordWrap = option.wrapMode() == QTextOption::WordWrap
        || option.wrapMode() == QTextOption::WrapAtWordBoundaryOrAnywhere;
    if (format.nonBreakableLines() || setup.unwrapped)
        option.setWrapMode(QTextOption::ManualWrap);
    else if (wordWrap && block.length() > ShortestUnbreakableParagraph && needsWrapAnywhere(text))
        option.setWrapMode(QTextOption::WrapAnywhere);
    const bool wraps = option.wrapMode() != QTextOption::ManualWrap && option.wrapMode() != QTextOption::NoWrap;
    // A tab's stop is looked for from the line's start; the line starts no
    // further right than the column does.
    QList<QTextOption::Tab> tabs = format.tabPositions();
    if (!tabs.isEmpty() && text.count(QLatin1Char('\t')) > MostTabsWithStops)
        tabs.clear();
    option.setTabs(reachableTabs(tabs, width.toReal(), wraps));
    layout->setTextOption(option);
    layout->setPosition(QPointF(0, 0));
    bool wordOrAnywhere = option.wrapMode() == QTextOption::WrapAtWordBoundaryOrAnywhere;
    RescanMeter rescans(text, [&block] {
        qsizetype runs = 0;
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it)
            ++runs;
        return runs;
    });
    bool atWords = wraps && option.wrapMode() != QTextOption::WrapAnywhere;

    const Fixed left = leftMargin;
    const Fixed right = width - rightMargin;
    const Fixed textIndent = Fixed::fromReal(format.textIndent());
    Fixed y;
    Fixed bottom;
    bool first = true;
    layout->beginLayout();
    for (;;) {
        QTextLine line = layout->createLine();
        if (!line.isValid())
            break;
        line.setLeadingIncluded(true);
        Fixed lineLeft = left;
        Fixed lineRight = right;
        if (first) {
            if (rightToLeft)
                lineRight -= textIndent;
            else
                lineLeft += textIndent;
            first = false;
        }
        line.setLineWidth((lineRight - lineLeft).toReal());
        int passes = 1;
        if (Fixed::fromReal(line.naturalTextWidth()) > lineRight - lineLeft) {
            // A word wider than the line: as Qt does, that one line is
            // broken anywhere, and the paragraph goes on wrapping at words.
            line.setLineWidth((lineRight - lineLeft).toReal());
            ++passes;
            if (Fixed::fromReal(line.naturalTextWidth()) > lineRight - lineLeft) {
                ++passes;
                if (wordOrAnywhere) {
                    option.setWrapMode(QTextOption::WrapAnywhere);
                    layout->setTextOption(option);
                }
                line.setLineWidth(std::max<qreal>(line.naturalTextWidth(), (lineRight - lineLeft).toReal()));
                if (wordOrAnywhere) {
                    option.setWrapMode(QTextOption::WordWrap);
                    layout->setTextOption(option);
                }
            }
        }
        // Lines of a glyph or two that break a long word each scan the rest
        // of it: past a few milliseconds of that, the paragraph's remaining
        // lines break anywhere.
        if (atWords && rescans.note(line.textStart(), line.textLength(), passes)) {
            atWords = false;
            wordOrAnywhere = false;
            option.setWrapMode(QTextOption::WrapAnywhere);
            layout->setTextOption(option);
        }
        const LineHeights h = lineHeights(format, line);
        line.setPosition(QPointF(lineLeft.toReal(), (y - h.adjustment).toReal()));
        bottom = y + h.bottom;
        y += h.advance;
        out.contentsWidth = std::max(out.contentsWidth, Fixed::fromReal(line.x() + line.naturalTextWidth()) + rightMargin);
    }
    out.height = std::max(y, bottom);
    layout->endLayout();
    const Fixed margins = leftMargin + rightMargin;
    out.minimumWidth = Fixed::fromReal(layout->minimumWidth()) + margins;
    const Fixed maximum = Fixed::fromReal(layout->maximumWidth()) + margins;
    out.maximumWidth = maximum > Fixed() ? maximum : Fixed();
    return out;
}

Fixed linesHeight(const QTextBlock& block)
{
    const QTextLayout* layout = block.layout();
    if (!block.isVisible() || !layout)
        return {};
    const QTextBlockFormat format = block.blockFormat();
    Fixed y;
    Fixed bottom;
    for (int i = 0; i < layout->lineCount(); ++i) {
        const LineHeights h = lineHeights(format, layout->lineAt(i));
        bottom = y + h.bottom;
        y += h.advance;
    }
    return std::max(y, bottom);
}

void drawBlock(QPainter* painter, QPointF offset, const QAbstractTextDocumentLayout::PaintContext& context,
               const QTextBlock& block, const BlockPaint& paint)
{
    const QTextLayout* layout = block.layout();
    QRectF r = layout->boundingRect();
    r.translate(offset + layout->position());
    const QRectF& clip = context.clip;
    if (!block.isVisible() || (clip.isValid() && (r.bottom() < clip.y() || r.top() > clip.bottom())))
        return;
    const QTextBlockFormat format = block.blockFormat();
    const QBrush background = format.background();
    if (background != Qt::NoBrush)
        fillBackground(painter, r, background, r.topLeft());

    QList<QTextLayout::FormatRange> selections;
    const int start = block.position();
    const int length = block.length();
    const QTextCharFormat* selectionFormat = nullptr;
    if (paint.selections) {
        for (const QAbstractTextDocumentLayout::Selection& range : context.selections) {
            const int selStart = range.cursor.selectionStart() - start;
            const int selEnd = range.cursor.selectionEnd() - start;
            if (selStart < length && selEnd > 0 && selEnd > selStart) {
                selections.append({selStart, selEnd - selStart, range.format});
            } else if (!range.cursor.hasSelection() && range.format.hasProperty(QTextFormat::FullWidthSelection)
                       && block.contains(range.cursor.position())) {
                // A full-width selection marks the line of a bare cursor.
                const QTextLine line = layout->lineForTextPosition(range.cursor.position() - start);
                QTextLayout::FormatRange o{line.textStart(), line.textLength(), range.format};
                if (o.start + o.length == length - 1)
                    ++o.length;
                selections.append(o);
            }
            if (selStart < 0 && selEnd >= 1)
                selectionFormat = &range.format;
        }
    }
    if (const QTextList* list = block.textList(); list && list->format().style() != QTextListFormat::ListStyleUndefined)
        drawListItem(painter, offset, context, block, *list, selectionFormat);

    const QPen pen = painter->pen();
    painter->setPen(context.palette.color(QPalette::Text));
    layout->draw(painter, offset, selections, clip.isValid() ? (clip & paint.frameClip) : paint.frameClip);
    if (paint.cursor && context.cursorPosition >= start && context.cursorPosition < start + length)
        layout->drawCursor(painter, offset, context.cursorPosition - start, paint.cursorWidth);
    drawParagraphBorders(painter, block, r);

    if (format.hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth)) {
        const qreal rulerWidth = format.lengthProperty(QTextFormat::BlockTrailingHorizontalRulerWidth).value(r.width());
        painter->setPen(context.palette.color(QPalette::Dark));
        const qreal y = length == 1 ? r.top() + r.height() / 2 : r.bottom();
        const qreal middle = r.left() + r.width() / 2;
        painter->drawLine(QLineF(middle - rulerWidth / 2, y, middle + rulerWidth / 2, y));
    }
    painter->setPen(pen);
}
