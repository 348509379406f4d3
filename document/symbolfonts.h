#pragma once
// The Unicode characters that the symbol fonts' glyphs show. Word writes a
// list's bullet as a code of the level's font (Symbol's 0xB7 is a bullet,
// Wingdings' 0xA7 a small square); on a system without that font, or in a
// font of Unicode's own, the code would show a different character.

#include <QString>

// The character `c` shows in font `family`: the code itself for an ordinary
// font, the Unicode equivalent for a symbol font whose code we know. Codes
// arrive either as the font's 8-bit code (decoded as Latin-1) or in the
// private-use range Windows maps symbol fonts to (U+F020..U+F0FF).
char32_t symbolFontCharacter(const QString& family, char32_t c);

// Whether the family is one of the symbol fonts known here.
bool isSymbolFont(const QString& family);
