#include "document/documentsearch.h"

#include "document/searchpattern.h"
#include "document/searchsnapshot.h"

#include <QPointer>
#include <QTextDocument>

#include <algorithm>
#include <cstring>
#include <vector>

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
    [[gnu::tls_model("initial-exec")]] thread_local Cached cached;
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

// The backward direction asks for the next hit after the last one, over and
// over, with the same text and range end: 100,000 calls for 100,000
// occurrences. Once a call continues from the previous one's hit, the hits
// after it are collected in batches (doubling, so a short run costs little
// more than its own calls) and the following calls are answered from them.
// A batch never reads past the range, and the answers are exactly those a
// fresh scan would give: the text is the same revision of the same snapshot.
struct HitRun {
    // What every call checks, together: the hits still to hand out and the
    // parameters they answer.
    const qsizetype* next = nullptr;
    const qsizetype* stop = nullptr;
    const QTextDocument* document = nullptr;
    const QChar* textData = nullptr; // run.text's, which keeps it alive
    qsizetype textSize = 0;
    qint64 end = 0;     // start + length, as asked
    qsizetype last = 0; // the hit returned last
    int revision = -1;
    SearchOptions options;
    bool active = false;
    // Alive exactly as long as the document is: a document at a dead one's
    // address is not taken for it.
    QPointer<SearchSnapshot> snapshot;
    QString text;
    std::vector<qsizetype> hits;
    size_t batch = 0;
    bool exhausted = false;

    void setHits()
    {
        next = hits.data();
        stop = hits.data() + hits.size();
    }
    void clearHits()
    {
        hits.clear();
        next = stop = nullptr;
    }
};

constexpr size_t FirstBatch = 8;
constexpr size_t LargestBatch = 4096;

HitRun& hitRun()
{
    // The library is linked into executables, so the cheap TLS model holds.
    [[gnu::tls_model("initial-exec")]] thread_local HitRun run;
    return run;
}

bool sameText(const QString& a, const QString& b)
{
    return a.size() == b.size()
            && (a.constData() == b.constData()
                || std::memcmp(a.constData(), b.constData(), size_t(a.size()) * sizeof(QChar)) == 0);
}

bool continuesRun(const HitRun& run, const QTextDocument& document, const QString& text, int start,
                  int length, SearchOptions options)
{
    return run.active && &document == run.document && start == run.last + 1
            && qint64(start) + length == run.end && options == run.options && sameText(text, run.text)
            && !run.snapshot.isNull() && document.revision() == run.revision;
}

// Everything but handing out a hit already collected: kept out of line so
// that the common call stays a handful of compares.
[[gnu::noinline]] int findInRangeSlow(const QTextDocument& document, const QString& text, int start,
                                      int length, SearchOptions options)
{
    if (text.isEmpty() || length <= 0)
        return -1;
    HitRun& run = hitRun();
    const bool continuing = continuesRun(run, document, text, start, length, options);
    if (continuing && run.next != run.stop) {
        run.last = *run.next++;
        return int(run.last);
    }
    run.active = false;
    if (continuing && run.exhausted)
        return -1;

    const SearchPattern& pattern = patternFor(text, options);
    if (!pattern.isSearchable())
        return -1;
    SearchSnapshot* snapshot = SearchSnapshot::of(document);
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
        run.clearHits();
        run.exhausted = pattern.findAll(context, from - contextStart, to - contextStart, run.hits, run.batch);
        if (run.hits.empty())
            return -1;
        for (qsizetype& h : run.hits)
            h += contextStart;
        run.setHits();
        run.active = true;
        run.last = *run.next++;
        return int(run.last);
    }

    const qsizetype hit = pattern.findIn(context, from - contextStart, to - contextStart);
    if (hit < 0)
        return -1;
    run.active = true;
    run.document = &document;
    if (run.snapshot != snapshot)
        run.snapshot = snapshot;
    run.revision = snapshot->revision();
    run.text = text;
    run.textData = run.text.constData();
    run.textSize = run.text.size();
    run.options = options;
    run.end = qint64(start) + length;
    run.last = hit + contextStart;
    run.clearHits();
    run.batch = FirstBatch / 2;
    run.exhausted = false;
    return int(run.last);
}

} // namespace

int findInRange(const QTextDocument& document, const QString& text, int start, int length,
                SearchOptions options)
{
    // The backward direction's next call: answered from the batch. The run
    // holds a reference to its text, so an equal data pointer and size mean
    // the same characters; the revision says the document's text is the
    // same, and the snapshot's pointer that the document is the same one.
    HitRun& run = hitRun();
    if (run.next != run.stop && start == run.last + 1 && length > 0 && &document == run.document
        && qint64(start) + length == run.end && text.constData() == run.textData
        && text.size() == run.textSize && options == run.options && run.active
        && !run.snapshot.isNull() && document.revision() == run.revision) [[likely]] {
        run.last = *run.next++;
        return int(run.last);
    }
    return findInRangeSlow(document, text, start, length, options);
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

void prepareDocumentSearch(const QTextDocument& document)
{
    SearchSnapshot::of(document);
}
