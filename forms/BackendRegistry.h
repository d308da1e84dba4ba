// The backends a build carries, and the start of a program on one of them.
// The program starts on the first; nothing outside the program (no
// environment variable) chooses another.
#pragma once

#include "forms/Backend.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace forms {

// Thrown by a backend's factory when it cannot start (no display, say).
struct BackendUnavailable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct BackendEntry {
    const char* name;
    std::unique_ptr<Backend> (*create)(int& argc, char** argv);
};

// The backends of this build, first choice first (defined per platform).
const std::vector<BackendEntry>& platformBackends();

std::unique_ptr<Backend> createBackend(int& argc, char** argv);

// Starts the program: chooses a backend, runs `main` and the message loop.
// Returns the exit status; a backend that cannot start gives a message on
// standard error and status 2.
int Run(int argc, char** argv, const std::function<void()>& main);

} // namespace forms
