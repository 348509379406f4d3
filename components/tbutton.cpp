#include "components/tbutton.h"

#include "components/tapplication.h"

TButton::TButton(QWidget* parent)
    : QPushButton(parent)
{
    setAutoDefault(false);
    setDefault(false);
    connect(this, &QPushButton::clicked, this, [this] {
        Dispatch([this] {
            if (OnClick)
                OnClick(this);
        });
    });
}

void TButton::loadDescription(const TControlDescription& row, double factor)
{
    loadControlDescription(this, row, factor);
    if (row.text)
        setText(QString::fromUtf8(row.text));
}

bool TButton::bindEvent(std::string_view event, TNotifyEvent handler)
{
    if (event != "OnClick")
        return false;
    OnClick = std::move(handler);
    return true;
}
