/*
 * Thin calls into the runtime and its backend, which do the actual work; only MsgBox adds a rule,
 * falling back to the application's title.
 */
#include "forms/Interaction.h"

#include "forms/App.h"
#include "forms/Runtime.h"

namespace forms {

std::string Command() { return Runtime::get().backend().commandLine(); }

int MsgBox(const std::string& text, int style, const std::string& title) {
    return Runtime::get().backend().messageBox(text, title.empty() ? App::Title() : title, style);
}

int32_t ShowCursor(bool show) { return Runtime::get().backend().showCursor(show); }

void End() { Runtime::get().end(0); }

} // namespace forms
