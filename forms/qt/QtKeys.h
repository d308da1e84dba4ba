// Keys as the forms runtime reports them: Windows virtual-key codes and the
// Shift/Ctrl/Alt mask (1, 2, 4).
#pragma once

#include <Qt>
#include <QtGlobal>

namespace forms::qt {

// The virtual-key code of a pressed key; never 0. `x11Keycode` is the X
// server's code of the physical key (0 when there is none): it names the
// key of a layout whose symbols Qt's key codes do not cover.
int virtualKeyCode(int qtKey, Qt::KeyboardModifiers modifiers, quint32 x11Keycode);

// The shift mask of a key press. Pressing Shift, Ctrl or Alt itself counts
// that key as held, as it does on Windows.
int shiftMask(Qt::KeyboardModifiers modifiers, int qtKey = 0);

// The button code of one mouse button (1 left, 2 right, 4 middle, 8 and 16
// the X buttons back and forward, 32 any further one; 0 none) and of a set
// of held buttons.
int buttonCode(Qt::MouseButton button);
int buttonMask(Qt::MouseButtons buttons);

} // namespace forms::qt
