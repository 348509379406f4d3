#pragma once
// A push button; never the default or the cancel button of its window.

#include <QPushButton>

#include "components/tcomponent.h"

class TButton : public QPushButton, public TComponent {
    Q_OBJECT
public:
    explicit TButton(QWidget* parent = nullptr);

    TNotifyEvent OnClick;

    void loadDescription(const TControlDescription& row, double factor) override;
    bool bindEvent(std::string_view event, TNotifyEvent handler) override;
};
