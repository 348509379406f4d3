#include "components/tapplication.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLayout>
#include <QMessageBox>
#include <QScreen>
#include <stdexcept>

#include "components/tform.h"

TApplication* Application = nullptr;

QString titleFromPath(const QString& executablePath)
{
    QString name = QFileInfo(executablePath).fileName();
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    if (name.isEmpty())
        return name;
    const qsizetype first = name.front().isHighSurrogate() && name.size() > 1 ? 2 : 1;
    return name.left(first) + name.mid(first).toLower();
}

QString applicationTitle()
{
    if (Application)
        return Application->Title;
    return titleFromPath(QCoreApplication::applicationFilePath());
}

namespace {

// How wide the window manager's title bar must be to show title whole. It
// draws the title in its own font, which the desktop's title font stands for,
// between the frame's buttons: a dialog has its close button and, in many
// themes, a window menu and a minimise button, each about as wide as the bar
// is tall (about two lines of text), with a line's height of margin at each
// end.
int titleBarWidth(const QString& title)
{
    const QFontMetrics metrics(QFontDatabase::systemFont(QFontDatabase::TitleFont));
    const int button = 2 * metrics.height();
    return metrics.horizontalAdvance(title) + 3 * button + 2 * metrics.height();
}

// A message box at least as wide as its title needs, centred on the screen.
// QMessageBox settles its size from its layout only as it shows, allowing the
// title just its text and a little: a short text made the window manager cut
// the title.
class CentredMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override
    {
        // The button row spans the box, so its least width is the box's
        // whenever QMessageBox lays it out again.
        if (auto* buttons = findChild<QDialogButtonBox*>(); buttons && layout()) {
            const QMargins inner = layout()->contentsMargins();
            const QMargins outer = contentsMargins();
            buttons->setMinimumWidth(titleBarWidth(windowTitle()) - inner.left() - inner.right() - outer.left()
                                     - outer.right());
        }
        QMessageBox::showEvent(event);
        QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
        if (!screen)
            return;
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
};

void runMessageBox(QMessageBox::Icon icon, const QString& text)
{
    // Owned by the active window so that it stays above it; modal for the
    // whole application like every message box of the program.
    QWidget* owner = QApplication::activeWindow();
    if (!owner && Application && Application->MainForm())
        owner = Application->MainForm();
    CentredMessageBox box(icon, applicationTitle(), text, QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

}  // namespace

void ShowMessage(const QString& text)
{
    runMessageBox(QMessageBox::NoIcon, text);
}

void showHandlerException(const std::exception& error)
{
    const QString message = QString::fromUtf8(error.what());
    if (Application)
        Application->ShowException(message);
    else
        runMessageBox(QMessageBox::Critical, withFullStop(message));
}

void showUnknownHandlerException()
{
    showHandlerException(std::runtime_error("Unknown error"));
}

TApplication::TApplication(int& argc, char** argv)
    : m_qtApplication(std::make_unique<QApplication>(argc, argv))
{
    initialize();
}

TApplication::TApplication()
{
    initialize();
}

TApplication::~TApplication()
{
    m_forms.clear();
    if (Application == this)
        Application = nullptr;
}

void TApplication::initialize()
{
    Application = this;
    Title = titleFromPath(QCoreApplication::applicationFilePath());
    // The desktop entry the windows belong to: a Wayland compositor finds the
    // program's name and icon through it.
    QGuiApplication::setDesktopFileName(QStringLiteral("rtfsearch"));
    Icon = QIcon(QStringLiteral(":/MAINICON"));
    if (!Icon.isNull())
        QGuiApplication::setWindowIcon(Icon);
    // The main form's closing ends the loop; message boxes and the find window
    // are owned by it and do not keep the program running.
    QGuiApplication::setQuitOnLastWindowClosed(false);
}

void TApplication::adoptForm(std::unique_ptr<TForm> form)
{
    if (!m_mainForm)
        m_mainForm = form.get();
    m_forms.push_back(std::move(form));
}

int TApplication::Run()
{
    if (m_mainForm)
        m_mainForm->Show();
    return QCoreApplication::exec();
}

void TApplication::Terminate()
{
    QCoreApplication::quit();
}

void TApplication::ShowException(const QString& message)
{
    runMessageBox(QMessageBox::Critical, withFullStop(message));
}
