/*
 * Ties the runtime to Win32 through a message-only window, whose procedure receives both the
 * wakeup timer and the message announcing deferred work. Tasks from post and windows from
 * destroyLater wait in two queues until runPosted works them off inside the message loop, tasks
 * first. The flag wakePosted_ lets one message serve both queues, and quitAsked_ carries a quit
 * request between quitLoop, pumpPending and runLoop. Neither queues nor flags are locked, so these
 * calls belong on the thread that made the backend.
 */
#include "forms/win32/Win32Backend.h"

#include "forms/Runtime.h"
#include "forms/RuntimeError.h"
#include "forms/os/Os.h"
#include "forms/win32/Win32Picture.h"
#include "forms/win32/Win32Window.h"

#include <ole2.h>

#include <algorithm>
#include <stdexcept>

namespace forms::win32 {

namespace {

constexpr const wchar_t* kMessageClass = L"PictaleMessages";
constexpr UINT kRunPosted = WM_APP + 1;
constexpr UINT_PTR kWakeupTimer = 1;

// The name of the lock that one running instance holds.
constexpr const char* kInstanceLock = "pelmora.scr";

// OleInitialize counts for the calling thread only, and the static runs it once per process, so
// the first backend has to be made on the thread that decodes pictures.
void startOle() {
    static const bool started = [] {
        // The picture loader's decoders are COM objects.
        const HRESULT hr = ::OleInitialize(nullptr);
        return SUCCEEDED(hr);
    }();
    (void)started;
}

} // namespace

Win32Backend::Win32Backend() {
    startOle();
    // A drive without a medium fails quietly instead of asking for one.
    ::SetErrorMode(::GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    Win32Window::registerClasses();
    static const bool registered = [] {
        WNDCLASSEXW c{};
        c.cbSize = sizeof c;
        c.lpfnWndProc = &Win32Backend::messageProc;
        c.hInstance = ::GetModuleHandleW(nullptr);
        c.lpszClassName = kMessageClass;
        return ::RegisterClassExW(&c) != 0;
    }();
    (void)registered;
    // The last argument comes back in WM_NCCREATE while this call is still running, which is how
    // messageProc finds its object; messages without that pointer go to DefWindowProcW.
    messageWindow_ = ::CreateWindowExW(0, kMessageClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                       ::GetModuleHandleW(nullptr), this);
    if (!messageWindow_) throw std::runtime_error("cannot create the backend's message window");
}

// Tasks still queued are dropped unrun, but doomed windows are destroyed and their cleanups run.
// The user data is cleared so that the message window's last messages do not reach a
// half-destroyed object. The hidden owner goes last, because Windows destroys owned windows
// together with their owner.
Win32Backend::~Win32Backend() {
    ::KillTimer(messageWindow_, kWakeupTimer);
    posted_.clear();
    destroyDoomed();
    ::SetWindowLongPtrW(messageWindow_, GWLP_USERDATA, 0);
    ::DestroyWindow(messageWindow_);
    if (hiddenOwner_) ::DestroyWindow(hiddenOwner_);
}

LRESULT CALLBACK Win32Backend::messageProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32Backend*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return ::DefWindowProcW(hwnd, msg, wp, lp);
    switch (msg) {
    case kRunPosted: self->runPosted(); return 0;
    case WM_TIMER:
        // SetTimer repeats until killed. Killing it before wakeup, not after, spares a new timer
        // that wakeup may request under the same id.
        if (wp == kWakeupTimer) {
            ::KillTimer(hwnd, kWakeupTimer);
            Runtime& rt = Runtime::get();
            if (rt.installed() && &rt.backend() == self) rt.wakeup();
        }
        return 0;
    default: return ::DefWindowProcW(hwnd, msg, wp, lp);
    }
}

// ---- the process ----

std::string Win32Backend::commandLine() { return os::commandLine(0, nullptr); }

bool Win32Backend::previousInstance() {
    // Asked once for the process: the lock, once taken, is ours until the end.
    static const bool previous = !os::takeInstanceLock(kInstanceLock);
    return previous;
}

std::string Win32Backend::programFolder() { return os::programFolder(); }

int Win32Backend::showCursor(bool show) { return ::ShowCursor(show ? TRUE : FALSE); }

void Win32Backend::endProcess(int exitCode) { ::ExitProcess(UINT(exitCode)); }

// ---- time and the loop ----

int64_t Win32Backend::nowMicros() { return os::monotonicMicros(); }

uint64_t Win32Backend::clockSeed() { return os::clockSeed(); }

// With a single timer id, a new request replaces the pending one. A wait of 16,200 microseconds
// becomes (16,200 + 999) / 1000 = 17 ms; a time already past gives 0, which the clamp raises to
// USER_TIMER_MINIMUM.
void Win32Backend::requestWakeup(int64_t atMicros) {
    const int64_t wait = atMicros - nowMicros();
    // Whole milliseconds, rounded up: waking early would only ask again.
    const int64_t ms = wait <= 0 ? 0 : (wait + 999) / 1000;
    const UINT delay = UINT(std::clamp<int64_t>(ms, USER_TIMER_MINIMUM, 0x7FFFFFFF));
    ::SetTimer(messageWindow_, kWakeupTimer, delay, nullptr);
}

void Win32Backend::cancelWakeup() { ::KillTimer(messageWindow_, kWakeupTimer); }

// True means that IsDialogMessageW has already handled the key, so the caller must not translate
// or dispatch the message again.
bool Win32Backend::dispatchDialogKeys(MSG& msg) {
    if (msg.message < WM_KEYFIRST || msg.message > WM_KEYLAST || !msg.hwnd) return false;
    HWND root = ::GetAncestor(msg.hwnd, GA_ROOT);
    for (Win32Window* w : windows_)
        if (w->hwnd() == root && w->usesDialogKeys()) return ::IsDialogMessageW(root, &msg);
    return false;
}

void Win32Backend::runLoop() {
    if (quitAsked_) {
        quitAsked_ = false;
        return;
    }
    looping_ = true;
    MSG msg;
    while (!quitAsked_) {
        // 0 stands for WM_QUIT and -1 for an error, so the result cannot be tested as a plain
        // truth value.
        const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0 || got == -1) break;
        if (dispatchDialogKeys(msg)) continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    looping_ = false;
    quitAsked_ = false;
}

void Win32Backend::quitLoop() {
    quitAsked_ = true;
    if (looping_) ::PostQuitMessage(0);
}

void Win32Backend::pumpPending() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // PeekMessageW has just taken WM_QUIT off the queue; without the flag a surrounding
        // runLoop would miss the request.
        if (msg.message == WM_QUIT) {
            quitAsked_ = true;
            break;
        }
        if (dispatchDialogKeys(msg)) continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

void Win32Backend::post(std::function<void()> task) {
    posted_.push_back(std::move(task));
    if (!wakePosted_) wakePosted_ = ::PostMessageW(messageWindow_, kRunPosted, 0, 0) != 0;
}

void Win32Backend::destroyLater(HWND window, std::function<void()> cleanup) {
    doomed_.push_back({window, std::move(cleanup)});
    if (!wakePosted_) wakePosted_ = ::PostMessageW(messageWindow_, kRunPosted, 0, 0) != 0;
}

void Win32Backend::runPosted() {
    // Cleared first, so that a post from inside a task sends a new message. If three tasks wait
    // and the first adds a fourth, three run now and the fourth waits for that message.
    wakePosted_ = false;
    // Only what waits now: a task that posts another lets input in between.
    for (size_t n = posted_.size(); n > 0 && !posted_.empty(); --n) {
        // Taken off the queue before it runs, because a task may open a nested message loop that
        // enters runPosted again. The same nesting can empty the queue early, hence the second
        // loop condition.
        auto task = std::move(posted_.front());
        posted_.pop_front();
        task();
    }
    destroyDoomed();
    if ((!posted_.empty() || !doomed_.empty()) && !wakePosted_)
        wakePosted_ = ::PostMessageW(messageWindow_, kRunPosted, 0, 0) != 0;
}

void Win32Backend::destroyDoomed() {
    // Children were doomed before the windows they stand in.
    auto doomed = std::move(doomed_);
    // DestroyWindow sends messages whose handlers may call destroyLater; with the list moved out,
    // such newcomers wait for the next round and do not disturb the iteration.
    doomed_.clear();
    for (auto& d : doomed) {
        // The window may already have gone with its parent or owner. Its cleanup still has to run,
        // and only after the window has stopped using those resources.
        if (::IsWindow(d.window)) ::DestroyWindow(d.window);
        if (d.cleanup) d.cleanup();
    }
}

// The list holds plain pointers and createWindow's caller owns the windows, so a window must be
// taken out before it dies.
void Win32Backend::windowGone(Win32Window* window) { std::erase(windows_, window); }

HWND Win32Backend::hiddenOwner() {
    if (!hiddenOwner_)
        hiddenOwner_ = ::CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                         ::GetModuleHandleW(nullptr), nullptr);
    return hiddenOwner_;
}

// ---- services ----

HWND Win32Backend::ownerForMessageBox() const {
    HWND active = ::GetActiveWindow();
    HWND visible = nullptr;
    for (Win32Window* w : windows_) {
        if (w->hwnd() == active) return active;
        if (!visible && ::IsWindowVisible(w->hwnd())) visible = w->hwnd();
    }
    // Owned by a window of ours, the box stays over it, even over the
    // saver's window, which is over everything else.
    return visible;
}

int Win32Backend::messageBox(const std::string& text, const std::string& title, int style) {
    UINT icon = 0;
    if (style == MsgBoxStyle::Critical) icon = MB_ICONHAND;
    else if (style == MsgBoxStyle::Exclamation) icon = MB_ICONEXCLAMATION;
    HWND owner = ownerForMessageBox();
    // A box without an owner has no window to stay above, so it is made topmost instead.
    const UINT flags = MB_OK | icon | MB_TASKMODAL | MB_SETFOREGROUND | (owner ? 0 : MB_TOPMOST);
    return ::MessageBoxW(owner, widen(text).c_str(), widen(title).c_str(), flags);
}

DecodedPicture Win32Backend::decodePictureFile(const std::string& path) { return loadPictureFile(path); }

DecodedPicture Win32Backend::decodePictureData(std::span<const unsigned char> bytes, const std::string& name) {
    return decodePicture(bytes, name);
}

namespace {

// The text in the ANSI code page, or false when some character of it has
// no place there.
bool ansiOf(const std::wstring& wide, std::string& out) {
    out.clear();
    if (wide.empty()) return true;
    BOOL lost = FALSE;
    // Best-fit matching would silently swap a character for a similar one, and a path could then
    // name another file; with it off, such a character sets lost.
    const int n = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), int(wide.size()), nullptr, 0,
                                        nullptr, &lost);
    if (n <= 0 || lost) return false;
    out.resize(size_t(n));
    ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), int(wide.size()), out.data(), n, nullptr, &lost);
    return !lost;
}

} // namespace

std::string Win32Backend::toAnsi(const std::string& text) {
    // A system whose ANSI code page is UTF-8 takes every text as it is.
    if (::GetACP() == CP_UTF8) return text;
    const std::wstring wide = widen(text);
    std::string out;
    if (ansiOf(wide, out)) return out;
    // A file or folder whose name has no place in the code page may still
    // be named by its short name, which always has.
    if (::GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) {
        // This length counts the terminator, the second call's does not: for a short name of 6
        // characters n is 7 and got is 6. So got < n marks success, and the resize cuts the
        // terminator; otherwise the name becomes empty and the error below is thrown.
        const DWORD n = ::GetShortPathNameW(wide.c_str(), nullptr, 0);
        if (n > 0) {
            std::wstring shortName(n, L'\0');
            const DWORD got = ::GetShortPathNameW(wide.c_str(), shortName.data(), n);
            shortName.resize(got < n ? got : 0);
            if (!shortName.empty() && ansiOf(shortName, out)) return out;
        }
    }
    throw RuntimeError(5, "cannot be stored in the system's code page: " + text);
}

std::string Win32Backend::fromAnsi(const std::string& bytes) {
    if (bytes.empty() || ::GetACP() == CP_UTF8) return bytes;
    const int n = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), int(bytes.size()), nullptr, 0);
    std::wstring wide(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0) ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), int(bytes.size()), wide.data(), n);
    return narrow(wide);
}

// ---- windows ----

std::unique_ptr<WindowPeer> Win32Backend::createWindow(const WindowDesign& design, WindowEvents& events) {
    return std::make_unique<Win32Window>(*this, design, events);
}

} // namespace forms::win32
