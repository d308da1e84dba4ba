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
    fs::create_directories(base);
    path = base.string();
}

TempFolder::~TempFolder() {
    std::error_code ec;
    // Folders a test made unreadable must be opened up again to go.
    for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
}

void TempFolder::write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(file(name), std::ios::binary);
    out << bytes;
}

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

int ProgramTest::start(const std::string& commandLine) {
    driver.setCommandLine(commandLine);
    return driver.start(orvell::Main);
}
