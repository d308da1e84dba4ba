// Where the program begins and how it leaves saver mode.
#pragma once

#include <cstdint>

namespace orvell {

// The cursor's display count as it stood before HideCursor hid it.
extern int16_t SavedCursorCount;

// The program's entry: the single-instance test and the command-line dispatch.
void Main();
// Hides the mouse cursor and keeps the display count it had.
void HideCursor();
// Brings the display count back to SavedCursorCount.
void RestoreCursor();
// Shows the cursor again and ends the program at once.
[[noreturn]] void EndSaver();

} // namespace orvell
