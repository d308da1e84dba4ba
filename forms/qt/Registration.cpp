// The backend of the Linux build: Qt.
#include "forms/BackendRegistry.h"
#include "forms/qt/QtBackend.h"

namespace forms {

const std::vector<BackendEntry>& platformBackends() {
    static const std::vector<BackendEntry> entries{
        {"qt", &qt::createQtBackend},
    };
    return entries;
}

} // namespace forms
