// The whole load, from bytes to a QTextDocument, then the plain-text export
// and the search over the document that was built.

#include <QByteArray>
#include <QGuiApplication>
#include <QString>
#include <QTextDocument>
#include <cstdio>
#include <cstdlib>

#include "document/loader.h"
#include "document/plaintextexport.h"
#include "search/documentsearch.h"

namespace {

[[noreturn]] void failed(const char* what)
{
    std::fprintf(stderr, "load check failed: %s\n", what);
    std::abort();
}

// A piece of the document's own text must be found, with match case, at or
// before the place it was taken from, and what is found there must be it.
void checkSearch(const QTextDocument& document, const uint8_t* data, size_t size)
{
    const QString raw = document.toRawText();
    const int length = document.characterCount() - 1;
    if (raw.size() != length)
        failed("the raw text and the character count disagree");
    if (length <= 0)
        return;
    const int seed = size > 0 ? data[size / 2] + 256 * data[size - 1] : 0;
    const int at = seed % length;
    const int span = 1 + seed % std::min(8, length - at);
    const QString needle = raw.mid(at, span);
    const int found = findInRange(document, needle, 0, length, SearchOption::MatchCase);
    const bool searchable = !needle.contains(QChar::ParagraphSeparator) && !needle.contains(QChar::ObjectReplacementCharacter)
        && !needle.contains(QChar(0xFDD0)) && !needle.contains(QChar(0xFDD1));
    if (searchable && (found < 0 || found > at))
        failed("a piece of the document's text is not found where it is");
    if (found >= 0 && (found + needle.size() > length || raw.mid(found, span) != needle))
        failed("a match-case hit that is not the text searched for");
    const int folded = findInRange(document, needle.toUpper(), 0, length, {});
    if (folded >= 0 && folded + needle.size() > length)
        failed("a hit beyond the range");
    const int word = findInRange(document, needle, at, length - at, SearchOption::WholeWord | SearchOption::MatchCase);
    if (word >= 0 && (word < at || word + needle.size() > length))
        failed("a whole-word hit outside its range");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The application lives for the whole run; Qt's text layout needs it.
    static QGuiApplication* app = new QGuiApplication(*argc, *argv);
    (void)app;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    std::unique_ptr<QTextDocument> document = documentFromBytes(bytes);
    if (!document)
        failed("no document and no error");
    const QString lines = documentLines(*document);
    if (lines.contains(QChar::ParagraphSeparator))
        failed("a paragraph separator in the exported lines");
    checkSearch(*document, data, size);
    return 0;
}
