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

// Qt lays a paragraph out item by item, and starts a new item wherever the
// script, the direction or the format changes: finding the item's font and
// shaping it costs as much as this many characters. A paragraph counts each
// change as that many characters more toward LongestParagraph and
// FullParagraph (document/paragraphlimit.h), and so each character of no
// script (unassigned, private use), for which Qt asks every fallback font. 100,000 characters took, to lay
// out at the view's width:
//      Latin words                                 48 ms
//      Latin words, bold every other one           73 ms   (20,000 items)
//      Hebrew and Latin words in turn             120 ms   (18,000 items)
//      Latin, Greek and Cyrillic words in turn    115 ms   (30,000 items)
// and 10,000 random bytes read as Big5 text, a script for every few
// characters, 90-105 ms (35 ms once their glyphs were loaded). Counted so,
// the Hebrew and Latin words go on in a new paragraph every 40,745
// characters, laid out in 47 ms, and the random bytes every 2,600 or so, in
// 14-18 ms (9 ms once loaded).
constexpr qsizetype RunCharacters = 8;

// The first time Qt shapes a character it loads its glyph from the font to
// learn its advance; a script of few letters has them all loaded after a
// line or two, but ideographs, Hangul syllables and Yi have a glyph for each
// of thousands of characters. A paragraph counts each such character it has
// not held before as this many characters more (document/paragraphlimit.h).
// One paragraph in Noto Sans CJK, from the file chosen to the first paint
// in the view, offscreen, on a shared machine:
//      5,000 ideographs, 4 distinct                 32 ms
//      20,000 ideographs, 2,000 distinct           109-124 ms
//      5,000 distinct ideographs                   197 ms
//      10,000 distinct ideographs                  376 ms
//      10,000 distinct Hangul syllables            384 ms
//      40,000 ideographs, 20,000 distinct          638-700 ms
// about 33 us for each character new to the paragraph, against 0.3-0.5 us
// for one already loaded. Counted as 25, a paragraph held 3,846 new ones,
// and the view's background layout of 100,000 distinct ideographs took up
// to 205 ms at a time, past what a person waits for; counted so, a
// paragraph holds 2,439.
constexpr qsizetype NewGlyphCharacters = 40;

// The most one UTF-16 unit weighs toward the limits above: itself, a change
// of script, one of no script and a glyph new to the paragraph. A paragraph
// of fewer units than the limit over this needs no weighing unit by unit.
constexpr qsizetype MostUnitWeight = 1 + 2 * RunCharacters + NewGlyphCharacters;
// No unit below this is of a large set: text of such units alone weighs at
// most this much a unit.
constexpr char16_t FirstGlyphSetUnit = 0x3400;
constexpr qsizetype MostUnitWeightBelowGlyphSets = 1 + 2 * RunCharacters;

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

// --- Display ranges -------------------------------------------------------
//
// A file may ask for any size; the document gets what a word processor would
// show in this program's view: 833 x 437 pixels at 96 per inch, a size the
// view keeps when the window is resized. Each value is clamped where it
// enters the document (the format mapping, the document writer, the picture
// decoder); the reader has only kept it within its own bounds (rtf/bounds.h).
// Lengths are in twips: 1440 an inch, 15 a pixel.

// The largest font size. A paragraph of 2,000 characters at the view's width,
// laid out and painted offscreen in Arial (Nimbus Sans here):
//      pt   layout per glyph   height per glyph   painting a screen
//      72       0.27 us              9 px              6.5 ms
//     200       0.36 us             65 px              1.8 ms
//     250       0.41 us            111 px              1.4 ms
//     300       7.5 us             151 px              8.1 ms
//     400      15.2 us             260 px             14.8 ms
//    1638      17.3 us             487 px             16.1 ms
// Past 250 pt laying out a glyph costs twenty times as much and painting a
// screen five times; 93,000 digits at 1638 pt took 4.8 s to lay out and ran
// past the 2^25 pixels Qt's layout can count. At 200 pt the tallest
// line of any font here (Noto Sans CJK, 1.45 em) is 387 px: a line still fits
// the view. Word goes to 1638 pt, LibreOffice to 999.9.
constexpr qreal LargestFontPoints = 200;

// Exact and at-least line spacing. A line taller than the view is never seen
// whole; this one holds the tallest line of the largest font. Word allows 22
// inches.
constexpr qint64 TallestLineTwips = 6'000;   // 400 px

// Line spacing as a multiple of the line's own height, in lines (RTF counts
// 240ths of a line). Word's presets stop at double; five lines of the largest
// font are 1,935 px, two views.
constexpr qint64 MostLineSpacingLines = 5;

// Space before and after a paragraph. More than a page's height of space ends
// the page in a word processor, and what shows is one page of blank: a Letter
// page is 11 inches (1,056 px). Word allows 22 inches.
constexpr qint64 MostParagraphSpacingTwips = 15'840;

// Left, right and first-line indents, none of them negative, the first line
// never left of the margin, and all together at most 7.5 inches, more than
// the 6.5 inches of text a portrait page holds. Indents past the view's 8.7
// inches leave the text no room: Qt then lays a paragraph out a glyph per
// line, right of the view, as many lines as glyphs; 7.5 inches leave about
// an inch. Wider left and right indents shrink in proportion.
constexpr qint64 MostIndentsTogetherTwips = 10'800;

// Tab stops and the default tab distance, at most Word's widest page (22
// inches) from the margin. A paragraph keeps at most rtf::ParaFormat::MaxTabs
// stops of its own.
constexpr qint64 FarthestTabTwips = 31'680;

// Text raised or lowered (\up, \dn) by at most its own height, which Qt takes
// as 100 percent: farther, it leaves its line and only makes the line taller.
constexpr qreal MostBaselineOffsetPercent = 100;

// Letters spaced out by at most an inch, and drawn together by at most half
// the font's size: closer, letters of an average width cover each other and
// their advances turn negative, the text running backwards.
constexpr qint64 MostExpandedTwips = 1'440;
constexpr qreal MostCondensedEm = 0.5;

// A table at most 22 inches wide and indented at most 22 inches, Word's
// limits on \cellx and \trleft; the columns of a wider table shrink in
// proportion, each keeping at least a pixel.
constexpr qint64 WidestTableTwips = 31'680;

// The gap left and right of a cell's text (\trgaph). Word's default is 108;
// more leaves a narrow column no room for its text.
constexpr qint64 WidestCellGapTwips = 300;

// A row's height (\trrh) at most a Letter page's, 11 inches: a row taller
// than its page shows nothing more in a word processor either.
constexpr qint64 TallestRowTwips = 15'840;

// A picture is shown at most the size of a Letter page, 8.5 x 11 inches
// (816 x 1,056 px), shrunk with its shape kept, as a word processor fits a
// picture inserted larger than its page; the view is 833 px wide. Its goal
// and scale (\picwgoal, \picscalex) apply first.
constexpr qint64 WidestPictureTwips = 12'240;
constexpr qint64 TallestPictureTwips = 15'840;

// What these ranges leave of a document's height. A line is at most 5,280 px:
// the tallest picture (1,056 px) or the largest font's line raised by its own
// height (774 px), five times over at the most line spacing; Qt gives a
// picture wider than the rest of its line a line of its own, after one as
// tall. Space before and after a paragraph adds 2,112 px. A paragraph holds at
// most LongestParagraph characters, so at most 100,000 lines: 528 million px,
// inside int but past QFixed's 2^25, the unit of Qt's layout. A document holds
// up to 2^31 characters, and 406,000 of the tallest lines pass int: no bound
// on a value keeps the sum inside it, so the layout shows a document through
// a window (below). Qt's own layout, used below LazyLayoutThreshold, counts a
// document as one page of 8,388,607 px (QFIXED_MAX) and stops answering once
// text runs past it: 4,500 paragraphs 22 inches apart took more than 15 s to
// show, 3,000 took 0.08 s. At the ranges above, 4,000 paragraphs of the most
// spacing reach it.

// --- The layout's own bounds -------------------------------------------

// The height of the window through which a view sees a taller document: a
// view's scroll range is an int, and QTextEdit adds its viewport's height
// and a cursor rectangle's to a scroll value in int. Half of int leaves all
// of that room. Every coordinate the layout hands out is relative to the
// window and at most its height away from it, so no font size or margin
// from a file can push one out of range. 100 MB of line breaks are 1.47e9 px
// in the view's font, and a file of 2^31 of them would be 3e10 px; the view
// reaches any part by moving the window along (the lazy layout's
// bringIntoWindow and followView).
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
