#pragma once
// A top-level window laid out from a form description: at its designed place
// and size, scaled to the screen's density, with scroll bars on its client
// area when it is made smaller than its controls need. Controls are placed at
// fixed positions, so resizing the window moves nothing.

#include <QWidget>
#include <span>
#include <string_view>

#include "components/tcomponent.h"

class QScrollArea;

// What a screen reader says for a control: its name and what it is for.
struct TAccessibleDescription {
    const char* control;
    const char* name;
    const char* description;
};

struct TFormDescription {
    const char* name;
    int left;
    int top;
    int width;                      // outer size, frame included
    int height;
    const char* caption;
    TColor color;
    TFontDescription font;
    int pixelsPerInch;              // the density the layout was made for
    int textHeight;                 // the text height of font at that density
    std::span<const TControlDescription> controls;
    std::span<const TAccessibleDescription> accessible = {};
};

// Form scaling, in two steps. First the form's font height follows the
// screen's density; then, when text measured in that font is not as tall as
// the layout expects, everything is scaled by measured / designed height.
// On a screen of the designed density nothing is scaled. Qt's device-pixel
// scaling already covers high-density screens, so the density passed here is
// the logical one and the two never multiply.
int scaledFontHeight(int height, int screenPpi, int designPpi);
double formScaleFactor(int screenPpi, int designPpi, int measuredTextHeight, int designTextHeight);

// A form's binding of a component's event to one of its handler methods.
template <typename Form>
struct TEventBinding {
    const char* component;
    const char* event;
    void (Form::*handler)(TObject* Sender);
};

class TForm : public QWidget {
    Q_OBJECT
public:
    explicit TForm(QWidget* parent = nullptr);
    ~TForm() override;

    // The parent of the form's controls: the area that scrolls.
    QWidget* ClientArea() const { return m_client; }
    QScrollArea* ScrollArea() const { return m_scrollArea; }
    double ScaleFactor() const { return m_scale; }

    void Show();

    // A file handed to the window from outside, named when the program
    // starts or dropped on the window, opens in the form's rich text view as
    // if picked in the open dialog (TRichEdit::OpenFile).
    void OpenFile(const QString& path);

protected:
    void loadDescription(const TFormDescription& description);

    template <typename Form>
    void bindEvents(Form* form, std::span<const TEventBinding<Form>> bindings)
    {
        for (const TEventBinding<Form>& b : bindings) {
            auto handler = b.handler;
            bindEvent(b.component, b.event, [form, handler](TObject* sender) { (form->*handler)(sender); });
        }
    }

    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Drops on the window and its controls other than the view: a file is
    // opened, and only a control that takes drops takes anything else.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TComponent* component(std::string_view name) const;
    void bindEvent(std::string_view component, std::string_view event, TNotifyEvent handler);
    void fitOuterSizeToFrame();

    QScrollArea* m_scrollArea = nullptr;
    QWidget* m_client = nullptr;
    QSize m_outerSize;
    bool m_frameFitted = false;
    double m_scale = 1.0;
};
