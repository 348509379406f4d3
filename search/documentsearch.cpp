#include "search/documentsearch.h"

#include "search/searchcache.h"
#include "search/searchpattern.h"
#include "search/searchsnapshot.h"

#include <QTextDocument>

#include <algorithm>

namespace {

// Whole-word judgement looks this far around a hit, so a search makes this
// much text beyond its range contiguous.
constexpr qsizetype ContextMargin = 64;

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

// A run's batches double, so that a short run costs little more than its
// own calls; a batch never reads past the range, and its answers are
// exactly those fresh scans would give, the text being the same revision of
// the same snapshot.
constexpr size_t FirstBatch = 8;
constexpr size_t LargestBatch = 4096;

} // namespace

int findInRangeCollecting(const QTextDocument& document, const QString& text, int start, int length,
                          SearchOptions options)
{
    SearchCache& cache = SearchCache::ofThisThread();
    cache.takeBackHits();
    if (text.isEmpty() || length <= 0)
        return -1;
    const qint64 end = qint64(start) + length;
    const bool held = cache.bind(document, text, options);
    SearchCache::Run& run = cache.run();
    const bool continuing = held && run.continuesAt(start, end);
    if (continuing && run.next < run.hits.size()) {
        run.last = run.hits[run.next++];
        cache.handOutHits();
        return int(run.last);
    }
    run.active = false;
    if (continuing && run.exhausted)
        return -1;

    const SearchPattern& pattern = cache.pattern();
    if (!pattern.isSearchable())
        return -1;
    SearchSnapshot* snapshot = cache.snapshot();
    if (!snapshot) {
        const QString raw = document.toRawText();
        return int(findInText(raw, text, start, length, options));
    }
    // The snapshot's length is the document's; asking the document costs a
    // walk down its fragment tree.
    qsizetype from = 0;
    qsizetype to = 0;
    if (!clipRange(start, length, snapshot->length(), from, to) || to - from < pattern.length())
        return -1;
    const qsizetype contextStart = std::max<qsizetype>(0, from - ContextMargin);
    const QStringView context = snapshot->contiguous(contextStart, to + ContextMargin);

    if (continuing) {
        run.batch = std::min(run.batch * 2, LargestBatch);
        run.hits.clear();
        run.next = 0;
        run.exhausted = pattern.findAll(context, from - contextStart, to - contextStart, run.hits, run.batch);
        if (run.hits.empty())
            return -1;
        for (qsizetype& h : run.hits)
            h += contextStart;
        run.active = true;
        run.last = run.hits[run.next++];
        cache.handOutHits();
        return int(run.last);
    }

    const qsizetype hit = pattern.findIn(context, from - contextStart, to - contextStart);
    if (hit < 0)
        return -1;
    run.active = true;
    run.end = end;
    run.last = hit + contextStart;
    run.hits.clear();
    run.next = 0;
    run.batch = FirstBatch / 2;
    run.exhausted = false;
    return int(run.last);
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

bool isWordBoundary(QStringView text, qsizetype position)
{
    return SearchPattern::isWordBoundary(text, position);
}

void prepareDocumentSearch(const QTextDocument& document)
{
    SearchSnapshot::of(document);
}
