#pragma once
// One child of the root frame as the lazy layout keeps it: a top-level block
// or a top-level frame. Besides where it starts it keeps what its estimate is
// made of, so that a new page width re-estimates every item without reading
// text. Its height lives in the height index.

#include <QtGlobal>

enum LayoutItemFlag : quint8 {
    IsFrame = 1,
    Exact = 2,  // laid out since its last change
    NoWrap = 4, // a paragraph whose lines never break
};

struct BlockShape
{
    float naturalWidth = 0;   // its text on one unbroken line, first-line indent included
    float lineHeight = 0;     // advance per line
    float fixedHeight = 0;    // top and bottom margins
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

    int start = 0; // first position; a frame's is its firstPosition()
    quint8 flags = 0;
    union {
        BlockShape block; // unless IsFrame
        FrameShape frame; // if IsFrame
    };

    bool isFrame() const { return flags & IsFrame; }
    bool isExact() const { return flags & Exact; }
};
