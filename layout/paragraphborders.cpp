#include "layout/paragraphborders.h"

#include <QPainter>
#include <QTextBlock>
#include <algorithm>
#include <array>

#include "textmodel/paragraphborders.h"

namespace {

// Whether two paragraphs sit in one box: the same borders at the same indents.
bool sameBox(const QTextBlock& a, const QTextBlock& b)
{
    if (!a.isValid() || !b.isValid())
        return false;
    const QTextBlockFormat fa = a.blockFormat();
    const QTextBlockFormat fb = b.blockFormat();
    return fa.leftMargin() == fb.leftMargin() && fa.rightMargin() == fb.rightMargin()
        && paragraphBorders(fa) == paragraphBorders(fb);
}

// A line from `from` to `to`; `outward` is the unit normal pointing away from
// the text, along which the second line of a double border lies.
void drawSide(QPainter* painter, const ParagraphBorder& border, const QColor& textColor, QPointF from, QPointF to,
              QPointF outward)
{
    QPen pen(border.color.isValid() ? border.color : textColor);
    pen.setCapStyle(Qt::FlatCap);
    switch (border.line) {
    case ParagraphBorderLine::Dotted: pen.setStyle(Qt::DotLine); break;
    case ParagraphBorderLine::Dashed: pen.setStyle(Qt::DashLine); break;
    default: break;
    }
    if (border.line == ParagraphBorderLine::Double) {
        pen.setWidthF(border.width);
        painter->setPen(pen);
        const QPointF inner = outward * (border.width / 2);
        const QPointF outer = outward * (border.width * 2.5);
        painter->drawLine(QLineF(from + inner, to + inner));
        painter->drawLine(QLineF(from + outer, to + outer));
        return;
    }
    const qreal width = borderThickness(border);
    pen.setWidthF(width);
    painter->setPen(pen);
    const QPointF centre = outward * (width / 2);
    painter->drawLine(QLineF(from + centre, to + centre));
}

}  // namespace

void drawParagraphBorders(QPainter* painter, const QTextBlock& block, const QRectF& blockRect)
{
    const QTextBlockFormat format = block.blockFormat();
    if (!hasParagraphBorders(format))
        return;
    const std::array<ParagraphBorder, 4> borders = paragraphBorders(format);
    const ParagraphBorder& top = borders[size_t(ParagraphBorderSide::Top)];
    const ParagraphBorder& left = borders[size_t(ParagraphBorderSide::Left)];
    const ParagraphBorder& bottom = borders[size_t(ParagraphBorderSide::Bottom)];
    const ParagraphBorder& right = borders[size_t(ParagraphBorderSide::Right)];
    const bool first = !sameBox(block.previous(), block);
    const bool last = !sameBox(block, block.next());

    // The box stands the border's space outside the text; inside a box the
    // sides run on through the paragraphs' spacing to the next one.
    const qreal x0 = blockRect.left() - left.space;
    const qreal x1 = blockRect.right() + right.space;
    const qreal y0 = first ? blockRect.top() - top.space : blockRect.top() - format.topMargin();
    const qreal y1 = last ? blockRect.bottom() + bottom.space : blockRect.bottom() + format.bottomMargin();
    // Horizontal lines reach over the side lines, so the corners close.
    const qreal outerX0 = x0 - (left.line != ParagraphBorderLine::None ? borderThickness(left) : 0);
    const qreal outerX1 = x1 + (right.line != ParagraphBorderLine::None ? borderThickness(right) : 0);
    const QColor textColor = block.charFormat().foreground().style() != Qt::NoBrush
        ? block.charFormat().foreground().color()
        : QColor(Qt::black);

    painter->save();
    if (first && top.line != ParagraphBorderLine::None)
        drawSide(painter, top, textColor, {outerX0, y0}, {outerX1, y0}, {0, -1});
    if (last && bottom.line != ParagraphBorderLine::None)
        drawSide(painter, bottom, textColor, {outerX0, y1}, {outerX1, y1}, {0, 1});
    if (left.line != ParagraphBorderLine::None)
        drawSide(painter, left, textColor, {x0, y0}, {x0, y1}, {-1, 0});
    if (right.line != ParagraphBorderLine::None)
        drawSide(painter, right, textColor, {x1, y0}, {x1, y1}, {1, 0});
    painter->restore();
}
