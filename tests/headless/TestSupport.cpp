/*
 * Gives the tests a throwaway folder with file helpers, checks of permissions and memory, and a
 * fixture that runs orvell::Main in that folder. The fixture declares the folder before the
 * driver, so the folder is removed after the driver is gone. SavedCursorCount is global and is
 * therefore cleared for each new fixture and again before each start.
 */
#include "TestSupport.h"

#include "startup/orvell.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

TempFolder::TempFolder() {
    std::random_device rd;
    const auto base = fs::temp_directory_path() / ("pictale-test-" + std::to_string(rd()) + std::to_string(rd()));
    // Does not fail when the folder exists already, so the two random numbers alone keep test
    // programs running side by side apart.
    fs::create_directories(base);
    path = base.string();
}

// Uses error codes throughout, because an exception leaving a destructor would end the whole test
// program.
TempFolder::~TempFolder() {
    std::error_code ec;
    // Folders a test made unreadable must be opened up again to go.
    for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    // The walk above visits what is inside the folder but not the folder itself.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
}

std::string TempFolder::file(const std::string& name) const {
    return (fs::path(path) / fs::path(name)).make_preferred().string();
}

bool makeReadOnly(const std::string& folder) {
    std::error_code ec;
    // Read and execute stay, so the files inside can still be opened and checked.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace, ec);
    // Try it: the superuser, and Windows, write into it all the same.
    const std::string probe = (fs::path(folder) / "probe").string();
    // The stream is a temporary and is closed by the end of the condition, so the probe can be
    // deleted below even on Windows.
    if (!ec && !std::ofstream(probe)) return true;
    fs::remove(probe, ec);
    makeWritable(folder);
    return false;
}

void makeWritable(const std::string& folder) {
    std::error_code ec;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
}

fs::file_time_type lastWritten(const std::string& path) { return fs::last_write_time(path); }

long residentBytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kib = 0;
            status >> kib;
            // The kernel gives the value in units of 1024 bytes.
            return kib * 1024;
        }
        // Skips the rest of the line, so that the next word read is again a key.
        status.ignore(4096, '\n');
    }
    return -1;
}

void TempFolder::write(const std::string& name, const std::string& bytes) const {
    // Binary mode keeps CR LF as given; text mode on Windows would turn each LF into CR LF.
    std::ofstream out(file(name), std::ios::binary);
    out << bytes;
}

// A missing file gives an empty string, just as an empty one does; exists() tells them apart.
std::string TempFolder::read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool TempFolder::exists(const std::string& name) const { return fs::exists(file(name)); }

ProgramTest::ProgramTest() {
    orvell::SavedCursorCount = 0;
    driver.setProgramFolder(folder.path);
}

int ProgramTest::startIn(forms::headless::HeadlessDriver& run, const std::string& commandLine) {
    orvell::SavedCursorCount = 0;
    run.setProgramFolder(folder.path);
    run.setCommandLine(commandLine);
    return run.start(orvell::Main);
}
