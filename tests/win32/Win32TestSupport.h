// Shared pieces of the Windows tests: a Win32 backend that does not end the
// test process, a temporary folder, message pumping, window inspection and
// child processes (this executable in a helper mode, the built program,
// and Unix programs such as xdotool, which Wine starts as they are).
#pragma once

#include "forms/Runtime.h"
#include "forms/win32/Win32Backend.h"
#include "forms/win32/Win32Window.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// The Win32 backend as the program gets it, except that the process goes
// on when the program ends, and the command line and the program's folder
// are the test's.
class TestBackend : public forms::win32::Win32Backend {
public:
    std::string commandLine() override { return commandLine_; }
    std::string programFolder() override { return programFolder_; }
    void endProcess(int exitCode) override {
        ended_ = true;
        exitCode_ = exitCode;
    }

    std::string commandLine_;
    std::string programFolder_ = ".";
    bool ended_ = false;
    int exitCode_ = -1;
};

// Installs a fresh TestBackend into the runtime.
TestBackend& installTestBackend();

struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string path; // UTF-8, with backslashes
    std::string file(const std::string& name) const { return path + "\\" + name; }
    void write(const std::string& name, const std::string& bytes) const;
    // A file of `size` bytes that begins with `head` and holds nothing
    // else: the rest takes no room on the disk.
    void writeSparse(const std::string& name, const std::string& head, int64_t size) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;
};

// Handles the window messages of this thread for a while, or until `done`.
void pumpFor(int milliseconds);
bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 5000);

std::string classOf(HWND hwnd);
std::string textOf(HWND hwnd);
// The child windows of `parent`, first to last in Z-order.
std::vector<HWND> childrenOf(HWND parent);
// A child window by class and text, or null.
HWND childWith(HWND parent, const std::string& windowClass, const std::string& text);
// A rectangle of a child in its parent's inner area.
RECT rectInParent(HWND child);

// This test executable's own folder and path.
std::string testExecutable();

struct ChildProcess {
    ChildProcess() = default;
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ~ChildProcess(); // ends it if it still runs
    HANDLE process = nullptr;
    DWORD id = 0;
    bool started = false;
    // The exit status once it ended within `timeoutMs`; -1 if it runs on.
    int wait(int timeoutMs);
    bool running() const;
};

// Starts `application` with exactly `commandLine` (its name included).
ChildProcess startProcess(const std::string& application, const std::string& commandLine);
// Runs this executable in a helper mode (see TestMain.cpp) and returns what
// it wrote.
std::string runHelper(const std::string& mode, const std::string& commandLine,
                      const std::vector<std::pair<std::string, std::string>>& environment = {});
// Starts a Unix program through Wine (it is not waited for).
bool startUnix(const std::string& commandLine);
bool unixProgramExists(const std::string& path);

// The visible top-level windows of a process.
std::vector<HWND> windowsOf(DWORD processId);
