#include "document/symbolfonts.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

using Mapping = std::pair<char16_t, char32_t>;   // font code, Unicode; sorted by code

// The glyphs list bullets use, after Unicode's own Wingdings mapping (Unicode 7.0).
constexpr Mapping Wingdings[] = {
    {0x6C, U'\u25CF'},   // black circle
    {0x6E, U'\u25A0'},   // black square
    {0x71, U'\u274F'},   // lower right drop-shadowed white square
    {0x76, U'\u2756'},   // black diamond minus white X
    {0xA7, U'\u25AA'},   // black small square
    {0xD8, U'\u27A2'},   // three-D top-lighted rightwards arrowhead
    {0xFC, U'\u2714'},   // heavy check mark
};

constexpr Mapping Symbol[] = {
    {0xA7, U'\u2663'},   // club suit
    {0xA8, U'\u2666'},   // diamond suit
    {0xA9, U'\u2665'},   // heart suit
    {0xAA, U'\u2660'},   // spade suit
    {0xB7, U'\u2022'},   // bullet
};

template <size_t N>
char32_t lookUp(const Mapping (&table)[N], char16_t code, char32_t otherwise)
{
    const auto it = std::lower_bound(std::begin(table), std::end(table), code,
                                     [](const Mapping& m, char16_t k) { return m.first < k; });
    return it != std::end(table) && it->first == code ? it->second : otherwise;
}

bool isWingdings(const QString& family)
{
    return family.compare(QLatin1String("Wingdings"), Qt::CaseInsensitive) == 0;
}

bool isSymbol(const QString& family)
{
    return family.compare(QLatin1String("Symbol"), Qt::CaseInsensitive) == 0;
}

}  // namespace

bool isSymbolFont(const QString& family)
{
    return isWingdings(family) || isSymbol(family);
}

char32_t symbolFontCharacter(const QString& family, char32_t c)
{
    const bool wingdings = isWingdings(family);
    if (!wingdings && !isSymbol(family))
        return c;
    const char32_t code = c >= 0xF020 && c <= 0xF0FF ? c - 0xF000 : c;
    if (code > 0xFF)
        return c;
    return wingdings ? lookUp(Wingdings, char16_t(code), c) : lookUp(Symbol, char16_t(code), c);
}
