// The backends of the Linux build: Qt first; the headless one only when
// PICTALE_BACKEND=headless asks for it.
#include "forms/BackendRegistry.h"
#include "forms/headless/HeadlessBackend.h"
#include "forms/qt/QtBackend.h"

namespace forms {

namespace {
std::unique_ptr<Backend> createHeadless(int&, char**) { return std::make_unique<headless::HeadlessBackend>(); }
} // namespace

const std::vector<BackendEntry>& platformBackends() {
    static const std::vector<BackendEntry> entries{
        {"qt", &qt::createQtBackend, false},
        {"headless", &createHeadless, true},
    };
    return entries;
}

} // namespace forms
