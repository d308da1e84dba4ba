// The backend of the Windows build: Win32.
#include "forms/BackendRegistry.h"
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

} // namespace

const std::vector<BackendEntry>& platformBackends() {
    static const std::vector<BackendEntry> entries{
        {"win32", &makeWin32},
    };
    return entries;
}

} // namespace forms
