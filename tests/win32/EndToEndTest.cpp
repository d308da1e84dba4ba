// The built pelmora.scr, started as Windows starts a screen saver, driven
// with xdotool through the X server as a user would drive it.
#include "Fixtures.h"
#include "Win32TestSupport.h"

#include "forms/win32/Wide.h"

#include <psapi.h>

#include <algorithm>
#include <cstdio>

using forms::win32::widen;

namespace {

// The build's pelmora.scr: build-windows/pelmora.scr, two folders above
// this test (build-windows/tests/win32).
std::string builtProgram() {
    std::string path = testExecutable();
    for (int up = 0; up < 3; ++up) path = path.substr(0, path.rfind('\\'));
    return path + "\\pelmora.scr";
}

constexpr const char* kXdotool = "/usr/bin/xdotool";

class EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!unixProgramExists(kXdotool)) GTEST_SKIP() << "no xdotool";
        // The program in a folder of its own, where its settings file lives.
        program = folder.file("pelmora.scr");
        ASSERT_TRUE(::CopyFileW(widen(builtProgram()).c_str(), widen(program).c_str(), FALSE)) << builtProgram();
    }

    ChildProcess start(const std::string& arguments) {
        return startProcess(program, "\"" + program + "\" " + arguments);
    }

    // The first visible window of the process, once it has one.
    HWND windowOf(const ChildProcess& child, int timeoutMs = 15000) {
        HWND found = nullptr;
        pumpUntil(
            [&] {
                const auto all = windowsOf(child.id);
                found = all.empty() ? nullptr : all.front();
                return found != nullptr;
            },
            timeoutMs);
        return found;
    }

    TempDir folder;
    std::string program;
};

} // namespace

TEST_F(EndToEndTest, TheSaverCoversTheScreenAndAKeyEndsIt) {
    // No environment variable takes the program off the screen.
    ::SetEnvironmentVariableW(L"PICTALE_BACKEND", L"headless");
    ChildProcess saver = start("/s");
    ::SetEnvironmentVariableW(L"PICTALE_BACKEND", nullptr);
    HWND window = windowOf(saver);
    ASSERT_NE(window, nullptr);
    RECT r{};
    ::GetWindowRect(window, &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, ::GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(r.bottom, ::GetSystemMetrics(SM_CYSCREEN));
    EXPECT_TRUE(::GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_FALSE(::GetWindowLongPtrW(window, GWL_STYLE) & WS_CAPTION);
    pumpFor(1000); // the intro runs
    EXPECT_TRUE(saver.running());
    // The pointer over it, a key.
    ASSERT_TRUE(startUnix(std::string(kXdotool) + " key --clearmodifiers space"));
    EXPECT_EQ(saver.wait(15000), 0);
}

TEST_F(EndToEndTest, AMouseMovementEndsTheSaver) {
    ChildProcess saver = start("/s");
    ASSERT_NE(windowOf(saver), nullptr);
    pumpFor(1000);
    EXPECT_TRUE(saver.running());
    // Two movements: the first may only be recorded.
    ASSERT_TRUE(startUnix(std::string(kXdotool) + " mousemove_relative 40 30 sleep 0.2 mousemove_relative 40 30"));
    EXPECT_EQ(saver.wait(15000), 0);
    pumpFor(500); // xdotool is done before the next case starts
}

TEST_F(EndToEndTest, EitherXButtonEndsTheSaver) {
    for (const char* button : {"8", "9"}) {
        SCOPED_TRACE(button);
        // The pointer rests over the black part of the screen before the
        // saver starts, so that no movement plays a part.
        ASSERT_TRUE(startUnix(std::string(kXdotool) + " mousemove 800 600"));
        pumpFor(500);
        ChildProcess saver = start("/s");
        ASSERT_NE(windowOf(saver), nullptr);
        pumpFor(1000);
        ASSERT_TRUE(saver.running());
        ASSERT_TRUE(startUnix(std::string(kXdotool) + " click " + button));
        EXPECT_EQ(saver.wait(15000), 0);
        pumpFor(500);
    }
}

TEST_F(EndToEndTest, AKeyEndsTheSaverAtOnceWhileAHugePictureLoads) {
    // 20000 x 20000 pixels in 1.2 GB, of which the disk holds the header,
    // read for the rows on the screen; and a photograph of 12000 x 8000
    // pixels, which the OLE loader decodes whole in seconds. Before each, a
    // JPEG whose body is cut off, which shows nothing. A slide every 100 ms.
    folder.writeSparse("huge.bmp", fixtures::bmpHeader(20000, 20000), 54 + 60000LL * 20000);
    folder.write("photo.jpg", fixtures::photoJpeg(12000, 8000));
    const std::string jpeg = fixtures::jpeg();
    folder.write("cut.jpg", jpeg.substr(0, jpeg.find("\xFF\xDA")));
    const struct {
        const char* name;
        int width;
    } cases[] = {{"huge.bmp", 20000}, {"photo.jpg", 12000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        folder.write("kiv.ini", "100\r\n2\r\n" + folder.file("cut.jpg") + "\r\n" + folder.file(c.name) + "\r\n");
        ChildProcess saver = start("/s");
        HWND window = windowOf(saver);
        ASSERT_NE(window, nullptr);
        // After the intro (about ten seconds) the slide is placed and
        // shown, and its decode starts.
        auto slideShows = [&] {
            for (HWND child : childrenOf(window)) {
                RECT r{};
                ::GetWindowRect(child, &r);
                if (r.right - r.left == c.width && ::IsWindowVisible(child)) return true;
            }
            return false;
        };
        ASSERT_TRUE(pumpUntil(slideShows, 40000));
        ::Sleep(20);
        ASSERT_TRUE(saver.running());
        // The peak so far: the intro and what this slide took up to now.
        PROCESS_MEMORY_COUNTERS memory{};
        memory.cb = sizeof memory;
        const bool measured = ::GetProcessMemoryInfo(saver.process, &memory, sizeof memory);
        LARGE_INTEGER frequency{}, sent{}, gone{};
        ::QueryPerformanceFrequency(&frequency);
        ::QueryPerformanceCounter(&sent);
        ::PostMessageW(window, WM_KEYDOWN, VK_SPACE, 0);
        // A generous guard, shorter only than the photograph's decode: it
        // catches a saver that waits for the decode before the key.
        EXPECT_EQ(saver.wait(2000), 0);
        ::QueryPerformanceCounter(&gone);
        const double ms = double(gone.QuadPart - sent.QuadPart) * 1000.0 / double(frequency.QuadPart);
        std::printf("[ measured ] key to exit while %s decodes: %.1f ms; peak memory before: %.0f MiB\n", c.name, ms,
                    measured ? double(memory.PeakWorkingSetSize) / (1 << 20) : -1.0);
        RecordProperty(std::string("keyToExitMs.") + c.name, int(ms + 0.5));
    }
}

TEST_F(EndToEndTest, ASecondInstanceEndsAtOnce) {
    ChildProcess first = start("/s");
    ASSERT_NE(windowOf(first), nullptr);
    for (const char* arguments : {"/s", "/c"}) {
        ChildProcess second = start(arguments);
        EXPECT_EQ(second.wait(15000), 0) << arguments;
        EXPECT_TRUE(windowsOf(second.id).empty());
    }
    EXPECT_TRUE(first.running());
    ASSERT_TRUE(startUnix(std::string(kXdotool) + " key --clearmodifiers Escape"));
    EXPECT_EQ(first.wait(15000), 0);
}

TEST_F(EndToEndTest, OtherCommandLinesOpenNothing) {
    for (const char* arguments : {"/p 1234", "", "/a"}) {
        ChildProcess run = start(arguments);
        EXPECT_EQ(run.wait(15000), 0) << arguments;
    }
}

TEST_F(EndToEndTest, AltAInTheDialogRewritesTheSettingsFile) {
    // Hand-written: line feeds only, one name in code page 1252; Accept
    // writes it back with CR LF.
    const std::string stored = "C:\\Bilder\\Gr\xFC\xDF" "e.bmp";
    folder.write("kiv.ini", "1500\n 2 \nC:\\a.bmp\n" + stored + "\n");
    ChildProcess dialog = start("/c");
    HWND window = windowOf(dialog);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(::GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    RECT client{};
    ::GetClientRect(window, &client);
    EXPECT_EQ(client.right, 488);
    EXPECT_EQ(client.bottom, 249);
    pumpFor(500);
    // With no window manager the keys go to the window under the pointer.
    RECT r{};
    ::GetWindowRect(window, &r);
    const std::string over = std::to_string((r.left + r.right) / 2) + " " + std::to_string(r.top + 8);
    ASSERT_TRUE(startUnix(std::string(kXdotool) + " mousemove " + over + " sleep 0.3 key --clearmodifiers alt+a"));
    EXPECT_EQ(dialog.wait(15000), 0);
    EXPECT_EQ(folder.read("kiv.ini"), "1500\r\n 2 \r\nC:\\a.bmp\r\n" + stored + "\r\n");
    EXPECT_FALSE(folder.exists("kiv.ini.new"));
}

TEST(ProgramFileTest, TheProgramCarriesItsIconVersionAndName) {
    const std::wstring path = widen(builtProgram());
    HMODULE module = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
    // Icon 1, in both sizes.
    HRSRC group = ::FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14)); // RT_GROUP_ICON
    ASSERT_NE(group, nullptr);
    const auto* dir = static_cast<const unsigned char*>(::LockResource(::LoadResource(module, group)));
    ASSERT_NE(dir, nullptr);
    const int count = dir[4] | dir[5] << 8;
    std::vector<int> sizes;
    for (int i = 0; i < count; ++i) sizes.push_back(dir[6 + 14 * i]);
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<int>{16, 32}));
    // The name Windows lists the screen saver by.
    wchar_t name[64] = {};
    EXPECT_GT(::LoadStringW(module, 1, name, 64), 0);
    EXPECT_EQ(forms::win32::narrow(name), "pictale");
    ::FreeLibrary(module);

    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<unsigned char> info(size);
    ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, size, info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    auto text = [&](const wchar_t* key) {
        wchar_t* value = nullptr;
        UINT n = 0;
        const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + key;
        if (!::VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &n) || !value) return std::string();
        return forms::win32::narrow(value);
    };
    EXPECT_EQ(text(L"ProductName"), "pictale");
    EXPECT_EQ(text(L"FileVersion"), "1.00");
    EXPECT_EQ(text(L"ProductVersion"), "1.00");
    EXPECT_EQ(text(L"OriginalFilename"), "pelmora.scr");
    EXPECT_FALSE(text(L"FileDescription").empty());
}
