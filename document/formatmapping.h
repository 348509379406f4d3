#pragma once
// Turns the reader's resolved formats into Qt's. Lengths arrive in twips; the
// document works in pixels at 96 per inch, as the view shows them.

#include <QStringList>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <span>

#include "rtf/sink.h"

constexpr qreal twipsToPixels(qint64 twips) { return qreal(twips) / 15.0; }

// Indents, spacing and widths are clamped to this, so that a hostile value
// cannot push text out of any reasonable page; Word itself limits them to 22
// inches.
constexpr qint64 LongestLengthTwips = 31680;

QColor toQColor(rtf::Color color);

// The families a run in this font asks for, most wanted first.
QStringList fontFamilies(const rtf::FontEntry& font);

QTextCharFormat toCharFormat(const rtf::CharFormat& format, std::span<const QStringList> fontFamilies);
QTextBlockFormat toBlockFormat(const rtf::ParaFormat& format);
