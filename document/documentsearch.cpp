#include "document/documentsearch.h"

#include "document/searchpattern.h"
#include "document/searchsnapshot.h"

#include <QTextDocument>

#include <algorithm>

namespace {

// Whole-word judgement looks this far around a hit, so a search makes this
// much text beyond its range contiguous.
constexpr qsizetype ContextMargin = 64;

// The backward direction calls find-in-range once per occurrence with the
// same text, so the prepared pattern of the last call is kept.
const SearchPattern& patternFor(const QString& text, SearchOptions options)
{
    struct Cached {
        QString text;
        SearchOptions options;
        SearchPattern pattern;
    };
    thread_local Cached cached;
    if (cached.options != options || cached.text != text) {
        cached.text = text;
        cached.options = options;
        cached.pattern = SearchPattern(text, options);
    }
    return cached.pattern;
}

// [start, start + length) clipped to [0, size); false when nothing is left.
bool clipRange(qint64 start, qint64 length, qint64 size, qsizetype& from, qsizetype& to)
{
    if (length <= 0)
        return false;
    const qint64 end = std::min(start + length, size);
    start = std::max<qint64>(start, 0);
    if (start >= end)
        return false;
    from = qsizetype(start);
    to = qsizetype(end);
    return true;
}

} // namespace

int findInRange(const QTextDocument& document, const QString& text, int start, int length,
                SearchOptions options)
{
    if (text.isEmpty() || length <= 0)
        return -1;
    qsizetype from = 0;
    qsizetype to = 0;
    if (!clipRange(start, length, qint64(document.characterCount()) - 1, from, to)
        || to - from < text.size())
        return -1;
    const SearchPattern& pattern = patternFor(text, options);
    if (!pattern.isSearchable())
        return -1;

    SearchSnapshot* snapshot = SearchSnapshot::of(document);
    if (!snapshot) {
        const QString raw = document.toRawText();
        return int(findInText(raw, text, start, length, options));
    }
    const qsizetype contextStart = std::max<qsizetype>(0, from - ContextMargin);
    const QStringView context = snapshot->contiguous(contextStart, to + ContextMargin);
    const qsizetype hit = pattern.findIn(context, from - contextStart, to - contextStart);
    return hit < 0 ? -1 : int(hit + contextStart);
}

qsizetype findInText(QStringView haystack, QStringView text, qsizetype start, qsizetype length,
                     SearchOptions options)
{
    qsizetype from = 0;
    qsizetype to = 0;
    if (text.isEmpty() || !clipRange(start, length, haystack.size(), from, to))
        return -1;
    return SearchPattern(text, options).findIn(haystack, from, to);
}

QString documentSearchText(const QTextDocument& document)
{
    if (SearchSnapshot* snapshot = SearchSnapshot::of(document))
        return snapshot->text();
    return document.toRawText();
}
