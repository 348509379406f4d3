#include "components/trichedit.h"

#include <QDropEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

#include "components/backgroundload.h"
#include "components/filedrop.h"
#include "components/tapplication.h"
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
    ensureCursorVisible();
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
    ensureCursorVisible();
}

void TRichEdit::LoadFromFile(const QString& path)
{
    // What the file does not name shows in the view's own font.
    std::unique_ptr<QTextDocument> loaded = loadInBackground(path, window(), ProgressDelayMs, font());
    // Cancelled, in the progress window or by closing the window: like a
    // failed load, without a word.
    if (!loaded)
        throw EAbort();
    QPointer<QTextDocument> old = document();
    loaded->setParent(this);
    setDocument(loaded.release());
    if (old && old != document())
        discardInBackground(old);
    setTextCursor(QTextCursor(document()));
    horizontalScrollBar()->setValue(horizontalScrollBar()->minimum());
    verticalScrollBar()->setValue(verticalScrollBar()->minimum());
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
