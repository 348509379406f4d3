#pragma once
// Find-in-range over a QTextDocument, by the document's own character
// positions (one per UTF-16 unit, one per paragraph break, one per object).
//
// Matching: without MatchCase, characters compare by Unicode simple case
// folding ("ǅ" matches "ǆ", "ς" matches "σ", "ß" does not match "SS"); with
// it, exactly. With WholeWord, both ends of a hit must be word boundaries
// (UAX #29, as QTextBoundaryFinder finds them), judged on the text around the
// hit rather than only inside the range, so each ideograph is a word of its
// own. A hit never runs across a paragraph, cell or frame mark or an object.
//
// The search reads a plain-text snapshot kept beside the document and
// patched as the document changes; it never copies the document per call.
// What it keeps from one call to the next is one cache per thread
// (searchcache.h). Call it on the document's thread.

#include <QString>
#include <QStringView>
#include <QTextDocument>

#include "search/searchhitcursor.h"
#include "search/searchoptions.h"

// The first occurrence of text lying wholly inside [start, start + length),
// or -1. An empty text, or an empty or reversed range, gives -1.
inline int findInRange(const QTextDocument& document, const QString& text, int start, int length,
                       SearchOptions options);

// The same rules over a plain text in QTextDocument's raw form (U+2029
// between paragraphs), its indexes standing for positions.
qsizetype findInText(QStringView haystack, QStringView text, qsizetype start, qsizetype length,
                     SearchOptions options);

// Whether a whole-word hit may begin or end at position of text: a word
// boundary by UAX #29, the text's ends and paragraph marks included.
bool isWordBoundary(QStringView text, qsizetype position);

// Makes the document's snapshot now (one toRawText, about 0.16 s for 90 M
// characters) rather than on the first search.
void prepareDocumentSearch(const QTextDocument& document);

// The text find-in-range searches for document, as a copy: its snapshot,
// made first if there is none. For checking the snapshot against the
// document's own text.
QString documentSearchText(const QTextDocument& document);

// Everything but handing out a hit the backward direction's run collected.
int findInRangeCollecting(const QTextDocument& document, const QString& text, int start, int length,
                          SearchOptions options);

inline int findInRange(const QTextDocument& document, const QString& text, int start, int length,
                       SearchOptions options)
{
    // The backward direction's next call: answered from the run's batch
    // when the call continues the run and the cache's key holds (the
    // cache's one check of it, in the form that compares no characters;
    // searchcache.h).
    // The cursor is named directly rather than through a reference: a
    // null check the sanitizers put on a reference to thread-local data
    // has been seen miscompiled.
    using namespace searchhits;
    if (cursor.next != cursor.stop && rangeKey(start, length) == cursor.range && length > 0
        && &document == cursor.document && text.constData() == cursor.textData
        && shapeKey(text.size(), options.toInt()) == cursor.shape
        && cursor.destructions == snapshotDestructions.load(std::memory_order_relaxed)
        && document.revision() == cursor.revision) [[likely]] {
        const qsizetype hit = *cursor.next++;
        cursor.last = hit;
        cursor.range = nextRangeKey(hit, cursor.end);
        return int(hit);
    }
    return findInRangeCollecting(document, text, start, length, options);
}
