// The headless backend: no screen, a virtual clock, and a record of what
// the program did. Chosen only when asked for (tests install it).
#pragma once

#include "forms/Backend.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace forms::headless {

class HeadlessWindow;

struct ShownMessage {
    std::string text;
    std::string title;
    int style = 0;
};

class HeadlessBackend : public Backend {
public:
    HeadlessBackend();
    ~HeadlessBackend() override;

    const char* name() const override { return "headless"; }
    std::string commandLine() override { return commandLine_; }
    bool previousInstance() override { return previousInstance_; }
    std::string programFolder() override { return programFolder_; }
    int showCursor(bool show) override;
    void endProcess(int exitCode) override;

    int64_t nowMicros() override { return now_; }
    void requestWakeup(int64_t atMicros) override { wakeAt_ = atMicros; }
    void cancelWakeup() override { wakeAt_ = -1; }
    void runLoop() override {}
    void quitLoop() override {}
    uint64_t clockSeed() override;

    int messageBox(const std::string& text, const std::string& title, int style) override;
    DecodedPicture decodePictureFile(const std::string& path) override;
    DecodedPicture decodePictureData(std::span<const unsigned char> bytes, const std::string& name) override;
    std::string toAnsi(const std::string& text) override { return text; }
    std::string fromAnsi(const std::string& bytes) override { return bytes; }

    std::unique_ptr<WindowPeer> createWindow(const WindowDesign& design, WindowEvents& events) override;

    // ---- what the test driver sets and reads ----
    std::string commandLine_;
    bool previousInstance_ = false;
    std::string programFolder_ = ".";
    int cursorCount_ = 0;
    int showCursorCalls_ = 0;
    bool processEnded_ = false;
    int processExitCode_ = -1;
    int64_t now_ = 0;
    int64_t wakeAt_ = -1;
    uint64_t seedCalls_ = 0;
    std::vector<ShownMessage> messages_;
    std::vector<HeadlessWindow*> windows_;

    struct FakePicture {
        int width = 0;  // pixels; a negative width makes the load fail
        int height = 0;
    };
    std::map<std::string, FakePicture> pictures_;
    std::vector<std::string> picturesLoaded_;
};

// Sizes of a BMP file's picture, from its header; false when it is none.
bool bmpSize(std::span<const unsigned char> bytes, int& width, int& height);

} // namespace forms::headless
