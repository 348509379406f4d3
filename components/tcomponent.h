#pragma once
// What every component of a form shares: it is found by name, it takes its
// settings from the form's description, and its events are bound by name.
// The description is data (like a form file), applied when the form is made.

#include <QFont>
#include <QPalette>
#include <string_view>

#include "components/tobject.h"

class QWidget;

// The system colours the layout refers to, resolved through the palette so the
// desktop's theme decides the actual colour.
enum class TColor { clBtnFace, clWindow, clWindowText };

enum class TFontCharset { DEFAULT_CHARSET, CHINESEBIG5_CHARSET };

struct TFontDescription {
    const char* name;
    int height;                 // negative: character height in pixels at 96 ppi
    TFontCharset charset;
    TColor color;
};

struct TControlDescription {
    const char* name;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int tabOrder = -1;                          // -1: not a focusable control
    const char* text = nullptr;                 // caption or initial text, UTF-8
    const TFontDescription* font = nullptr;     // own font; nullptr: the form's
    const char* filter = nullptr;               // file dialogs: "name|pattern|..."
};

// Turns a description font into a QFont whose pixel size is scaled by factor.
// A family that is not installed falls back to the closest sans face; a
// Chinese character set brings a traditional Chinese face along for the
// ideographs.
QFont makeFont(const TFontDescription& font, double factor);

QPalette::ColorRole colorRole(TColor color);

class TComponent {
public:
    virtual ~TComponent() = default;

    // Applies this component's row of the form description; factor is the
    // form's scale (positions, sizes and fonts).
    virtual void loadDescription(const TControlDescription& row, double factor) = 0;

    // Binds handler to the named event ("OnClick", "OnFind"); false when the
    // component has no such event.
    virtual bool bindEvent(std::string_view event, TNotifyEvent handler) = 0;
};

// The part of loadDescription shared by every windowed control: bounds, font.
void loadControlDescription(QWidget* control, const TControlDescription& row, double factor);
