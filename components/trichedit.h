#pragma once
// The rich text view: an editable QTextEdit that word-wraps, inserts a
// paragraph on Return, moves the focus on Tab and hides its selection while it
// lacks the focus. Positions are the document's character positions.

#include <QPointer>
#include <QTextEdit>

#include "components/backgroundload.h"
#include "components/tcomponent.h"
#include "components/tset.h"

class LazyDocumentLayout;

enum TSearchType { stWholeWord, stMatchCase };
using TSearchTypes = TSet<TSearchType, stWholeWord, stMatchCase>;

class TRichEdit : public QTextEdit, public TComponent {
    Q_OBJECT
public:
    explicit TRichEdit(QWidget* parent = nullptr);

    int SelStart() const;
    int SelLength() const;
    // Collapses the selection to a caret at position.
    void setSelStart(int position);
    // Keeps the selection's start, makes it length characters long and
    // scrolls the caret into view.
    void setSelLength(int length);
    // The number of character positions, asked of the document directly.
    int TextLength() const;

    // The first occurrence of text lying wholly in [start, start + length),
    // or -1.
    int FindText(const QString& text, int start, int length, TSearchTypes options) const;

    // Gives the view the keyboard focus, activating its window first so that
    // the focus really moves there from another window.
    void SetFocus();
    void ScrollCaret();

    // Replaces the whole document with the file's, read on a worker thread
    // with a progress window when it takes long; on any error the error
    // propagates and the old document stays as it was, and a cancelled load
    // ends quietly (EAbort) leaving it as well. A large file's start shows
    // while the rest loads; a load that then fails or is cancelled brings
    // the old document back with its caret and scroll.
    void LoadFromFile(const QString& path, FirstPartSizes firstPart = {});
    // Opens a file handed over from outside the open dialog (named when the
    // program starts, dropped on the window) exactly as "Load RTF File" does
    // once its dialog has a name: LoadFromFile, its errors shown by the
    // default error display. Queued, so that it runs from the event loop
    // after whatever handed the file over has returned.
    void OpenFile(const QString& path);

    void loadDescription(const TControlDescription& row, double factor) override;
    bool bindEvent(std::string_view event, TNotifyEvent handler) override;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // A dropped file is opened; any other drop inserts as a text edit does.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Shows document (the view's child) with the caret and scroll at its start.
    void showFromStart(QTextDocument* document);
    // Replaces the document with a new one, given the wrap and page width
    // it gets here first.
    void showDocument(QTextDocument* document);
    // How much narrower the viewport gets while the vertical scroll bar shows.
    int verticalScrollBarShare() const;
    void hideInactiveSelection();
    // The lazy layout's window over a document taller than a scroll range
    // can hold follows the caret and the scrolled view; text the layout
    // moves under the view is scrolled back into place.
    void followLayout();
    // Returns whether the window moved.
    bool keepCaretInWindow();
    void showCaret();
    void keepViewInWindow(int value);
    // Scrolls to `from` less `by`.
    void scrollBack(qreal by, qint64 from);
    void noteContentShifted(qreal from, qreal by);
    void applyContentShift();

    bool m_adjustingPalette = false;
    QPointer<LazyDocumentLayout> m_layout;
    qreal m_pendingShift = 0;
    bool m_shiftPending = false;
    // How far the scroll range's clamp moved the view up while a shift was
    // pending.
    qint64 m_clampedBy = 0;
    int m_shownValue = 0; // the scroll value last seen
    bool m_scrollingBack = false;
};
