// The widgets behind the Qt backend's peers, for tests that look at what a
// window shows or press its widgets as the user would.
#pragma once

#include "forms/Backend.h"

class QWidget;

namespace forms::qt {

// The peer's widget; null for a peer of another backend, or once the
// widget is gone.
QWidget* widgetOf(const ControlPeer* peer);
QWidget* widgetOf(const WindowPeer* peer);

} // namespace forms::qt
