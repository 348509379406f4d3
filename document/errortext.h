#pragma once

#include <QString>

// An error is shown with a full stop after it, unless its last character
// already sorts at or before "." (compared by code point).
inline QString withFinalPeriod(const QString& text)
{
    if (text.isEmpty())
        return text;
    const char32_t last = text.size() >= 2 && text.back().isLowSurrogate() && text[text.size() - 2].isHighSurrogate()
        ? QChar::surrogateToUcs4(text[text.size() - 2], text.back())
        : text.back().unicode();
    return last > U'.' ? text + QLatin1Char('.') : text;
}
