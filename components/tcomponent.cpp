#include "components/tcomponent.h"

#include <QWidget>
#include <cmath>

QPalette::ColorRole colorRole(TColor color)
{
    switch (color) {
    case TColor::clBtnFace:
        return QPalette::Button;
    case TColor::clWindow:
        return QPalette::Base;
    case TColor::clWindowText:
        return QPalette::WindowText;
    }
    return QPalette::WindowText;
}

QFont makeFont(const TFontDescription& font, double factor)
{
    QFont result;
    QStringList families{QString::fromUtf8(font.name)};
    if (font.charset == TFontCharset::CHINESEBIG5_CHARSET)
        families << QStringLiteral("Noto Sans CJK TC") << QStringLiteral("Noto Sans TC")
                 << QStringLiteral("AR PL UMing TW") << QStringLiteral("WenQuanYi Zen Hei");
    result.setFamilies(families);
    result.setStyleHint(QFont::SansSerif);
    const int pixels = font.height < 0 ? -font.height : font.height;
    result.setPixelSize(std::max(1, int(std::lround(pixels * factor))));
    return result;
}

void loadControlDescription(QWidget* control, const TControlDescription& row, double factor)
{
    auto scaled = [factor](int v) { return int(std::lround(v * factor)); };
    control->setGeometry(scaled(row.left), scaled(row.top), scaled(row.width), scaled(row.height));
    if (row.font) {
        control->setFont(makeFont(*row.font, factor));
        QPalette palette = control->palette();
        const QColor color = palette.color(colorRole(row.font->color));
        palette.setColor(QPalette::Text, color);
        palette.setColor(QPalette::WindowText, color);
        control->setPalette(palette);
    }
}
