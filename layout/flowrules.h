#pragma once
// How Qt's layout stacks paragraphs and frames in a flow: the space between
// two paragraphs is the larger of the margins that meet there, none at the
// start of a flow or next to a frame, and the paragraphs Qt keeps around a
// table for editing take no room of their own.

#include <QtGlobal>

#include "layout/fixedpoint.h"

class QTextBlock;
class QTextBlockFormat;
class QTextDocument;
class QTextFrame;

// Where a paragraph stands among its siblings, as the flow rules read it.
struct BlockPlace
{
    bool afterBlock = false;        // the sibling before it is a paragraph...
    qreal previousBottomMargin = 0; // ...with this bottom margin
    QTextFrame* previousFrame = nullptr; // or a frame
    bool beforeTable = false;       // a table follows right after it
};

// How the flow rules treat a paragraph.
enum class BlockRole {
    Normal,
    HiddenBeforeTable, // an empty paragraph before a table takes only its margin
    HiddenAfterTable,  // an empty paragraph after a table takes no room at all
    TuckedAfterTable,  // a paragraph after a table that starts with a line break loses that line
};

BlockRole blockRole(const QTextBlock& block, const BlockPlace& place);

// The space above a paragraph of this role: its top margin collapsed with
// the bottom margin of the paragraph before it.
Fixed spaceAbove(const QTextBlockFormat& format, const BlockPlace& place, BlockRole role);


// The place of a child of the root frame, read from the document.
BlockPlace rootPlace(const QTextBlock& block);

// The child of the root frame that holds a position, or the root itself.
QTextFrame* topLevelFrameAt(const QTextDocument* document, int position);
