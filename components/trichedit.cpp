#include "components/trichedit.h"

#include <QDropEvent>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <cmath>
#include <utility>

#include "components/backgroundload.h"
#include "components/filedrop.h"
#include "components/tapplication.h"
#include "layout/lazydocumentlayout.h"
#include "search/documentsearch.h"

TRichEdit::TRichEdit(QWidget* parent)
    : QTextEdit(parent)
{
    setReadOnly(false);
    setAcceptRichText(true);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setTabChangesFocus(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    hideInactiveSelection();
    connect(this, &QTextEdit::cursorPositionChanged, this, [this] {
        if (keepCaretInWindow())
            ensureCursorVisible();
    });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &TRichEdit::keepViewInWindow);
}

void TRichEdit::followLayout()
{
    auto* layout = qobject_cast<LazyDocumentLayout*>(document()->documentLayout());
    if (layout == m_layout)
        return;
    if (m_layout)
        disconnect(m_layout, nullptr, this, nullptr);
    m_layout = layout;
    m_pendingShift = 0;
    m_shiftPending = false;
    m_clampedBy = 0;
    if (!layout)
        return;
    connect(layout, &LazyDocumentLayout::contentShifted, this, &TRichEdit::noteContentShifted);
    // After the text control's own connection, which sets the scroll range
    // the shift needs.
    connect(layout, &QAbstractTextDocumentLayout::documentSizeChanged, this, &TRichEdit::applyContentShift);
    // Reached from the caret's move to a new document, inside setDocument:
    // the text control sets the document's page width from the viewport
    // before it fits the scroll bars to the document, so they are fitted
    // now, and the width that showDocument gave the document stays.
    emit layout->documentSizeChanged(layout->documentSize());
}

void TRichEdit::scrollBack(qreal by, qint64 from)
{
    QScrollBar* bar = verticalScrollBar();
    // The window may move by more than the scroll range: the caret went
    // from one end of the document to the other.
    const qint64 value = std::clamp<qint64>(from - std::llround(by), bar->minimum(), bar->maximum());
    m_scrollingBack = true;
    bar->setValue(int(value));
    m_scrollingBack = false;
}

bool TRichEdit::keepCaretInWindow()
{
    followLayout();
    if (!m_layout)
        return false;
    const qreal moved = m_layout->bringIntoWindow(textCursor().position());
    if (moved == 0)
        return false;
    scrollBack(moved, verticalScrollBar()->value());
    return true;
}

// The caret may have been left outside the window by scrolling away from it.
void TRichEdit::showCaret()
{
    keepCaretInWindow();
    ensureCursorVisible();
}

void TRichEdit::keepViewInWindow(int value)
{
    const int previous = std::exchange(m_shownValue, value);
    if (m_scrollingBack)
        return;
    // Only a range grown shorter moves the view up to its new maximum; with
    // a shift pending, that did part of the shift's scroll already.
    if (m_shiftPending && value < previous && value == verticalScrollBar()->maximum())
        m_clampedBy += previous - value;
    followLayout();
    if (!m_layout)
        return;
    const qreal moved = m_layout->followView(value, value + viewport()->height());
    if (moved != 0)
        scrollBack(moved, value);
}

// Called while the view paints, too: the scroll waits for the new extent.
void TRichEdit::noteContentShifted(qreal from, qreal by)
{
    const int value = verticalScrollBar()->value();
    if (from > value + viewport()->height() + 0.5)
        return;
    m_pendingShift += by;
    m_shiftPending = true;
}

void TRichEdit::applyContentShift()
{
    // Whole pixels scroll; the rest waits for the next shift.
    const long by = std::lround(m_pendingShift);
    // The text control has set the new scroll range already, and a
    // document grown shorter by the shift has clamped the view part of the
    // way: the shift counts from where the view was before that.
    const qint64 from = qint64(verticalScrollBar()->value()) + std::exchange(m_clampedBy, 0);
    m_shiftPending = false;
    if (by == 0)
        return;
    m_pendingShift -= qreal(by);
    scrollBack(-qreal(by), from);
}

void TRichEdit::paintEvent(QPaintEvent* event)
{
    followLayout();
    QTextEdit::paintEvent(event);
}

// The text control paints the selection of an unfocused view with the
// palette's inactive highlight; making that invisible hides the selection
// until the focus comes back.
void TRichEdit::hideInactiveSelection()
{
    m_adjustingPalette = true;
    QPalette p = palette();
    p.setBrush(QPalette::Inactive, QPalette::Highlight, Qt::transparent);
    p.setBrush(QPalette::Inactive, QPalette::HighlightedText, p.brush(QPalette::Inactive, QPalette::Text));
    setPalette(p);
    m_adjustingPalette = false;
}

void TRichEdit::changeEvent(QEvent* event)
{
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && !m_adjustingPalette)
        hideInactiveSelection();
}

int TRichEdit::SelStart() const
{
    return textCursor().selectionStart();
}

int TRichEdit::SelLength() const
{
    const QTextCursor c = textCursor();
    return c.selectionEnd() - c.selectionStart();
}

int TRichEdit::TextLength() const
{
    return document()->characterCount() - 1;
}

void TRichEdit::setSelStart(int position)
{
    QTextCursor c = textCursor();
    c.setPosition(std::clamp(position, 0, TextLength()));
    setTextCursor(c);
}

void TRichEdit::setSelLength(int length)
{
    QTextCursor c = textCursor();
    const int start = c.selectionStart();
    c.setPosition(start);
    c.setPosition(std::clamp(start + std::max(length, 0), 0, TextLength()), QTextCursor::KeepAnchor);
    setTextCursor(c);
    showCaret();
}

int TRichEdit::FindText(const QString& text, int start, int length, TSearchTypes options) const
{
    SearchOptions flags;
    if (options.Contains(stMatchCase))
        flags |= SearchOption::MatchCase;
    if (options.Contains(stWholeWord))
        flags |= SearchOption::WholeWord;
    return findInRange(*document(), text, start, length, flags);
}

void TRichEdit::SetFocus()
{
    if (QWidget* w = window())
        w->activateWindow();
    setFocus(Qt::OtherFocusReason);
}

void TRichEdit::ScrollCaret()
{
    showCaret();
}

int TRichEdit::verticalScrollBarShare() const
{
    const QScrollBar* bar = verticalScrollBar();
    QStyleOption option;
    option.initFrom(this);
    const int overlap = style()->pixelMetric(QStyle::PM_ScrollView_ScrollBarOverlap, nullptr, bar);
    int share = overlap == 0 ? bar->sizeHint().width() : 0;
    if (frameStyle() != QFrame::NoFrame && style()->styleHint(QStyle::SH_ScrollView_FrameOnlyAroundContents, &option, this))
        share += style()->pixelMetric(QStyle::PM_ScrollView_ScrollBarSpacing, &option, this) + overlap;
    return share;
}

// The text control asks a new document where its caret is before the view
// sets the document's wrap and page width, and the scroll bar that comes or
// goes with the new document then changes that width once more: a long
// first paragraph was laid out unwrapped, and again at each width. Given
// the width it ends up with, it is laid out once, and the view's own
// settings that follow change nothing.
void TRichEdit::showDocument(QTextDocument* shown)
{
    if (shown && shown != document() && lineWrapMode() == QTextEdit::WidgetWidth
        && qobject_cast<LazyDocumentLayout*>(shown->documentLayout())) {
        QTextOption option = shown->defaultTextOption();
        if (option.wrapMode() != wordWrapMode()) {
            option.setWrapMode(wordWrapMode());
            shown->setDefaultTextOption(option);
        }
        int width = viewport()->width();
        shown->setPageSize(QSizeF(width, -1));
        if (verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded) {
            // The height is estimated at once, as the view will find it.
            const bool tall = shown->documentLayout()->documentSize().toSize().height() > viewport()->height();
            const bool barShown = verticalScrollBar()->isVisibleTo(this);
            if (tall != barShown) {
                width += tall ? -verticalScrollBarShare() : verticalScrollBarShare();
                shown->setPageSize(QSizeF(width, -1));
            }
        }
    }
    setDocument(shown);
}

void TRichEdit::showFromStart(QTextDocument* shown)
{
    showDocument(shown);
    followLayout();
    setTextCursor(QTextCursor(document()));
    horizontalScrollBar()->setValue(horizontalScrollBar()->minimum());
    verticalScrollBar()->setValue(verticalScrollBar()->minimum());
}

void TRichEdit::LoadFromFile(const QString& path, FirstPartSizes firstPartSizes)
{
    QPointer<QTextDocument> old = document();
    const QTextCursor oldCursor = textCursor();
    const int oldX = horizontalScrollBar()->value();
    const int oldY = verticalScrollBar()->value();
    QPointer<QTextDocument> firstPart;
    const auto showFirstPart = [&](std::unique_ptr<QTextDocument> part) {
        // The text control deletes the document it made itself when another
        // replaces it; the old one must outlive a load that may fail.
        if (old && old->parent() != this)
            old->setParent(this);
        firstPart = part.get();
        part->setParent(this);
        showFromStart(part.release());
    };
    // The caret first: setting it scrolls to it.
    const auto putOldBack = [&] {
        if (!firstPart)
            return;
        setDocument(old);
        followLayout();
        setTextCursor(oldCursor);
        horizontalScrollBar()->setValue(oldX);
        verticalScrollBar()->setValue(oldY);
        discardInBackground(firstPart);
    };

    std::unique_ptr<QTextDocument> loaded;
    try {
        // What the file does not name shows in the view's own font.
        loaded = loadInBackground(path, window(), ProgressDelayMs, font(), showFirstPart, firstPartSizes);
    } catch (...) {
        putOldBack();
        throw;
    }
    // Cancelled, in the progress window or by closing the window: like a
    // failed load, without a word.
    if (!loaded) {
        putOldBack();
        throw EAbort();
    }
    loaded->setParent(this);
    showFromStart(loaded.release());
    if (old && old != document())
        discardInBackground(old);
    discardInBackground(firstPart);
}

void TRichEdit::OpenFile(const QString& path)
{
    QMetaObject::invokeMethod(
        this, [this, path] { Dispatch([this, &path] { LoadFromFile(path); }); }, Qt::QueuedConnection);
}

void TRichEdit::dragEnterEvent(QDragEnterEvent* event)
{
    if (!acceptFileDrag(event))
        QTextEdit::dragEnterEvent(event);
}

void TRichEdit::dragMoveEvent(QDragMoveEvent* event)
{
    if (!acceptFileDrag(event))
        QTextEdit::dragMoveEvent(event);
}

// The drop ends before the file opens: a file manager waits for the drop to
// finish, and a load may show its progress window or an error box.
void TRichEdit::dropEvent(QDropEvent* event)
{
    if (!acceptFileDrag(event)) {
        QTextEdit::dropEvent(event);
        return;
    }
    OpenFile(draggedLocalFile(event->mimeData()));
}

void TRichEdit::loadDescription(const TControlDescription& row, double factor)
{
    loadControlDescription(this, row, factor);
    if (row.text)
        setPlainText(QString::fromUtf8(row.text));
}

bool TRichEdit::bindEvent(std::string_view, TNotifyEvent)
{
    return false;
}
