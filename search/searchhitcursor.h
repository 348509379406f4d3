#pragma once
// The hot half of the search cache (searchcache.h): the cache's key and the
// hits of a backward run still to hand out, as plain thread-local data. The
// part of find-in-range that answers the backward direction's repeated calls
// reads it inline in every caller, so that a loop of 100,000 calls pays no
// call and no register save per occurrence; only SearchCache writes it.

#include <QtGlobal>

#include <atomic>

namespace searchhits {

// Plain data, so that reaching it costs no initialisation check.
struct Cursor {
    // The hits still to hand out; equal when there are none.
    const qsizetype* next;
    const qsizetype* stop;
    // The key: the document, its find text and options, the document's
    // revision, and how many snapshots had gone when the document was bound.
    const void* document;
    // The cache holds the find text, so a text with these characters at
    // this address is that text: the inline check compares no characters.
    const void* textData;
    // The start and length the next call asks for when it continues the
    // run, as one word: (last + 1) and (end - last - 1).
    quint64 range;
    // The find text's size and the options, as one word.
    quint64 shape;
    qint64 end;     // start + length, as asked
    qsizetype last; // the hit returned last
    quint64 destructions;
    int revision;
};

// The library is linked into executables, so the cheap TLS model holds.
[[gnu::tls_model("initial-exec")]] extern constinit thread_local Cursor cursor;

// How many search snapshots have gone, in any thread: while it stands still,
// the snapshot the cache was bound to is alive, and a document at the same
// address is the same document.
extern std::atomic<quint64> snapshotDestructions;

inline quint64 rangeKey(int start, int length)
{
    return quint64(quint32(start)) | (quint64(quint32(length)) << 32);
}

// A find text with hits to hand out lies in a document, so its size fits
// the int range and the top half.
inline quint64 shapeKey(qsizetype textSize, int options)
{
    return (quint64(textSize) << 32) | quint64(quint32(options));
}

// The range the call after a hit at last asks for. Truncated to 32 bits
// when the asked end lies past the int range, so the fast path also asks
// for a positive length.
inline quint64 nextRangeKey(qsizetype last, qint64 end)
{
    return rangeKey(int(last + 1), int(end - last - 1));
}

} // namespace searchhits
