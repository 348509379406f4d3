/*
 * Decides how much vertical room a paragraph takes next to its neighbours. rootPlace gathers the
 * facts for a child of the root frame, blockRole turns such facts into a role, and spaceAbove
 * turns place and role into a distance. No state is kept between calls.
 */
#include "layout/flowrules.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextTable>

#include <algorithm>

BlockRole blockRole(const QTextBlock& block, const BlockPlace& place)
{
    const QTextBlockFormat format = block.blockFormat();
    // A length of 1 is just the block's end character, so the paragraph is empty. One that draws a
    // ruler or a background keeps its room.
    if (place.beforeTable && block.length() == 1 && !format.hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth)
        && !format.hasProperty(QTextFormat::BackgroundBrush))
        return BlockRole::HiddenBeforeTable;
    const bool afterTable = qobject_cast<QTextTable*>(place.previousFrame)
        && place.previousFrame->lastPosition() == block.position() - 1;
    if (afterTable && block.length() == 1)
        return BlockRole::HiddenAfterTable;
    if (afterTable && block.length() > 1 && block.text().at(0) == QChar::LineSeparator)
        return BlockRole::TuckedAfterTable;
    return BlockRole::Normal;
}

Fixed spaceAbove(const QTextBlockFormat& format, const BlockPlace& place, BlockRole role)
{
    // The larger margin wins: 12 here after one of 8 gives 12, not 20. At the start of a flow its
    // own top margin still counts, unlike a normal paragraph's.
    if (role == BlockRole::HiddenBeforeTable)
        return Fixed::fromReal(std::max(place.afterBlock ? place.previousBottomMargin : 0.0, format.topMargin()));
    return place.afterBlock ? Fixed::fromReal(std::max(format.topMargin(), place.previousBottomMargin)) : Fixed();
}

QTextFrame* topLevelFrameAt(const QTextDocument* document, int position)
{
    QTextFrame* root = document->rootFrame();
    QTextFrame* frame = document->frameAt(position);
    // Climbs out of nested frames, such as a table in a cell, until the parent is the root.
    while (frame && frame != root && frame->parentFrame() != root)
        frame = frame->parentFrame();
    return frame ? frame : root;
}

BlockPlace rootPlace(const QTextBlock& block)
{
    BlockPlace place;
    const QTextDocument* document = block.document();
    QTextFrame* root = document->rootFrame();
    if (const QTextBlock previous = block.previous(); previous.isValid()) {
        QTextFrame* frame = topLevelFrameAt(document, previous.position());
        if (frame == root) {
            place.afterBlock = true;
            place.previousBottomMargin = previous.blockFormat().bottomMargin();
        } else {
            place.previousFrame = frame;
        }
    }
    if (const QTextBlock next = block.next(); next.isValid()) {
        QTextFrame* frame = topLevelFrameAt(document, next.position());
        place.beforeTable = frame != root && qobject_cast<QTextTable*>(frame)
            && frame->firstPosition() == block.position() + 1;
    }
    return place;
}
