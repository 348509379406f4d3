#pragma once

#include <QString>

// An error is shown with a full stop after it, unless its last character
// already sorts at or before "." (compared by code point). A trailing
// surrogate pair is a code point above U+FFFF, and its low half compares the
// same way, so the last UTF-16 unit decides.
inline QString withFullStop(const QString& message)
{
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}
