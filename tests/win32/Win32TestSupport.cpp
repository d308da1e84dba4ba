/*
 * Gives Win32 tests what they need around the code under test: a backend in the runtime, throwaway
 * files, a message pump, window queries and child processes. Paths and texts are narrow strings at
 * the interface and are widened or narrowed at each Win32 call. Windows only react while their
 * thread's messages are pumped, so a test acts, pumps for a time or until a condition holds, and
 * then inspects the windows. Helper runs combine the parts: environment variables tell a second
 * copy of the test executable what to do, and its answer comes back through a file in a temporary
 * folder.
 */
#include "Win32TestSupport.h"

#include "forms/win32/Wide.h"

#include <fstream>
#include <random>
#include <sstream>

using forms::win32::narrow;
using forms::win32::widen;

// The reference is taken before the move, since the local pointer is empty afterwards. It is valid
// only as long as the runtime keeps this backend.
TestBackend& installTestBackend() {
    auto backend = std::make_unique<TestBackend>();
    TestBackend& ref = *backend;
    forms::Runtime::get().install(std::move(backend));
    return ref;
}

// ---- the temporary folder ----

namespace {

// Works depth first, because RemoveDirectoryW only takes an empty folder. The search handle is
// closed before that call, as an open one would keep the folder in use.
void removeTree(const std::wstring& path) {
    WIN32_FIND_DATAW found;
    HANDLE h = ::FindFirstFileW((path + L"\\*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            // Following these two entries would recurse into the same folder or climb into its
            // parent.
            if (name == L"." || name == L"..") continue;
            const std::wstring full = path + L"\\" + name;
            ::SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
            // The attributes come from the search result, so the directory bit is still there
            // after the reset above, which lets read-only files be deleted.
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) removeTree(full);
            else ::DeleteFileW(full.c_str());
        } while (::FindNextFileW(h, &found));
        ::FindClose(h);
    }
    ::RemoveDirectoryW(path.c_str());
}

} // namespace

TempDir::TempDir() {
    wchar_t base[MAX_PATH + 1];
    ::GetTempPathW(MAX_PATH + 1, base);
    std::random_device rd;
    std::wstring dir = std::wstring(base) + L"pictale-win32-" + std::to_wstring(rd()) + std::to_wstring(rd());
    ::CreateDirectoryW(dir.c_str(), nullptr);
    // The long form, as the system reports paths in it elsewhere.
    wchar_t full[MAX_PATH + 1];
    // This call needs an existing path, so it follows the creation. It returns 0 on failure and
    // the needed size if the buffer is too small; both fall back to the path as built.
    const DWORD n = ::GetLongPathNameW(dir.c_str(), full, MAX_PATH + 1);
    path = narrow(n > 0 && n <= MAX_PATH ? std::wstring(full, n) : dir);
    if (path.size() >= 2 && path[1] == ':') path[0] = char(std::toupper(static_cast<unsigned char>(path[0])));
}

TempDir::~TempDir() { removeTree(widen(path)); }

void TempDir::write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(widen(file(name)).c_str(), std::ios::binary);
    out << bytes;
}

// Makes a large file without writing its bulk: only the head is written, then the end is moved. A
// 4-byte head with size 5000000000 gives a file of that length; a size below the head's length
// cuts the head.
void TempDir::writeSparse(const std::string& name, const std::string& head, int64_t size) const {
    HANDLE f = ::CreateFileW(widen(file(name)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    DWORD done = 0;
    ::WriteFile(f, head.data(), DWORD(head.size()), &done, nullptr);
    LARGE_INTEGER end{};
    end.QuadPart = size;
    ::SetFilePointerEx(f, end, nullptr, FILE_BEGIN);
    ::SetEndOfFile(f);
    ::CloseHandle(f);
}

std::string TempDir::read(const std::string& name) const {
    std::ifstream in(widen(file(name)).c_str(), std::ios::binary);
    std::ostringstream s;
    // A missing or empty file inserts nothing, so the result is an empty string and not an error.
    s << in.rdbuf();
    return s.str();
}

bool TempDir::exists(const std::string& name) const {
    return ::GetFileAttributesW(widen(file(name)).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// ---- messages ----

namespace {
// Sleeps until input arrives or waitMs has passed, then empties the queue. A Win32 backend does
// this through its own pump; with another backend or none, the plain loop below runs.
void pumpOnce(DWORD waitMs) {
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, waitMs, QS_ALLINPUT);
    forms::Runtime& rt = forms::Runtime::get();
    if (rt.installed())
        if (auto* b = dynamic_cast<forms::win32::Win32Backend*>(&rt.backend())) {
            b->pumpPending();
            return;
        }
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}
} // namespace

void pumpFor(int milliseconds) {
    const ULONGLONG end = ::GetTickCount64() + ULONGLONG(milliseconds);
    // The same reading of the clock serves the test and the subtraction, so the wait can't drop
    // below zero.
    for (ULONGLONG now = ::GetTickCount64(); now < end; now = ::GetTickCount64()) pumpOnce(DWORD(end - now));
    pumpOnce(0);
}

// The condition is tested before the clock, so it gets a last check after the final wait, and a
// timeout of 0 still pumps and checks once.
bool pumpUntil(const std::function<bool()>& done, int timeoutMs) {
    const ULONGLONG end = ::GetTickCount64() + ULONGLONG(timeoutMs);
    pumpOnce(0);
    while (!done()) {
        const ULONGLONG now = ::GetTickCount64();
        if (now >= end) return false;
        // The cap lets a condition that changes without a message be noticed. With 50 ms left and
        // no input, the waits are about 20, 20 and 10.
        pumpOnce(DWORD(std::min<ULONGLONG>(end - now, 20)));
    }
    return true;
}

// ---- windows ----

std::string classOf(HWND hwnd) {
    wchar_t name[256] = {};
    ::GetClassNameW(hwnd, name, 256);
    return narrow(name);
}

// Sends the messages directly because GetWindowTextW does not fetch a control's text from another
// process. For "Open" the length is 4, the buffer 5 with the terminator, and the resize cuts it
// back to 4.
std::string textOf(HWND hwnd) {
    const int n = int(::SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
    std::wstring text(size_t(n) + 1, L'\0');
    const int got = int(::SendMessageW(hwnd, WM_GETTEXT, WPARAM(text.size()), reinterpret_cast<LPARAM>(text.data())));
    text.resize(size_t(got > 0 ? got : 0));
    return narrow(text);
}

// Direct children only, topmost in z-order first; childWith therefore returns the topmost match.
std::vector<HWND> childrenOf(HWND parent) {
    std::vector<HWND> out;
    for (HWND c = ::GetWindow(parent, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) out.push_back(c);
    return out;
}

HWND childWith(HWND parent, const std::string& windowClass, const std::string& text) {
    for (HWND c : childrenOf(parent))
        if (classOf(c) == windowClass && textOf(c) == text) return c;
    return nullptr;
}

RECT rectInParent(HWND child) {
    RECT r{};
    ::GetWindowRect(child, &r);
    ::MapWindowPoints(HWND_DESKTOP, ::GetParent(child), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// ---- processes ----

std::string testExecutable() {
    wchar_t path[MAX_PATH + 1];
    const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
    return narrow(std::wstring(path, n));
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : process(other.process), id(other.id), started(other.started) {
    // Leaves one owner of the handle, so the moved-from destructor neither ends the process nor
    // closes it.
    other.process = nullptr;
}

ChildProcess::~ChildProcess() {
    if (!process) return;
    if (running()) {
        ::TerminateProcess(process, 99);
        ::WaitForSingleObject(process, 5000);
    }
    ::CloseHandle(process);
}

// Returns -1 without a process or on a timeout. The child is left running then, so waiting again
// is possible.
int ChildProcess::wait(int timeoutMs) {
    if (!process || ::WaitForSingleObject(process, DWORD(timeoutMs)) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    ::GetExitCodeProcess(process, &code);
    return int(code);
}

// Asks the handle and not the exit code, since a child that ended with 259 would look as if it
// were still active.
bool ChildProcess::running() const { return process && ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT; }

ChildProcess startProcess(const std::string& application, const std::string& commandLine) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ChildProcess child;
    // Wine now and then fails a start with "Internal error" (seen right
    // after a child that ended while decoding); a moment later it works.
    DWORD error = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0) ::Sleep(250);
        // CreateProcessW may write into the command line, so each attempt gets a fresh copy.
        std::wstring line = widen(commandLine);
        if (::CreateProcessW(application.empty() ? nullptr : widen(application).c_str(), line.data(), nullptr,
                             nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
            child.started = true;
            if (pi.hThread) ::CloseHandle(pi.hThread);
            child.process = pi.hProcess;
            child.id = pi.dwProcessId;
            return child;
        }
        error = ::GetLastError();
    }
    // Reached after three failed attempts. The test is marked as failed but goes on, with a child
    // whose started is false and which holds no handle.
    ADD_FAILURE() << "cannot start " << commandLine << ": " << forms::win32::errorText(error);
    return child;
}

std::string runHelper(const std::string& mode, const std::string& commandLine,
                      const std::vector<std::pair<std::string, std::string>>& environment) {
    TempDir out;
    const std::string result = out.file("result.txt");
    ::SetEnvironmentVariableW(L"PICTALE_TEST_HELPER", widen(mode).c_str());
    ::SetEnvironmentVariableW(L"PICTALE_TEST_OUT", widen(result).c_str());
    for (const auto& [name, value] : environment) ::SetEnvironmentVariableW(widen(name).c_str(), widen(value).c_str());
    // The child inherits a copy of the environment at its start, so the variables must be set
    // before this and can be cleared right after. Names passed by the caller end up unset,
    // whatever they held before.
    ChildProcess child = startProcess(testExecutable(), commandLine);
    ::SetEnvironmentVariableW(L"PICTALE_TEST_HELPER", nullptr);
    ::SetEnvironmentVariableW(L"PICTALE_TEST_OUT", nullptr);
    for (const auto& [name, value] : environment) ::SetEnvironmentVariableW(widen(name).c_str(), nullptr);
    EXPECT_EQ(child.wait(30000), 0) << mode;
    return out.read("result.txt");
}

bool startUnix(const std::string& commandLine) {
    // Wine runs a Unix executable given by its Unix path as it is, and
    // hands back no handle of it.
    ChildProcess child = startProcess("", commandLine);
    // Any handle is given up here, because the destructor would otherwise terminate the program on
    // return.
    if (child.process) ::CloseHandle(child.process);
    child.process = nullptr;
    return child.started;
}

bool unixProgramExists(const std::string& path) {
    return ::GetFileAttributesW((L"\\\\?\\unix" + widen(path)).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<HWND> windowsOf(DWORD processId) {
    struct Search {
        DWORD id;
        std::vector<HWND> found;
    } search{processId, {}};
    ::EnumWindows(
        [](HWND hwnd, LPARAM lp) -> BOOL {
            // The callback can't capture, as EnumWindows takes a plain function pointer, so the
            // search travels through the LPARAM. It stays valid because the enumeration ends
            // before the function returns.
            auto* s = reinterpret_cast<Search*>(lp);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(hwnd, &owner);
            if (owner == s->id && ::IsWindowVisible(hwnd)) s->found.push_back(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}
