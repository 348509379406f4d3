#include "components/tedit.h"

#include <QFocusEvent>

TEdit::TEdit(QWidget* parent)
    : QLineEdit(parent)
{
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

void TEdit::focusInEvent(QFocusEvent* event)
{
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
