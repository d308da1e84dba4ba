// The Windows backend: user32 windows and standard controls, the real
// ShowCursor, the OLE picture loader, a named mutex for the single-instance
// test and the system's ANSI code page.
#pragma once

#include "forms/Backend.h"
#include "forms/win32/Wide.h"

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace forms::win32 {

class Win32Window;

class Win32Backend : public Backend {
public:
    Win32Backend();
    ~Win32Backend() override;
    Win32Backend(const Win32Backend&) = delete;
    Win32Backend& operator=(const Win32Backend&) = delete;

    const char* name() const override { return "win32"; }

    std::string commandLine() override;
    bool previousInstance() override;
    std::string programFolder() override;
    int showCursor(bool show) override;
    void endProcess(int exitCode) override;

    int64_t nowMicros() override;
    void requestWakeup(int64_t atMicros) override;
    void cancelWakeup() override;
    void runLoop() override;
    void quitLoop() override;
    uint64_t clockSeed() override;

    int messageBox(const std::string& text, const std::string& title, int style) override;
    DecodedPicture decodePictureFile(const std::string& path) override;
    DecodedPicture decodePictureData(std::span<const unsigned char> bytes, const std::string& name) override;
    std::string toAnsi(const std::string& text) override;
    std::string fromAnsi(const std::string& bytes) override;

    std::unique_ptr<WindowPeer> createWindow(const WindowDesign& design, WindowEvents& events) override;

    // ---- used by the windows and controls ----

    // Runs `task` from the message loop, after the message being handled:
    // what the user did reaches the runtime outside of any control's own
    // notification, so the runtime may destroy that control at once.
    void post(std::function<void()> task);
    // Destroys a native window from the loop, once no notification of it
    // can be running any more; then runs `cleanup` (fonts, icons, brushes
    // the window used).
    void destroyLater(HWND window, std::function<void()> cleanup = {});

    // Handles the messages that wait in the queue without waiting for more;
    // tests use it to let the native side catch up.
    void pumpPending();

    void windowCreated(Win32Window* window) { windows_.push_back(window); }
    void windowGone(Win32Window* window);
    const std::vector<Win32Window*>& windows() const { return windows_; }
    // The owner of windows that must have no taskbar button of their own.
    HWND hiddenOwner();

private:
    static LRESULT CALLBACK messageProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    void runPosted();
    void destroyDoomed();
    bool dispatchDialogKeys(MSG& msg);
    HWND ownerForMessageBox() const;

    HWND messageWindow_ = nullptr;
    HWND hiddenOwner_ = nullptr;
    bool wakePosted_ = false;
    bool looping_ = false;
    bool quitAsked_ = false;
    std::deque<std::function<void()>> posted_;
    struct Doomed {
        HWND window;
        std::function<void()> cleanup;
    };
    std::vector<Doomed> doomed_;
    std::vector<Win32Window*> windows_;
};

} // namespace forms::win32
