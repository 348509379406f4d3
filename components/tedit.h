#pragma once
// A single-line edit box whose whole text is selected when it receives the
// focus other than by a mouse click, and whose selection is hidden while it
// lacks the focus.

#include <QLineEdit>

#include "components/tcomponent.h"

class TEdit : public QLineEdit, public TComponent {
    Q_OBJECT
public:
    explicit TEdit(QWidget* parent = nullptr);

    QString Text() const { return text(); }

    void loadDescription(const TControlDescription& row, double factor) override;
    bool bindEvent(std::string_view event, TNotifyEvent handler) override;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void showSelection(bool shown);

    QPalette m_focusedPalette;
    bool m_selectionHidden = false;
};
