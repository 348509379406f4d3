#pragma once
// The sender type of every event handler and the handler type itself.

#include <QObject>
#include <functional>

using TObject = QObject;

// A handler bound to a form: takes the sending component, or nullptr when a
// handler is called directly by the form's own code.
using TNotifyEvent = std::function<void(TObject* Sender)>;
