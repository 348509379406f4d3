#include "components/tfinddialog.h"

#include <QCheckBox>
#include <QDialog>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "components/tapplication.h"

TFindDialog::TFindDialog(QObject* owner)
    : QObject(owner)
{
}

TFindDialog::~TFindDialog()
{
    delete m_window;
}

namespace {

// The longest start of text that fits in MaxFindText units, never ending in
// half a surrogate pair.
qsizetype fittingLength(const QString& text)
{
    qsizetype n = std::min(text.size(), TFindDialog::MaxFindText);
    if (n > 0 && n == TFindDialog::MaxFindText && text.at(n - 1).isHighSurrogate())
        --n;
    return n;
}

}  // namespace

void TFindDialog::setFindText(const QString& text)
{
    m_findText = text.left(fittingLength(text));
}

QDialog* TFindDialog::Window() const
{
    return m_window;
}

void TFindDialog::loadDescription(const TControlDescription&, double)
{
}

bool TFindDialog::bindEvent(std::string_view event, TNotifyEvent handler)
{
    if (event != "OnFind")
        return false;
    OnFind = std::move(handler);
    return true;
}

static QWidget* ownerWindow(QObject* owner)
{
    for (QObject* o = owner; o; o = o->parent())
        if (auto* w = qobject_cast<QWidget*>(o))
            return w->window();
    return nullptr;
}

void TFindDialog::createWindow()
{
    QWidget* owner = ownerWindow(parent());
    // A dialog owned by the main window stays above it without blocking it,
    // and is closed and destroyed with it.
    auto* window = new QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                                          | Qt::WindowSystemMenuHint | Qt::MSWindowsFixedSizeDialogHint);
    m_window = window;
    window->setObjectName(QStringLiteral("FindWindow"));
    window->setWindowTitle(tr("Find"));
    window->setModal(false);
    window->setWindowModality(Qt::NonModal);

    auto* label = new QLabel(tr("Fi&nd what:"), window);
    m_findWhat = new QLineEdit(window);
    m_findWhat->setObjectName(QStringLiteral("findWhat"));
    m_findWhat->setMinimumWidth(220);
    // The field holds no more than the find text keeps, so what is shown is
    // what is searched.
    m_findWhat->setMaxLength(int(MaxFindText));
    label->setBuddy(m_findWhat);

    m_wholeWord = new QCheckBox(tr("Match &whole word only"), window);
    m_wholeWord->setObjectName(QStringLiteral("wholeWord"));
    m_matchCase = new QCheckBox(tr("Match &case"), window);
    m_matchCase->setObjectName(QStringLiteral("matchCase"));

    m_direction = new QGroupBox(tr("Direction"), window);
    m_direction->setObjectName(QStringLiteral("direction"));
    m_up = new QRadioButton(tr("&Up"), m_direction);
    m_up->setObjectName(QStringLiteral("up"));
    m_down = new QRadioButton(tr("&Down"), m_direction);
    m_down->setObjectName(QStringLiteral("down"));
    auto* directionLayout = new QHBoxLayout(m_direction);
    directionLayout->addWidget(m_up);
    directionLayout->addWidget(m_down);

    m_findNext = new QPushButton(tr("&Find Next"), window);
    m_findNext->setObjectName(QStringLiteral("findNext"));
    m_findNext->setDefault(true);
    m_cancel = new QPushButton(tr("Cancel"), window);
    m_cancel->setObjectName(QStringLiteral("cancel"));

    // What a screen reader announces for the window and each of its controls.
    window->setAccessibleDescription(tr("Finds text in the document"));
    m_findWhat->setAccessibleName(tr("Find what"));
    m_findWhat->setAccessibleDescription(tr("The text to find"));
    m_wholeWord->setAccessibleName(tr("Match whole word only"));
    m_wholeWord->setAccessibleDescription(tr("Finds the text only as a word of its own"));
    m_matchCase->setAccessibleName(tr("Match case"));
    m_matchCase->setAccessibleDescription(tr("Finds the text only in the same upper and lower case"));
    m_direction->setAccessibleName(tr("Direction"));
    m_direction->setAccessibleDescription(tr("Which way from the selection to search"));
    m_up->setAccessibleName(tr("Up"));
    m_up->setAccessibleDescription(tr("Searches towards the start of the document"));
    m_down->setAccessibleName(tr("Down"));
    m_down->setAccessibleDescription(tr("Searches towards the end of the document"));
    m_findNext->setAccessibleName(tr("Find Next"));
    m_findNext->setAccessibleDescription(tr("Selects the next place the text is found"));
    m_cancel->setAccessibleName(tr("Cancel"));
    m_cancel->setAccessibleDescription(tr("Closes the find window"));

    auto* options = new QVBoxLayout;
    options->addStretch();
    options->addWidget(m_wholeWord);
    options->addWidget(m_matchCase);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(m_findNext);
    buttons->addWidget(m_cancel);
    buttons->addStretch();

    auto* grid = new QGridLayout(window);
    grid->addWidget(label, 0, 0);
    grid->addWidget(m_findWhat, 0, 1, 1, 2);
    grid->addLayout(options, 1, 0, 1, 2);
    grid->addWidget(m_direction, 1, 2);
    grid->addLayout(buttons, 0, 3, 2, 1);
    grid->setSizeConstraint(QLayout::SetFixedSize);

    connect(m_findWhat, &QLineEdit::textChanged, m_findNext, [this](const QString& text) {
        // The field cuts a longer text at its limit, even inside a pair.
        if (fittingLength(text) < text.size()) {
            m_findWhat->setText(text.left(fittingLength(text)));
            return;
        }
        m_findNext->setEnabled(!text.isEmpty());
    });
    connect(m_findNext, &QPushButton::clicked, this, [this] { findNext(); });
    connect(m_cancel, &QPushButton::clicked, window, &QDialog::reject);

    if (owner)
        owner->installEventFilter(this);
}

void TFindDialog::showStateInControls()
{
    m_findWhat->setText(m_findText);
    m_findNext->setEnabled(!m_findText.isEmpty());
    (Options.Contains(frDown) ? m_down : m_up)->setChecked(true);
    m_matchCase->setChecked(Options.Contains(frMatchCase));
    m_wholeWord->setChecked(Options.Contains(frWholeWord));
    m_matchCase->setVisible(!Options.Contains(frHideMatchCase));
    m_wholeWord->setVisible(!Options.Contains(frHideWholeWord));
    m_direction->setVisible(!Options.Contains(frHideUpDown));
    m_matchCase->setEnabled(!Options.Contains(frDisableMatchCase));
    m_wholeWord->setEnabled(!Options.Contains(frDisableWholeWord));
    m_direction->setEnabled(!Options.Contains(frDisableUpDown));
}

bool TFindDialog::Execute()
{
    if (m_window && m_window->isVisible()) {
        m_window->raise();
        m_window->activateWindow();
        m_findWhat->setFocus(Qt::OtherFocusReason);
        return true;
    }
    if (!m_window)
        createWindow();
    showStateInControls();
    if (!m_placed) {
        // The first time, centred over the owner; later where the user left it.
        m_window->adjustSize();
        if (QWidget* owner = m_window->parentWidget()) {
            QRect frame = m_window->frameGeometry();
            frame.moveCenter(owner->frameGeometry().center());
            m_window->move(frame.topLeft());
        }
        m_placed = true;
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    m_findWhat->setFocus(Qt::OtherFocusReason);
    // Return in the field is Find Next again. A window last closed from its
    // Cancel button shows with Cancel taking the focus for a moment, which
    // leaves it the default once the field has the focus instead.
    m_findNext->setDefault(true);
    // Selected, so that typing replaces it; once more after the events
    // already queued, since a focus change still pending deselects it.
    m_findWhat->selectAll();
    QMetaObject::invokeMethod(m_findWhat, &QLineEdit::selectAll, Qt::QueuedConnection);
    return true;
}

void TFindDialog::CloseDialog()
{
    if (m_window)
        m_window->reject();
}

void TFindDialog::findNext()
{
    if (m_findWhat->text().isEmpty())
        return;
    Options.Clear();
    if (m_down->isChecked())
        Options << frDown;
    if (m_matchCase->isChecked())
        Options << frMatchCase;
    if (m_wholeWord->isChecked())
        Options << frWholeWord;
    Options << frFindNext;
    setFindText(m_findWhat->text());
    Dispatch([this] {
        if (OnFind)
            OnFind(this);
    });
    moveOffHit();
}

// A find window that covers what it found hides the very thing the user is
// looking for: move it just below the hit, or above it, on the same screen.
void TFindDialog::moveOffHit()
{
    if (!m_window || !m_window->isVisible())
        return;
    QWidget* owner = m_window->parentWidget();
    auto* view = owner ? qobject_cast<QTextEdit*>(owner->focusWidget()) : nullptr;
    if (!view || !view->textCursor().hasSelection())
        return;
    QTextCursor start = view->textCursor();
    QTextCursor end = start;
    start.setPosition(start.selectionStart());
    end.setPosition(end.selectionEnd());
    const QRect local = view->cursorRect(start).united(view->cursorRect(end));
    const QRect hit(view->viewport()->mapToGlobal(local.topLeft()), local.size());
    QRect frame = m_window->frameGeometry();
    if (!frame.intersects(hit))
        return;
    const QScreen* screen = m_window->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    auto keptInside = [&area](QRect r) {
        if (r.right() > area.right())
            r.moveRight(area.right());
        if (r.left() < area.left())
            r.moveLeft(area.left());
        if (r.bottom() > area.bottom())
            r.moveBottom(area.bottom());
        if (r.top() < area.top())
            r.moveTop(area.top());
        return r;
    };
    constexpr int gap = 8;
    QRect below = frame;
    below.moveTop(hit.bottom() + 1 + gap);
    QRect above = frame;
    above.moveBottom(hit.top() - 1 - gap);
    QRect right = frame;
    right.moveLeft(hit.right() + 1 + gap);
    QRect left = frame;
    left.moveRight(hit.left() - 1 - gap);
    QRect target;
    for (const QRect& candidate : {below, above, right, left}) {
        const QRect inside = keptInside(candidate);
        if (!inside.intersects(hit)) {
            target = inside;
            break;
        }
    }
    if (target.isNull())
        return;
    m_window->move(target.topLeft());
}

bool TFindDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close && m_window && watched == m_window->parentWidget())
        m_window->close();
    return QObject::eventFilter(watched, event);
}
