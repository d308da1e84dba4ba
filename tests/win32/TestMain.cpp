// The tests' entry. Started with PICTALE_TEST_HELPER set, this executable
// is a helper process of a test instead: it reports what the system layer
// sees of its own process into the file PICTALE_TEST_OUT.
#include "forms/os/Os.h"
#include "forms/win32/Wide.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

int helper(const std::string& mode) {
    std::string result;
    if (mode == "command-line") result = forms::os::commandLine(0, nullptr);
    else if (mode == "program-folder") result = forms::os::programFolder();
    else if (mode == "lock") result = forms::os::takeInstanceLock(env("PICTALE_TEST_LOCK")) ? "taken" : "held";
    else return 2;
    std::FILE* out = forms::os::openFile(env("PICTALE_TEST_OUT"), "wb");
    if (!out) return 3;
    std::fwrite(result.data(), 1, result.size(), out);
    std::fclose(out);
    // Holding the lock: stay until the test ends this process.
    if (mode == "lock" && !env("PICTALE_TEST_HOLD").empty()) ::Sleep(60000);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = env("PICTALE_TEST_HELPER");
    if (!mode.empty()) return helper(mode);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
