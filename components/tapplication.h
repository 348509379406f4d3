#pragma once
// The application object: title, icon, main form, event loop, the message
// dialog and the default error display, and the one path every event takes to
// its handler.

#include <QIcon>
#include <QString>
#include <exception>
#include <memory>
#include <vector>

#include "components/errortext.h"

class QApplication;
class QWidget;
class TForm;

// The title rule: the file name without its folder and without everything
// from its first "." on, every character after the first in lower case.
QString titleFromPath(const QString& executablePath);

// Raised to end a handler quietly: the default error display shows nothing.
class EAbort : public std::exception {
public:
    const char* what() const noexcept override { return "Operation aborted"; }
};

class TApplication {
public:
    // Makes the Qt application from the process's arguments (Qt's own options
    // only) and initializes from it.
    TApplication(int& argc, char** argv);
    // Initializes on the QApplication that already exists (tests).
    TApplication();
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    QString Title;
    QIcon Icon;

    // Makes a form owned by the application; the first one becomes the main
    // form, whose closing ends the event loop.
    template <typename Form>
    void CreateForm(Form*& reference)
    {
        auto form = std::make_unique<Form>();
        reference = form.get();
        adoptForm(std::move(form));
    }
    TForm* MainForm() const { return m_mainForm; }

    // Shows the main form and runs the event loop until it is told to end.
    int Run();
    void Terminate();

    // The default error display: modal, titled with Title, error icon, one OK.
    void ShowException(const QString& message);

private:
    void initialize();
    void adoptForm(std::unique_ptr<TForm> form);

    std::unique_ptr<QApplication> m_qtApplication;
    std::vector<std::unique_ptr<TForm>> m_forms;
    TForm* m_mainForm = nullptr;
};

extern TApplication* Application;

// The title of message boxes: the application's, or by the title rule from
// the executable when no application object exists.
QString applicationTitle();

// The message dialog: modal, the text, one OK button, no icon, titled with the
// application title, centred on the screen.
void ShowMessage(const QString& text);

// Every event reaches its handler through here: whatever the handler throws
// ends the handler and is shown by the default error display, so no exception
// ever unwinds through Qt's event loop.
void showHandlerException(const std::exception& error);
void showUnknownHandlerException();

template <typename Handler>
void Dispatch(Handler&& handler) noexcept
{
    try {
        handler();
    } catch (const EAbort&) {
    } catch (const std::exception& error) {
        showHandlerException(error);
    } catch (...) {
        showUnknownHandlerException();
    }
}
