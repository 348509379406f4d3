#pragma once
// One part of the root frame as the lazy layout keeps it: a top-level block,
// a run of rows of a top-level table that no cell spans out of, or another
// top-level frame. Besides where it starts it keeps what its estimate is made
// of, so that a new page width re-estimates every item without reading text.
// Its height lives in the height index.

#include <QtGlobal>

enum LayoutItemFlag : quint8 {
    IsFrame = 1,      // a frame, or rows of a table
    IsRows = 2,       // rows of a table
    Exact = 4,        // laid out since its last change
    NoWrap = 8,       // a paragraph whose lines never break
    HiddenLines = 16, // a paragraph next to a table that takes no room for its lines
    TuckedLine = 32,  // a paragraph after a table whose first line goes beside the table
};

struct BlockShape
{
    float naturalWidth = 0;   // its text on one unbroken line, first-line indent included
    float lineHeight = 0;     // advance per line
    float fixedHeight = 0;    // the space above it: its top margin collapsed with the bottom margin before
    float reservedWidth = 0;  // width lost to the side margins and the indent
    float lineEndWaste = 0;   // room a wrapped line leaves free at its end
    float lineSeparators = 0; // each starts a line of its own
};

struct FrameShape
{
    float lineHeight = 0;     // average advance per line of its paragraphs
    float fixedHeight = 0;    // margins and borders, and each row's padding and borders
    float unwrappedLines = 0; // lines of its rows if no paragraph wrapped
    float wrappedLines = 0;   // lines that wrapping adds at estimatedWidth
    float estimatedWidth = 0; // the page width wrappedLines were counted at
};

struct LayoutItem
{
    LayoutItem() : block() {}

    int start = 0; // first position: a frame's firstPosition(), a run of rows' first cell's
    quint8 flags = 0;
    union {
        BlockShape block; // unless IsFrame
        FrameShape frame; // if IsFrame: a frame's, or its rows'
    };

    bool isFrame() const { return flags & IsFrame; }
    bool isRows() const { return flags & IsRows; }
    bool isExact() const { return flags & Exact; }
};
