#include "search/searchcache.h"

#include <QTextDocument>

#include <cstring>

#include "search/searchhitcursor.h"
#include "search/searchsnapshot.h"

// The cursor is named directly, never through a reference: a null check the
// sanitizers put on a reference to thread-local data has been seen
// miscompiled.
[[gnu::tls_model("initial-exec")]] constinit thread_local searchhits::Cursor searchhits::cursor{};

using searchhits::cursor;

SearchCache& SearchCache::ofThisThread()
{
    [[gnu::tls_model("initial-exec")]] thread_local SearchCache cache;
    return cache;
}

bool SearchCache::bind(const QTextDocument& document, const QString& text, SearchOptions options)
{
    // The key, checked part by part so that what still holds is kept: the
    // snapshot goes by the document, the pattern by the text and options.
    const quint64 destructions = searchhits::snapshotDestructions.load(std::memory_order_relaxed);
    const int revision = document.revision();
    const quint64 shape = searchhits::shapeKey(text.size(), options.toInt());
    const bool sameDocument = m_snapshot && &document == cursor.document && destructions == cursor.destructions;
    const bool sameText = shape == cursor.shape && text.size() == m_text.size()
            && (text.constData() == cursor.textData
                || std::memcmp(text.constData(), m_text.constData(), size_t(text.size()) * sizeof(QChar)) == 0);
    const bool held = sameDocument && sameText && revision == cursor.revision;

    if (sameDocument) {
        m_snapshot->update();
    } else {
        m_snapshot = SearchSnapshot::of(document);
        cursor.document = &document;
        cursor.destructions = destructions;
    }
    if (!sameText) {
        m_pattern = SearchPattern(text, options);
        cursor.shape = shape;
    }
    // The caller's copy from now on, so that its next call takes the inline path.
    if (text.constData() != cursor.textData) {
        m_text = text;
        cursor.textData = m_text.constData();
    }
    cursor.revision = revision;
    if (!held)
        m_run.active = false;
    return held;
}

void SearchCache::handOutHits()
{
    cursor.next = m_run.hits.data() + m_run.next;
    cursor.stop = m_run.hits.data() + m_run.hits.size();
    cursor.end = m_run.end;
    cursor.last = m_run.last;
    cursor.range = searchhits::nextRangeKey(m_run.last, m_run.end);
}

void SearchCache::takeBackHits()
{
    if (cursor.next && cursor.stop == m_run.hits.data() + m_run.hits.size()) {
        m_run.next = size_t(cursor.next - m_run.hits.data());
        m_run.last = cursor.last;
    }
    cursor.next = cursor.stop = nullptr;
}
