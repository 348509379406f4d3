#pragma once
// Paragraph borders as block properties: QTextBlockFormat has none of its
// own, so the builder writes them under these property numbers and a layout
// that draws them reads them back. Per side, four properties: the line's
// kind (ParagraphBorderLine as int), its width and its distance from the
// text in pixels, and its colour (absent: the text's colour).

#include <QColor>
#include <QTextFormat>
#include <array>

enum class ParagraphBorderLine : int { None, Single, Double, Thick, Dotted, Dashed };
enum class ParagraphBorderSide : int { Top, Left, Bottom, Right };

struct ParagraphBorder {
    ParagraphBorderLine line = ParagraphBorderLine::None;
    qreal width = 0;     // of one line; a double line is two of them with as much between
    qreal space = 0;     // between the text and the line
    QColor color;        // invalid: the text's colour
    bool operator==(const ParagraphBorder&) const = default;
};

// The pixels a side's line takes across: a double line is two lines and the
// gap between, a thick one twice the width.
inline qreal borderThickness(const ParagraphBorder& border)
{
    switch (border.line) {
    case ParagraphBorderLine::None: return 0;
    case ParagraphBorderLine::Double: return border.width * 3;
    case ParagraphBorderLine::Thick: return border.width * 2;
    default: return border.width;
    }
}

constexpr int ParagraphBorderFirstProperty = QTextFormat::UserProperty + 0x60;

constexpr int paragraphBorderProperty(ParagraphBorderSide side, int field)
{
    return ParagraphBorderFirstProperty + int(side) * 4 + field;
}

inline void setParagraphBorder(QTextFormat& format, ParagraphBorderSide side, const ParagraphBorder& border)
{
    format.setProperty(paragraphBorderProperty(side, 0), int(border.line));
    format.setProperty(paragraphBorderProperty(side, 1), border.width);
    format.setProperty(paragraphBorderProperty(side, 2), border.space);
    if (border.color.isValid())
        format.setProperty(paragraphBorderProperty(side, 3), border.color);
}

inline ParagraphBorder paragraphBorder(const QTextFormat& format, ParagraphBorderSide side)
{
    if (!format.hasProperty(paragraphBorderProperty(side, 0)))
        return {};
    ParagraphBorder border;
    border.line = ParagraphBorderLine(format.intProperty(paragraphBorderProperty(side, 0)));
    border.width = format.doubleProperty(paragraphBorderProperty(side, 1));
    border.space = format.doubleProperty(paragraphBorderProperty(side, 2));
    if (format.hasProperty(paragraphBorderProperty(side, 3)))
        border.color = format.colorProperty(paragraphBorderProperty(side, 3));
    return border;
}

inline std::array<ParagraphBorder, 4> paragraphBorders(const QTextFormat& format)
{
    return {paragraphBorder(format, ParagraphBorderSide::Top), paragraphBorder(format, ParagraphBorderSide::Left),
            paragraphBorder(format, ParagraphBorderSide::Bottom), paragraphBorder(format, ParagraphBorderSide::Right)};
}

inline bool hasParagraphBorders(const QTextFormat& format)
{
    for (int side = 0; side < 4; ++side)
        if (format.hasProperty(paragraphBorderProperty(ParagraphBorderSide(side), 0)))
            return true;
    return false;
}
