// The program's dealings with its surroundings: the command line, message
// boxes, the mouse cursor, ending the program, and the skip-on-error mode.
#pragma once

#include "forms/Backend.h"
#include "forms/RuntimeError.h"

#include <string>

namespace forms {

// The arguments of the command line as one text.
std::string Command();

// A modal message box; with no title of its own it bears the application
// title. Returns the button pressed (1 for OK).
int MsgBox(const std::string& text, int style = MsgBoxStyle::OkOnly, const std::string& title = {});

// Raises (true) or lowers (false) the cursor's display count by one and
// returns the new count; the cursor shows while the count is 0 or more.
int32_t ShowCursor(bool show);

// Ends the program at once: every window goes, nothing further runs.
[[noreturn]] void End();

// Runs one step under the skip-on-error mode: any error the step raises
// (a run-time error, running out of memory, any other failure) abandons the
// step, and the caller goes on with the next. Ending the program is no
// error: it still ends the program.
template <class Step>
void ResumeNext(Step&& step) {
    try {
        step();
    } catch (const ProgramEnd&) {
        throw;
    } catch (...) {
        // Skipped by design: the step is abandoned and the next one runs.
    }
}

} // namespace forms
