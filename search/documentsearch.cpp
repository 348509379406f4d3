#include "search/documentsearch.h"

#include "search/searchpattern.h"
#include "search/searchsnapshot.h"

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
// more than its own calls) and the following calls are answered from them
// by the inline part in the header. A batch never reads past the range, and
// the answers are exactly those a fresh scan would give: the text is the
// same revision of the same snapshot.
using searchhits::cursor;
using searchhits::nextRangeKey;
using searchhits::shapeKey;

struct HitRun {
    const QTextDocument* document = nullptr;
    qint64 end = 0;
    qsizetype last = 0;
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

    size_t next = 0;

    // Hands the rest of hits to the cursor, from next on.
    void publish()
    {
        cursor.next = hits.data() + next;
        cursor.stop = hits.data() + hits.size();
        cursor.document = document;
        cursor.textData = text.constData();
        cursor.shape = shapeKey(text.size(), options.toInt());
        cursor.end = end;
        cursor.last = last;
        cursor.range = nextRangeKey(last, end);
        cursor.destructions = searchhits::snapshotDestructions.load(std::memory_order_relaxed);
        cursor.revision = revision;
    }
    // Takes back what the cursor handed out.
    void collect()
    {
        if (cursor.stop == hits.data() + hits.size() && cursor.next) {
            next = size_t(cursor.next - hits.data());
            last = cursor.last;
        }
        cursor.next = cursor.stop = nullptr;
    }
};

constexpr size_t FirstBatch = 8;
constexpr size_t LargestBatch = 4096;

HitRun& hitRun()
{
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

} // namespace

[[gnu::tls_model("initial-exec")]] constinit thread_local searchhits::Cursor searchhits::cursor{};

int findInRangeCollecting(const QTextDocument& document, const QString& text, int start, int length,
                          SearchOptions options)
{
    HitRun& run = hitRun();
    run.collect();
    if (text.isEmpty() || length <= 0)
        return -1;
    const bool continuing = continuesRun(run, document, text, start, length, options);
    if (continuing && run.next < run.hits.size()) {
        run.last = run.hits[run.next++];
        run.publish();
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
        run.hits.clear();
        run.next = 0;
        run.exhausted = pattern.findAll(context, from - contextStart, to - contextStart, run.hits, run.batch);
        if (run.hits.empty())
            return -1;
        for (qsizetype& h : run.hits)
            h += contextStart;
        run.active = true;
        run.last = run.hits[run.next++];
        run.publish();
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
    run.options = options;
    run.end = qint64(start) + length;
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

void prepareDocumentSearch(const QTextDocument& document)
{
    SearchSnapshot::of(document);
}
