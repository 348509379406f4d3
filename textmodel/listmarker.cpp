#include "textmodel/listmarker.h"

namespace {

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

}  // namespace

QString listMarker(QTextListFormat::Style style, int n, const QString& prefix, const QString& suffix)
{
    QString number;
    switch (style) {
    case QTextListFormat::ListDisc: return QStringLiteral("\u2022");
    case QTextListFormat::ListCircle: return QStringLiteral("\u25E6");
    case QTextListFormat::ListSquare: return QStringLiteral("\u25AA");
    case QTextListFormat::ListDecimal: number = QString::number(n); break;
    case QTextListFormat::ListLowerAlpha: number = alphabetic(n).toLower(); break;
    case QTextListFormat::ListUpperAlpha: number = alphabetic(n); break;
    // Qt itself falls back to digits where Roman numerals get unwieldy.
    case QTextListFormat::ListLowerRoman: number = n < 5000 ? romanNumeral(n).toLower() : QString::number(n); break;
    case QTextListFormat::ListUpperRoman: number = n < 5000 ? romanNumeral(n) : QString::number(n); break;
    default: return {};
    }
    return prefix + number + suffix;
}
