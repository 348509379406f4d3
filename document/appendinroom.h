#pragma once
// QString::append goes through more than a copy each time: a run's or a
// cell's few words, appended hundreds of thousands of times to strings that
// keep their room, are copied into that room instead.

#include <QString>
#include <cstring>

#include "rtf/runbuffer.h"

// Appends text where the string has room for it and no one shares it; false,
// the string unchanged, where it has not.
inline bool appendInRoom(QString& to, QStringView text)
{
    QString::DataPointer& d = to.data_ptr();
    const qsizetype n = text.size();
    if (d.needsDetach() || d.freeSpaceAtEnd() <= n)
        return false;
    char16_t* const end = d.data() + d.size;
    std::memcpy(end, text.utf16(), size_t(n) * sizeof(char16_t));
    end[n] = 0;
    d.size += n;
    return true;
}

// The same for ASCII bytes, widened as they are stored.
inline bool appendInRoom(QString& to, QLatin1String text)
{
    QString::DataPointer& d = to.data_ptr();
    const qsizetype n = text.size();
    if (d.needsDetach() || d.freeSpaceAtEnd() <= n)
        return false;
    char16_t* const end = d.data() + d.size;
    rtf::widenAscii(text.data(), size_t(n), end);
    end[n] = 0;
    d.size += n;
    return true;
}
