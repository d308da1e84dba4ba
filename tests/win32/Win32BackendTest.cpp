// The Windows backend on real windows under Wine: the system layer, the
// ANSI code page, the OLE picture loader, the program's three windows as
// the backend builds them, what the controls report, and the cursor.
#include "Fixtures.h"
#include "Win32TestSupport.h"

#include "forms/Resources.h"
#include "forms/RuntimeError.h"
#include "forms/TextFile.h"
#include "forms/os/Os.h"
#include "forms/win32/Win32Picture.h"
#include "help/hlp.h"
#include "saver/nox.h"
#include "settings/prop.h"
#include "startup/orvell.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <regex>
#include <set>
#include <thread>

using forms::RuntimeError;
using forms::win32::narrow;
using forms::win32::widen;
using forms::win32::Win32Control;
using forms::win32::Win32Window;

namespace {

// Numbers as RuntimeError::number() gives them, not Windows error codes; the tests below compare
// with these.
constexpr int kFileNotFound = 53;
constexpr int kPathFileAccess = 75;
constexpr int kPathNotFound = 76;
constexpr int kInvalidPicture = 481;
constexpr int kOutOfMemory = 7;

// Gives the number of the run-time error that `f` throws, or 0 when it throws none. An exception
// of another type is not caught and fails the test.
template <class F>
int errorNumber(F&& f) {
    try {
        f();
    } catch (const RuntimeError& e) {
        return e.number();
    }
    return 0;
}

// Null when the form has no window peer, as with a form that is loaded but was not shown, because
// dynamic_cast passes a null pointer through.
HWND hwndOf(const forms::Form& form) {
    auto* w = dynamic_cast<Win32Window*>(form.peer());
    return w ? w->hwnd() : nullptr;
}

// The same for a control, null included, so tests assert on the handle before they use it.
HWND hwndOf(const forms::Control& control) {
    auto* c = dynamic_cast<Win32Control*>(control.basePeer());
    return c ? c->hwnd() : nullptr;
}

LONG_PTR styleOf(HWND h) { return ::GetWindowLongPtrW(h, GWL_STYLE); }
LONG_PTR exStyleOf(HWND h) { return ::GetWindowLongPtrW(h, GWL_EXSTYLE); }

// A client rectangle starts at 0, 0, so its right and bottom edges are the width and height.
SIZE clientSize(HWND h) {
    RECT r{};
    ::GetClientRect(h, &r);
    return {r.right, r.bottom};
}

bool sameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Prints the place and the size, not the edges, to match the way expected rectangles are written:
// rect(10, 4, 469, 56) reads "(10, 4, 469 x 56)".
std::string describe(const RECT& r) {
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right - r.left) +
           " x " + std::to_string(r.bottom - r.top) + ")";
}

// Takes a size and stores edges: rect(260, 68, 219, 169) ends at 479, 237.
RECT rect(int x, int y, int w, int h) { return {x, y, x + w, y + h}; }

} // namespace

// ---- the system layer ----

TEST(Win32OsTest, TheCommandLineIsWhatFollowsTheProgramsName) {
    // Each line starts this executable again as a helper, whose own view of its command line comes
    // back. A quoted name ends at its closing quote, even with no blank behind it; a bare name
    // ends at the first blank. Blanks before the arguments are dropped, while blanks after them
    // stay.
    const std::string exe = testExecutable();
    const struct {
        std::string line, expected;
    } cases[] = {
        {"\"" + exe + "\" /s", "/s"},
        {"\"C:\\Program Files\\pelmora.scr\" /c:1234", "/c:1234"},
        {"pelmora.scr /p 1234", "/p 1234"},
        {"pelmora.scr    /s  ", "/s  "},
        {"\"C:\\a b\\pelmora.scr\"/s", "/s"},
        {"\"C:\\a b\\pelmora.scr\"", ""},
        {"pelmora.scr", ""},
        {"pelmora.scr /c C:\\Bilder\\Grüße", "/c C:\\Bilder\\Grüße"},
    };
    for (const auto& c : cases) EXPECT_EQ(runHelper("command-line", c.line), c.expected) << c.line;
}

TEST(Win32OsTest, TheProgramFolderIsTheExecutablesOwn) {
    const std::string exe = testExecutable();
    std::string folder = exe.substr(0, exe.rfind('\\'));
    // programFolder() is expected with a capital drive letter, whatever case the executable's path
    // has. The cast is needed because toupper is undefined for negative values, which a plain char
    // can hold.
    folder[0] = char(std::toupper(static_cast<unsigned char>(folder[0])));
    EXPECT_EQ(forms::os::programFolder(), folder);
    // Whatever folder it is started from.
    EXPECT_EQ(runHelper("program-folder", "\"" + exe + "\""), folder);
    const std::string current = forms::os::currentFolder();
    // Asserted before the characters are indexed; even the root of a drive, such as "C:\", has
    // three.
    ASSERT_GE(current.size(), 3u);
    EXPECT_TRUE(std::isupper(static_cast<unsigned char>(current[0])) && current[1] == ':') << current;
}

TEST(Win32OsTest, OneInstanceHoldsTheLockUntilItEnds) {
    // The process number in the name keeps two runs of the tests at the same time from taking each
    // other's lock.
    const std::string lock = "pictale-test-lock-" + std::to_string(::GetCurrentProcessId());
    TempDir out;
    ::SetEnvironmentVariableW(L"PICTALE_TEST_HELPER", L"lock");
    ::SetEnvironmentVariableW(L"PICTALE_TEST_OUT", widen(out.file("holder.txt")).c_str());
    ::SetEnvironmentVariableW(L"PICTALE_TEST_LOCK", widen(lock).c_str());
    ::SetEnvironmentVariableW(L"PICTALE_TEST_HOLD", L"1");
    ChildProcess holder = startProcess(testExecutable(), "holder");
    // Cleared as soon as the holder is started, so that no process started later takes itself for
    // a holder.
    for (const wchar_t* name : {L"PICTALE_TEST_HELPER", L"PICTALE_TEST_OUT", L"PICTALE_TEST_LOCK", L"PICTALE_TEST_HOLD"})
        ::SetEnvironmentVariableW(name, nullptr);
    // The helper writes its file only after it has tried for the lock. Reading "taken" here
    // therefore proves that the lock is held before the second process asks for it.
    ASSERT_TRUE(pumpUntil([&] { return out.read("holder.txt") == "taken"; }, 20000));

    EXPECT_EQ(runHelper("lock", "second", {{"PICTALE_TEST_LOCK", lock}}), "held");
    // However the holder ends, the system frees the lock.
    ::TerminateProcess(holder.process, 1);
    // The holder has to be gone before the third process tries; 1 is the exit code given to
    // TerminateProcess, not one the helper returns.
    ASSERT_EQ(holder.wait(10000), 1);
    EXPECT_EQ(runHelper("lock", "third", {{"PICTALE_TEST_LOCK", lock}}), "taken");
}

TEST(Win32OsTest, CommitReplaceSwapsTheFileOrLeavesItAsItWas) {
    TempDir dir;
    dir.write("kiv.ini", "old\r\n");
    // Writes a temporary and passes the open file on to commitReplace, which is in charge of it
    // from then on, so nothing is closed here. An error thrown by commitReplace goes through to
    // the caller.
    auto write = [&](const std::string& temporary, const std::string& target) {
        std::FILE* f = forms::os::openFile(dir.file(temporary), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("new\r\n", f);
        forms::os::commitReplace(f, dir.file(temporary), target);
    };
    write("kiv.ini.new", dir.file("kiv.ini"));
    EXPECT_EQ(dir.read("kiv.ini"), "new\r\n");
    EXPECT_FALSE(dir.exists("kiv.ini.new"));

    // A folder named like the target: a clean failure naming it.
    ::CreateDirectoryW(widen(dir.file("box.ini")).c_str(), nullptr);
    try {
        // The temporary can be written, but a folder stands where the file should go. The checks
        // after the catch want the temporary removed and the folder left alone.
        write("box.ini.new", dir.file("box.ini"));
        ADD_FAILURE() << "no error";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), kPathFileAccess);
        EXPECT_NE(e.description().find(dir.file("box.ini")), std::string::npos) << e.description();
    }
    EXPECT_FALSE(dir.exists("box.ini.new"));
    EXPECT_TRUE(forms::os::isFolder(dir.file("box.ini")));

    // A target in a folder that is not there: the system's reason is told.
    try {
        // The temporary lies in a folder that exists, so opening it works and only the replacement
        // fails. The number must tell of the missing folder and not of a general access failure.
        write("lost.new", dir.file("nowhere\\kiv.ini"));
        ADD_FAILURE() << "no error";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), kPathNotFound) << e.description();
        EXPECT_NE(e.description().find(dir.file("nowhere\\kiv.ini")), std::string::npos) << e.description();
    }
    EXPECT_FALSE(dir.exists("lost.new"));
}

// Input opens only a file on a disk, of a size a settings file may have;
// nothing else is opened in a way that can wait.
TEST(Win32OsTest, OnlyARegularFileOfBoundedSizeIsOpenedForInput) {
    TempDir dir;
    ::CreateDirectoryW(widen(dir.file("sub")).c_str(), nullptr);
    dir.write("small.ini", "7\r\n");
    // Makes a file of the given size by moving its end, with no data written, so even the gigabyte
    // case needs no gigabyte of writing. The content plays no part, only the size.
    auto sized = [&](const std::string& name, uint64_t size) {
        HANDLE h = ::CreateFileW(widen(dir.file(name)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        LARGE_INTEGER at;
        at.QuadPart = LONGLONG(size);
        ::SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
        ::SetEndOfFile(h);
        ::CloseHandle(h);
        return dir.file(name);
    };
    const std::string pipeName = "\\\\.\\pipe\\pictale-test-" + std::to_string(::GetCurrentProcessId());
    // Stays open through the whole loop, so that the path names a pipe that exists at the moment
    // it is tried.
    HANDLE pipe = ::CreateNamedPipeW(widen(pipeName).c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
    // The limit itself still opens and one byte more does not, which catches a comparison that is
    // off by one. A folder, a device, a pipe and a missing file are refused whatever their size.
    const struct {
        std::string path;
        bool opens;
    } cases[] = {
        {dir.file("small.ini"), true},
        {sized("bound.ini", forms::MaxFileBytes), true},
        {sized("over.ini", forms::MaxFileBytes + 1), false},
        {sized("huge.ini", uint64_t(1) << 30), false},
        {dir.file("sub"), false},
        {"NUL", false},
        {pipeName, false},
        {dir.file("missing.ini"), false},
    };
    for (const auto& c : cases) {
        // Stays null when openForInput throws, so the single comparison after the catch serves the
        // accepted and the refused paths alike.
        std::FILE* f = nullptr;
        try {
            f = forms::os::openForInput(c.path, forms::MaxFileBytes);
        } catch (const RuntimeError& e) {
            EXPECT_FALSE(c.opens) << c.path << ": " << e.description();
            EXPECT_NE(e.description().find(c.path), std::string::npos) << e.description();
        }
        EXPECT_EQ(f != nullptr, c.opens) << c.path;
        if (f) std::fclose(f);
    }
    if (pipe != INVALID_HANDLE_VALUE) ::CloseHandle(pipe);
}

// A save creates a fresh temporary of its own beside the file, so nothing
// planted under any name is opened; a link that is the user's own is
// written through, and stays a link.
TEST(Win32OsTest, TheReplacementIsAFreshFileAndALinkStaysALink) {
    TempDir dir;
    dir.write("kiv.ini", "old\r\n");
    dir.write("kiv.ini.new", "planted\r\n");
    ::CreateDirectoryW(widen(dir.file("kiv.ini.tmp")).c_str(), nullptr);
    // A set, so 20 entries after 20 saves mean that no temporary name came twice.
    std::set<std::string> temporaries;
    for (int i = 0; i < 20; ++i) {
        auto r = forms::os::createReplacement(dir.file("kiv.ini"));
        EXPECT_EQ(r.target, dir.file("kiv.ini"));
        // rfind with start 0 can match only at the front, so this asks whether the name begins
        // with the target's path and "kiv.ini.new-".
        EXPECT_EQ(r.temporary.rfind(dir.file("kiv.ini.new-"), 0), 0u) << r.temporary;
        temporaries.insert(r.temporary);
        std::fputs(("new " + std::to_string(i) + "\r\n").c_str(), r.file);
        forms::os::commitReplace(r.file, r.temporary, r.target);
    }
    // The last round's text must be in the file, the planted file and folder must be untouched,
    // and no temporary may be left.
    EXPECT_EQ(temporaries.size(), 20u);
    EXPECT_EQ(dir.read("kiv.ini"), "new 19\r\n");
    EXPECT_EQ(dir.read("kiv.ini.new"), "planted\r\n");
    EXPECT_TRUE(forms::os::isFolder(dir.file("kiv.ini.tmp")));
    // exists() takes a name inside the folder, so the folder's path and the backslash after it are
    // cut off first.
    for (const auto& t : temporaries) EXPECT_FALSE(forms::os::isFolder(t) || dir.exists(t.substr(dir.path.size() + 1)));

    // kiv.ini as a link to a file elsewhere, where the system lets us make one.
    ::CreateDirectoryW(widen(dir.file("elsewhere")).c_str(), nullptr);
    dir.write("elsewhere\\real.ini", "old\r\n");
    const std::wstring link = widen(dir.file("link.ini"));
    // GTEST_SKIP leaves the test at this point, but the checks above have already run and still
    // count.
    if (!::CreateSymbolicLinkW(link.c_str(), widen(dir.file("elsewhere\\real.ini")).c_str(), 0x2 /* unprivileged */)) {
        GTEST_SKIP() << "no symbolic links here: " << forms::win32::errorText(::GetLastError());
    }
    // GetFileAttributesW describes the link itself and not the file it leads to, so the reparse
    // bit tells whether a link is still there.
    const DWORD made = ::GetFileAttributesW(link.c_str());
    if (made == INVALID_FILE_ATTRIBUTES || !(made & FILE_ATTRIBUTE_REPARSE_POINT))
        GTEST_SKIP() << "this system shows a symbolic link as the file it leads to (Wine does)";
    auto r = forms::os::createReplacement(dir.file("link.ini"));
    // The target is the file at the link's end, so the replacement lands on that file and the link
    // has no reason to be replaced.
    EXPECT_EQ(r.target, dir.file("elsewhere\\real.ini"));
    std::fputs("through\r\n", r.file);
    forms::os::commitReplace(r.file, r.temporary, r.target);
    EXPECT_EQ(dir.read("elsewhere\\real.ini"), "through\r\n");
    const DWORD a = ::GetFileAttributesW(link.c_str());
    EXPECT_TRUE(a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT)) << "the link became a file";
}

TEST(Win32OsTest, FileErrorsBecomeTheirRunTimeErrors) {
    TempDir dir;
    ::CreateDirectoryW(widen(dir.file("sub")).c_str(), nullptr);
    // A missing file and a missing folder on the way to it have different numbers, and a folder
    // opened for writing has a third.
    const struct {
        std::string path;
        const char* mode;
        int number;
    } cases[] = {
        {dir.file("missing.ini"), "rb", kFileNotFound},
        {dir.file("nowhere\\kiv.ini"), "rb", kPathNotFound},
        {dir.file("nowhere\\kiv.ini"), "wb", kPathNotFound},
        {dir.file("sub"), "wb", 70},
    };
    for (const auto& c : cases) {
        // openFile reports failure by returning null, and throwFileError then turns the reason
        // into an exception knowing only the path. It is therefore called straight after, before
        // another system call can replace the reason.
        std::FILE* f = forms::os::openFile(c.path, c.mode);
        ASSERT_EQ(f, nullptr) << c.path;
        try {
            forms::os::throwFileError(c.path);
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.number(), c.number) << c.path << " " << c.mode << ": " << e.description();
            EXPECT_NE(e.description().find(c.path), std::string::npos) << e.description();
        }
    }
}

TEST(Win32OsTest, FoldersListNamesAndKindsButNoHiddenEntries) {
    TempDir dir;
    dir.write("a.bmp", "x");
    dir.write("Grüße.gif", "x");
    dir.write("hidden.jpg", "x");
    ::SetFileAttributesW(widen(dir.file("hidden.jpg")).c_str(), FILE_ATTRIBUTE_HIDDEN);
    ::CreateDirectoryW(widen(dir.file("Zoo")).c_str(), nullptr);
    ::CreateDirectoryW(widen(dir.file("empty")).c_str(), nullptr);
    auto entries = forms::os::listFolder(dir.path);
    // Sorted because no order is promised for the listing. The comparison goes by bytes, so
    // capitals come before small letters: "Grüße.gif", "Zoo", "a.bmp", "empty".
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    std::vector<std::pair<std::string, bool>> seen;
    for (const auto& e : entries) seen.emplace_back(e.name, e.folder);
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{
                        {"Grüße.gif", false}, {"Zoo", true}, {"a.bmp", false}, {"empty", true}}));
    EXPECT_TRUE(forms::os::listFolder(dir.file("empty")).empty());
    // A folder that is not there is an error, unlike an empty one, which gives an empty list.
    EXPECT_EQ(errorNumber([&] { forms::os::listFolder(dir.file("gone")); }), kPathNotFound);
    EXPECT_TRUE(forms::os::isFolder(dir.path));
    EXPECT_FALSE(forms::os::isFolder(dir.file("a.bmp")));
}

TEST(Win32OsTest, DrivesAreLettersThatTheFolderOfTheProgramIsOn) {
    const auto drives = forms::os::listDrives();
    ASSERT_FALSE(drives.empty());
    const std::regex letter("[A-Z]:");
    bool hasCurrent = false;
    const std::string current = forms::os::currentFolder();
    for (const auto& d : drives) {
        EXPECT_TRUE(std::regex_match(d.path, letter)) << d.path;
        // Drive paths have no backslash, so "C:" is looked for at the front of "C:\...".
        if (current.rfind(d.path, 0) == 0) hasCurrent = true;
        // GetDriveTypeW wants a root folder, hence the added backslash. Only fixed and RAM drives
        // may carry a label; the other kinds must come with an empty one.
        const UINT type = ::GetDriveTypeW(widen(d.path + "\\").c_str());
        if (type != DRIVE_FIXED && type != DRIVE_RAMDISK) {
            EXPECT_EQ(d.label, "") << d.path;
        }
    }
    EXPECT_TRUE(hasCurrent) << current;
}

// ---- the ANSI code page ----

class AnsiTest : public ::testing::Test {
protected:
    // The expected bytes in these tests are those of code page 1252. A skip in SetUp also keeps
    // the test's body from running.
    void SetUp() override {
        if (::GetACP() != 1252) GTEST_SKIP() << "written for code page 1252; this system has " << ::GetACP();
    }
    // Used directly and not installed in the runtime, as the conversions need no window.
    TestBackend backend;
};

TEST_F(AnsiTest, TextGoesToTheCodePageAndBack) {
    // The literal is split after \xDF because a hex escape takes in every hex digit that follows,
    // and the next letter is an "e".
    EXPECT_EQ(backend.toAnsi("C:\\Bilder\\Grüße ½.bmp"), "C:\\Bilder\\Gr\xFC\xDF" "e \xBD.bmp");
    EXPECT_EQ(backend.fromAnsi("C:\\Bilder\\Gr\xFC\xDF" "e \xBD.bmp"), "C:\\Bilder\\Grüße ½.bmp");
    EXPECT_EQ(backend.toAnsi(""), "");
    EXPECT_EQ(backend.fromAnsi("plain"), "plain");
}

TEST_F(AnsiTest, ANameOutsideTheCodePageIsStoredByItsShortName) {
    TempDir dir;
    dir.write("日本.bmp", "x");
    const std::string path = dir.file("日本.bmp");
    // No character of the name exists in code page 1252, but the file does exist, so the system
    // can offer its short name. Without the file there would be none, which the next test uses.
    const std::string stored = backend.toAnsi(path);
    for (char c : stored) EXPECT_GT(static_cast<unsigned char>(c), 0) << stored;
    // The stored name reads back as a name of the same file.
    const std::wstring back = widen(backend.fromAnsi(stored));
    wchar_t full[MAX_PATH + 1];
    // Expands the short name to the long one. Getting the original path back proves that the
    // stored text still leads to the same file.
    const DWORD n = ::GetLongPathNameW(back.c_str(), full, MAX_PATH + 1);
    ASSERT_GT(n, 0u) << stored;
    EXPECT_EQ(narrow(std::wstring(full, n)), path);
}

TEST_F(AnsiTest, TextWithNoPlaceInTheCodePageIsARunTimeError) {
    try {
        // No such file exists, so there is no short name to fall back on. The error must quote the
        // text that could not be stored.
        backend.toAnsi("C:\\nowhere\\日本.bmp");
        ADD_FAILURE() << "no error";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), 5);
        EXPECT_NE(e.description().find("C:\\nowhere\\日本.bmp"), std::string::npos) << e.description();
    }
}

// ---- the OLE picture loader ----

namespace {

// A white 32-bit picture in memory to draw on, read back as 0xRRGGBB.
class Canvas {
public:
    Canvas(int width, int height) : width_(width), height_(height) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        // A negative height puts the top row first in memory, so at() can index with y directly.
        // Rows of 32-bit pixels need no padding.
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        dc_ = ::CreateCompatibleDC(nullptr);
        void* bits = nullptr;
        // The system allocates the pixels together with the bitmap. `bits` points into them and is
        // valid only until the bitmap is deleted.
        dib_ = ::CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        bits_ = static_cast<const uint32_t*>(bits);
        // Kept for the destructor, which has to select it back first, since a bitmap still
        // selected into a device context cannot be deleted.
        old_ = ::SelectObject(dc_, dib_);
        const RECT all{0, 0, width, height};
        ::FillRect(dc_, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    }
    ~Canvas() {
        ::SelectObject(dc_, old_);
        ::DeleteObject(dib_);
        ::DeleteDC(dc_);
    }
    // A copy would hold the same handles and free them a second time.
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    HDC dc() const { return dc_; }
    RECT all() const { return {0, 0, width_, height_}; }
    // GDI may hold drawing back in a batch, so it is flushed before memory is read. The top byte
    // carries no colour and is masked off. The coordinates are not checked and must lie inside the
    // canvas.
    uint32_t at(int x, int y) const {
        ::GdiFlush();
        return bits_[size_t(y) * size_t(width_) + size_t(x)] & 0xFFFFFF;
    }
    // The first pixel of `area` (all when empty), row by row, in which the
    // two differ, as "(x, y) ours / theirs"; empty when none does.
    std::string differenceFrom(const Canvas& other, RECT area = {}) const {
        // An empty rectangle, which is also the default, stands for the whole canvas. Otherwise
        // the area must lie inside both canvases.
        if (::IsRectEmpty(&area)) area = all();
        for (int y = int(area.top); y < area.bottom; ++y)
            for (int x = int(area.left); x < area.right; ++x)
                if (at(x, y) != other.at(x, y)) {
                    char text[80];
                    std::snprintf(text, sizeof text, "(%d, %d) %06x / %06x", x, y, unsigned(at(x, y)),
                                  unsigned(other.at(x, y)));
                    return text;
                }
        return {};
    }
    // True for an empty area as well, so callers can pass strips that have no width or height.
    bool white(RECT area) const {
        for (int y = int(area.top); y < area.bottom; ++y)
            for (int x = int(area.left); x < area.right; ++x)
                if (at(x, y) != 0xFFFFFF) return false;
        return true;
    }

private:
    int width_, height_;
    HDC dc_ = nullptr;
    HBITMAP dib_ = nullptr;
    HGDIOBJ old_ = nullptr;
    // Points into the memory of `dib_` and is not freed on its own.
    const uint32_t* bits_ = nullptr;
};

// Draws a picture as a window does, into `box` with `seen` on the screen,
// and again once the decode that this started is done. False when a decode
// did not end in time.
bool drawShown(const std::shared_ptr<const forms::NativePicture>& picture, HDC dc, const RECT& box, const RECT& seen) {
    using forms::win32::kPictureDecoded;
    // A message-only window: it never appears and serves only to receive the notice that a decode
    // has ended.
    HWND notify = ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    bool ended = true;
    {
        // The inner block ends the view's life before the window is destroyed, since the view
        // holds that window's handle.
        forms::win32::PictureView view(notify, kPictureDecoded);
        view.set(picture);
        // The first draw starts a decode if one is needed. If decoding() is false afterwards, as
        // when nothing is on the screen, this draw was all there is to do.
        view.draw(dc, box, seen);
        if (view.decoding()) {
            MSG m;
            const ULONGLONG until = ::GetTickCount64() + 20000;
            // Takes only the decode's own message from the queue and leaves the others for the
            // test. After 20 seconds it gives up, and finished() then tells whether the decode had
            // ended.
            while (!::PeekMessageW(&m, notify, kPictureDecoded, kPictureDecoded, PM_REMOVE) && ::GetTickCount64() < until)
                ::Sleep(2);
            ended = view.finished();
            view.draw(dc, box, seen);
            // A decode that gave nothing is not started again.
            ended = ended && !view.decoding();
        }
    }
    ::DestroyWindow(notify);
    return ended;
}

// For a picture that is on the screen in full: the visible part is the box itself.
bool drawShown(const std::shared_ptr<const forms::NativePicture>& picture, HDC dc, const RECT& box) {
    return drawShown(picture, dc, box, box);
}

// The colour at the centre of a picture drawn at `width` x `height` pixels
// on white.
uint32_t centreColour(const std::shared_ptr<const forms::NativePicture>& picture, int width, int height) {
    // Starts white, so a picture that drew nothing gives 0xFFFFFF at the centre, which is none of
    // the colours tested.
    Canvas canvas(width, height);
    EXPECT_TRUE(drawShown(picture, canvas.dc(), canvas.all()));
    return canvas.at(width / 2, height / 2);
}

// Only a view of the string's memory: the string must outlive the span and stay unchanged, and a
// temporary will not do.
std::span<const unsigned char> bytesOf(const std::string& s) {
    return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}


// The largest difference in any one channel: 0xC82828 and 0xC42A30 are 4, 2 and 8 apart, which
// gives 8.
int channelDistance(uint32_t a, uint32_t b) {
    int most = 0;
    for (int shift : {0, 8, 16}) most = std::max(most, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return most;
}

} // namespace

TEST(Win32PictureTest, TheOleLoaderReadsEveryKindTheBrowserOffers) {
    TempDir dir;
    // Sizes are in twips, 15 to a pixel, so 40 x 30 pixels are 600 x 450; the metafiles are one
    // inch by half an inch, 1440 x 720. Only the JPEG is allowed a colour tolerance, because its
    // compression changes colours slightly.
    const struct {
        const char* name;
        std::string bytes;
        double widthTwips, heightTwips;
        uint32_t colour;
        int tolerance;
    } cases[] = {
        {"pic.bmp", fixtures::bmp(40, 30, 0x2040C0), 600, 450, 0x2040C0, 0},
        {"pic.dib", fixtures::bmp(7, 5, 0x10E010), 105, 75, 0x10E010, 0},
        {"pic.gif", fixtures::gif(33, 17, 0xF0A000), 495, 255, 0xF0A000, 0},
        {"pic.jpg", fixtures::jpeg(), 720, 540, fixtures::kJpegColour, 12},
        {"pic.wmf", fixtures::wmf(0x3060F0), 1440, 720, 0x3060F0, 0},
        {"pic.emf", fixtures::emf(0x30F060), 1440, 720, 0x30F060, 0},
        {"pic.ico", fixtures::icon(1, {32}, 0xE02020), 480, 480, 0xE02020, 0},
        {"pic.cur", fixtures::icon(2, {32}, 0x2020E0), 480, 480, 0x2020E0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write(c.name, c.bytes);
        forms::DecodedPicture decoded;
        try {
            decoded = forms::win32::loadPictureFile(dir.file(c.name));
        } catch (const RuntimeError& e) {
            ADD_FAILURE() << e.message();
            // Goes on with the next kind, so one unreadable picture does not hide the results of
            // the others.
            continue;
        }
        EXPECT_NEAR(decoded.widthTwips, c.widthTwips, 0.5);
        EXPECT_NEAR(decoded.heightTwips, c.heightTwips, 0.5);
        ASSERT_NE(dynamic_cast<const forms::win32::Win32Picture*>(decoded.native.get()), nullptr);
        // Drawn at its own size, and stretched to another.
        const uint32_t own = centreColour(decoded.native, int(c.widthTwips / 15), int(c.heightTwips / 15));
        EXPECT_LE(channelDistance(own, c.colour), c.tolerance) << std::hex << own;
        // 111 x 101 matches the proportions of none of the pictures, so both directions are really
        // stretched.
        const uint32_t stretched = centreColour(decoded.native, 111, 101);
        EXPECT_LE(channelDistance(stretched, c.colour), c.tolerance) << std::hex << stretched;
    }
}

TEST(Win32PictureTest, WhatIsNoReadablePictureIsARunTimeError) {
    TempDir dir;
    dir.write("notes.bmp", "these are no picture's bytes");
    dir.write("empty.gif", "");
    dir.write("short.jpg", fixtures::jpeg().substr(0, 2));
    // Headers that claim more rows than the file holds.
    const std::string huge = fixtures::bmpHeader(20000, 20000);
    dir.write("cut.bmp", huge + std::string(1000, '\x7F'));
    // One byte short of what the header claims, which catches a size check that is off by one.
    dir.writeSparse("cut-by-one.bmp", huge, 54 + 60000LL * 20000 - 1);
    std::string widest = fixtures::bmpHeader(1, 1);
    // Width and height stand side by side at byte 18. Three bytes for each of these pixels come to
    // about 6.4 billion for a single row, so a size worked out in 32 bits would wrap and could
    // look small enough to pass.
    widest.replace(18, 8, "\xFF\xFF\xFF\x7F\xFF\xFF\xFF\x7F"); // 2^31 - 1 pixels each way
    dir.write("widest.bmp", widest + std::string(4096, '\0'));
    // Pictures that the OLE loader reads whole, larger than it takes.
    dir.writeSparse("huge.jpg", fixtures::jpeg(), 600LL * 1024 * 1024);
    // Like the JPEG above, this starts with a whole, valid picture, so only the file's size can be
    // the reason for refusing it.
    dir.writeSparse("huge.gif", fixtures::gif(33, 17, 0), 600LL * 1024 * 1024);
    ::CreateDirectoryW(widen(dir.file("folder.bmp")).c_str(), nullptr);
    // A missing folder gives the same number as a missing file here, unlike openFile, which tells
    // the two apart.
    const struct {
        std::string path;
        int number;
    } cases[] = {
        {dir.file("missing.bmp"), kFileNotFound},
        {dir.file("nowhere\\a.bmp"), kFileNotFound},
        {dir.file("folder.bmp"), kPathFileAccess},
        {dir.file("notes.bmp"), kInvalidPicture},
        {dir.file("empty.gif"), kInvalidPicture},
        {dir.file("short.jpg"), kInvalidPicture},
        {dir.file("cut.bmp"), kInvalidPicture},
        {dir.file("cut-by-one.bmp"), kInvalidPicture},
        {dir.file("widest.bmp"), kInvalidPicture},
        {dir.file("huge.jpg"), kOutOfMemory},
        {dir.file("huge.gif"), kOutOfMemory},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorNumber([&] { forms::win32::loadPictureFile(c.path); }), c.number) << c.path;
}

TEST(Win32PictureTest, ABitmapIsReadForItsHeaderOnlyWhateverItsSize) {
    // 20000 x 20000 pixels in 1.2 GB, of which the disk holds the header.
    TempDir dir;
    dir.writeSparse("huge.bmp", fixtures::bmpHeader(20000, 20000), 54 + 60000LL * 20000);
    const ULONGLONG started = ::GetTickCount64();
    const auto decoded = forms::win32::loadPictureFile(dir.file("huge.bmp"));
    // Five seconds leave room for a slow machine but not for reading the 1.2 GB of rows.
    EXPECT_LT(::GetTickCount64() - started, 5000u);
    EXPECT_EQ(decoded.widthTwips, 300000.0);
    EXPECT_EQ(decoded.heightTwips, 300000.0);
    // Drawn where only a corner is on the screen: those rows are read.
    Canvas canvas(64, 48);
    // The box ends at 40, 30, so only the lower right corner of the picture, 40 x 30 pixels, falls
    // on the canvas. Canvas pixel (10, 10) is picture pixel (19970, 19980).
    const RECT box{-19960, -19970, 40, 30};
    ASSERT_TRUE(drawShown(decoded.native, canvas.dc(), box, canvas.all()));
    EXPECT_EQ(canvas.at(10, 10), 0u); // the zeros of the file: black
    // Outside the box, so the white background must still be there.
    EXPECT_EQ(canvas.at(50, 40), 0xFFFFFFu);
}

namespace {

// Copies a built-in file into a string, so that it can be written to disk and loaded like the made
// ones.
std::string resourceText(const char* name) {
    const auto b = forms::resourceBytes(name);
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

// The cast is to a reference, so a picture of another kind throws instead of giving null. The
// result is good only while `p` keeps its picture.
const forms::win32::Win32Picture& win32Of(const forms::DecodedPicture& p) {
    return dynamic_cast<const forms::win32::Win32Picture&>(*p.native);
}

} // namespace

TEST(Win32PictureTest, PicturesDecodedWhenDrawnLookAsTheOleLoaderDrawsTheWholeFile) {
    TempDir dir;
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"pattern.bmp", fixtures::patternBmp(37, 23, 24, false)},
        {"top-down.bmp", fixtures::patternBmp(37, 23, 24, true)},
        {"table.bmp", fixtures::patternBmp(30, 20, 8, false)},
        {"one.bmp", fixtures::bmp(40, 30, 0x2040C0)},
        {"help.bmp", resourceText("help.bmp")},
        {"pattern.gif", fixtures::patternGif(29, 19)},
        {"see-through.gif", fixtures::patternGif(29, 19, 8)},
        {"one.gif", fixtures::gif(33, 17, 0xF0A000)},
        {"one.jpg", fixtures::jpeg()},
        {"photo.jpg", fixtures::photoJpeg(160, 120)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        dir.write(c.name, c.bytes);
        const auto later = forms::win32::loadPictureFile(dir.file(c.name));
        // No OLE picture may exist yet: loading takes the size from the header and leaves the
        // decoding to the first draw.
        EXPECT_EQ(win32Of(later).picture(), nullptr) << "decoded when loaded";
        // What the OLE loader makes of the whole file at once.
        const auto whole = forms::win32::decodePicture(bytesOf(c.bytes), c.name);
        EXPECT_EQ(later.widthTwips, whole.widthTwips);
        EXPECT_EQ(later.heightTwips, whole.heightTwips);
        const int w = int(whole.widthTwips / 15), h = int(whole.heightTwips / 15);
        // Own size, smaller and larger, each with changed proportions. For 37 x 23 the sizes are
        // 37 x 23, 25 x 18 and 55 x 46, so the scaling has to match the OLE loader's pixel for
        // pixel too.
        for (const SIZE size : {SIZE{w, h}, SIZE{w * 2 / 3 + 1, h * 3 / 4 + 1}, SIZE{w * 3 / 2, h * 2}}) {
            Canvas ours(size.cx, size.cy), theirs(size.cx, size.cy);
            ASSERT_TRUE(drawShown(later.native, ours.dc(), ours.all()));
            win32Of(whole).draw(theirs.dc(), theirs.all());
            EXPECT_EQ(ours.differenceFrom(theirs), "") << size.cx << " x " << size.cy;
        }
    }
    // The GIF's transparent colour shows the white beneath.
    const auto clear = forms::win32::loadPictureFile(dir.file("see-through.gif"));
    Canvas canvas(29, 19);
    ASSERT_TRUE(drawShown(clear.native, canvas.dc(), canvas.all()));
    // Pixel (1, 1) has index 1 * 5 + 1 * 3 = 8, the transparent one; (2, 1) has index 13 and must
    // be painted.
    EXPECT_EQ(canvas.at(1, 1), 0xFFFFFFu);
    EXPECT_NE(canvas.at(2, 1), 0xFFFFFFu);
}

TEST(Win32PictureTest, ABitmapIsDecodedForThePartOnTheScreenOnly) {
    // The canvas stands for the screen; the picture is 40 x 150.
    TempDir dir;
    const struct {
        const char* name;
        std::string bytes;
    } pictures[] = {{"up.bmp", fixtures::patternBmp(40, 150, 24, false)},
                    {"down.bmp", fixtures::patternBmp(40, 150, 8, true)}};
    // `left` and `top` place the picture and `seen` is the part on the screen. At top -50, for
    // example, rows 0 to 49 lie above the canvas and 50 to 149 are visible.
    const struct {
        const char* place;
        int left, top;
        RECT seen;
    } places[] = {
        {"wholly inside", 10, 20, {0, 0, 60, 200}},
        {"off the top", 10, -50, {0, 0, 60, 200}},
        {"off the bottom", 10, 120, {0, 0, 60, 200}},
        {"taller than the screen", 10, -30, {0, 0, 60, 100}},
        {"off the left", -25, 10, {0, 0, 60, 200}},
        {"off the right", 45, 10, {0, 0, 60, 200}},
        {"off the top left", -20, -140, {0, 0, 60, 200}},
        {"a band in the middle", 0, 0, {0, 70, 60, 75}},
        {"a strip of columns", 0, 0, {15, 0, 22, 200}},
        {"a few pixels", -5, -20, {3, 50, 9, 58}},
    };
    for (const auto& p : pictures) {
        dir.write(p.name, p.bytes);
        // One loaded picture serves all the places, each through a new view, so what was decoded
        // for one place must not show at the next.
        const auto later = forms::win32::loadPictureFile(dir.file(p.name));
        const auto whole = forms::win32::decodePicture(bytesOf(p.bytes), p.name);
        for (const auto& c : places) {
            SCOPED_TRACE(std::string(p.name) + ", " + c.place);
            Canvas ours(60, 200), theirs(60, 200);
            const RECT box{c.left, c.top, c.left + 40, c.top + 150};
            ASSERT_TRUE(drawShown(later.native, ours.dc(), box, c.seen));
            win32Of(whole).draw(theirs.dc(), box);
            // Compared only inside `seen`, as the OLE loader draws the whole box while ours stops
            // at the visible part.
            EXPECT_EQ(ours.differenceFrom(theirs, c.seen), "");
            // What is off the screen was never decoded.
            const RECT& in = c.seen;
            // The four strips around the visible part: above, below, left and right. Some have no
            // area when `seen` reaches the canvas edge, and white() accepts those.
            for (const RECT& off : {RECT{0, 0, 60, in.top}, RECT{0, in.bottom, 60, 200}, RECT{0, in.top, in.left, in.bottom},
                                    RECT{in.right, in.top, 60, in.bottom}})
                EXPECT_TRUE(ours.white(off));
        }
        // Nothing on the screen: nothing decoded.
        Canvas none(60, 200);
        // Starts at x = 61 on a canvas 60 wide. The view has nothing to decode, so drawShown
        // returns true after its first draw, without waiting.
        const RECT beside{61, 0, 101, 150};
        ASSERT_TRUE(drawShown(later.native, none.dc(), beside, none.all()));
        EXPECT_TRUE(none.white(none.all()));
    }
}

TEST(Win32PictureTest, AFileGoneBeforeItsPictureIsDrawnShowsNothing) {
    TempDir dir;
    for (const char* name : {"gone.bmp", "gone.jpg"}) {
        SCOPED_TRACE(name);
        // The letter after "gone." picks the kind: 'b' is the bitmap, 'j' the JPEG.
        dir.write(name, name[5] == 'b' ? fixtures::patternBmp(40, 30, 24, false) : fixtures::jpeg());
        const auto later = forms::win32::loadPictureFile(dir.file(name));
        // The deletion has to succeed, which also shows that loading left no handle open that
        // would block it.
        ASSERT_TRUE(::DeleteFileW(widen(dir.file(name)).c_str()));
        Canvas canvas(int(later.widthTwips / 15), int(later.heightTwips / 15));
        // True although nothing was decoded: a failed decode still has to end, report itself and
        // not be started again by the second draw.
        EXPECT_TRUE(drawShown(later.native, canvas.dc(), canvas.all()));
        EXPECT_TRUE(canvas.white(canvas.all()));
    }
}

TEST(Win32PictureTest, ABodyThatTurnsOutDamagedShowsNothing) {
    // Each header is whole, so the file loads with its size; what follows
    // it is cut off.
    const std::string jpeg = fixtures::jpeg();
    const size_t frame = jpeg.find("\xFF\xC0");
    ASSERT_NE(frame, std::string::npos);
    // The two bytes after the marker give the segment's length, high byte first, counting
    // themselves but not the marker. The cut therefore falls right behind the segment that holds
    // the picture's size. The casts keep bytes above 0x7F from turning negative.
    const size_t frameEnd = frame + 2 + (size_t(static_cast<unsigned char>(jpeg[frame + 2])) << 8 |
                                         size_t(static_cast<unsigned char>(jpeg[frame + 3])));
    const struct {
        const char* name;
        std::string bytes;
        double widthTwips, heightTwips;
    } cases[] = {
        {"cut.jpg", jpeg.substr(0, frameEnd), 720, 540},
        {"cut.gif", fixtures::patternGif(29, 19).substr(0, 13 + 768), 435, 285},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write(c.name, c.bytes);
        // The same bytes fail when decoded at once, which proves that the body is damaged. Loading
        // the file succeeds because it looks only at the header.
        ASSERT_EQ(errorNumber([&] { forms::win32::decodePicture(bytesOf(c.bytes), c.name); }), kInvalidPicture);
        const auto later = forms::win32::loadPictureFile(dir.file(c.name));
        EXPECT_EQ(later.widthTwips, c.widthTwips);
        EXPECT_EQ(later.heightTwips, c.heightTwips);
        for (const SIZE size : {SIZE{int(c.widthTwips / 15), int(c.heightTwips / 15)}, SIZE{111, 101}}) {
            Canvas canvas(size.cx, size.cy);
            EXPECT_TRUE(drawShown(later.native, canvas.dc(), canvas.all()));
            EXPECT_TRUE(canvas.white(canvas.all()));
        }
    }
}

TEST(Win32PictureTest, BuiltInPicturesKeepTheirPixelSizes) {
    // These pictures decide the size of what shows them: the saver test expects the title's 231
    // pixels as the width of its window.
    const struct {
        const char* name;
        int width, height;
    } cases[] = {{"title.bmp", 231, 54}, {"presents.bmp", 270, 55}, {"banner.bmp", 275, 78}, {"help.bmp", 546, 378}};
    for (const auto& c : cases) {
        const auto decoded = forms::win32::decodePicture(forms::resourceBytes(c.name), c.name);
        EXPECT_EQ(decoded.widthTwips, c.width * 15.0) << c.name;
        EXPECT_EQ(decoded.heightTwips, c.height * 15.0) << c.name;
    }
}

TEST(Win32PictureTest, WindowIconsComeInTheSizeAsked) {
    // Measures an icon and destroys it, so each icon can be used once. A null icon gives 0 x 0,
    // which fails the comparison instead of crashing.
    auto sizeOf = [](HICON icon) {
        ICONINFO info{};
        if (!icon || !::GetIconInfo(icon, &info)) return SIZE{0, 0};
        BITMAP bm{};
        ::GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bm, &bm);
        // GetIconInfo makes copies of both bitmaps, and the caller has to delete them.
        if (info.hbmColor) ::DeleteObject(info.hbmColor);
        if (info.hbmMask) ::DeleteObject(info.hbmMask);
        ::DestroyIcon(icon);
        // An icon without a colour bitmap keeps two masks in one bitmap, one above the other, so
        // its height is halved. The handle is only compared with null here.
        return SIZE{bm.bmWidth, info.hbmColor ? bm.bmHeight : bm.bmHeight / 2};
    };
    for (const char* name : {"app.ico", "settings.ico", "help.ico"})
        for (int size : {16, 32}) {
            const SIZE s = sizeOf(forms::win32::iconFromIcoFile(forms::resourceBytes(name), size));
            EXPECT_EQ(s.cx, size) << name;
            EXPECT_EQ(s.cy, size) << name;
        }
    const std::string junk = "no icon";
    // Bytes that are no icon give a null handle and no exception.
    EXPECT_EQ(forms::win32::iconFromIcoFile({reinterpret_cast<const unsigned char*>(junk.data()), junk.size()}, 32),
              nullptr);
}

// ---- the program's windows ----

class ProgramWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A global of the program, which would otherwise keep the value an earlier test left.
        orvell::SavedCursorCount = 0;
        // The runtime owns the backend. This pointer is good until TearDown installs another.
        backend = &installTestBackend();
        // Points the program at the test's own folder, so kiv.ini is read and written there and
        // not beside the test executable.
        backend->programFolder_ = folder.path;
    }
    void TearDown() override {
        // The program's cursor count back as it was, whatever the test did.
        forms::Runtime::get().install(std::make_unique<TestBackend>());
        // ShowCursor returns the new count. It is raised to at least 0, lowered to -1 and raised
        // once more, so it ends at 0 from anywhere: -3 goes up to 0, down to -1, up to 0; 2 goes
        // to 3, down to -1, up to 0.
        while (::ShowCursor(TRUE) < 0) {}
        while (::ShowCursor(FALSE) >= 0) {}
        ::ShowCursor(TRUE);
    }
    // Runs the program's Main inside the runtime's dispatch with the given command line. The 50 ms
    // of pumping let the messages it queued arrive before the test looks at the windows. Files the
    // program reads must be written before this.
    void start(const std::string& commandLine) {
        backend->commandLine_ = commandLine;
        forms::Runtime::get().dispatch(orvell::Main);
        pumpFor(50);
    }
    TempDir folder;
    TestBackend* backend = nullptr;
};

TEST_F(ProgramWindowTest, TheSaverCoversTheScreenOverEverythingWithNoTaskbarButton) {
    start("/s");
    HWND h = hwndOf(forms::form<nox>());
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(::IsWindowVisible(h));
    // Only the masked bits are compared: a plain popup, with no caption, sizing border or system
    // menu. Other style bits may be set freely.
    EXPECT_EQ(styleOf(h) & (WS_POPUP | WS_CAPTION | WS_THICKFRAME | WS_SYSMENU), LONG_PTR(WS_POPUP));
    // A tool window gets no taskbar button unless WS_EX_APPWINDOW asks for one, so that bit must
    // be clear.
    EXPECT_EQ(exStyleOf(h) & (WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_APPWINDOW), LONG_PTR(WS_EX_TOPMOST | WS_EX_TOOLWINDOW));
    RECT r{};
    ::GetWindowRect(h, &r);
    EXPECT_TRUE(sameRect(r, rect(0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)))) << describe(r);
    EXPECT_EQ(textOf(h), "Form1");
    EXPECT_NE(::SendMessageW(h, WM_GETICON, ICON_BIG, 0), 0);
    EXPECT_NE(::SendMessageW(h, WM_GETICON, ICON_SMALL, 0), 0);
    // The three intro pictures and the slide picture, which has none yet;
    // the one placed last lies on top.
    const auto images = childrenOf(h);
    ASSERT_EQ(images.size(), 4u);
    for (HWND c : images) {
        EXPECT_EQ(classOf(c), "PictaleImage");
        EXPECT_TRUE(::IsWindowVisible(c));
    }
    EXPECT_EQ(images.front(), hwndOf(forms::form<nox>().Image1));
    // The first paint read the settings: the store is loaded, unseen.
    EXPECT_TRUE(pumpUntil([] { return forms::isLoaded<prop>(); }));
    // The settings form is loaded as data only: it has no peer, so no window exists for it.
    EXPECT_EQ(forms::form<prop>().peer(), nullptr);
    // Real timer ticks move the title in from the left.
    const float left = forms::form<nox>().Image4.Left();
    // Positions are in twips, so 40 is a little under three pixels. The test wants real movement
    // but no particular speed.
    EXPECT_TRUE(pumpUntil([&] { return forms::form<nox>().Image4.Left() > left + 40; }, 5000));
    const RECT title = rectInParent(hwndOf(forms::form<nox>().Image4));
    // Nothing is pumped between the two reads, so no timer tick can move the picture in between.
    EXPECT_EQ(title.left, forms::toPixels(forms::form<nox>().Image4.Left()));
    EXPECT_EQ(title.right - title.left, 231);
}

TEST_F(ProgramWindowTest, TheSettingsDialogIsAFixedToolWindowOfItsDesignSize) {
    start("/c");
    HWND h = hwndOf(forms::form<prop>());
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(::IsWindowVisible(h));
    // Caption and system menu, but no sizing border and neither a minimize nor a maximize button.
    EXPECT_EQ(styleOf(h) & (WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX),
              LONG_PTR(WS_CAPTION | WS_SYSMENU));
    EXPECT_EQ(exStyleOf(h) & (WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_APPWINDOW), LONG_PTR(WS_EX_TOOLWINDOW));
    const SIZE client = clientSize(h);
    EXPECT_EQ(client.cx, 488);
    EXPECT_EQ(client.cy, 249);
    EXPECT_NE(::SendMessageW(h, WM_GETICON, ICON_BIG, 0), 0);
    // The caption marquee types the credit out on real ticks.
    EXPECT_TRUE(pumpUntil([&] { return textOf(h).size() >= 3; }, 5000));
    // Compares with as much of the text as has been typed by now, so it holds whatever the timer
    // has reached. Nothing is pumped between the two readings of the caption.
    EXPECT_EQ(textOf(h), std::string(prop::Credit).substr(0, textOf(h).size()));
}

TEST_F(ProgramWindowTest, TheHelpWindowIsASizableToolWindowWithItsPictureAndFont) {
    start("/c");
    // The help form is shown from code here, with the dialog already open, and the last check
    // wants the dialog still visible behind it.
    forms::Runtime::get().dispatch([] { forms::form<hlp>().Show(); });
    pumpFor(50);
    HWND h = hwndOf(forms::form<hlp>());
    ASSERT_NE(h, nullptr);
    // Unlike the settings dialog, this window has the sizing border, though still no minimize or
    // maximize button.
    EXPECT_EQ(styleOf(h) & (WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX),
              LONG_PTR(WS_CAPTION | WS_SYSMENU | WS_THICKFRAME));
    EXPECT_TRUE(exStyleOf(h) & WS_EX_TOOLWINDOW);
    const SIZE client = clientSize(h);
    EXPECT_EQ(client.cx, 522);
    EXPECT_EQ(client.cy, 428);
    EXPECT_EQ(textOf(h), "Driftglow Help");
    for (HWND button : {hwndOf(forms::form<hlp>().Command1_0), hwndOf(forms::form<hlp>().Command1_1)}) {
        LOGFONTW font{};
        ASSERT_TRUE(::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(button, WM_GETFONT, 0, 0)), sizeof font, &font));
        EXPECT_EQ(narrow(font.lfFaceName), "MS Sans Serif");
        EXPECT_EQ(font.lfWeight, FW_BOLD);
        // 13.5 * 96 / 72 = 18 pixels. The minus sign means the height of the characters and not of
        // the whole cell.
        EXPECT_EQ(font.lfHeight, -18); // 13.5 points at 96 dots per inch
    }
    EXPECT_TRUE(::IsWindowVisible(hwndOf(forms::form<prop>())));
}

TEST_F(ProgramWindowTest, TheDialogsControlsAreStandardOnesInTheirPlaces) {
    // The interval, one more value and then a picture on each line. The blanks around the 2 belong
    // to the file and must not upset the reading.
    folder.write("kiv.ini", "1500\r\n 2 \r\nC:\\a.bmp\r\nC:\\b.bmp\r\n");
    start("/c");
    prop& p = forms::form<prop>();
    // The frame stands at 260, 68; its controls are placed from there.
    const struct {
        // Places are in pixels within the native parent. Controls in the frame are listed with the
        // frame's 260, 68 added, so Accept at 394, 160 stands at 134, 92 inside it. The mask picks
        // the style bits worth comparing; with a mask of 0 nothing is compared.
        const forms::Control& control;
        const char* windowClass;
        std::string text;
        RECT at;
        LONG_PTR styleMask, style;
    } cases[] = {
        {p.Frame1, "Button", "Properties", rect(260, 68, 219, 169), BS_TYPEMASK, BS_GROUPBOX},
        {p.Command1, "Button", "&Accept", rect(394, 160, 77, 23), BS_TYPEMASK, BS_PUSHBUTTON},
        {p.Command2, "Button", "&Cancel", rect(394, 190, 77, 23), BS_TYPEMASK, BS_PUSHBUTTON},
        {p.Command3, "Button", "&Help", rect(394, 130, 75, 23), BS_TYPEMASK, BS_PUSHBUTTON},
        {p.Check1, "Button", "Preview", rect(282, 214, 85, 19), BS_TYPEMASK, BS_3STATE},
        {p.Text1, "Edit", "1500", rect(316, 82, 61, 19), ES_AUTOHSCROLL, ES_AUTOHSCROLL},
        {p.List1, "ListBox", "", rect(10, 4, 469, 56), LBS_NOTIFY | LBS_OWNERDRAWFIXED, LBS_NOTIFY},
        {p.File1, "ListBox", "", rect(122, 64, 127, 175), LBS_NOTIFY | LBS_OWNERDRAWFIXED, LBS_NOTIFY},
        {p.Dir1, "ListBox", "", rect(10, 62, 107, 156), LBS_NOTIFY | LBS_OWNERDRAWFIXED,
         LBS_NOTIFY | LBS_OWNERDRAWFIXED},
        {p.Drive1, "ComboBox", "", rect(10, 220, 107, 21), CBS_DROPDOWNLIST, CBS_DROPDOWNLIST},
        {p.picture1, "PictaleImage", "", rect(270, 110, 111, 101), 0, 0},
    };
    for (const auto& c : cases) {
        HWND h = hwndOf(c.control);
        ASSERT_NE(h, nullptr) << c.control.name();
        EXPECT_EQ(classOf(h), c.windowClass) << c.control.name();
        // The two list classes are left out, as they show rows and not a window text; their rows
        // are checked further down.
        if (c.windowClass != std::string("ListBox") && c.windowClass != std::string("ComboBox")) {
            EXPECT_EQ(textOf(h), c.text) << c.control.name();
        }
        const RECT r = rectInParent(h);
        EXPECT_TRUE(sameRect(r, c.at)) << c.control.name() << " at " << describe(r);
        EXPECT_EQ(styleOf(h) & c.styleMask, c.style) << c.control.name();
        EXPECT_TRUE(::IsWindowVisible(h)) << c.control.name();
    }
    // A label sized to its caption, at its place in the frame.
    HWND label = hwndOf(p.Label1);
    EXPECT_EQ(classOf(label), "Static");
    EXPECT_EQ(textOf(label), "Interval");
    // The expected size is measured with the label's own font, so the test does not depend on the
    // metrics of the font installed.
    HDC dc = ::GetDC(label);
    HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(label, WM_GETFONT, 0, 0)));
    SIZE extent{};
    ::GetTextExtentPoint32W(dc, L"Interval", 8, &extent);
    ::SelectObject(dc, old);
    ::ReleaseDC(label, dc);
    EXPECT_TRUE(sameRect(rectInParent(label), rect(268, 86, extent.cx, extent.cy))) << describe(rectInParent(label));
    // The text box takes text of any length.
    EXPECT_GE(::SendMessageW(hwndOf(p.Text1), EM_GETLIMITTEXT, 0, 0), 0x7FFFFFFE);
    // No button is the default one: Enter and Esc press nothing.
    for (const forms::Control* b : {&p.Command1, &p.Command2, &p.Command3})
        EXPECT_FALSE(::SendMessageW(hwndOf(*b), WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON) << b->name();
    // The rows: the picture list, the drives, the chain of folders.
    HWND list = hwndOf(p.List1);
    ASSERT_EQ(::SendMessageW(list, LB_GETCOUNT, 0, 0), 2);
    wchar_t row[64] = {};
    ::SendMessageW(list, LB_GETTEXT, 1, reinterpret_cast<LPARAM>(row));
    EXPECT_EQ(narrow(row), "C:\\b.bmp");
    HWND drives = hwndOf(p.Drive1);
    EXPECT_EQ(::SendMessageW(drives, CB_GETCOUNT, 0, 0), LRESULT(p.Drive1.drives().size()));
    const LRESULT chosen = ::SendMessageW(drives, CB_GETCURSEL, 0, 0);
    // Asserted before use as an index, since CB_GETCURSEL gives a negative value when nothing is
    // chosen.
    ASSERT_GE(chosen, 0);
    EXPECT_EQ(p.Drive1.drives()[size_t(chosen)].path, p.Drive1.Drive());
    HWND folders = hwndOf(p.Dir1);
    // The native rows and the control's own paths are compared by count only; which folders there
    // are depends on the machine.
    EXPECT_EQ(::SendMessageW(folders, LB_GETCOUNT, 0, 0), LRESULT(p.Dir1.rowPaths().size()));
    EXPECT_GE(::SendMessageW(folders, LB_GETCURSEL, 0, 0), 0);
}

TEST_F(ProgramWindowTest, TabWalksTheControlsInTabIndexOrder) {
    start("/c");
    prop& p = forms::form<prop>();
    EXPECT_EQ(::GetFocus(), hwndOf(p.Dir1)); // the lowest Tab index
    // Ends with the folder list, where the focus began, so the last Tab also proves that the walk
    // wraps around.
    const forms::Control* order[] = {&p.Drive1, &p.File1,  &p.List1,   &p.Command1, &p.Command2,
                                     &p.Text1,  &p.Check1, &p.Command3, &p.Dir1};
    for (const forms::Control* next : order) {
        ::PostMessageW(::GetFocus(), WM_KEYDOWN, VK_TAB, 0);
        // The key is posted and not sent, so it passes through the message loop; a sent one would
        // go straight to the window procedure. Each round starts from wherever the focus now is,
        // so one wrong step makes the following ones fail too.
        pumpFor(20);
        HWND want = hwndOf(*next);
        // A combo box's focus is in its own edit part, if it has one.
        EXPECT_TRUE(::GetFocus() == want || ::GetParent(::GetFocus()) == want) << next->name();
    }
}

TEST_F(ProgramWindowTest, TheAccessKeyAcceptsAndTheFileIsWrittenInTheCodePage) {
    if (::GetACP() != 1252) GTEST_SKIP() << "written for code page 1252";
    // A hand-written file: line feeds only, and a name in code page 1252.
    const std::string stored = "C:\\Bilder\\Gr\xFC\xDF" "e.bmp";
    folder.write("kiv.ini", "1500\n 2 \nC:\\a.bmp\n" + stored + "\n");
    start("/c");
    prop& p = forms::form<prop>();
    // The bytes from the file have become UTF-8 in the list. The comparison at the end wants the
    // same single bytes back in the file.
    EXPECT_EQ(p.List1.List(1), "C:\\Bilder\\Grüße.bmp");
    // The user types a new interval over the old.
    HWND text = hwndOf(p.Text1);
    ::SetFocus(text);
    ::SendMessageW(text, EM_SETSEL, 0, -1);
    // The whole text is selected, so the first character replaces it and the others follow: "1500"
    // becomes "900".
    for (wchar_t c : std::wstring(L"900")) ::PostMessageW(text, WM_CHAR, c, 1);
    pumpFor(50);
    EXPECT_EQ(p.Text1.Text(), "900");
    // Enter and Esc press nothing.
    ::PostMessageW(text, WM_KEYDOWN, VK_RETURN, 1);
    ::PostMessageW(text, WM_KEYDOWN, VK_ESCAPE, 1);
    pumpFor(50);
    // Checked before Alt+A is posted; otherwise an Enter that had accepted the dialog would look
    // like success.
    EXPECT_FALSE(backend->ended_);
    EXPECT_TRUE(forms::isLoaded<prop>());
    // Alt+A is "&Accept".
    ::PostMessageW(::GetFocus(), WM_SYSCHAR, L'a', 0x20000001);
    // Accepting unloads the form, so once this holds the handles and `p` are no longer to be used.
    // The file is read only after that.
    EXPECT_TRUE(pumpUntil([] { return !forms::isLoaded<prop>(); }));
    EXPECT_TRUE(forms::Runtime::get().ended());
    // Only the interval has changed. The blanks around the 2 are kept, and each line feed has
    // become CR LF.
    EXPECT_EQ(folder.read("kiv.ini"), "900\r\n 2 \r\nC:\\a.bmp\r\n" + stored + "\r\n");
    EXPECT_FALSE(folder.exists("kiv.ini.new"));
}

TEST_F(ProgramWindowTest, HidingTheCursorMovesTheRealDisplayCount) {
    // showCursor returns the count after its change. Showing once and taking off 1 gives the count
    // as it was, and the hide on the next line puts it back there.
    const int before = backend->showCursor(true) - 1;
    backend->showCursor(false);
    EXPECT_EQ(backend->showCursor(false), before - 1);
    EXPECT_EQ(backend->showCursor(false), before - 2);
    EXPECT_EQ(backend->showCursor(true), before - 1);
    EXPECT_EQ(backend->showCursor(true), before);

    orvell::HideCursor();
    EXPECT_EQ(orvell::SavedCursorCount, before);
    // Hiding once more gives -2 only if HideCursor had stopped at exactly -1, however high the
    // count was. The show that follows takes this probe back.
    EXPECT_EQ(backend->showCursor(false), -2); // hidden: the count stood at -1
    backend->showCursor(true);
    orvell::RestoreCursor();
    // One show above the restored count must give before + 1; the hide after it leaves the count
    // as the test found it.
    EXPECT_EQ(backend->showCursor(true), before + 1);
    backend->showCursor(false);
}

// ---- peers on their own ----

namespace {

// Keeps what a window peer reports in separate lists, so a test can check the presses without
// regard to the moves between them. The probe has to outlive the peer that reports to it.
struct WindowProbe : forms::WindowEvents {
    struct Mouse {
        int button, shift, x, y;
    };
    std::vector<Mouse> downs, moves;
    std::vector<int> keys;
    int paints = 0, closes = 0;
    void peerKeyDown(int key, int) override { keys.push_back(key); }
    void peerMouseDown(int b, int s, int x, int y) override { downs.push_back({b, s, x, y}); }
    void peerMouseMove(int b, int s, int x, int y) override { moves.push_back({b, s, x, y}); }
    void peerPaint() override { ++paints; }
    void peerCloseRequested() override { ++closes; }
};

struct ControlProbe : forms::ControlEvents {
    int clicks = 0;
    std::vector<std::string> texts;
    std::vector<int> values, selected, activated;
    std::function<void()> onClick;
    void peerClicked() override {
        ++clicks;
        // Called after the count has gone up, so the click is recorded even if the callback
        // destroys the control that sent it.
        if (onClick) onClick();
    }
    void peerTextEdited(const std::string& t) override { texts.push_back(t); }
    void peerValueEdited(int v) override { values.push_back(v); }
    void peerSelected(int i) override { selected.push_back(i); }
    void peerActivated(int i) override { activated.push_back(i); }
};

forms::WindowDesign toolWindow(int width, int height) {
    forms::WindowDesign d;
    d.caption = "probe";
    d.borderStyle = forms::BorderStyle::FixedSingle;
    d.clientWidth = width;
    d.clientHeight = height;
    return d;
}

// For peers of this backend only: the cast is not checked, unlike in hwndOf.
HWND nativeOf(forms::ControlPeer* peer) { return dynamic_cast<Win32Control*>(peer)->hwnd(); }

// Plain rows with indent 0 and no icon. Each call makes new texts, which matters where a test
// tells copied rows from equal ones.
std::vector<forms::ListRow> rows(std::initializer_list<const char*> texts) {
    std::vector<forms::ListRow> out;
    for (const char* t : texts) out.push_back({t, 0, forms::RowIcon::None});
    return out;
}

// Packs client coordinates as mouse messages carry them, x in the low word and y in the high one.
LPARAM at(int x, int y) { return MAKELPARAM(x, y); }

} // namespace

class PeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        backend = &installTestBackend();
        // Created but not shown; each test makes its window visible when its controls are ready.
        window = backend->createWindow(toolWindow(300, 200), windowEvents);
    }
    void TearDown() override { forms::Runtime::get().install(std::make_unique<TestBackend>()); }
    HWND hwnd() const { return dynamic_cast<Win32Window*>(window.get())->hwnd(); }

    TestBackend* backend = nullptr;
    WindowProbe windowEvents;
    ControlProbe events;
    // Declared last and so destroyed first, while the two probes that it and its controls report
    // to are still there.
    std::unique_ptr<forms::WindowPeer> window;
};

TEST_F(PeerTest, ValuesFromCodeAreShownSilentlyAndWhatTheUserDoesIsReported) {
    auto text = window->createTextBox(nullptr, events);
    auto check = window->createCheckBox(nullptr, events);
    auto list = window->createList(nullptr, forms::ListStyle::Plain, events);
    auto drop = window->createList(nullptr, forms::ListStyle::DropDown, events);
    text->setBounds({5, 5, 100, 20});
    check->setBounds({5, 30, 100, 20});
    list->setBounds({120, 5, 100, 100});
    drop->setBounds({5, 60, 100, 21});
    for (forms::ControlPeer* p : std::initializer_list<forms::ControlPeer*>{text.get(), check.get(), list.get(), drop.get()})
        p->setVisible(true);
    window->setVisible(true);

    // From code: shown, never reported.
    text->setText("abc");
    // 2 is the third, grey state, which the native box calls BST_INDETERMINATE.
    check->setValue(2);
    list->setRows(rows({"one", "two", "three"}));
    list->setSelected(1);
    drop->setRows(rows({"A:", "C:", "Z:"}));
    drop->setSelected(0);
    pumpFor(50);
    EXPECT_EQ(textOf(nativeOf(text.get())), "abc");
    EXPECT_EQ(::SendMessageW(nativeOf(check.get()), BM_GETCHECK, 0, 0), BST_INDETERMINATE);
    EXPECT_EQ(::SendMessageW(nativeOf(list.get()), LB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(::SendMessageW(nativeOf(drop.get()), CB_GETCURSEL, 0, 0), 0);
    // Checked after the pumping, so a notification that was only queued would have arrived by now.
    // One probe serves all four controls, so this speaks for each of them.
    EXPECT_TRUE(events.texts.empty() && events.values.empty() && events.selected.empty() && events.activated.empty());

    // From the user.
    HWND edit = nativeOf(text.get());
    ::SetFocus(edit);
    ::SendMessageW(edit, EM_SETSEL, 3, 3);
    ::PostMessageW(edit, WM_CHAR, L'x', 1);
    // BM_CLICK is sent and takes effect at once. From grey the box goes to clear and then to
    // ticked, which the probe must see as 0 and 1.
    HWND box = nativeOf(check.get());
    ::SendMessageW(box, BM_CLICK, 0, 0); // grey goes to clear
    ::SendMessageW(box, BM_CLICK, 0, 0); // clear to ticked
    HWND lb = nativeOf(list.get());
    // The row's rectangle is asked for because its height depends on the font. The messages that
    // follow are those of a real double-click: down, up, double-click, up.
    RECT item{};
    ::SendMessageW(lb, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&item));
    ::PostMessageW(lb, WM_LBUTTONDOWN, MK_LBUTTON, at(item.left + 3, item.top + 2));
    ::PostMessageW(lb, WM_LBUTTONUP, 0, at(item.left + 3, item.top + 2));
    ::PostMessageW(lb, WM_LBUTTONDBLCLK, MK_LBUTTON, at(item.left + 3, item.top + 2));
    ::PostMessageW(lb, WM_LBUTTONUP, 0, at(item.left + 3, item.top + 2));
    pumpFor(100);
    HWND combo = nativeOf(drop.get());
    ::SetFocus(combo);
    ::PostMessageW(combo, WM_KEYDOWN, VK_DOWN, 1);
    pumpFor(100);

    EXPECT_EQ(events.texts, std::vector<std::string>{"abcx"});
    EXPECT_EQ(events.values, (std::vector<int>{0, 1}));
    EXPECT_EQ(::SendMessageW(box, BM_GETCHECK, 0, 0), BST_CHECKED);
    // The 2 comes from the click in the list; the 1 comes from the drop-down, where the Down key
    // moves the choice from row 0. Setting rows and choices from code has added nothing.
    EXPECT_EQ(events.selected, (std::vector<int>{2, 1}));
    EXPECT_EQ(events.activated, std::vector<int>{2});
}

// Every click on a row chooses it, also the row already chosen, and a
// double-click anywhere in the list, below the last row too, is one on the
// chosen row; the keys move the choice as ever.
TEST_F(PeerTest, ListsReportEveryClickOnARowAndEveryDoubleClick) {
    enum Where { Row0, Row2, Below };
    // For KeyDown the place is not used: the Down key goes to the list whatever `where` says.
    struct Step {
        enum { Click, DoubleClick, KeyDown } what;
        Where where;
    };
    struct Case {
        const char* what;
        forms::ListStyle style;
        std::vector<Step> steps;
        std::vector<int> selected, activated;
    };
    // The last two columns are the rows reported as chosen and as activated. With no row chosen a
    // double-click reports -1, and a double-click counts as one choice and not two.
    const Case cases[] = {
        {"a click on the chosen row", forms::ListStyle::Plain, {{Step::Click, Row2}, {Step::Click, Row2}}, {2, 2}, {}},
        {"a double-click on a row", forms::ListStyle::Plain, {{Step::DoubleClick, Row2}}, {2}, {2}},
        {"a double-click below the last row", forms::ListStyle::Plain,
         {{Step::Click, Row0}, {Step::DoubleClick, Below}}, {0}, {0}},
        {"a double-click below the rows with none chosen", forms::ListStyle::Plain, {{Step::DoubleClick, Below}}, {}, {-1}},
        {"a key moves the choice, a click on it counts again", forms::ListStyle::Plain,
         {{Step::Click, Row0}, {Step::KeyDown, Row0}, {Step::Click, Row0}}, {0, 1, 0}, {}},
        {"a folder list alike", forms::ListStyle::Folders,
         {{Step::Click, Row2}, {Step::Click, Row2}, {Step::DoubleClick, Below}}, {2, 2}, {2}},
    };
    window->setVisible(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // New for each case, as is the list, so no choice or report carries over. The list is
        // declared after the probe and so goes first.
        ControlProbe probe;
        auto list = window->createList(nullptr, c.style, probe);
        list->setBounds({5, 5, 150, 180});
        list->setRows(rows({"one", "two", "three"}));
        list->setVisible(true);
        HWND lb = nativeOf(list.get());
        ::SetFocus(lb);
        pumpFor(50);
        for (const Step& step : c.steps) {
            RECT item{};
            ::SendMessageW(lb, LB_GETITEMRECT, step.where == Row0 ? 0 : 2, reinterpret_cast<LPARAM>(&item));
            RECT inner{};
            ::GetClientRect(lb, &inner);
            // Three pixels above the lower edge. The list is 180 high and has three rows, so this
            // point lies below the last of them.
            const LPARAM point = step.where == Below ? at(5, inner.bottom - 3) : at(item.left + 3, item.top + 2);
            if (step.what == Step::KeyDown) {
                ::PostMessageW(lb, WM_KEYDOWN, VK_DOWN, 1);
            } else {
                ::PostMessageW(lb, WM_LBUTTONDOWN, MK_LBUTTON, point);
                ::PostMessageW(lb, WM_LBUTTONUP, 0, point);
                // Windows sends a plain click before the double-click message, so a double-click
                // here is that click with two messages more.
                if (step.what == Step::DoubleClick) {
                    ::PostMessageW(lb, WM_LBUTTONDBLCLK, MK_LBUTTON, point);
                    ::PostMessageW(lb, WM_LBUTTONUP, 0, point);
                }
            }
            // Each step is worked off before the next, so a row's rectangle is asked for in the
            // state the last step left.
            pumpFor(50);
        }
        EXPECT_EQ(probe.selected, c.selected);
        EXPECT_EQ(probe.activated, c.activated);
    }
}

TEST_F(PeerTest, EveryMouseButtonIsReportedWithItsCode) {
    window->setVisible(true);
    pumpFor(50);
    struct Case {
        UINT msg;
        WPARAM wp;
        int button;
    };
    // The codes are single bits: 1, 2, 4, 8 and 16. Both extra buttons arrive with the same
    // message and differ only in the high word of wParam.
    const Case cases[] = {
        {WM_LBUTTONDOWN, MK_LBUTTON, 1},
        {WM_RBUTTONDOWN, MK_RBUTTON, 2},
        {WM_MBUTTONDOWN, MK_MBUTTON, 4},
        {WM_XBUTTONDOWN, MAKEWPARAM(MK_XBUTTON1, XBUTTON1), 8},
        {WM_XBUTTONDOWN, MAKEWPARAM(MK_XBUTTON2, XBUTTON2), 16},
    };
    for (const Case& c : cases) ::PostMessageW(hwnd(), c.msg, c.wp, at(20, 30));
    ::PostMessageW(hwnd(), WM_MOUSEMOVE, MK_XBUTTON1 | MK_XBUTTON2, at(21, 30));
    pumpFor(100);
    // Asserted first, since the loop indexes the presses by case number.
    ASSERT_EQ(windowEvents.downs.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(windowEvents.downs[i].button, cases[i].button) << i;
        EXPECT_EQ(windowEvents.downs[i].x, 20) << i;
    }
    ASSERT_FALSE(windowEvents.moves.empty());
    // A move reports the buttons held as a sum: 8 + 16 = 24.
    EXPECT_EQ(windowEvents.moves.back().button, 24);
}

// The single-line text box keeps a paste up to its first line break, and
// what stood after the cursor stays: nothing the settings file cannot hold
// as one line reaches the interval text.
TEST_F(PeerTest, APasteIntoTheTextBoxKeepsItsFirstLine) {
    auto text = window->createTextBox(nullptr, events);
    text->setBounds({5, 5, 150, 20});
    text->setVisible(true);
    window->setVisible(true);
    HWND edit = nativeOf(text.get());
    // With "ab" and the cursor at 1, pasting "1\r2" keeps only the "1" and gives "a1b". With
    // everything selected, the first line replaces the old text.
    const struct {
        const char* before;
        int cursor; // -1: all of it selected
        const wchar_t* pasted;
        const char* after;
    } cases[] = {
        {"", 0, L"12\n34", "12"},
        {"", 0, L"12\r\n34\r\n", "12"},
        {"ab", 1, L"1\r2", "a1b"},
        {"xyz", -1, L"5\n6", "5"},
    };
    for (const auto& c : cases) {
        text->setText(c.before);
        ::SetFocus(edit);
        ::SendMessageW(edit, EM_SETSEL, c.cursor < 0 ? 0 : c.cursor, c.cursor);
        ASSERT_TRUE(::OpenClipboard(hwnd()));
        ::EmptyClipboard();
        // The clipboard text must end in a zero character, so that is counted as well.
        const size_t bytes = (std::wcslen(c.pasted) + 1) * sizeof(wchar_t);
        // The clipboard takes only movable memory. After SetClipboardData the block belongs to the
        // system, so it is not freed here.
        HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes);
        std::memcpy(::GlobalLock(memory), c.pasted, bytes);
        ::GlobalUnlock(memory);
        ::SetClipboardData(CF_UNICODETEXT, memory);
        ::CloseClipboard();
        events.texts.clear();
        ::SendMessageW(edit, WM_PASTE, 0, 0);
        pumpFor(30);
        EXPECT_EQ(textOf(edit), c.after) << narrow(c.pasted);
        ASSERT_FALSE(events.texts.empty()) << narrow(c.pasted);
        // The last report must be the text in its final form; earlier reports of the same paste
        // are allowed.
        EXPECT_EQ(events.texts.back(), c.after) << narrow(c.pasted);
    }
}

// A list of one long text many times comes up quickly and small, and a
// row added or removed changes just that row.
TEST_F(PeerTest, AListOfOneLongTextManyTimesAndRowByRowChanges) {
    auto list = window->createList(nullptr, forms::ListStyle::Plain, events);
    list->setBounds({5, 5, 280, 100});
    list->setVisible(true);
    window->setVisible(true);
    HWND lb = nativeOf(list.get());
    // One text for all the rows: a copy for each would come to 30000 * 32767, some 983 million
    // characters.
    const forms::SharedText path(std::string(30000, 'p'));
    list->setRows(std::vector<forms::ListRow>(32767, forms::ListRow{path}));
    ASSERT_EQ(::SendMessageW(lb, LB_GETCOUNT, 0, 0), 32767);
    const LRESULT kept = ::SendMessageW(lb, LB_GETTEXTLEN, 32766, 0);
    EXPECT_GT(kept, 100);
    EXPECT_LE(kept, 1024); // no row keeps more than the list can show
    // Reads the rows back from the native list. LB_GETTEXT knows nothing of the buffer's size, so
    // this is only for the short rows set below, never for the long ones above.
    auto shown = [&] {
        std::vector<std::string> out;
        for (LRESULT i = 0; i < ::SendMessageW(lb, LB_GETCOUNT, 0, 0); ++i) {
            wchar_t row[64] = {};
            ::SendMessageW(lb, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(row));
            out.push_back(narrow(row));
        }
        return out;
    };
    std::vector<forms::ListRow> more = rows({"a", "b", "c"});
    list->setRows(more);
    // `more` keeps its first three rows, so the new list differs from the shown one by a single
    // row at the end.
    more.push_back({"d"});
    list->setRows(more);
    EXPECT_EQ(shown(), (std::vector<std::string>{"a", "b", "c", "d"}));
    // Takes "b" out of the middle; the rows behind it have to move up without being mixed up.
    more.erase(more.begin() + 1);
    list->setRows(more);
    EXPECT_EQ(shown(), (std::vector<std::string>{"a", "c", "d"}));
    list->setRows(rows({"x", "c", "d"})); // equal texts that are no copies: rows of their own
    EXPECT_EQ(shown(), (std::vector<std::string>{"x", "c", "d"}));
    // Rows changed from code must stay silent, as values set from code are elsewhere.
    EXPECT_TRUE(events.selected.empty() && events.activated.empty());
}

TEST_F(PeerTest, EnterOpensTheChosenFolder) {
    auto folders = window->createList(nullptr, forms::ListStyle::Folders, events);
    auto button = window->createButton(nullptr, events);
    folders->setBounds({5, 5, 150, 120});
    button->setBounds({170, 5, 80, 24});
    folders->setVisible(true);
    button->setVisible(true);
    // The button comes next in the order and reports to the same probe, so an Enter that went to
    // it would show up as a click.
    window->setTabOrder({folders.get(), button.get()});
    window->setVisible(true);
    folders->setRows({{"C:\\", 0, forms::RowIcon::FolderOpen},
                      {"Bilder", 1, forms::RowIcon::FolderOpen},
                      {"Urlaub", 2, forms::RowIcon::FolderClosed}});
    // Set from code and so not reported. The Down key moves from row 1 to row 2, and Enter must
    // then act on row 2.
    folders->setSelected(1);
    window->focus(folders.get());
    HWND lb = nativeOf(folders.get());
    wchar_t text[32] = {};
    ::SendMessageW(lb, LB_GETTEXT, 2, reinterpret_cast<LPARAM>(text));
    EXPECT_EQ(narrow(text), "Urlaub");
    ::PostMessageW(lb, WM_KEYDOWN, VK_DOWN, 1);
    ::PostMessageW(lb, WM_KEYDOWN, VK_RETURN, 1);
    pumpFor(100);
    EXPECT_EQ(events.selected, std::vector<int>{2});
    EXPECT_EQ(events.activated, std::vector<int>{2});
    EXPECT_EQ(events.clicks, 0);
}

TEST_F(PeerTest, APeerMayBeDestroyedByItsOwnClick) {
    std::unique_ptr<forms::CaptionPeer> button = window->createButton(nullptr, events);
    button->setBounds({10, 10, 80, 24});
    button->setCaption("&Go");
    button->setVisible(true);
    window->setVisible(true);
    // Both handles are taken now, because the peers that know them will be gone after the click.
    HWND native = nativeOf(button.get());
    HWND top = hwnd();
    // Runs inside the button's own click notification and destroys the button first, then its
    // window. When it returns, the backend must not touch either peer again.
    events.onClick = [&] {
        button.reset();
        window.reset();
    };
    ::SendMessageW(native, BM_CLICK, 0, 0);
    pumpFor(50);
    EXPECT_EQ(events.clicks, 1);
    EXPECT_FALSE(button);
    // Checked after the pumping, so that messages still queued for the destroyed windows have been
    // dealt with.
    EXPECT_FALSE(::IsWindow(native));
    EXPECT_FALSE(::IsWindow(top));
}

TEST_F(PeerTest, TheMouseOverAnImageReachesTheWindowBeneath) {
    auto image = window->createImage(nullptr);
    const auto picture = forms::win32::decodePicture(
        [] {
            // Static because the span returned refers to its memory, which has to outlive the
            // lambda for the decode.
            static const std::string b = fixtures::bmp(40, 30, 0x808080);
            return std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(b.data()), b.size());
        }(),
        "grey.bmp");
    image->setPicture(picture.native);
    image->setBounds({50, 40, 40, 30});
    image->setVisible(true);
    window->setVisible(true);
    pumpFor(100);
    HWND native = nativeOf(image.get());
    // The middle of the image in the window's client area: 50 + 40 / 2 and 40 + 30 / 2. The same
    // numbers are expected in the reports, since these count from the window and not from the
    // image.
    POINT centre{70, 55};
    ::ClientToScreen(hwnd(), &centre);
    // With this answer the system passes the mouse on to the window beneath, and the point goes in
    // as screen coordinates, as this message requires.
    EXPECT_EQ(::SendMessageW(native, WM_NCHITTEST, 0, MAKELPARAM(centre.x, centre.y)), HTTRANSPARENT);
    // Real input, through the X server and back.
    INPUT input[3] = {};
    for (auto& i : input) i.type = INPUT_MOUSE;
    // Absolute movement is measured from 0 to 65535 across the screen, whatever its size. On a
    // screen 801 pixels wide, x = 400 becomes 32767.
    input[0].mi.dx = LONG(centre.x * 65535 / (::GetSystemMetrics(SM_CXSCREEN) - 1));
    input[0].mi.dy = LONG(centre.y * 65535 / (::GetSystemMetrics(SM_CYSCREEN) - 1));
    input[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    input[1].mi.dwFlags = MOUSEEVENTF_RIGHTDOWN;
    input[2].mi.dwFlags = MOUSEEVENTF_RIGHTUP;
    ::SendInput(3, input, sizeof(INPUT));
    ASSERT_TRUE(pumpUntil([&] { return !windowEvents.downs.empty(); }, 5000));
    // The system may follow the press and the release with moves of its
    // own, some with the button held: let the real input settle first.
    for (size_t seen = SIZE_MAX, rounds = 0; seen != windowEvents.moves.size() && rounds < 30; ++rounds) {
        // Ends when 150 ms bring no further move, or after 30 rounds. `seen` starts at a count
        // that cannot occur, so at least one wait takes place.
        seen = windowEvents.moves.size();
        pumpFor(150);
    }
    EXPECT_EQ(windowEvents.downs[0].button, 2);
    EXPECT_EQ(windowEvents.downs[0].x, 70);
    EXPECT_EQ(windowEvents.downs[0].y, 55);
    ASSERT_FALSE(windowEvents.moves.empty());
    EXPECT_EQ(windowEvents.moves.back().x, 70);
    EXPECT_EQ(windowEvents.moves.back().y, 55);
    EXPECT_GT(windowEvents.paints, 0);
    // A picture that appears under the resting cursor moves nothing: no
    // movement is reported, as none would be without a native window for it.
    // The cursor rests where the system has it (the X server may round the
    // place it was sent to), with no button held: a move that changes only
    // the buttons held is one of its own.
    POINT rest{};
    ::GetCursorPos(&rest);
    ::ScreenToClient(hwnd(), &rest);
    ::PostMessageW(hwnd(), WM_MOUSEMOVE, 0, at(rest.x, rest.y));
    pumpFor(50);
    // The number to compare with is taken only after a move to the resting place has been handled,
    // so that place is the last one known.
    const size_t moves = windowEvents.moves.size();
    image->setVisible(false);
    pumpFor(50);
    image->setVisible(true);
    ::PostMessageW(hwnd(), WM_MOUSEMOVE, 0, at(rest.x, rest.y));
    pumpFor(50);
    // The picture went and came back, and the same place was posted again, yet nothing may be
    // added.
    EXPECT_EQ(windowEvents.moves.size(), moves);
    ::PostMessageW(hwnd(), WM_MOUSEMOVE, 0, at(rest.x + 1, rest.y));
    pumpFor(50);
    // One pixel further counts, which proves that the silence before was not a window that had
    // stopped reporting.
    EXPECT_EQ(windowEvents.moves.size(), moves + 1);
}

TEST_F(PeerTest, AnImageShowsItsPictureOnceDecodedAndOnlyTheLatestOne) {
    TempDir dir;
    // The two pictures have the same size but different depths and colours, so pixels of the first
    // one cannot pass for the second.
    const std::string first = fixtures::patternBmp(60, 400, 24, false);
    const std::string second = fixtures::patternBmp(60, 400, 8, true);
    dir.write("first.bmp", first);
    dir.write("second.bmp", second);
    auto image = window->createImage(nullptr);
    // Taller than the window and off its top: the rows 100 to 300 show.
    image->setBounds({20, -100, 60, 400});
    image->setVisible(true);
    window->setVisible(true);
    pumpFor(50);
    image->setPicture(forms::win32::loadPictureFile(dir.file("first.bmp")).native);
    // Painted now, which starts the first decode; the second picture
    // comes while it runs.
    ::RedrawWindow(nativeOf(image.get()), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    // The decode of the first picture may still end after this line; its result then belongs to a
    // picture no longer set and has to be dropped.
    image->setPicture(forms::win32::loadPictureFile(dir.file("second.bmp")).native);

    Canvas expected(300, 200);
    const auto whole = forms::win32::decodePicture(bytesOf(second), "second.bmp");
    // Drawn at the place the image has in the window, -100 to 300, so the canvas and the window
    // can be compared pixel by pixel.
    win32Of(whole).draw(expected.dc(), {20, -100, 80, 300});
    const RECT area{20, 0, 80, 200};
    Canvas shot(300, 200);
    // Copies the window's present pixels and compares them inside the image's visible area; an
    // empty string means that they agree.
    auto take = [&] {
        HDC dc = ::GetDC(hwnd());
        ::BitBlt(shot.dc(), 0, 0, 300, 200, dc, 0, 0, SRCCOPY);
        ::ReleaseDC(hwnd(), dc);
        return shot.differenceFrom(expected, area);
    };
    // Polled, since the decode ends at a time of its own. On failure the message names the first
    // pixel that differs.
    EXPECT_TRUE(pumpUntil([&] { return take().empty(); }, 10000)) << take();
    // The first decode's pixels never show once the second is there.
    pumpFor(300);
    // Compared again after the wait, in case a late result of the first decode has painted over
    // the second picture.
    EXPECT_EQ(take(), "");
}

TEST_F(PeerTest, AMessageBoxIsOwnedAndTitled) {
    window->setVisible(true);
    pumpFor(50);
    // The box will belong to this thread, but the search for it runs on another, so the number is
    // taken here.
    const DWORD thread = ::GetCurrentThreadId();
    std::atomic<bool> found{false};
    std::string title, text;
    HWND owner = nullptr;
    // A message box holds its thread until it is answered, so a second thread has to find it, read
    // it and press OK. It looks every 10 ms, up to 500 times.
    std::thread closer([&] {
        for (int i = 0; i < 500 && !found; ++i) {
            ::Sleep(10);
            ::EnumThreadWindows(
                thread,
                [](HWND h, LPARAM lp) -> BOOL {
                    // "#32770" is the window class of system dialogs. Returning TRUE goes on to
                    // the next window, FALSE stops at the one found.
                    if (classOf(h) != "#32770" || !::IsWindowVisible(h)) return TRUE;
                    *reinterpret_cast<HWND*>(lp) = h;
                    return FALSE;
                },
                reinterpret_cast<LPARAM>(&owner));
            if (!owner) continue;
            // `owner` held the box itself up to here, filled in by the search; below it takes the
            // window that owns the box.
            HWND box = owner;
            title = textOf(box);
            // The box's icon can be a Static control too, but without text, so only one with text
            // is taken for the message.
            for (HWND c : childrenOf(box))
                if (classOf(c) == "Static" && !textOf(c).empty()) text = textOf(c);
            owner = ::GetWindow(box, GW_OWNER);
            found = true;
            ::PostMessageW(box, WM_COMMAND, IDOK, 0);
        }
    });
    const int answer = backend->messageBox("The settings could not be saved.", "pictale", forms::Exclamation);
    // After the join the strings and the handle can be read without a lock, as the thread that
    // wrote them has ended.
    closer.join();
    ASSERT_TRUE(found);
    EXPECT_EQ(answer, IDOK);
    EXPECT_EQ(title, "pictale");
    EXPECT_EQ(text, "The settings could not be saved.");
    // Nothing was passed to messageBox to name an owner, so the backend has to pick the visible
    // window itself.
    EXPECT_EQ(owner, hwnd());
}
