/*
 * Checks how the settings dialog reads and writes kiv.ini. The file holds an interval line, a
 * count line and one path per line; Load fills Text1 and List1 from it, and Accept writes them
 * back and ends the program. The tests put the bytes in the temporary folder before the dialog is
 * first referenced, because it reads them once as it loads, then compare the controls or the saved
 * bytes. Tables of cases give each case a driver of its own, so the dialog loads anew each time.
 */
#include "TestSupport.h"

#include "forms/Interaction.h"
#include "forms/TextFile.h"
#include "settings/prop.h"

#include <filesystem>
#include <functional>
#include <new>
#include <stdexcept>

namespace fs = std::filesystem;

using namespace forms;

namespace {
std::vector<std::string> entries(prop& p) {
    std::vector<std::string> out;
    for (int i = 0; i < p.List1.ListCount(); ++i) out.push_back(p.List1.List(i));
    return out;
}
} // namespace

class SettingsFileTest : public ProgramTest {};

// Reads past the end do not stop Load, and the line variable keeps its last text. With "5\r\n"
// alone the missing count line therefore reads as 5 again, and five missing paths each add "5".
TEST_F(SettingsFileTest, LoadReadsWhatTheFileHolds) {
    using E = std::vector<std::string>;
    struct Case { const char* what; std::string file; std::string interval; E entries; };
    // The count takes the number at the start of its line and rounds a half to the even neighbour:
    // 2.5 gives 2, 3.5 gives 4, 2abc gives 2. Text without a number counts as 0. 32768 and 1e99 do
    // not fit a signed 16-bit count and leave the list empty, as 0 and -1 do. Paths lose the
    // blanks at both ends, but not tabs; the interval is kept as it stands.
    const Case cases[] = {
        {"two entries", "700\r\n 2 \r\nC:\\a.jpg\r\n/b.bmp\r\n", "700", {"C:\\a.jpg", "/b.bmp"}},
        {"empty file", "", "", {}},
        {"interval line alone", "5\r\n", "5", {"5", "5", "5", "5", "5"}},
        {"interval alone, blanks", " 2 ", " 2 ", {"2", "2"}},
        {"count 3, one path", "9\r\n 3 \r\n  /p.gif  \r\n", "9", {"/p.gif", "/p.gif", "/p.gif"}},
        {"count 2, no paths", "9\r\n 2 \r\n", "9", {"2", "2"}},
        {"count 2.5", "1\r\n2.5\r\na\r\nb\r\nc\r\n", "1", {"a", "b"}},
        {"count 3.5", "1\r\n3.5\r\na\r\nb\r\nc\r\nd\r\ne\r\n", "1", {"a", "b", "c", "d"}},
        {"count 2abc", "1\r\n2abc\r\na\r\nb\r\nc\r\n", "1", {"a", "b"}},
        {"count abc", "1\r\nabc\r\na\r\n", "1", {}},
        {"count 32768", "1\r\n32768\r\na\r\n", "1", {}},
        {"count 1e99", "1\r\n1e99\r\na\r\n", "1", {}},
        {"count -1", "1\r\n-1\r\na\r\n", "1", {}},
        {"count 0", "1\r\n 0 \r\na\r\n", "1", {}},
        {"lines beyond the count", "1\r\n 1 \r\na\r\nb\r\n", "1", {"a"}},
        {"blanks kept in the interval", "  700 \r\n 0 \r\n", "  700 ", {}},
        {"tabs are no blanks", "1\r\n 1 \r\n\ta \r\n", "1", {"\ta"}},
        {"lone LF ends", "700\n 2 \nx\ny\n", "700", {"x", "y"}},
        {"lone CR ends", "700\r 2 \rx\ry\r", "700", {"x", "y"}},
        {"no final line end", "700\r\n 1 \r\nlast", "700", {"last"}},
        {"UTF-8 kept", "7\r\n 1 \r\n/bilder/über.jpg\r\n", "7", {"/bilder/über.jpg"}},
    };
    for (const auto& c : cases) {
        headless::HeadlessDriver d;
        d.setProgramFolder(folder.path);
        folder.write("kiv.ini", c.file);
        d.handle([] { form<prop>(); });
        EXPECT_EQ(form<prop>().Text1.Text(), c.interval) << c.what;
        EXPECT_EQ(entries(form<prop>()), c.entries) << c.what;
        EXPECT_TRUE(form<prop>().Timer1.Enabled()) << c.what;
        EXPECT_EQ(form<prop>().CreditPos, 1) << c.what;
    }
}

TEST_F(SettingsFileTest, AMissingFileGivesEmptySettings) {
    start("/c");
    EXPECT_EQ(form<prop>().Text1.Text(), "");
    EXPECT_EQ(form<prop>().List1.ListCount(), 0);
    EXPECT_TRUE(driver.messages().empty());
}

TEST_F(SettingsFileTest, JunkLoadsWithoutHarm) {
    std::string junk;
    // 7919 is odd, so every run of 256 steps yields each byte value once, line ends and NUL
    // included.
    for (int i = 0; i < 100000; ++i) junk += char((i * 7919) % 256);
    const std::string cases[] = {junk, std::string(3, '\0'), "\xff\xfe\x80\r\n\xc3\r\n\xc3\x28", std::string(5'000'000, 'a'),
                                 "1\r\n32767\r\n"};
    for (const auto& bytes : cases) {
        headless::HeadlessDriver d;
        folder.write("kiv.ini", bytes);
        startIn(d, "/c");
        EXPECT_FALSE(d.ended());
        EXPECT_TRUE(d.messages().empty());
        EXPECT_TRUE(form<prop>().visible());
        if (bytes == "1\r\n32767\r\n") { // the count line says so: every read past the end appends
            EXPECT_EQ(form<prop>().List1.ListCount(), 32767);
        }
    }
}

// The count is printed with a blank on each side; the interval goes out as typed, so " 12x" is not
// turned into 12.
TEST_F(SettingsFileTest, AcceptWritesTheFileByteForByte) {
    struct Case { std::string interval; std::vector<std::string> entries; std::string file; };
    const Case cases[] = {
        {"700", {"/a.jpg", "/b c.bmp"}, "700\r\n 2 \r\n/a.jpg\r\n/b c.bmp\r\n"},
        {"700", {}, "700\r\n 0 \r\n"},
        {"", {}, "\r\n 0 \r\n"},
        {" 12x", {"ü"}, " 12x\r\n 1 \r\nü\r\n"},
    };
    for (const auto& c : cases) {
        headless::HeadlessDriver d;
        // A file left by the case before would fill the list before this case adds its own
        // entries.
        std::remove(folder.file("kiv.ini").c_str());
        startIn(d, "/c");
        d.type(form<prop>().Text1, c.interval);
        d.handle([&] {
            for (const auto& e : c.entries) form<prop>().List1.AddItem(e);
        });
        d.click(form<prop>().Command1);
        EXPECT_EQ(settings(), c.file);
        EXPECT_TRUE(d.ended());
        EXPECT_FALSE(folder.exists("kiv.ini.new"));
    }
}

TEST_F(SettingsFileTest, TwelveEntriesAndARoundTrip) {
    std::string file = "1000\r\n 12 \r\n";
    // Twelve entries also show that file order is kept: a list sorted as text would put p10 before
    // p2.
    for (int i = 0; i < 12; ++i) file += "/pics/p" + std::to_string(i) + ".jpg\r\n";
    writeSettings(file);
    start("/c");
    driver.click(form<prop>().Command1);
    EXPECT_EQ(settings(), file);
}

// The count of 3 decides: the first three paths are read, the first without its blanks, and the
// fourth is gone after saving.
TEST_F(SettingsFileTest, ACountBeyondTheLinesIsWrittenBackFilled) {
    writeSettings("5\r\n 3 \r\n  /p.gif \r\n/extra\r\n/more\r\n/dropped\r\n");
    start("/c");
    driver.click(form<prop>().Command1);
    EXPECT_EQ(settings(), "5\r\n 3 \r\n/p.gif\r\n/extra\r\n/more\r\n");
}

TEST_F(SettingsFileTest, CancelAndTheCloseBoxWriteNothing) {
    const std::string old = "700\r\n 2 \r\n/a\r\n/b\r\n";
    for (int way = 0; way < 2; ++way) {
        headless::HeadlessDriver d;
        folder.write("kiv.ini", old);
        // The time is taken before the run, so even a rewrite with the same bytes would show.
        const auto before = lastWritten(folder.file("kiv.ini"));
        startIn(d, "/c");
        d.type(form<prop>().Text1, "5");
        d.doubleClick(form<prop>().List1, 0);
        if (way == 0) d.click(form<prop>().Command2);
        else d.closeBox(form<prop>());
        EXPECT_TRUE(d.ended());
        EXPECT_EQ(settings(), old);
        EXPECT_EQ(lastWritten(folder.file("kiv.ini")), before);
        EXPECT_FALSE(folder.exists("kiv.ini.new"));
    }
}

TEST_F(SettingsFileTest, ASaveThatFailsKeepsTheOldFileAndTheDialog) {
    const std::string old = "700\r\n 1 \r\n/a\r\n";
    writeSettings(old);
    start("/c");
    driver.type(form<prop>().Text1, "900");
    if (makeReadOnly(folder.path)) {
        driver.click(form<prop>().Command1);
        // Writable again before the checks, since a failing ASSERT leaves the test at once and the
        // folder would stay read-only.
        makeWritable(folder.path);
        ASSERT_EQ(driver.messages().size(), 1u);
        EXPECT_NE(driver.messages()[0].text.find(folder.file("kiv.ini")), std::string::npos);
        EXPECT_EQ(driver.messages()[0].title, "pictale");
        EXPECT_FALSE(driver.ended());
        EXPECT_EQ(settings(), old);
    }
    // Settings larger than a settings file may be (the next start would not
    // read them back) are not written.
    const std::string huge(size_t(MaxFileBytes) + 1, '7');
    driver.type(form<prop>().Text1, huge);
    driver.click(form<prop>().Command1);
    EXPECT_FALSE(driver.ended());
    ASSERT_FALSE(driver.messages().empty());
    // The last message is read because the read-only part, where it ran, has already left one.
    EXPECT_NE(driver.messages().back().text.find(folder.file("kiv.ini")), std::string::npos);
    EXPECT_EQ(settings(), old);
    EXPECT_EQ(form<prop>().Text1.Text(), huge);
    EXPECT_EQ(form<prop>().List1.List(0), "/a");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator()), 1) << "a temporary left";
    // A second try, once the cause is gone, saves.
    driver.type(form<prop>().Text1, "900");
    driver.click(form<prop>().Command1);
    EXPECT_TRUE(driver.ended());
    EXPECT_EQ(settings(), "900\r\n 1 \r\n/a\r\n");
}

// The name exists but cannot be read as a file: Load leaves the settings empty without a message,
// and Accept reports the failure and keeps the program running.
TEST_F(SettingsFileTest, AFolderNamedLikeTheFileIsReported) {
    fs::create_directory(folder.file("kiv.ini"));
    start("/c");
    EXPECT_EQ(form<prop>().Text1.Text(), "");
    driver.click(form<prop>().Command1);
    EXPECT_FALSE(driver.ended());
    ASSERT_EQ(driver.messages().size(), 1u);
    EXPECT_NE(driver.messages()[0].text.find("kiv.ini"), std::string::npos);
}

TEST_F(SettingsFileTest, SaverModeLoadsTheStoreUnseenOnce) {
    writeSettings("300\r\n 1 \r\n/x.bmp\r\n");
    start("/s");
    EXPECT_TRUE(isLoaded<prop>());
    EXPECT_FALSE(form<prop>().visible());
    EXPECT_EQ(form<prop>().peer(), nullptr);
    EXPECT_EQ(form<prop>().Text1.Text(), "300");
    // A new file on disk is not picked up: the dialog stays loaded, though hidden, and Load does
    // not run again.
    writeSettings("999\r\n 0 \r\n");
    driver.advance(2000);
    EXPECT_EQ(form<prop>().Text1.Text(), "300"); // read once in a run
}

// An int is among the failures because errors outside the standard exception types must be
// absorbed too. ProgramEnd must pass through, or a step that ends the program would be skipped
// like an error and the run would go on.
TEST_F(SettingsFileTest, TheSkipOnErrorModeAbsorbsEveryErrorButTheProgramsEnd) {
    const std::function<void()> failures[] = {
        [] { throw RuntimeError::overflow(); },
        [] { throw std::bad_alloc(); },
        [] { throw std::length_error("basic_string::_M_create"); },
        [] { throw std::runtime_error("anything"); },
        [] { throw 42; },
    };
    int ran = 0;
    for (const auto& fail : failures) {
        bool after = false;
        EXPECT_NO_THROW(ResumeNext([&] {
            fail();
            after = true;
        }));
        EXPECT_FALSE(after); // the step is abandoned where it failed
        ResumeNext([&] { ++ran; });
    }
    EXPECT_EQ(ran, int(std::size(failures)));
    EXPECT_THROW(ResumeNext([] { throw ProgramEnd{0}; }), ProgramEnd);
}
