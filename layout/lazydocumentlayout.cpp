#include "layout/lazydocumentlayout.h"
#include "layout/blocklayout.h"
#include "layout/flowrules.h"
#include "layout/framedata.h"
#include "layout/framelayout.h"
#include "layout/framepainter.h"
#include "layout/framequery.h"
#include "layout/heightestimator.h"
#include "layout/heightindex.h"
#include "layout/imagehandler.h"
#include "layout/layoutitem.h"
#include "textmodel/enginelimits.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// How many items are searched for an estimate that can absorb a height
// change, so that what the user looks at does not move.
constexpr int CompensationReach = 256;
// An edit touching at most this many items lays them out at once, so that
// typing never shows an estimate.
constexpr std::size_t EagerRelayoutItems = 32;
// Paragraphs and rows longer than this are left to be laid out when they are
// shown: one of them alone would overrun a background slice many times.
constexpr int LongestBackgroundItem = 100'000;
constexpr qreal Unbounded = 1e9;

// What the layout of the whole document depends on besides its text.
struct Settings
{
    qreal pageWidth = -1;
    Fixed left, right, top, bottom; // the root frame's margin, border and padding on each side
    Fixed leftMargin, rightMargin;  // its margins alone
    QFont font;
    QTextOption option;
    qreal indentWidth = 0;

    bool operator==(const Settings& o) const
    {
        const QTextOption& a = option;
        const QTextOption& b = o.option;
        return pageWidth == o.pageWidth && left == o.left && right == o.right && top == o.top && bottom == o.bottom
            && leftMargin == o.leftMargin && rightMargin == o.rightMargin && font == o.font
            && a.wrapMode() == b.wrapMode() && a.alignment() == b.alignment() && a.flags() == b.flags()
            && a.tabStopDistance() == b.tabStopDistance() && a.textDirection() == b.textDirection()
            && indentWidth == o.indentWidth;
    }
};

} // namespace

class LazyDocumentLayout::Private
{
public:
    enum class Anchor { Top, Bottom, CarryDown };

    Private(LazyDocumentLayout* layout, QTextDocument* document) : q(layout), doc(document) {}

    LazyDocumentLayout* q;
    QTextDocument* doc;
    std::vector<LayoutItem> items;
    HeightIndex heights;
    int docLength = 0;
    Settings settings;
    HeightEstimator estimator{doc};
    // Children of the layout, so that they move with the document when it
    // is built in a worker and handed to the GUI thread.
    QTimer* refineTimer = nullptr;
    QTimer* sizeTimer = nullptr;
    bool painted = false; // refinement starts once the document is shown
    int refineNext = 0;
    int passes = 0;
    qsizetype exactCount = 0;
    int viewFirst = -1;
    int viewLast = -1;
    bool inDraw = false;
    bool sizeDirty = false;
    bool backgroundEnabled = true;
    bool finishedSignalled = false;
    qreal widest = 0;
    // The document y that a view's y 0 shows: a document taller than a
    // view's coordinates can reach is shown through a window of
    // MaxDocumentHeight, which the view moves along.
    double windowTop = 0;
    Statistics stats;

    // --- geometry -----------------------------------------------------------

    // The width of the root frame's content, as Qt's layout rounds it.
    Fixed contentsWidth() const
    {
        return Fixed::fromReal(settings.pageWidth) - settings.left - settings.right;
    }

    // The width estimates wrap at; 0 when lines do not wrap.
    qreal availableWidth() const
    {
        return settings.pageWidth > 0 ? std::max<qreal>(1, contentsWidth().toReal()) : 0;
    }

    BlockSetup blockSetup() const
    {
        BlockSetup setup;
        setup.defaultOption = settings.option;
        setup.indentWidth = settings.indentWidth;
        setup.unwrapped = settings.pageWidth < 0;
        return setup;
    }

    FrameLayout frameLayout() const { return FrameLayout(blockSetup()); }

    int count() const { return int(items.size()); }
    const LayoutItem& item(int i) const { return items[std::size_t(i)]; }
    bool exact(int i) const { return item(i).isExact(); }
    int itemEnd(int i) const { return i + 1 < count() ? item(i + 1).start : docLength; }

    // Where item i starts in the window, outside it too: what is beyond it
    // is not shown, and loops over what is shown stop there.
    double rawTop(int i) const { return settings.top.toReal() + heights.top(i) - windowTop; }
    // Positions and extents handed out never leave what a view's scroll bar
    // can hold, nor reach so far above the window that the view's own
    // arithmetic (a position less its scroll value, less its height) leaves
    // int.
    static constexpr double FarthestAbove = -MaxDocumentHeight / 2;
    qreal itemTop(int i) const { return std::clamp<double>(rawTop(i), FarthestAbove, MaxDocumentHeight); }
    // Whether the document's end lies past the window's.
    bool saturated() const { return settings.top.toReal() + heights.total() - windowTop > MaxDocumentHeight; }
    qreal height(int i) const { return heights.height(i); }
    // Where the content ends in the window.
    qreal contentEnd() const
    {
        return std::min<double>(settings.top.toReal() + heights.total() - windowTop, MaxDocumentHeight);
    }

    // The item whose extent holds window y.
    int itemAt(qreal y) const { return heights.itemAt(y + windowTop - settings.top.toReal()); }

    // The document's whole height and the farthest the window can go down.
    double fullHeight() const { return settings.top.toReal() + heights.total() + settings.bottom.toReal(); }
    double lastWindowTop() const { return std::max(0.0, std::ceil(fullHeight() - MaxDocumentHeight)); }
    // What the window keeps between what it must show and its edges: many
    // screens, so that moving it is rare, and a fraction of it, so that it
    // moves far each time.
    static constexpr double WindowMargin = MaxDocumentHeight / 8;

    // Moves the window to start at document y (kept inside the document, in
    // whole pixels so that a view moves by exactly as much); returns by how
    // much it moved.
    double moveWindowTo(double top)
    {
        top = std::clamp(std::round(top), 0.0, lastWindowTop());
        const double by = top - windowTop;
        if (by == 0)
            return 0;
        windowTop = top;
        sizeDirty = true;
        if (inDraw) {
            sizeTimer->start();
        } else {
            emitSizeChanged();
            emit q->update(QRectF(0, 0, Unbounded, Unbounded));
        }
        return by;
    }

    double bringIntoWindow(int position)
    {
        if (items.empty() || (windowTop == 0 && lastWindowTop() == 0))
            return 0;
        const int i = itemAtPosition(position);
        const double top = rawTop(i);
        if (top >= WindowMargin && top + std::min<double>(height(i), WindowMargin) <= MaxDocumentHeight - WindowMargin)
            return 0;
        return moveWindowTo(windowTop + top - MaxDocumentHeight / 2);
    }

    double followView(qreal y0, qreal y1)
    {
        if (items.empty() || (windowTop == 0 && lastWindowTop() == 0))
            return 0;
        if ((y1 > MaxDocumentHeight - WindowMargin && windowTop < lastWindowTop()) || (y0 < WindowMargin && windowTop > 0))
            return moveWindowTo(windowTop + y0 - MaxDocumentHeight / 2);
        return 0;
    }

    int itemAtPosition(int position) const
    {
        auto it = std::upper_bound(items.begin(), items.end(), position,
                                   [](int p, const LayoutItem& item) { return p < item.start; });
        if (it == items.begin())
            return 0;
        return int(it - items.begin()) - 1;
    }

    bool wraps() const
    {
        const QTextOption::WrapMode mode = settings.option.wrapMode();
        return mode != QTextOption::NoWrap && mode != QTextOption::ManualWrap;
    }

    float estimate(const LayoutItem& item) const
    {
        const qreal h = HeightEstimator::estimate(item, availableWidth(), wraps());
        return float(std::clamp<qreal>(std::isfinite(h) ? h : 0, 0, MaxDocumentHeight));
    }

    // Every item's height from its estimate.
    void estimateAll()
    {
        std::vector<float> estimates;
        estimates.reserve(items.size());
        for (const LayoutItem& item : items)
            estimates.push_back(estimate(item));
        heights.assign(std::move(estimates));
        sizeDirty = true;
    }

    void setHeight(int i, qreal h)
    {
        if (heights.set(i, std::clamp<qreal>(std::isfinite(h) ? h : 0, 0, MaxDocumentHeight)) != 0)
            sizeDirty = true;
    }

    void setExact(int i, bool on)
    {
        LayoutItem& it = items[std::size_t(i)];
        if (it.isExact() == on)
            return;
        it.flags = on ? quint8(it.flags | Exact) : quint8(it.flags & ~Exact);
        exactCount += on ? 1 : -1;
    }

    void noteWidth(qreal width)
    {
        width = std::min<qreal>(width, MaxDocumentHeight);
        if (width > widest && width > settings.pageWidth) {
            widest = width;
            sizeDirty = true;
        }
    }

    QSizeF documentSize() const
    {
        const qreal width = settings.pageWidth > 0 ? std::max(settings.pageWidth, widest) : widest;
        return {width, std::min<qreal>(contentEnd() + settings.bottom.toReal(), MaxDocumentHeight)};
    }

    // --- settings and estimates ---------------------------------------------

    Settings currentSettings() const
    {
        Settings s;
        s.pageWidth = doc->pageSize().width();
        const QTextFrameFormat root = doc->rootFrame()->frameFormat();
        const Fixed inset = Fixed::fromReal(root.border()).round() + Fixed::fromReal(root.padding()).round();
        s.leftMargin = Fixed::fromReal(root.leftMargin()).round();
        s.rightMargin = Fixed::fromReal(root.rightMargin()).round();
        s.left = s.leftMargin + inset;
        s.right = s.rightMargin + inset;
        s.top = Fixed::fromReal(root.topMargin()).round() + inset;
        s.bottom = Fixed::fromReal(root.bottomMargin()).round() + inset;
        s.font = doc->defaultFont();
        s.option = doc->defaultTextOption();
        s.indentWidth = doc->indentWidth();
        return s;
    }

    // Appends the item that starts at position; returns the position after it.
    int appendItemAt(int position, std::vector<LayoutItem>& out)
    {
        QTextFrame* root = doc->rootFrame();
        QTextFrame* frame = topLevelFrameAt(doc, position);
        if (frame != root) {
            if (auto* table = qobject_cast<QTextTable*>(frame))
                return estimator.rowItems(table, position, availableWidth(), true, out);
            out.push_back(estimator.frameItem(frame, availableWidth()));
            return frame->lastPosition() + 1;
        }
        const QTextBlock block = doc->findBlock(position);
        if (!block.isValid())
            return doc->characterCount();
        out.push_back(estimator.blockItem(block, rootPlace(block)));
        return block.position() + block.length();
    }

    void rebuild()
    {
        settings = currentSettings();
        estimator.clear();
        items.clear();
        exactCount = 0;
        refineNext = 0;
        passes = 0;
        viewFirst = viewLast = -1;
        widest = 0;
        windowTop = 0;
        finishedSignalled = false;
        stats.finished = false;
        QTextFrame* root = doc->rootFrame();
        BlockPlace place;
        for (QTextFrame::iterator it = root->begin(); !it.atEnd();) {
            if (QTextFrame* frame = it.currentFrame()) {
                ++it;
                if (auto* table = qobject_cast<QTextTable*>(frame))
                    estimator.rowItems(table, table->firstPosition(), availableWidth(), false, items);
                else if (frame->firstPosition() <= frame->lastPosition())
                    items.push_back(estimator.frameItem(frame, availableWidth()));
                place = BlockPlace();
                place.previousFrame = frame;
                continue;
            }
            const QTextBlock block = it.currentBlock();
            ++it;
            if (!block.isValid())
                continue;
            place.beforeTable = !it.atEnd() && qobject_cast<QTextTable*>(it.currentFrame())
                && it.currentFrame()->firstPosition() == block.position() + 1;
            qreal bottomMargin = 0;
            items.push_back(estimator.blockItem(block, place, &bottomMargin));
            place = BlockPlace();
            place.afterBlock = true;
            place.previousBottomMargin = bottomMargin;
        }
        docLength = doc->characterCount();
        estimateAll();
        startRefinement();
    }

    void reestimateAll()
    {
        widest = 0;
        for (LayoutItem& it : items)
            it.flags &= quint8(~Exact);
        exactCount = 0;
        refineNext = 0;
        passes = 0;
        finishedSignalled = false;
        stats.finished = false;
        estimateAll();
        startRefinement();
    }

    // A new page width makes every height an estimate again; what was on
    // screen is laid out again at once. The view asks for the document's
    // size to decide whether it needs its vertical scroll bar, and that
    // decision changes the width: with the estimate on one side of the
    // viewport's height and the laid-out text on the other, it would take
    // the bar away and give it back, every time to estimates again, and
    // leave the scroll position clamped to 0 on the way.
    void layOutShownAgain()
    {
        if (viewFirst < 0)
            return;
        for (int i = viewFirst; i <= viewLast && i < count(); ++i)
            if (!exact(i))
                makeExact(i, Anchor::Top);
    }

    // --- tables -------------------------------------------------------------

    QTextTable* tableOf(int i) const { return qobject_cast<QTextTable*>(topLevelFrameAt(doc, item(i).start)); }

    // The rows an item of a table holds.
    std::pair<int, int> rowsOf(int i, QTextTable* table) const
    {
        const int first = table->cellAt(item(i).start).row();
        const int last = i + 1 < count() && item(i + 1).start <= table->lastPosition()
            ? table->cellAt(item(i + 1).start).row() - 1
            : table->rows() - 1;
        return {first, std::max(first, last)};
    }

    int firstItemOf(QTextFrame* frame) const { return itemAtPosition(frame->firstPosition()); }
    int lastItemOf(QTextFrame* frame) const { return itemAtPosition(frame->lastPosition()); }

    // A table's place in the root frame: its left edge by its alignment,
    // its top where its first rows start.
    QPointF tableOrigin(QTextTable* table, const TableData& data) const
    {
        const Fixed width = contentsWidth();
        Fixed x = settings.left;
        const Qt::Alignment alignment = table->format().alignment() & Qt::AlignHorizontal_Mask;
        if (width > data.width) {
            if (alignment & Qt::AlignRight)
                x += settings.left + width - data.width;
            else if (alignment & Qt::AlignHCenter)
                x += (settings.left + width - data.width) / 2;
        }
        return {x.toReal(), itemTop(firstItemOf(table))};
    }

    qreal tableHeight(QTextTable* table) const
    {
        const int last = lastItemOf(table);
        return itemTop(last) + height(last) - itemTop(firstItemOf(table));
    }

    // Rows far down a tall table (one whose estimates took the difference
    // of rows laid out below) lie further below its top than a Fixed holds:
    // the whole pixels of item i's distance from its table's top move the
    // origin its rows are placed from, and only the fraction is left to
    // their tops.
    qreal rowsDrop(int i, QTextTable* table) const { return std::floor(itemTop(i) - itemTop(firstItemOf(table))); }
    QPointF rowsOrigin(int i, QTextTable* table, const TableData& data) const
    {
        return tableOrigin(table, data) + QPointF(0, rowsDrop(i, table));
    }

    // Where the rows of item i start below their rows' origin.
    std::vector<Fixed> rowTops(int i, QTextTable* table, const TableData& data, int first, int last) const
    {
        std::vector<Fixed> tops;
        Fixed y = Fixed::fromReal(itemTop(i) - itemTop(firstItemOf(table)) - rowsDrop(i, table));
        if (first == 0)
            y += data.head();
        for (int r = first; r <= last; ++r) {
            tops.push_back(y);
            y += data.heights[std::size_t(r)] + data.interRow();
        }
        return tops;
    }

    // Whether rows first..last hold every cell that starts in them, and
    // nothing from above.
    static bool closedUnderSpans(QTextTable* table, int first, int last)
    {
        for (int c = 0; c < table->columns(); ++c) {
            if (table->cellAt(first, c).row() != first)
                return false;
            for (int r = first; r <= last; ++r) {
                const QTextTableCell cell = table->cellAt(r, c);
                if (cell.row() + cell.rowSpan() - 1 > last)
                    return false;
            }
        }
        return true;
    }

    // A table whose rows were regrouped by an edit gets its items anew.
    int regroup(QTextTable* table, int i)
    {
        const int first = firstItemOf(table);
        const int last = lastItemOf(table);
        std::vector<LayoutItem> fresh;
        estimator.rowItems(table, table->firstPosition(), availableWidth(), false, fresh);
        for (int k = first; k <= last; ++k)
            setExact(k, false);
        std::vector<float> estimates;
        for (const LayoutItem& it : fresh)
            estimates.push_back(estimate(it));
        items.erase(items.begin() + first, items.begin() + last + 1);
        items.insert(items.begin() + first, fresh.begin(), fresh.end());
        heights.replace(first, last - first + 1, estimates);
        sizeDirty = true;
        const int shift = int(fresh.size()) - (last - first + 1);
        if (viewFirst > last)
            viewFirst += shift;
        if (viewLast > last)
            viewLast += shift;
        refineNext = std::min(refineNext, first);
        return std::clamp(i, first, first + int(fresh.size()) - 1);
    }

    qreal layoutRowsItem(int& i)
    {
        QTextTable* table = tableOf(i);
        if (!table)
            return height(i);
        auto [first, last] = rowsOf(i, table);
        if (!closedUnderSpans(table, first, last)) {
            i = regroup(table, i);
            std::tie(first, last) = rowsOf(i, table);
        }
        auto& data = *static_cast<TableData*>(FrameData::of(table));
        const Fixed frameWidth = FrameLayout::frameWidth(table, contentsWidth());
        FrameLayout layout = frameLayout();
        if (data.dirty || data.laidOutWidth != frameWidth || data.rows != table->rows() || data.columns != table->columns()) {
            const std::vector<Fixed> oldPositions = data.columnPositions;
            const int oldRows = data.rows;
            const bool remeasured = layout.prepareTable(table, data, frameWidth, TableCharactersMeasured);
            const bool moved = oldPositions != data.columnPositions || oldRows != data.rows;
            // Measuring laid some rows out at infinite width, and new
            // columns make every row's layout stale.
            for (int k = firstItemOf(table), end = lastItemOf(table); k <= end && k < count(); ++k) {
                if (k != i && (moved || (remeasured && rowsOf(k, table).first < data.measuredRows)))
                    setExact(k, false);
            }
        }
        layout.layoutRows(table, data, first, last);
        // The table may have been measured elsewhere (by the estimates or
        // the paragraph after it), and cells laid out here may widen it.
        noteWidth(tableOrigin(table, data).x() + data.reach().toReal() + settings.right.toReal());
        Fixed h = first == 0 ? data.head() : Fixed();
        for (int r = first; r <= last; ++r)
            h += data.heights[std::size_t(r)] + (r + 1 < data.rows ? data.interRow() : Fixed());
        if (last == data.rows - 1)
            h += data.tail();
        return h.toReal();
    }

    // --- laying out ---------------------------------------------------------

    // What a top-level paragraph needs for laying out and drawing.
    struct TopBlock
    {
        QTextBlock block;
        BlockPlace place;
        BlockRole role = BlockRole::Normal;
    };

    TopBlock topBlock(int i) const
    {
        TopBlock b;
        b.block = doc->findBlock(item(i).start);
        if (b.block.isValid()) {
            b.place = rootPlace(b.block);
            b.role = blockRole(b.block, b.place);
        }
        return b;
    }

    // The right edge and the bottom of the table a paragraph follows.
    QPointF tableCorner(QTextFrame* frame, qreal fallbackTop)
    {
        auto* table = qobject_cast<QTextTable*>(frame);
        if (!table)
            return {settings.left.toReal(), fallbackTop};
        auto& data = *static_cast<TableData*>(FrameData::of(table));
        if (data.laidOutWidth < Fixed())
            frameLayout().prepareTable(table, data, FrameLayout::frameWidth(table, contentsWidth()), TableCharactersMeasured);
        const QPointF origin = tableOrigin(table, data);
        // The paragraph (and a caret in it) sits at the table's right edge.
        noteWidth(origin.x() + data.width.toReal() + settings.right.toReal());
        return {origin.x() + data.width.toReal(), origin.y() + tableHeight(table)};
    }

    // The point a top-level paragraph's line positions are relative to.
    QPointF blockOrigin(int i, const TopBlock& b)
    {
        const qreal top = itemTop(i);
        const qreal left = settings.left.toReal();
        switch (b.role) {
        case BlockRole::HiddenAfterTable: {
            const QPointF corner = tableCorner(b.place.previousFrame, top);
            return {corner.x(), top - b.block.layout()->boundingRect().height()};
        }
        case BlockRole::TuckedAfterTable: {
            const QTextLayout* layout = b.block.layout();
            const qreal first = layout->lineCount() > 0 ? Fixed::fromReal(layout->lineAt(0).height()).toReal() : 0;
            return {left, top - first};
        }
        default:
            return {left, top + spaceAbove(b.block.blockFormat(), b.place, BlockRole::Normal).toReal()};
        }
    }

    qreal layoutBlockItem(int i)
    {
        const TopBlock b = topBlock(i);
        if (!b.block.isValid())
            return 0;
        const QTextBlockFormat format = b.block.blockFormat();
        Fixed h;
        if (b.block.isVisible()) {
            const BlockLines lines = layoutBlockLines(b.block, contentsWidth(), blockSetup());
            ++stats.paragraphLayouts;
            h = spaceAbove(format, b.place, BlockRole::Normal) + lines.height;
            // Unwrapped lines may be wider than the page.
            noteWidth(settings.left.toReal() + lines.contentsWidth.toReal() + settings.right.toReal());
        }
        QTextLayout* layout = b.block.layout();
        switch (b.role) {
        case BlockRole::HiddenBeforeTable: return spaceAbove(format, b.place, b.role).toReal();
        case BlockRole::HiddenAfterTable:
            // Its line (and the caret on it, where the paragraph's
            // alignment puts it) sits right of the table's corner, which
            // may be the document's widest point.
            if (layout->lineCount() > 0) {
                const QTextLine line = layout->lineAt(0);
                noteWidth(tableCorner(b.place.previousFrame, itemTop(i)).x() + line.naturalTextRect().right()
                          + settings.right.toReal());
            }
            return 0;
        case BlockRole::TuckedAfterTable:
            if (layout->lineCount() > 0) {
                const Fixed first = Fixed::fromReal(layout->lineAt(0).height());
                const QPointF corner = tableCorner(b.place.previousFrame, itemTop(i));
                layout->lineAt(0).setPosition(QPointF(corner.x() - settings.left.toReal(), 0));
                noteWidth(settings.left.toReal() + layout->lineAt(0).naturalTextRect().right() + settings.right.toReal());
                h -= first;
            }
            return h.toReal();
        case BlockRole::Normal: break;
        }
        return h.toReal();
    }

    qreal layoutFrameItem(int i)
    {
        QTextFrame* frame = topLevelFrameAt(doc, item(i).start);
        if (frame == doc->rootFrame())
            return height(i);
        frameLayout().layoutFrame(frame, FrameLayout::frameWidth(frame, contentsWidth()));
        const FrameData* data = FrameData::of(frame);
        noteWidth(settings.left.toReal() + data->width.toReal() + settings.right.toReal());
        return data->height.toReal();
    }

    qreal layoutItem(int& i)
    {
        if (item(i).isRows())
            return layoutRowsItem(i);
        if (item(i).isFrame())
            return layoutFrameItem(i);
        return layoutBlockItem(i);
    }

    // A top-level frame's place for drawing and queries.
    FrameData* placedFrame(int i, QTextFrame* frame)
    {
        FrameData* data = FrameData::of(frame);
        data->x = settings.left;
        data->y = Fixed::fromReal(itemTop(i));
        return data;
    }

    // Moves a height change into estimates (never into exact items), from
    // `from` in direction `step`, stopping before `limit`; returns what
    // could not be absorbed.
    qreal absorb(int from, int step, qreal change, int limit)
    {
        for (int j = from, reach = 0; std::abs(change) > 1e-6 && j >= 0 && j < count() && j != limit
             && reach < CompensationReach;
             j += step, ++reach) {
            if (exact(j))
                continue;
            const qreal h = height(j);
            setHeight(j, std::max<qreal>(0, h + change));
            change -= height(j) - h;
        }
        return change;
    }

    bool canAbsorbBefore(int from, int limit) const
    {
        for (int j = from, reach = 0; j < limit && j < count() && reach < CompensationReach; ++j, ++reach)
            if (!exact(j))
                return true;
        return false;
    }

    // Lays out item i and fixes its height. Top keeps its top edge where it
    // is (everything below moves); Bottom keeps its bottom edge by taking
    // the difference out of estimates above; CarryDown keeps the items from
    // `limit` on in place by taking it out of the estimates before them. An
    // item of a table regrouped on the way may change its index. What the
    // estimates could not take moves the text meant to stay, and a view
    // showing it is told to follow.
    void makeExact(int& i, Anchor anchor, int limit = -1)
    {
        const qreal laidOut = layoutItem(i);
        const qreal before = height(i);
        setHeight(i, laidOut);
        setExact(i, true);
        const qreal delta = height(i) - before;
        if (delta == 0)
            return;
        if (anchor == Anchor::Bottom) {
            const qreal moved = -absorb(i - 1, -1, -delta, -1);
            if (std::abs(moved) > 1e-6)
                emit q->contentShifted(itemTop(i) + height(i) - moved, moved);
        } else if (anchor == Anchor::CarryDown) {
            const qreal moved = -absorb(i + 1, 1, -delta, limit);
            if (std::abs(moved) > 1e-6 && limit >= 0 && limit < count())
                emit q->contentShifted(itemTop(limit) - moved, moved);
        }
    }

    void ensureExact(int& i)
    {
        if (!exact(i)) {
            makeExact(i, Anchor::Top);
            return;
        }
        if (!item(i).isFrame()) {
            const QTextBlock block = doc->findBlock(item(i).start);
            if (block.isVisible() && block.layout()->lineCount() == 0)
                setHeight(i, layoutBlockItem(i));
        }
    }

    // Whether a paint of rows down to y1 keeps the document's end in place:
    // when it reaches the end, or shows any of the last item with the caret
    // at the end. A view scrolled to show the caret's line may stop short of
    // the end by the last line's leading, and the text above that is laid
    // out must not push the caret out of it. (With the caret elsewhere, the
    // text it was scrolled to stays put instead.)
    bool keepsEnd(qreal y1, int cursorPosition) const
    {
        if (saturated())
            return false;
        if (y1 >= contentEnd() - 0.5)
            return true;
        return cursorPosition == docLength - 1 && y1 > itemTop(count() - 1);
    }

    // Lays out what a paint of document rows y0..y1 needs, keeping still
    // whatever is already on screen.
    void layoutRegion(qreal y0, qreal y1, int cursorPosition)
    {
        if (count() == 0)
            return;
        if (keepsEnd(y1, cursorPosition)) {
            // At the end of the document the end stays put, so that a view
            // scrolled to its end shows the end. (Past the window's end the
            // end is not shown.)
            for (int i = count() - 1; i >= 0; --i) {
                if (!exact(i))
                    makeExact(i, Anchor::Bottom);
                if (itemTop(i) <= y0)
                    break;
            }
            return;
        }
        const int first = itemAt(y0);
        int anchor = -1;
        // A strip exposed by scrolling up ends where text already shown
        // begins; that text is the anchor even when it starts just below.
        for (int i = first; i < count() && rawTop(i) <= y1 + 0.5; ++i) {
            if (exact(i)) {
                anchor = i;
                break;
            }
        }
        if (anchor < 0) {
            for (int i = first; i < count() && rawTop(i) < y1; ++i)
                if (!exact(i))
                    makeExact(i, Anchor::Top);
            return;
        }
        for (int i = anchor - 1; i >= 0 && itemTop(i + 1) > y0; --i)
            if (!exact(i))
                makeExact(i, Anchor::Bottom);
        for (int i = anchor + 1; i < count() && rawTop(i) < y1; ++i)
            if (!exact(i))
                makeExact(i, Anchor::Top);
    }

    // --- background refinement ----------------------------------------------

    void startRefinement()
    {
        if (painted && backgroundEnabled && !items.empty() && refineNext < count())
            refineTimer->start();
    }

    void refineSlice()
    {
        QElapsedTimer timer;
        timer.start();
        while (refineNext < count() && timer.nsecsElapsed() < LayoutSliceBudgetNs) {
            int i = refineNext++;
            if (exact(i))
                continue;
            if (itemEnd(i) - item(i).start > LongestBackgroundItem)
                continue;
            if (viewFirst >= 0 && i < viewFirst) {
                // Above the view: the difference goes into the estimates
                // between here and the view; the last of them stays an
                // estimate until it is shown.
                if (!canAbsorbBefore(i + 1, viewFirst))
                    continue;
                makeExact(i, Anchor::CarryDown, viewFirst);
            } else {
                makeExact(i, Anchor::Top);
            }
        }
        const qint64 elapsed = timer.nsecsElapsed();
        ++stats.slices;
        stats.longestSliceNs = std::max(stats.longestSliceNs, elapsed);
        if (sizeDirty)
            emitSizeChanged();
        const int n = count();
        if (refineNext >= n && exactCount < n && ++passes < 3) {
            // Estimates left next to what was on screen (or skipped while
            // the view was elsewhere) get another chance.
            refineNext = 0;
        } else if (refineNext >= n) {
            refineTimer->stop();
            stats.finished = true;
            if (!finishedSignalled) {
                finishedSignalled = true;
                emit q->backgroundLayoutFinished();
            }
        }
    }

    void emitSizeChanged()
    {
        sizeDirty = false;
        // A document grown shorter keeps the window inside it; all that the
        // window showed moves down by as much.
        const double last = lastWindowTop();
        if (windowTop > last) {
            const double by = windowTop - last;
            windowTop = last;
            emit q->contentShifted(-MaxDocumentHeight, by);
        }
        emit q->documentSizeChanged(documentSize());
    }

    // After work done on demand outside a paint: tell the view at once, so
    // that a scroll it computes next uses the new extent.
    void afterDemand(qreal changedFrom)
    {
        if (!sizeDirty)
            return;
        if (inDraw) {
            sizeTimer->start();
            return;
        }
        emitSizeChanged();
        emit q->update(QRectF(0, changedFrom, Unbounded, Unbounded));
    }

    // --- editing ------------------------------------------------------------

    void contentChanged(int from, int removed, int added)
    {
        const int oldLength = docLength;
        const int newLength = doc->characterCount();
        const int delta = added - removed;
        if (items.empty() || oldLength + delta != newLength || from < 0 || from > oldLength) {
            rebuild();
            return;
        }
        markFramesChanged(doc, from, from + added);
        // A paragraph's neighbours decide its margins and whether Qt's
        // rules hide it, so they are looked at again too.
        const int i0 = std::max(0, itemAtPosition(from) - 1);
        int i1 = std::min(count() - 1, itemAtPosition(std::min(from + removed, oldLength - 1)) + 1);
        const int regionStart = item(i0).start;
        std::vector<LayoutItem> fresh;
        int position = regionStart;
        int regionEnd = itemEnd(i1) + delta;
        for (;;) {
            while (position < regionEnd) {
                const int next = appendItemAt(position, fresh);
                if (next <= position) {
                    rebuild();
                    return;
                }
                position = next;
            }
            if (position == regionEnd || i1 + 1 >= count())
                break;
            ++i1;
            regionEnd = itemEnd(i1) + delta;
        }
        if (position != regionEnd) {
            rebuild();
            return;
        }

        const int removedItems = i1 - i0 + 1;
        for (int i = i0; i <= i1; ++i)
            if (exact(i))
                --exactCount;
        std::vector<float> estimates;
        estimates.reserve(fresh.size());
        for (const LayoutItem& it : fresh)
            estimates.push_back(estimate(it));
        const bool sameCount = int(fresh.size()) == removedItems;
        if (sameCount) {
            for (int k = 0; k < removedItems; ++k) {
                items[std::size_t(i0 + k)] = fresh[std::size_t(k)];
                setHeight(i0 + k, estimates[std::size_t(k)]);
            }
        } else {
            items.erase(items.begin() + i0, items.begin() + i1 + 1);
            items.insert(items.begin() + i0, fresh.begin(), fresh.end());
        }
        const int shift = int(fresh.size()) - removedItems;
        for (std::size_t k = std::size_t(i0) + fresh.size(); k < items.size(); ++k)
            items[k].start += delta;
        docLength = newLength;
        if (!sameCount) {
            heights.replace(i0, removedItems, estimates);
            sizeDirty = true;
        }
        if (viewFirst > i1)
            viewFirst += shift;
        if (viewLast > i1)
            viewLast += shift;
        viewFirst = std::min(viewFirst, count() - 1);
        viewLast = std::min(viewLast, count() - 1);
        refineNext = std::min(refineNext, i0);
        passes = 0;
        finishedSignalled = false;
        stats.finished = false;

        if (fresh.size() <= EagerRelayoutItems)
            for (int k = i0; k < i0 + int(fresh.size()) && k < count(); ++k)
                makeExact(k, Anchor::Top);
        startRefinement();
        sizeDirty = true;
        emitSizeChanged();
        emit q->update(QRectF(0, itemTop(std::min(i0, count() - 1)), Unbounded, Unbounded));
    }

    // --- painting -----------------------------------------------------------

    int cursorWidth() const
    {
        bool ok = false;
        const int width = q->property("cursorWidth").toInt(&ok);
        return ok ? width : 1;
    }

    BlockPaint blockPaint() const
    {
        BlockPaint paint;
        const QSizeF size = documentSize();
        // Qt lets a full-width selection reach the root frame's margins.
        paint.frameClip = QRectF(settings.leftMargin.toReal(), 0,
                                 size.width() - settings.leftMargin.toReal() - settings.rightMargin.toReal(), size.height());
        paint.cursorWidth = cursorWidth();
        return paint;
    }

    struct Paint
    {
        QPainter* painter;
        const PaintContext& context;
        FramePainter frames;
        std::vector<QTextTable*> decorated; // tables whose frame this paint has drawn
        QTextBlock cursorBlock;              // a hidden paragraph whose cursor goes over the table after it
        QPointF cursorOrigin;
    };

    void paintBlock(Paint& p, int i)
    {
        const TopBlock b = topBlock(i);
        if (!b.block.isValid())
            return;
        BlockPaint paint = blockPaint();
        paint.selections = b.role != BlockRole::HiddenAfterTable;
        paint.cursor = b.role != BlockRole::HiddenBeforeTable;
        const QPointF origin = blockOrigin(i, b);
        drawBlock(p.painter, origin, p.context, b.block, paint);
        if (b.role == BlockRole::HiddenBeforeTable && b.block.contains(p.context.cursorPosition)) {
            p.cursorBlock = b.block;
            p.cursorOrigin = origin;
        }
    }

    void paintRows(Paint& p, int i)
    {
        QTextTable* table = tableOf(i);
        if (!table)
            return;
        const auto& data = *static_cast<const TableData*>(FrameData::of(table));
        const auto [first, last] = rowsOf(i, table);
        if (data.heights.size() != std::size_t(data.rows) || last >= data.rows || data.columnPositions.empty())
            return;
        // Qt draws a table from whole pixels, so that borders side by side meet.
        const QPointF origin = QPointF(tableOrigin(table, data).toPoint());
        if (std::find(p.decorated.begin(), p.decorated.end(), table) == p.decorated.end()) {
            p.decorated.push_back(table);
            p.frames.drawTableDecoration(p.painter, origin, p.context, table, data, Fixed::fromReal(tableHeight(table)));
        }
        p.frames.drawRows(p.painter, origin + QPointF(0, rowsDrop(i, table)), p.context, table, data, first, last,
                          rowTops(i, table, data, first, last));
    }

    void paintFrame(Paint& p, int i)
    {
        QTextFrame* frame = topLevelFrameAt(doc, item(i).start);
        if (frame == doc->rootFrame())
            return;
        placedFrame(i, frame);
        p.frames.drawFrame(p.painter, QPointF(0, 0), p.context, frame);
    }

    void noteView(int first, int last, qreal clipHeight)
    {
        // A thin strip (a scroll of a few lines, a blinking cursor) only
        // widens what is known to be on screen.
        if (clipHeight >= 200 || viewFirst < 0 || last < viewFirst - 64 || first > viewLast + 64) {
            viewFirst = first;
            viewLast = last;
        } else {
            viewFirst = std::min(viewFirst, first);
            viewLast = std::max(viewLast, last);
        }
    }

    void draw(QPainter* painter, const PaintContext& context)
    {
        if (items.empty())
            return;
        // Without a clip, the painter's own clip still bounds what is seen;
        // only with neither is the whole document laid out and drawn.
        QRectF clip = context.clip;
        if (!clip.isValid())
            clip = painter->hasClipping() ? painter->clipBoundingRect() : QRectF(QPointF(0, 0), documentSize());
        inDraw = true;
        layoutRegion(clip.top(), clip.bottom(), context.cursorPosition);
        painter->save();
        painter->setPen(context.palette.color(QPalette::Text));
        Paint p{painter, context, FramePainter(blockPaint()), {}, {}, {}};
        const int first = itemAt(clip.top());
        int last = first;
        for (int i = first; i < count() && rawTop(i) < clip.bottom(); ++i) {
            ensureExact(i);
            last = i;
            if (item(i).isRows())
                paintRows(p, i);
            else if (item(i).isFrame())
                paintFrame(p, i);
            else
                paintBlock(p, i);
        }
        if (p.cursorBlock.isValid()) {
            painter->setPen(context.palette.color(QPalette::Text));
            p.cursorBlock.layout()->drawCursor(painter, p.cursorOrigin, context.cursorPosition - p.cursorBlock.position(),
                                               cursorWidth());
        }
        painter->restore();
        noteView(first, last, clip.height());
        inDraw = false;
        if (!painted) {
            painted = true;
            startRefinement();
        }
        if (sizeDirty)
            sizeTimer->start();
    }

    // --- queries ------------------------------------------------------------

    int hitTestBlock(int i, const QPointF& point, Qt::HitTestAccuracy accuracy)
    {
        const TopBlock b = topBlock(i);
        const QTextLayout* layout = b.block.layout();
        const QPointF local = point - blockOrigin(i, b);
        if (layout->lineCount() == 0)
            return accuracy == Qt::ExactHit ? -1 : b.block.position();
        int l = 0;
        while (l + 1 < layout->lineCount() && layout->lineAt(l + 1).y() <= local.y())
            ++l;
        const QTextLine line = layout->lineAt(l);
        if (accuracy == Qt::ExactHit) {
            const QRectF r = line.naturalTextRect();
            if (!r.contains(local))
                return -1;
            return b.block.position() + line.xToCursor(local.x(), QTextLine::CursorOnCharacter);
        }
        return b.block.position() + line.xToCursor(local.x());
    }

    int hitTestFramed(int i, const QPointF& point, Qt::HitTestAccuracy accuracy)
    {
        int position = item(i).start;
        Hit hit = Hit::Before;
        if (item(i).isRows()) {
            QTextTable* table = tableOf(i);
            if (!table)
                return -1;
            const auto& data = *static_cast<const TableData*>(FrameData::of(table));
            const auto [first, last] = rowsOf(i, table);
            hit = hitTestRows(table, data, point - rowsOrigin(i, table, data), first, last,
                              rowTops(i, table, data, first, last), &position, accuracy);
        } else {
            QTextFrame* frame = topLevelFrameAt(doc, item(i).start);
            placedFrame(i, frame);
            hit = hitTestFrame(frame, point, &position, accuracy);
        }
        if (accuracy == Qt::ExactHit && hit != Hit::Exact)
            return -1;
        return std::clamp(position, 0, std::max(0, docLength - 1));
    }

    int hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy)
    {
        if (items.empty())
            return -1;
        qreal y = point.y();
        const qreal top = std::max<double>(settings.top.toReal() - windowTop, FarthestAbove);
        const qreal end = contentEnd();
        if (y < top || y >= end) {
            if (accuracy == Qt::ExactHit)
                return -1;
            y = std::clamp<qreal>(y, top, std::max<qreal>(top, end - 0.5));
        }
        int i = itemAt(y);
        const qreal changedFrom = itemTop(i);
        ensureExact(i);
        while (i + 1 < count() && y >= itemTop(i) + height(i)) {
            ++i;
            ensureExact(i);
        }
        const int result = item(i).isFrame() ? hitTestFramed(i, QPointF(point.x(), y), accuracy)
                                             : hitTestBlock(i, QPointF(point.x(), y), accuracy);
        afterDemand(changedFrom);
        return result;
    }

    // Where the content holding position starts inside the top-level frame
    // of item i (laid out), relative to the document.
    QPointF contentOrigin(int i, QTextFrame* top, QTextFrame* inner, int position)
    {
        if (auto* table = qobject_cast<QTextTable*>(top)) {
            const auto& data = *static_cast<const TableData*>(FrameData::of(table));
            const auto [first, last] = rowsOf(i, table);
            const QTextTableCell cell = table->cellAt(position);
            const std::vector<Fixed> tops = rowTops(i, table, data, first, last);
            const int row = std::clamp(cell.row(), first, last);
            return rowsOrigin(i, table, data) + cellContentOrigin(table, data, cell, tops[std::size_t(row - first)])
                + (inner != top ? offsetWithin(top, inner, position) : QPointF());
        }
        const FrameData* data = placedFrame(i, top);
        return QPointF(data->x.toReal(), data->y.toReal()) + (inner != top ? offsetWithin(top, inner, position) : QPointF());
    }

    QRectF blockBoundingRect(const QTextBlock& block)
    {
        if (!block.isValid() || items.empty())
            return {};
        int i = itemAtPosition(block.position());
        const qreal changedFrom = itemTop(i);
        ensureExact(i);
        QRectF result;
        const QTextLayout* layout = block.layout();
        if (!item(i).isFrame() && item(i).start == block.position()) {
            result = QRectF(blockOrigin(i, topBlock(i)), layout->boundingRect().size());
        } else if (item(i).isFrame()) {
            QTextFrame* top = topLevelFrameAt(doc, block.position());
            QTextFrame* inner = doc->frameAt(block.position());
            // A paragraph in a cell of the top-level table: relative to
            // that cell, plus any frames in between.
            result = QRectF(contentOrigin(i, top, inner, block.position()) + layout->position(),
                            layout->boundingRect().size());
        } else {
            result = QRectF(settings.left.toReal(), itemTop(i), availableWidth(), height(i));
        }
        afterDemand(changedFrom);
        return result;
    }

    QRectF frameBoundingRect(QTextFrame* frame)
    {
        if (!frame || items.empty())
            return {};
        QTextFrame* root = doc->rootFrame();
        if (frame == root)
            return QRectF(QPointF(0, 0), documentSize());
        QTextFrame* top = frame;
        while (top->parentFrame() && top->parentFrame() != root)
            top = top->parentFrame();
        int i = itemAtPosition(frame == top ? top->firstPosition() : frame->firstPosition());
        if (!item(i).isFrame())
            return {};
        const qreal changedFrom = itemTop(i);
        ensureExact(i);
        if (frame == top && top->firstPosition() <= top->lastPosition()) {
            // A table of a few runs of rows is laid out whole to answer;
            // of a long one, its other rows may still be estimates.
            const int last = lastItemOf(top);
            if (last - i < CompensationReach)
                for (int k = i + 1; k <= last && k < count(); ++k)
                    ensureExact(k);
        }
        QRectF result;
        if (frame == top) {
            if (auto* table = qobject_cast<QTextTable*>(top)) {
                const auto& data = *static_cast<const TableData*>(FrameData::of(table));
                result = QRectF(tableOrigin(table, data), QSizeF(data.width.toReal(), tableHeight(table)));
            } else {
                const FrameData* data = placedFrame(i, top);
                result = QRectF(data->x.toReal(), data->y.toReal(), data->width.toReal(), data->height.toReal());
            }
        } else {
            const FrameData* data = FrameData::of(frame);
            result = QRectF(contentOrigin(i, top, frame->parentFrame(), frame->firstPosition())
                                + QPointF(data->x.toReal(), data->y.toReal()),
                            QSizeF(data->width.toReal(), data->height.toReal()));
        }
        afterDemand(changedFrom);
        return result;
    }
};

namespace {

// Qt's own layout reads any frame's layout data as its own: a layout that
// replaces this one must find none of this layout's.
void forgetFrameData(QTextFrame* frame)
{
    for (QTextFrame* child : frame->childFrames()) {
        forgetFrameData(child);
        if (dynamic_cast<FrameData*>(child->layoutData()))
            child->setLayoutData(nullptr);
    }
}

} // namespace

LazyDocumentLayout::LazyDocumentLayout(QTextDocument* document)
    : QAbstractTextDocumentLayout(document), d(std::make_unique<Private>(this, document))
{
    registerHandler(QTextFormat::ImageObject, new ImageHandler(this));
    d->refineTimer = new QTimer(this);
    d->refineTimer->setInterval(0);
    connect(d->refineTimer, &QTimer::timeout, this, [this] { d->refineSlice(); });
    d->sizeTimer = new QTimer(this);
    d->sizeTimer->setSingleShot(true);
    d->sizeTimer->setInterval(0);
    connect(d->sizeTimer, &QTimer::timeout, this, [this] {
        if (d->sizeDirty)
            d->emitSizeChanged();
    });
    connect(document, &QObject::destroyed, this, [this] { d->doc = nullptr; });
    d->rebuild();
}

LazyDocumentLayout::~LazyDocumentLayout()
{
    if (d->doc)
        forgetFrameData(d->doc->rootFrame());
}

void LazyDocumentLayout::draw(QPainter* painter, const PaintContext& context)
{
    d->draw(painter, context);
}

int LazyDocumentLayout::hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const
{
    return d->hitTest(point, accuracy);
}

int LazyDocumentLayout::pageCount() const
{
    return 1;
}

QSizeF LazyDocumentLayout::documentSize() const
{
    return d->documentSize();
}

QRectF LazyDocumentLayout::frameBoundingRect(QTextFrame* frame) const
{
    return d->frameBoundingRect(frame);
}

QRectF LazyDocumentLayout::blockBoundingRect(const QTextBlock& block) const
{
    return d->blockBoundingRect(block);
}

void LazyDocumentLayout::setBackgroundLayoutEnabled(bool enabled)
{
    d->backgroundEnabled = enabled;
    if (enabled)
        d->startRefinement();
    else
        d->refineTimer->stop();
}

qreal LazyDocumentLayout::bringIntoWindow(int position)
{
    return d->bringIntoWindow(position);
}

qreal LazyDocumentLayout::followView(qreal y0, qreal y1)
{
    return d->followView(y0, y1);
}

bool LazyDocumentLayout::isBackgroundLayoutEnabled() const
{
    return d->backgroundEnabled;
}

LazyDocumentLayout::Statistics LazyDocumentLayout::statistics() const
{
    Statistics s = d->stats;
    s.items = qsizetype(d->items.size());
    s.exactItems = d->exactCount;
    return s;
}

void LazyDocumentLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
    const int length = document()->characterCount();
    // Qt announces a new page size, default font or text option as a change
    // of the whole text; the text itself is as it was.
    if (from == 0 && charsRemoved == 0 && charsAdded == length && length == d->docLength && !d->items.empty()) {
        const Settings now = d->currentSettings();
        if (now == d->settings)
            return;
        const bool fontChanged = !(now.font == d->settings.font);
        if (fontChanged) {
            d->rebuild();
        } else {
            d->settings = now;
            d->reestimateAll();
            d->layOutShownAgain();
        }
        d->emitSizeChanged();
        emit update();
        return;
    }
    d->contentChanged(from, charsRemoved, charsAdded);
}

bool wantsLazyLayout(const QTextDocument&)
{
    // It lays out what Qt's own layout would, pixel for pixel, but never a
    // whole table at once, never a long paragraph at word boundaries, never
    // a tab-heavy paragraph under its stops: every document gets it.
    return true;
}

void installLazyLayout(QTextDocument& document)
{
    document.setDocumentLayout(new LazyDocumentLayout(&document));
}
