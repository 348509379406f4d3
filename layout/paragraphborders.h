#pragma once
// Draws the borders a paragraph's block format carries
// (textmodel/paragraphborders.h). Consecutive paragraphs with the same
// borders and indents share one box, as in the word processor: the top line
// is drawn above the first of them only, the bottom line below the last,
// and the side lines run through the space between them.

class QPainter;
class QRectF;
class QTextBlock;

// blockRect: where the block's lines lie, in the painter's coordinates (the
// block's QTextLayout bounding rectangle moved to the layout's position).
// Call after the block's text is drawn; does nothing for a block without
// borders.
void drawParagraphBorders(QPainter* painter, const QTextBlock& block, const QRectF& blockRect);
