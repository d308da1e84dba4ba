/*
 * Chooses a backend from the platform's ordered list and carries the program through its life on
 * it. Run turns a BackendUnavailable from that choice into a message and status 2, before the
 * Runtime is touched. Otherwise it installs the backend, runs the program and shuts the Runtime
 * down, in that order.
 */
#include "forms/BackendRegistry.h"

#include "forms/Runtime.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace forms {

std::unique_ptr<Backend> createBackend(int& argc, char** argv) {
    const char* asked = std::getenv("PICTALE_BACKEND");
    for (const auto& entry : platformBackends()) {
        // An empty variable counts as unset.
        if (asked && *asked) {
            if (std::string(asked) == entry.name) return entry.create(argc, argv);
        } else if (!entry.onlyWhenAsked) {
            // The first eligible entry is final: if its factory throws, later entries are not
            // tried.
            return entry.create(argc, argv);
        }
    }
    throw BackendUnavailable(asked && *asked ? std::string("no backend named ") + asked
                                             : std::string("no backend in this build"));
}

int Run(int argc, char** argv, const std::function<void()>& main) {
    std::unique_ptr<Backend> backend;
    try {
        backend = createBackend(argc, argv);
    } catch (const BackendUnavailable& e) {
        std::fprintf(stderr, "pelmora.scr: %s\n", e.what());
        return 2;
    }
    Runtime& rt = Runtime::get();
    rt.install(std::move(backend));
    const int status = rt.run(main);
    rt.shutdown();
    return status;
}

} // namespace forms
