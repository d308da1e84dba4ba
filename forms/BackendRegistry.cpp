/*
 * Run creates the backend, hands its ownership to the Runtime, runs the program there and shuts
 * the runtime down before returning its status.
 */
#include "forms/BackendRegistry.h"

#include "forms/Runtime.h"

#include <cstdio>

namespace forms {

std::unique_ptr<Backend> createBackend(int& argc, char** argv) {
    const auto& entries = platformBackends();
    if (entries.empty()) throw BackendUnavailable("no backend in this build");
    // Later entries are not tried when this factory throws; the exception goes on to the caller.
    return entries.front().create(argc, argv);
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
