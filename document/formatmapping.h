#pragma once
// Turns the reader's resolved formats into Qt's. Lengths arrive in twips; the
// document works in pixels at 96 per inch, as the view shows them. Every
// value is kept within its display range (textmodel/enginelimits.h).

#include <QStringList>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <span>

#include "document/eastasiantext.h"
#include "rtf/sink.h"

constexpr qreal twipsToPixels(qint64 twips) { return qreal(twips) / 15.0; }

QColor toQColor(rtf::Color color);

// The families a run in this font asks for, most wanted first.
QStringList fontFamilies(const rtf::FontEntry& font);
// The families East-Asian text in this font (none: nullptr) asks for: the
// font's own, then the Noto CJK face of the region in the font's kind
// (serif, sans, mono), so that whatever the named face lacks comes from one
// face, not glyph by glyph from any that has it.
QStringList eastAsianFontFamilies(const rtf::FontEntry* font, CjkRegion region);

QTextCharFormat toCharFormat(const rtf::CharFormat& format, std::span<const QStringList> fontFamilies);
QTextBlockFormat toBlockFormat(const rtf::ParaFormat& format);
