#pragma once
// What Qt's text engine can afford: every limit the builder and the layout
// keep because of what a QTextDocument, its layout or its tables cost, each
// beside the measurement behind it. The reader's own limits are in
// rtf/bounds.h.

#include <QtGlobal>

// --- Paragraphs -----------------------------------------------------------

// The longest paragraph a loaded document gets. Qt lays a paragraph out
// whole, at some 45 bytes and a microsecond per character, and the view
// shows nothing of it until then: a file of one 100 MB line would take
// minutes and gigabytes to show. A longer paragraph is continued in a new
// one, as word processors that cap paragraphs do on import; no character is
// lost, but a search no longer finds a phrase across the split.
constexpr qsizetype LongestParagraph = 100'000;

// Lines gathered into one paragraph (a plain text file's lines, or a long run
// of paragraphs that show as lines of one) go on in a new paragraph once it
// holds this many characters. Qt keeps about 110 bytes and spends some
// microseconds per paragraph: a file of ten million line breaks would
// otherwise take a gigabyte and half a minute. Laying out this much takes
// about one slice of the view's background layout.
constexpr qsizetype FullParagraph = 10'000;

// Paragraphs in a row of one look are only written as lines of one after
// this many: a document of ordinary length keeps its paragraphs as they are.
constexpr int JoinParagraphsAfter = 1000;

// Qt's line breaker looks for the next break opportunity afresh for every
// line it makes, so a run without one costs it the run's length squared: a
// paragraph holding a 1 MB word took half a minute to lay out. A paragraph
// shorter than this can never cost more than a few tens of milliseconds.
constexpr qsizetype ShortestUnbreakableParagraph = 31'623;

// --- Lists ----------------------------------------------------------------

// Qt renumbers every item of a list when one is added, so a list of n items
// costs it n² lookups: 5,000 items took seconds, and a fuzzed file of list
// items in cells 42 s. Past this many, bullets go on in a fresh list of the
// same look, and numbers as text.
constexpr int MostDrawnListItems = 250;

// --- Tables ---------------------------------------------------------------

// Deeper nesting than this is flattened into the deepest allowed level. Qt's
// table layout lays a cell out more than once to size its column, so every
// level doubles the cost of what it holds: 16 levels of a 15 KB file took
// more than a minute to show, 6 take 2.5 s.
constexpr int MaxTableLevel = 6;

// A row with more cells than this keeps its text in a paragraph after the
// table; Word's tables have at most 63. In the table, Qt took minutes to lay
// out 100,000 cells' text in one narrow column.
constexpr int MaxColumns = 63;

// The grid that ragged rows share may have more columns than one row has
// cells, up to this many.
constexpr int MaxGridColumns = 512;

// --- Pictures -------------------------------------------------------------

// A decoded picture larger than this in either direction is not decoded.
constexpr int MaxPictureSide = 16384;
constexpr qint64 MaxPicturePixels = 64LL * 1024 * 1024;

// Decoded pictures live as long as their document. A small file can hold many
// highly compressed images, so all of one document's together get this much
// memory; the pictures beyond it show as placeholders.
constexpr qint64 MaxDocumentPictureBytes = 128LL * 1024 * 1024;

// --- The lazy layout ------------------------------------------------------

// A background layout slice stops after this much work (one item more may
// run over): short enough that typing and scrolling stay smooth.
constexpr qint64 LayoutSliceBudgetNs = 8'000'000;

// The height no document's layout goes beyond: a view's scroll range is an
// int, and Qt's text layout counts in 64ths of a pixel within an int. Sums
// of heights saturate here, so that no font size or margin from a file can
// push a coordinate out of range or make a loop walk a huge height.
constexpr qreal MaxDocumentHeight = 1 << 30;

// The characters of a long table, from its first row on, whose content
// sizes its columns, as Qt's layout sizes them from all of it. Measuring
// costs a few microseconds a character (more at huge font sizes, whose
// glyphs Qt does not cache): all 50,000 rows of a table took 5.4 s before
// its first paint, its first 20,000 characters take 0.1 s.
constexpr int TableCharactersMeasured = 20'000;

// --- Tabs -----------------------------------------------------------------

// The tab stops a paragraph hands Qt's line breaker: only those a line can
// reach (each beyond every stop before it, up to the first past the line's
// end), at most as many as Word allows a paragraph. Qt walks the list of
// stops from its start for every tab.
constexpr int MostTabStops = 64;

// A paragraph with more tabs than this keeps none of its stops and tabs at
// the default distance: for every tab that meets a stop, Qt measures all of
// the paragraph after it. 20,000 tabs under 3,000 stops took 11 s to lay out
// (and placing the cursor at their end as long again), under 64 stops 1.8 s,
// without stops 0.07 s; 1,000 tabs under 3,000 stops take 0.05 s.
constexpr int MostTabsWithStops = 1000;
