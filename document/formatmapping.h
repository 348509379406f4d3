#pragma once
// Turns the reader's resolved formats into Qt's. Lengths arrive in twips; the
// document works in pixels at 96 per inch, as the view shows them. Every
// value is kept within its display range (textmodel/enginelimits.h).

#include <QStringList>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <span>

#include "rtf/sink.h"

constexpr qreal twipsToPixels(qint64 twips) { return qreal(twips) / 15.0; }

QColor toQColor(rtf::Color color);

// The families a run in this font asks for, most wanted first.
QStringList fontFamilies(const rtf::FontEntry& font);

QTextCharFormat toCharFormat(const rtf::CharFormat& format, std::span<const QStringList> fontFamilies);
QTextBlockFormat toBlockFormat(const rtf::ParaFormat& format);
