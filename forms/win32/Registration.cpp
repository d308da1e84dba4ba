// The backends of the Windows build: the Win32 one, and the headless one
// for tests, chosen only by PICTALE_BACKEND=headless.
#include "forms/BackendRegistry.h"
#include "forms/headless/HeadlessBackend.h"
#include "forms/win32/Win32Backend.h"

namespace forms {

namespace {

std::unique_ptr<Backend> makeWin32(int&, char**) {
    try {
        return std::make_unique<win32::Win32Backend>();
    } catch (const std::runtime_error& e) {
        throw BackendUnavailable(e.what());
    }
}

std::unique_ptr<Backend> makeHeadless(int&, char**) { return std::make_unique<headless::HeadlessBackend>(); }

} // namespace

const std::vector<BackendEntry>& platformBackends() {
    static const std::vector<BackendEntry> entries{
        {"win32", &makeWin32, false},
        {"headless", &makeHeadless, true},
    };
    return entries;
}

} // namespace forms
