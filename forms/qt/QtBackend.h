// The Linux backend: the forms runtime on Qt 6 Widgets.
#pragma once

#include "forms/Backend.h"

#include <memory>
#include <string>
#include <vector>

class QApplication;
class QTimer;

namespace forms::qt {

class QtBackend : public Backend {
public:
    // Starts Qt when no application object exists yet (the factory's case);
    // otherwise runs on the one there is (tests make their own). The
    // program's arguments are its own: Qt sees only the program's name.
    QtBackend(int argc, char** argv);
    ~QtBackend() override;
    QtBackend(const QtBackend&) = delete;
    QtBackend& operator=(const QtBackend&) = delete;

    const char* name() const override { return "qt"; }

    std::string commandLine() override { return commandLine_; }
    bool previousInstance() override;
    std::string programFolder() override;
    int showCursor(bool show) override;
    [[noreturn]] void endProcess(int exitCode) override;

    int64_t nowMicros() override;
    void requestWakeup(int64_t atMicros) override;
    void cancelWakeup() override;
    void runLoop() override;
    void quitLoop() override;
    uint64_t clockSeed() override;

    int messageBox(const std::string& text, const std::string& title, int style) override;
    DecodedPicture decodePictureFile(const std::string& path) override;
    DecodedPicture decodePictureData(std::span<const unsigned char> bytes, const std::string& name) override;
    std::string toAnsi(const std::string& text) override { return text; }
    std::string fromAnsi(const std::string& bytes) override { return bytes; }

    std::unique_ptr<WindowPeer> createWindow(const WindowDesign& design, WindowEvents& events) override;

private:
    std::string commandLine_;
    int cursorCount_ = 0;

    // What QApplication keeps a reference to for its lifetime.
    int qtArgc_ = 1;
    std::vector<std::string> qtArgStorage_;
    std::vector<char*> qtArgv_;
    std::unique_ptr<QApplication> ownApp_;
    std::unique_ptr<QTimer> wakeTimer_;
};

// The factory of the "qt" backend entry. Throws BackendUnavailable when no
// display is configured; a display that cannot be opened ends the process
// with a one-line message and status 2.
std::unique_ptr<Backend> createQtBackend(int& argc, char** argv);

} // namespace forms::qt
