#include "components/tedit.h"

#include <QFocusEvent>

TEdit::TEdit(QWidget* parent)
    : QLineEdit(parent)
{
    showSelection(false);
}

void TEdit::loadDescription(const TControlDescription& row, double factor)
{
    loadControlDescription(this, row, factor);
    if (row.text)
        setText(QString::fromUtf8(row.text));
}

bool TEdit::bindEvent(std::string_view, TNotifyEvent)
{
    return false;
}

// QLineEdit paints its selection whether it has the focus or not; an
// invisible highlight hides it while the selection itself stays.
void TEdit::showSelection(bool shown)
{
    if (shown == !m_selectionHidden)
        return;
    if (shown) {
        setPalette(m_focusedPalette);
    } else {
        m_focusedPalette = palette();
        QPalette hidden = m_focusedPalette;
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            hidden.setBrush(group, QPalette::Highlight, Qt::transparent);
            hidden.setBrush(group, QPalette::HighlightedText, hidden.brush(group, QPalette::Text));
        }
        setPalette(hidden);
    }
    m_selectionHidden = !shown;
}

void TEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    showSelection(false);
}

void TEdit::focusInEvent(QFocusEvent* event)
{
    showSelection(true);
    QLineEdit::focusInEvent(event);
    // Entering the box by keyboard or by the program selects it all; a click
    // places the caret where it lands, and coming back to the window keeps
    // the selection the user left.
    switch (event->reason()) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
    case Qt::OtherFocusReason:
        selectAll();
        break;
    default:
        break;
    }
}
