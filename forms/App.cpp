/*
 * Path and PrevInstance ask the backend installed in the Runtime on each call, while Separator
 * asks the os layer and needs no backend.
 */
#include "forms/App.h"

#include "forms/Runtime.h"
#include "forms/os/Os.h"

namespace forms {

std::string App::Path() { return Runtime::get().backend().programFolder(); }
bool App::PrevInstance() { return Runtime::get().backend().previousInstance(); }
std::string App::Separator() { return std::string(1, os::separator()); }

} // namespace forms
