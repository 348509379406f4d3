#pragma once
// What a thread's searches keep from one call to the next, in one place.
//
// Searches come in runs: find-next steps through a document with one find
// text, and the backward direction calls find-in-range once per occurrence
// before the selection. So the cache keeps what the last call made:
//   - the snapshot of the document searched (searchsnapshot.h), so that it
//     is not looked for among the document's children each time;
//   - the find text prepared for scanning (searchpattern.h);
//   - the backward direction's run: the hits after the last one handed out,
//     collected in batches and handed out by the inline part of
//     find-in-range (searchhitcursor.h).
//
// All of it answers for one key: the document, the document's revision, the
// find text and the options. bind() is the one check of that key; whatever
// part of it no longer holds is made again, and collected hits stand only
// while all of it holds. The key itself and the hits still to hand out live
// in searchhits::cursor, the plain thread-local the inline part reads; this
// class is the only one that writes it.
//
// Lifetime: the snapshot is a child of its document and goes with it. The
// cache keeps its address only, and trusts it only while no snapshot has
// gone since (searchhits::snapshotDestructions): a document dying drops the
// cache's hold on its snapshot without telling it, and a new document at the
// dead one's address is never taken for it.

#include <QString>

#include <vector>

#include "search/searchoptions.h"
#include "search/searchpattern.h"

class QTextDocument;
class SearchSnapshot;

class SearchCache {
public:
    // The calling thread's cache.
    static SearchCache& ofThisThread();

    // Makes the cache answer for document, text and options, with the
    // snapshot up to date. True when it answered for them already, at this
    // revision: only then may a run go on.
    bool bind(const QTextDocument& document, const QString& text, SearchOptions options);

    const SearchPattern& pattern() const { return m_pattern; }
    // The bound document's snapshot; null when the document lives in
    // another thread.
    SearchSnapshot* snapshot() const { return m_snapshot; }

    // The backward direction asks for the next hit after the last one, over
    // and over, with the same text and range end. Once a call continues
    // from the previous one's hit, the hits after it are collected in
    // batches and the following calls answered from them.
    struct Run {
        bool active = false;
        bool exhausted = false; // the last batch reached the range's end
        qint64 end = 0;         // start + length, as asked
        qsizetype last = 0;     // the hit returned last
        std::vector<qsizetype> hits;
        size_t next = 0; // the next of hits to hand out
        size_t batch = 0;

        // Whether a call asking for [start, end) continues the run.
        bool continuesAt(int start, qint64 askedEnd) const
        {
            return active && start == last + 1 && askedEnd == end;
        }
    };
    Run& run() { return m_run; }

    // Hands the run's hits from next on to the inline part, as answers for
    // the bound key.
    void handOutHits();
    // Takes back what the inline part handed out; it hands out no more
    // until handOutHits.
    void takeBackHits();

private:
    SearchSnapshot* m_snapshot = nullptr;
    QString m_text; // its characters are searchhits::cursor.textData
    SearchPattern m_pattern;
    Run m_run;
};
