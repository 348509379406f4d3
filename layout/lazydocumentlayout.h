#pragma once

#include <QAbstractTextDocumentLayout>

#include <memory>

#include "textmodel/enginelimits.h"

class QTextDocument;

// A document layout that costs what is shown. Qt's own layout works from the
// top of the document down, so any question about text far below the part
// already laid out (where is this cursor? how tall is the document?) has to
// wait until everything above it is laid out, and it lays a table out whole,
// every level of nesting doubling the work. This layout answers such
// questions at once: it lays out only the top-level paragraphs and the runs
// of table rows it is asked about or has to paint, and gives everything else
// an estimated height from its character count, its fonts and the page
// width. Estimates become exact as parts are laid out, on demand and in
// short background slices while the event loop is idle. What it lays out it
// places and draws by the rules of Qt's own layout, so a document looks the
// same under either.
class LazyDocumentLayout : public QAbstractTextDocumentLayout
{
    Q_OBJECT
public:
    explicit LazyDocumentLayout(QTextDocument* document);
    ~LazyDocumentLayout() override;

    void draw(QPainter* painter, const PaintContext& context) override;
    int hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const override;
    int pageCount() const override;
    QSizeF documentSize() const override;
    QRectF frameBoundingRect(QTextFrame* frame) const override;
    QRectF blockBoundingRect(const QTextBlock& block) const override;

    // Background refinement lays out from the top in slices of a few
    // milliseconds whenever the event loop is idle, from the first paint
    // on. On by default.
    void setBackgroundLayoutEnabled(bool enabled);
    bool isBackgroundLayoutEnabled() const;

    struct Statistics
    {
        qsizetype items = 0;       // top-level blocks and frames
        qsizetype exactItems = 0;  // of those, laid out at least once since their last change
        int slices = 0;            // background slices run so far
        qint64 longestSliceNs = 0; // the longest of them
        bool finished = false;     // every item has its exact height
        // Top-level paragraphs laid out, counting each time one is.
        qint64 paragraphLayouts = 0;
    };
    Statistics statistics() const;

    // A document taller than MaxDocumentHeight is shown through a window of
    // that height: every coordinate the layout hands out is relative to the
    // window, so that it fits a view's int scroll range however long the
    // document. Views that move it keep the text they show still by
    // scrolling back by the amount returned; a view that never does sees the
    // document's start. Both return 0 for a document that fits whole.
    //
    // Moves the window, if need be, so that the text at position lies well
    // inside it; returns by how much its y 0 moved down the document.
    qreal bringIntoWindow(int position);
    // Moves the window along with a view showing window y0..y1 that comes
    // near its top or bottom edge while there is more beyond.
    qreal followView(qreal y0, qreal y1);

Q_SIGNALS:
    void backgroundLayoutFinished();
    // Text from window y `from` on moved by `by` because laying out a part
    // above it changed a height that the estimates could not absorb. A view
    // showing that text keeps it still by scrolling as much.
    void contentShifted(qreal from, qreal by);

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    class Private;
    std::unique_ptr<Private> d;
};

// Whether a document should get LazyDocumentLayout: every document does.
bool wantsLazyLayout(const QTextDocument& document);

// Installs a LazyDocumentLayout on the document (which takes ownership).
// Call it in the document's thread before the document is shown; a loader
// may call it in its worker, so that the estimates (one pass over the text)
// are made there, and then move the document to the GUI thread.
void installLazyLayout(QTextDocument& document);
