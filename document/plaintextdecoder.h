#pragma once
// A file that is not RTF is shown as text: a byte order mark decides its
// encoding; without one, valid UTF-8 is UTF-8 and anything else is read in a
// code page: Big5 (950), the program's own, unless the text is not valid
// Big5 and ICU's detector is confident of another East Asian code page.

#include <QString>
#include <QStringView>
#include <functional>
#include <span>

struct PlainTextEncoding {
    enum Form { Utf8Bom, Utf16LE, Utf16BE, Utf8, CodePage };
    Form form = CodePage;
    int codePage = 950;   // for CodePage
    bool operator==(const PlainTextEncoding&) const = default;
};

PlainTextEncoding detectPlainTextEncoding(std::span<const uchar> bytes);
// The same, telling checked now and then how far it has looked, so that the
// bytes behind can be let go before the whole file has been looked at.
PlainTextEncoding detectPlainTextEncoding(std::span<const uchar> bytes, const std::function<void(size_t checked)>& checked);

// Decodes in pieces handed to out with the count of bytes decoded so far,
// so that a large file's text is never held whole beside the document built
// from it, and the bytes behind can be let go. Bytes that do not decode
// become U+FFFD.
void decodePlainText(std::span<const uchar> bytes, const std::function<void(QStringView text, size_t decoded)>& out);
// The same in an encoding detectPlainTextEncoding gave for these bytes.
void decodePlainText(std::span<const uchar> bytes, PlainTextEncoding encoding,
                     const std::function<void(QStringView text, size_t decoded)>& out);
