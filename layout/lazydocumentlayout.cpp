#include "layout/lazydocumentlayout.h"
#include "layout/heightestimator.h"
#include "layout/heightindex.h"
#include "layout/imagehandler.h"
#include "layout/layoutitem.h"
#include "layout/unbreakableruns.h"
#include "textmodel/enginelimits.h"
#include "textmodel/listmarker.h"

#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextList>
#include <QTextTable>
#include <QTimer>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <list>
#include <memory>
#include <vector>

namespace {

bool wrapsAtWords(const QTextOption& option)
{
    return option.wrapMode() == QTextOption::WordWrap || option.wrapMode() == QTextOption::WrapAtWordBoundaryOrAnywhere;
}

// Whether any paragraph, in a table or not, would be slow to wrap at words.
bool wantsWrapAnywhere(const QTextDocument& document)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        if (block.length() > ShortestUnbreakableParagraph && needsWrapAnywhere(block.text()))
            return true;
    return false;
}

// Laid-out copies of tables kept for painting and hit tests.
constexpr std::size_t FrameCopyCacheSize = 8;
// How many items are searched for an estimate that can absorb a height
// change, so that what the user looks at does not move.
constexpr int CompensationReach = 256;
// An edit touching at most this many items lays them out at once, so that
// typing never shows an estimate.
constexpr std::size_t EagerRelayoutItems = 32;
// Paragraphs longer than this are left to be laid out when they are shown:
// one of them alone would overrun a background slice many times.
constexpr int LongestBackgroundBlock = 100'000;
constexpr qreal Unbounded = 1e9;

Qt::Alignment visualAlignment(Qt::LayoutDirection direction, Qt::Alignment alignment)
{
    if (!(alignment & Qt::AlignHorizontal_Mask))
        alignment |= Qt::AlignLeading;
    if (!(alignment & Qt::AlignAbsolute) && (alignment & (Qt::AlignLeft | Qt::AlignRight))) {
        if (direction == Qt::RightToLeft)
            alignment ^= (Qt::AlignLeft | Qt::AlignRight);
        alignment |= Qt::AlignAbsolute;
    }
    return alignment;
}

// The private copy of one table resolves its pictures through the document
// it was copied from.
class FrameCopyDocument : public QTextDocument
{
public:
    explicit FrameCopyDocument(QTextDocument* source) : m_source(source) {}

protected:
    QVariant loadResource(int type, const QUrl& name) override
    {
        return m_source ? m_source->resource(type, name) : QVariant();
    }

private:
    QPointer<QTextDocument> m_source;
};

struct Settings
{
    qreal pageWidth = -1;
    qreal left = 0, right = 0, top = 0, bottom = 0;
    QFont font;
    QTextOption::WrapMode wrapMode = QTextOption::WordWrap;
    Qt::Alignment alignment;
    QTextOption::Flags optionFlags;
    qreal tabStop = 0;
    Qt::LayoutDirection direction = Qt::LayoutDirectionAuto;
    qreal indentWidth = 0;

    bool operator==(const Settings& o) const
    {
        return pageWidth == o.pageWidth && left == o.left && right == o.right && top == o.top
            && bottom == o.bottom && font == o.font && wrapMode == o.wrapMode && alignment == o.alignment
            && optionFlags == o.optionFlags && tabStop == o.tabStop && direction == o.direction
            && indentWidth == o.indentWidth;
    }
};

struct FrameCopy
{
    int start = 0; // the original frame's firstPosition()
    int end = 0;   // and lastPosition()
    std::unique_ptr<FrameCopyDocument> doc;
    QTextFrame* frame = nullptr; // the table in the copy
    int offset = 0;              // copy position minus original position
    bool mapped = false;         // positions correspond one to one
    qreal top = 0;               // the table's extent in the copy, margins included
    qreal bottom = 0;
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
    std::list<FrameCopy> frameCopies; // most recently used first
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
    Statistics stats;

    // --- geometry -----------------------------------------------------------

    qreal availableWidth() const
    {
        return settings.pageWidth > 0 ? std::max<qreal>(1, settings.pageWidth - settings.left - settings.right)
                                      : 0;
    }

    int count() const { return int(items.size()); }
    bool exact(int i) const { return items[std::size_t(i)].isExact(); }
    bool isFrame(int i) const { return items[std::size_t(i)].isFrame(); }
    int itemEnd(int i) const { return i + 1 < count() ? items[std::size_t(i + 1)].start : docLength; }

    qreal itemTop(int i) const { return settings.top + heights.top(i); }
    qreal height(int i) const { return heights.height(i); }
    qreal total() const { return heights.total(); }

    // The item whose extent holds document y.
    int itemAt(qreal y) const { return heights.itemAt(y - settings.top); }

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
        return settings.wrapMode != QTextOption::NoWrap && settings.wrapMode != QTextOption::ManualWrap;
    }

    float estimate(const LayoutItem& item) const
    {
        return float(HeightEstimator::estimate(item, availableWidth(), wraps()));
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
        if (heights.set(i, h) != 0)
            sizeDirty = true;
    }

    void setExact(int i, bool on)
    {
        LayoutItem& item = items[std::size_t(i)];
        if (item.isExact() == on)
            return;
        item.flags = on ? quint8(item.flags | Exact) : quint8(item.flags & ~Exact);
        exactCount += on ? 1 : -1;
    }

    void noteWidth(qreal width)
    {
        if (width > widest && width > settings.pageWidth) {
            widest = width;
            sizeDirty = true;
        }
    }

    QSizeF documentSize() const
    {
        const qreal width = settings.pageWidth > 0 ? std::max(settings.pageWidth, widest) : widest;
        return {width, settings.top + total() + settings.bottom};
    }

    // --- settings and estimates ---------------------------------------------

    Settings currentSettings() const
    {
        Settings s;
        s.pageWidth = doc->pageSize().width();
        const QTextFrameFormat root = doc->rootFrame()->frameFormat();
        const qreal frame = root.border() + root.padding();
        s.left = root.leftMargin() + frame;
        s.right = root.rightMargin() + frame;
        s.top = root.topMargin() + frame;
        s.bottom = root.bottomMargin() + frame;
        s.font = doc->defaultFont();
        const QTextOption option = doc->defaultTextOption();
        s.wrapMode = option.wrapMode();
        s.alignment = option.alignment();
        s.optionFlags = option.flags();
        s.tabStop = option.tabStopDistance();
        s.direction = option.textDirection();
        s.indentWidth = doc->indentWidth();
        return s;
    }

    // Appends the root-frame child that starts at position; returns the
    // position after it.
    int appendItemAt(int position, std::vector<LayoutItem>& out)
    {
        QTextFrame* root = doc->rootFrame();
        QTextFrame* frame = doc->frameAt(position);
        if (frame && frame != root) {
            while (frame->parentFrame() && frame->parentFrame() != root)
                frame = frame->parentFrame();
            out.push_back(estimator.frameItem(frame, availableWidth()));
            return frame->lastPosition() + 1;
        }
        const QTextBlock block = doc->findBlock(position);
        if (!block.isValid())
            return doc->characterCount();
        out.push_back(estimator.blockItem(block));
        return block.position() + block.length();
    }

    void rebuild()
    {
        settings = currentSettings();
        estimator.clear();
        frameCopies.clear();
        items.clear();
        exactCount = 0;
        refineNext = 0;
        passes = 0;
        viewFirst = viewLast = -1;
        widest = 0;
        finishedSignalled = false;
        stats.finished = false;
        QTextFrame* root = doc->rootFrame();
        for (QTextFrame::iterator it = root->begin(); !it.atEnd(); ++it) {
            if (QTextFrame* frame = it.currentFrame())
                items.push_back(estimator.frameItem(frame, availableWidth()));
            else if (it.currentBlock().isValid())
                items.push_back(estimator.blockItem(it.currentBlock()));
        }
        docLength = doc->characterCount();
        estimateAll();
        startRefinement();
    }

    void reestimateAll()
    {
        frameCopies.clear();
        widest = 0;
        for (LayoutItem& item : items)
            item.flags &= quint8(~Exact);
        exactCount = 0;
        refineNext = 0;
        passes = 0;
        finishedSignalled = false;
        stats.finished = false;
        estimateAll();
        startRefinement();
    }

    // --- laying out ---------------------------------------------------------

    struct BlockGeometry
    {
        QPointF origin; // where line positions are relative to
        qreal width = 0;
        qreal topMargin = 0;
        qreal bottomMargin = 0;
    };

    BlockGeometry blockGeometry(int i, const QTextBlockFormat& format, Qt::LayoutDirection direction) const
    {
        BlockGeometry g;
        const qreal indent = format.indent() * doc->indentWidth();
        const qreal width = availableWidth();
        g.width = width > 0 ? std::max<qreal>(1, width - format.leftMargin() - format.rightMargin() - indent)
                            : Unbounded;
        g.topMargin = format.topMargin();
        g.bottomMargin = format.bottomMargin();
        const qreal x = settings.left + format.leftMargin() + (direction == Qt::RightToLeft ? 0 : indent);
        g.origin = QPointF(x, itemTop(i) + g.topMargin);
        return g;
    }

    // Lays out a top-level block with lines relative to its content origin;
    // returns its height with margins.
    qreal layoutBlock(int i, const QTextBlock& block)
    {
        const QTextBlockFormat format = block.blockFormat();
        const Qt::LayoutDirection direction = block.textDirection();
        const BlockGeometry g = blockGeometry(i, format, direction);
        QTextLayout* layout = block.layout();
        QTextOption option = doc->defaultTextOption();
        option.setTextDirection(direction);
        option.setTabs(format.tabPositions());
        Qt::Alignment alignment = option.alignment();
        if (format.hasProperty(QTextFormat::BlockAlignment))
            alignment = format.alignment();
        option.setAlignment(visualAlignment(direction, alignment));
        if (format.nonBreakableLines() || availableWidth() <= 0)
            option.setWrapMode(QTextOption::ManualWrap);
        else if (wrapsAtWords(option) && block.length() > ShortestUnbreakableParagraph
                 && needsWrapAnywhere(block.text()))
            option.setWrapMode(QTextOption::WrapAnywhere);
        layout->setTextOption(option);
        layout->setPosition(QPointF(0, 0));

        qreal y = 0;
        bool first = true;
        layout->beginLayout();
        for (;;) {
            QTextLine line = layout->createLine();
            if (!line.isValid())
                break;
            line.setLeadingIncluded(true);
            qreal x = 0;
            qreal width = g.width;
            if (first) {
                const qreal textIndent = format.textIndent();
                if (direction != Qt::RightToLeft)
                    x += textIndent;
                width -= textIndent;
                first = false;
            }
            line.setLineWidth(std::max<qreal>(1, width));
            line.setPosition(QPointF(x, y));
            y += HeightEstimator::lineAdvance(format, qCeil(line.ascent() + line.descent() + line.leading()));
            // Unwrapped lines may be wider than the page.
            noteWidth(g.origin.x() + x + line.naturalTextWidth() + settings.right);
        }
        layout->endLayout();
        return g.topMargin + y + g.bottomMargin;
    }

    FrameCopy* frameCopy(int i)
    {
        const int start = items[std::size_t(i)].start;
        for (auto it = frameCopies.begin(); it != frameCopies.end(); ++it) {
            if (it->start == start) {
                if (it != frameCopies.begin())
                    frameCopies.splice(frameCopies.begin(), frameCopies, it);
                return &frameCopies.front();
            }
        }
        FrameCopy copy;
        copy.start = start;
        copy.end = itemEnd(i) - 1;
        QTextCursor range(doc);
        range.setPosition(std::max(0, start - 1));
        range.setPosition(std::min(copy.end + 1, doc->characterCount() - 1), QTextCursor::KeepAnchor);
        const QTextDocumentFragment fragment(range);

        copy.doc = std::make_unique<FrameCopyDocument>(doc);
        FrameCopyDocument* c = copy.doc.get();
        c->setUndoRedoEnabled(false);
        c->setDocumentMargin(0);
        c->setDefaultFont(doc->defaultFont());
        c->setDefaultTextOption(doc->defaultTextOption());
        c->setIndentWidth(doc->indentWidth());
        QTextCursor(c).insertFragment(fragment);
        const QList<QTextFrame*> frames = c->rootFrame()->childFrames();
        copy.frame = frames.isEmpty() ? nullptr : frames.first();
        QTextBlock before;
        QTextBlock after;
        if (copy.frame) {
            copy.offset = copy.frame->firstPosition() - start;
            copy.mapped = copy.frame->lastPosition() - copy.frame->firstPosition() == copy.end - start;
            // The blocks around the table are only there because a frame
            // needs them; their margins are not the table's.
            before = c->findBlock(copy.frame->firstPosition() - 1);
            after = c->findBlock(copy.frame->lastPosition() + 1);
            QTextCursor(before).setBlockFormat(QTextBlockFormat());
            QTextCursor(after).setBlockFormat(QTextBlockFormat());
        }
        if (wrapsAtWords(c->defaultTextOption()) && wantsWrapAnywhere(*c)) {
            QTextOption option = c->defaultTextOption();
            option.setWrapMode(QTextOption::WrapAnywhere);
            c->setDefaultTextOption(option);
        }
        const qreal width = availableWidth();
        c->setPageSize(QSizeF(width > 0 ? width : -1, -1));
        QAbstractTextDocumentLayout* layout = c->documentLayout();
        const QSizeF size = layout->documentSize();
        if (copy.frame && before.isValid() && after.isValid()) {
            copy.top = layout->blockBoundingRect(before).bottom();
            copy.bottom = layout->blockBoundingRect(after).top();
        } else {
            copy.top = 0;
            copy.bottom = size.height();
        }
        if (width <= 0 || size.width() > width)
            noteWidth(settings.left + size.width() + settings.right);
        frameCopies.push_front(std::move(copy));
        while (frameCopies.size() > FrameCopyCacheSize)
            frameCopies.pop_back();
        return &frameCopies.front();
    }

    qreal layoutItem(int i)
    {
        if (isFrame(i)) {
            const FrameCopy* copy = frameCopy(i);
            return std::max<qreal>(0, copy->bottom - copy->top);
        }
        return layoutBlock(i, doc->findBlock(items[std::size_t(i)].start));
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
    // the difference out of estimates above; CarryDown keeps the items after
    // the next estimate in place by taking it out of that estimate.
    void makeExact(int i, Anchor anchor, int limit = -1)
    {
        const qreal before = height(i);
        setHeight(i, layoutItem(i));
        setExact(i, true);
        const qreal delta = height(i) - before;
        if (delta == 0)
            return;
        if (anchor == Anchor::Bottom)
            absorb(i - 1, -1, -delta, -1);
        else if (anchor == Anchor::CarryDown)
            absorb(i + 1, 1, -delta, limit);
    }

    void ensureExact(int i)
    {
        if (!exact(i)) {
            makeExact(i, Anchor::Top);
            return;
        }
        if (!isFrame(i)) {
            const QTextBlock block = doc->findBlock(items[std::size_t(i)].start);
            if (block.layout()->lineCount() == 0)
                setHeight(i, layoutBlock(i, block));
        }
    }

    // Lays out what a paint of document rows y0..y1 needs, keeping still
    // whatever is already on screen.
    void layoutRegion(qreal y0, qreal y1)
    {
        const int n = count();
        if (n == 0)
            return;
        if (y1 >= settings.top + total() - 0.5) {
            // At the end of the document the end stays put, so that a view
            // scrolled to its end shows the end.
            for (int i = n - 1; i >= 0; --i) {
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
        for (int i = first; i < n && itemTop(i) <= y1 + 0.5; ++i) {
            if (exact(i)) {
                anchor = i;
                break;
            }
        }
        if (anchor < 0) {
            for (int i = first; i < n && itemTop(i) < y1; ++i)
                if (!exact(i))
                    makeExact(i, Anchor::Top);
            return;
        }
        for (int i = anchor - 1; i >= 0 && itemTop(i + 1) > y0; --i)
            if (!exact(i))
                makeExact(i, Anchor::Bottom);
        for (int i = anchor + 1; i < n && itemTop(i) < y1; ++i)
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
        const int n = count();
        while (refineNext < n && timer.nsecsElapsed() < LayoutSliceBudgetNs) {
            const int i = refineNext++;
            if (exact(i))
                continue;
            if (!isFrame(i) && itemEnd(i) - items[std::size_t(i)].start > LongestBackgroundBlock)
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
        const int i0 = itemAtPosition(from);
        int i1 = itemAtPosition(std::min(from + removed, oldLength - 1));
        const int regionStart = items[std::size_t(i0)].start;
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
        const int oldEnd = itemEnd(i1);
        for (auto it = frameCopies.begin(); it != frameCopies.end();) {
            if (it->start >= regionStart && it->start < oldEnd) {
                it = frameCopies.erase(it);
            } else {
                if (it->start >= oldEnd) {
                    it->start += delta;
                    it->end += delta;
                }
                ++it;
            }
        }
        for (int i = i0; i <= i1; ++i)
            if (exact(i))
                --exactCount;
        std::vector<float> estimates;
        estimates.reserve(fresh.size());
        for (const LayoutItem& item : fresh)
            estimates.push_back(estimate(item));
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
            for (int k = i0; k < i0 + int(fresh.size()); ++k)
                makeExact(k, Anchor::Top);
        startRefinement();
        sizeDirty = true;
        emitSizeChanged();
        emit q->update(QRectF(0, itemTop(i0), Unbounded, Unbounded));
    }

    // --- painting -----------------------------------------------------------

    int cursorWidth() const
    {
        bool ok = false;
        const int width = q->property("cursorWidth").toInt(&ok);
        return ok ? width : 1;
    }

    // A list item's number or bullet, in the margin before its first line,
    // as Qt's own layout draws it.
    void paintListMarker(QPainter* painter, const PaintContext& context, const QTextBlock& block,
                         const QTextList& list, QPointF origin)
    {
        const QTextLayout* layout = block.layout();
        if (layout->lineCount() == 0)
            return;
        const QString marker = listMarker(list.format(), list.itemNumber(block) + 1);
        if (marker.isEmpty())
            return;
        const QTextCharFormat format = block.charFormat();
        const QFont font = format.font();
        const QFontMetricsF markerMetrics(font);
        const QTextLine first = layout->lineAt(0);
        const qreal gap = markerMetrics.horizontalAdvance(QLatin1Char(' '));
        const bool rightToLeft = block.textDirection() == Qt::RightToLeft;
        const qreal x = rightToLeft ? origin.x() + first.x() + first.naturalTextWidth() + gap
                                    : origin.x() + first.x() - gap - markerMetrics.horizontalAdvance(marker);
        painter->save();
        painter->setFont(font);
        const QBrush foreground = format.foreground();
        painter->setPen(foreground.style() != Qt::NoBrush ? foreground.color() : context.palette.color(QPalette::Text));
        painter->drawText(QPointF(x, origin.y() + first.y() + first.ascent()), marker);
        painter->restore();
    }

    void paintBlock(QPainter* painter, const PaintContext& context, int i)
    {
        const QTextBlock block = doc->findBlock(items[std::size_t(i)].start);
        if (!block.isValid())
            return;
        ensureExact(i);
        const QTextBlockFormat format = block.blockFormat();
        const BlockGeometry g = blockGeometry(i, format, block.textDirection());
        const QTextLayout* layout = block.layout();
        const qreal contentHeight = height(i) - g.topMargin - g.bottomMargin;
        const QBrush background = format.background();
        if (background.style() != Qt::NoBrush)
            painter->fillRect(QRectF(g.origin, QSizeF(g.width, contentHeight)), background);

        const int blockStart = block.position();
        const int blockEnd = blockStart + block.length();
        QList<QTextLayout::FormatRange> ranges;
        for (const Selection& selection : context.selections) {
            const int selStart = selection.cursor.selectionStart();
            const int selEnd = selection.cursor.selectionEnd();
            if (selection.format.boolProperty(QTextFormat::FullWidthSelection)) {
                if (selEnd < blockStart || selStart >= blockEnd)
                    continue;
                for (int l = 0; l < layout->lineCount(); ++l) {
                    const QTextLine line = layout->lineAt(l);
                    const int lineStart = blockStart + line.textStart();
                    const int lineEnd = lineStart + line.textLength();
                    if (selEnd < lineStart || selStart > lineEnd)
                        continue;
                    painter->fillRect(QRectF(settings.left, g.origin.y() + line.y(), availableWidth(), line.height()),
                                      selection.format.background());
                }
                continue;
            }
            if (selEnd <= blockStart || selStart >= blockEnd)
                continue;
            QTextLayout::FormatRange range;
            range.start = std::max(selStart, blockStart) - blockStart;
            range.length = std::min(selEnd, blockEnd) - blockStart - range.start;
            range.format = selection.format;
            ranges.append(range);
        }
        layout->draw(painter, g.origin, ranges, context.clip.isValid() ? context.clip : QRectF());
        if (const QTextList* list = block.textList())
            paintListMarker(painter, context, block, *list, g.origin);
        if (context.cursorPosition >= blockStart && context.cursorPosition < blockEnd)
            layout->drawCursor(painter, g.origin, context.cursorPosition - blockStart, cursorWidth());
    }

    QPointF frameOffset(int i, const FrameCopy& copy) const
    {
        return {settings.left, itemTop(i) - copy.top};
    }

    PaintContext mapContext(const PaintContext& context, const FrameCopy& copy) const
    {
        PaintContext out;
        out.palette = context.palette;
        out.cursorPosition = -1;
        if (!copy.mapped)
            return out;
        if (context.cursorPosition >= copy.start && context.cursorPosition <= copy.end)
            out.cursorPosition = context.cursorPosition + copy.offset;
        const int last = copy.doc->characterCount() - 1;
        for (const Selection& selection : context.selections) {
            const int anchor = selection.cursor.anchor();
            const int position = selection.cursor.position();
            if (std::max(anchor, position) < copy.start - 1 || std::min(anchor, position) > copy.end + 1)
                continue;
            QTextCursor mapped(copy.doc.get());
            mapped.setPosition(std::clamp(anchor + copy.offset, 0, last));
            mapped.setPosition(std::clamp(position + copy.offset, 0, last), QTextCursor::KeepAnchor);
            out.selections.append(Selection{mapped, selection.format});
        }
        return out;
    }

    void paintFrame(QPainter* painter, const PaintContext& context, int i)
    {
        ensureExact(i);
        FrameCopy* copy = frameCopy(i);
        const QPointF offset = frameOffset(i, *copy);
        PaintContext mapped = mapContext(context, *copy);
        const QRectF extent(-settings.left, copy->top, documentSize().width() + settings.left,
                            copy->bottom - copy->top);
        mapped.clip = context.clip.isValid() ? context.clip.translated(-offset).intersected(extent) : extent;
        QAbstractTextDocumentLayout* layout = copy->doc->documentLayout();
        layout->setProperty("cursorWidth", cursorWidth());
        painter->save();
        painter->translate(offset);
        painter->setClipRect(extent, Qt::IntersectClip);
        layout->draw(painter, mapped);
        painter->restore();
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
        layoutRegion(clip.top(), clip.bottom());
        painter->save();
        painter->setPen(context.palette.color(QPalette::Text));
        const int first = itemAt(clip.top());
        int last = first;
        for (int i = first; i < count() && itemTop(i) < clip.bottom(); ++i) {
            last = i;
            if (isFrame(i))
                paintFrame(painter, context, i);
            else
                paintBlock(painter, context, i);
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

    int hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy)
    {
        if (items.empty())
            return -1;
        qreal y = point.y();
        const qreal end = settings.top + total();
        if (y < settings.top || y >= end) {
            if (accuracy == Qt::ExactHit)
                return -1;
            y = std::clamp<qreal>(y, settings.top, std::max<qreal>(settings.top, end - 0.5));
        }
        int i = itemAt(y);
        const qreal changedFrom = itemTop(i);
        ensureExact(i);
        while (i + 1 < count() && y >= itemTop(i) + height(i)) {
            ++i;
            ensureExact(i);
        }
        int result;
        if (isFrame(i)) {
            FrameCopy* copy = frameCopy(i);
            const QPointF local = QPointF(point.x(), y) - frameOffset(i, *copy);
            const int hit = copy->doc->documentLayout()->hitTest(local, accuracy);
            if (hit < 0)
                result = -1;
            else if (!copy->mapped)
                result = copy->start;
            else
                result = std::clamp(hit - copy->offset, copy->start, copy->end);
        } else {
            result = hitTestBlock(i, QPointF(point.x(), y), accuracy);
        }
        afterDemand(changedFrom);
        return result;
    }

    int hitTestBlock(int i, const QPointF& point, Qt::HitTestAccuracy accuracy)
    {
        const QTextBlock block = doc->findBlock(items[std::size_t(i)].start);
        const QTextBlockFormat format = block.blockFormat();
        const BlockGeometry g = blockGeometry(i, format, block.textDirection());
        const QTextLayout* layout = block.layout();
        const QPointF local = point - g.origin;
        if (layout->lineCount() == 0)
            return accuracy == Qt::ExactHit ? -1 : block.position();
        int l = 0;
        while (l + 1 < layout->lineCount() && layout->lineAt(l + 1).y() <= local.y())
            ++l;
        const QTextLine line = layout->lineAt(l);
        if (accuracy == Qt::ExactHit) {
            const QRectF r = line.naturalTextRect();
            if (!r.contains(local))
                return -1;
            return block.position() + line.xToCursor(local.x(), QTextLine::CursorOnCharacter);
        }
        return block.position() + line.xToCursor(local.x());
    }

    static void mirrorLines(QTextLayout* target, const QTextLayout* source)
    {
        target->setTextOption(source->textOption());
        target->setPosition(QPointF(0, 0));
        target->beginLayout();
        for (int l = 0; l < source->lineCount(); ++l) {
            const QTextLine from = source->lineAt(l);
            QTextLine to = target->createLine();
            if (!to.isValid())
                break;
            to.setLeadingIncluded(true);
            to.setLineWidth(from.width());
            to.setPosition(from.position());
        }
        target->endLayout();
    }

    QRectF blockBoundingRect(const QTextBlock& block)
    {
        if (!block.isValid() || items.empty())
            return {};
        const int i = itemAtPosition(block.position());
        const qreal changedFrom = itemTop(i);
        ensureExact(i);
        QRectF result;
        if (isFrame(i)) {
            FrameCopy* copy = frameCopy(i);
            const QPointF offset = frameOffset(i, *copy);
            if (copy->mapped) {
                const QTextBlock inCopy = copy->doc->findBlock(block.position() + copy->offset);
                result = copy->doc->documentLayout()->blockBoundingRect(inCopy).translated(offset);
                // The text control reads line positions from the block's own
                // layout, so give it the lines the copy was laid out with.
                mirrorLines(block.layout(), inCopy.layout());
            } else {
                result = QRectF(settings.left, itemTop(i), availableWidth(), height(i));
            }
        } else if (items[std::size_t(i)].start == block.position()) {
            const QTextBlockFormat format = block.blockFormat();
            const BlockGeometry g = blockGeometry(i, format, block.textDirection());
            result = QRectF(g.origin, QSizeF(g.width, height(i) - g.topMargin - g.bottomMargin));
        } else {
            result = QRectF(settings.left, itemTop(i), availableWidth(), height(i));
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
        const int i = itemAtPosition(top->firstPosition());
        if (!isFrame(i) || items[std::size_t(i)].start != top->firstPosition())
            return {};
        const qreal changedFrom = itemTop(i);
        ensureExact(i);
        FrameCopy* copy = frameCopy(i);
        const QPointF offset = frameOffset(i, *copy);
        QRectF result(settings.left, itemTop(i), availableWidth(), height(i));
        if (copy->frame && copy->mapped) {
            QTextFrame* inCopy = copy->frame;
            if (frame != top) {
                const int position = frame->firstPosition() + copy->offset;
                inCopy = copy->doc->frameAt(position);
                while (inCopy && inCopy->firstPosition() != position)
                    inCopy = inCopy->parentFrame();
            }
            if (inCopy)
                result = copy->doc->documentLayout()->frameBoundingRect(inCopy).translated(offset);
        }
        afterDemand(changedFrom);
        return result;
    }
};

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
    d->rebuild();
}

LazyDocumentLayout::~LazyDocumentLayout() = default;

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
        }
        d->emitSizeChanged();
        emit update();
        return;
    }
    d->contentChanged(from, charsRemoved, charsAdded);
}

bool wantsLazyLayout(const QTextDocument& document)
{
    // Qt's own layout would wrap every paragraph at words, whatever it holds.
    return document.characterCount() > LazyLayoutThreshold || wantsWrapAnywhere(document);
}

void installLazyLayout(QTextDocument& document)
{
    document.setDocumentLayout(new LazyDocumentLayout(&document));
}

