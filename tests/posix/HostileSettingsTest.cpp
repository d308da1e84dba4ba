// The settings file against what a hostile or careless user can put where
// it lives: things that are no file, huge files, links and names planted
// beside it, names that a line-based file cannot hold. All on the real file
// system.
#include "headless/TestSupport.h"

#include "forms/Picture.h"
#include "forms/TextFile.h"
#include "saver/nox.h"
#include "settings/prop.h"

#include <filesystem>
#include <fstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace forms;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> entries(prop& p) {
    std::vector<std::string> out;
    for (int i = 0; i < p.List1.ListCount(); ++i) out.push_back(p.List1.List(i));
    return out;
}

// A file of `size` bytes that takes no room on the disk.
void sparseFile(const std::string& path, off_t size) {
    std::ofstream(path, std::ios::binary).close();
    ASSERT_EQ(::truncate(path.c_str(), size), 0) << path;
}

void unixSocket(const std::string& path, int& fd) {
    fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path) << "temporary folder too deep for a socket";
    std::copy(path.begin(), path.end(), address.sun_path);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
    ASSERT_EQ(::listen(fd, 1), 0);
}

bool isLink(const std::string& path) { return fs::is_symlink(fs::symlink_status(path)); }

// A hang is what these cases fail by: a guard far beyond any real run.
struct HangGuard {
    HangGuard() { ::alarm(60); }
    ~HangGuard() { ::alarm(0); }
};

} // namespace

class HostileSettingsTest : public ProgramTest {
protected:
    std::string ini() const { return folder.file("kiv.ini"); }
};

// Whatever stands at kiv.ini, if it is not a regular file of a size that
// Accept can write, it is unreadable: the store is empty, no message shows,
// the dialog comes up, and the saver still ends on a key.
TEST_F(HostileSettingsTest, WhatIsNoReadableFileGivesAnEmptyStore) {
    HangGuard guard;
    int socketFd = -1;
    const struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
    } cases[] = {
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"a link to /dev/zero", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }},
        {"a link to a FIFO",
         [&](const std::string& p) {
             ASSERT_EQ(::mkfifo(folder.file("fifo").c_str(), 0600), 0);
             fs::create_symlink(folder.file("fifo"), p);
         }},
        {"a folder", [](const std::string& p) { fs::create_directory(p); }},
        {"a socket", [&](const std::string& p) { unixSocket(p, socketFd); }},
        {"1 GB without a line break", [](const std::string& p) { sparseFile(p, off_t(1) << 30); }},
        {"one byte more than the bound", [](const std::string& p) { sparseFile(p, off_t(MaxFileBytes) + 1); }},
    };
    for (const auto& c : cases) {
        for (const char* mode : {"/c", "/s"}) {
            fs::remove_all(ini());
            fs::remove(folder.file("fifo"));
            if (socketFd >= 0) ::close(socketFd);
            socketFd = -1;
            c.make(ini());
            headless::HeadlessDriver d;
            startIn(d, mode);
            d.advance(500);
            EXPECT_EQ(form<prop>().Text1.Text(), "") << c.what << " " << mode;
            EXPECT_EQ(form<prop>().List1.ListCount(), 0) << c.what << " " << mode;
            EXPECT_TRUE(d.messages().empty()) << c.what << " " << mode;
            if (std::string(mode) == "/c") {
                EXPECT_TRUE(form<prop>().visible()) << c.what;
            } else {
                d.keyDown(form<nox>(), 'A');
                EXPECT_TRUE(d.ended()) << c.what;
            }
        }
    }
    if (socketFd >= 0) ::close(socketFd);
}

TEST_F(HostileSettingsTest, AFileOfTheLargestSizeIsStillRead) {
    const std::string head = "7\r\n 2 \r\n";
    std::string file = head + std::string(size_t(MaxFileBytes) - head.size(), 'p');
    writeSettings(file);
    driver.handle([] { form<prop>(); });
    EXPECT_EQ(form<prop>().Text1.Text(), "7");
    ASSERT_EQ(form<prop>().List1.ListCount(), 2);
    EXPECT_EQ(form<prop>().List1.List(1).size(), size_t(MaxFileBytes) - head.size());
}

// Names planted beside kiv.ini, where an old build wrote its temporary file:
// nothing planted is opened, its target stays byte for byte as it was, and
// Accept saves.
TEST_F(HostileSettingsTest, NothingPlantedBesideTheFileIsWrittenThrough) {
    HangGuard guard;
    const std::string victimText = "someone else's file\n";
    const struct Case {
        const char* what;
        std::function<void(const std::string&)> plant;
    } cases[] = {
        {"a link to another file", [&](const std::string& p) { fs::create_symlink(folder.file("victim"), p); }},
        {"a dangling link", [&](const std::string& p) { fs::create_symlink(folder.file("nothing-here"), p); }},
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"a file", [&](const std::string& p) { folder.write(fs::path(p).filename().string(), "planted"); }},
        {"a folder", [](const std::string& p) { fs::create_directory(p); }},
    };
    for (const auto& c : cases) {
        for (const char* name : {"kiv.ini.new", "kiv.ini.tmp", ".kiv.ini.swp"}) {
            fs::remove_all(folder.file(name));
            fs::remove(folder.file("nothing-here"));
            folder.write("victim", victimText);
            folder.write("kiv.ini", "700\r\n 0 \r\n");
            c.plant(folder.file(name));
            const auto planted = fs::symlink_status(folder.file(name)).type();
            headless::HeadlessDriver d;
            startIn(d, "/c");
            d.type(form<prop>().Text1, "900");
            d.click(form<prop>().Command1);
            EXPECT_TRUE(d.ended()) << c.what << " at " << name;
            EXPECT_TRUE(d.messages().empty()) << c.what << " at " << name;
            EXPECT_EQ(settings(), "900\r\n 0 \r\n") << c.what << " at " << name;
            EXPECT_FALSE(isLink(ini())) << c.what << " at " << name;
            EXPECT_EQ(folder.read("victim"), victimText) << c.what << " at " << name;
            EXPECT_FALSE(fs::exists(folder.file("nothing-here"))) << c.what << " at " << name;
            EXPECT_EQ(fs::symlink_status(folder.file(name)).type(), planted) << c.what << " at " << name;
            if (std::string(c.what) == "a file") {
                EXPECT_EQ(folder.read(name), "planted");
            }
        }
    }
    // Nothing is left beside the file but what was there.
    for (const auto& entry : fs::directory_iterator(folder.path)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "kiv.ini" || name == "victim" || name == "kiv.ini.new" || name == "kiv.ini.tmp" ||
                    name == ".kiv.ini.swp")
            << name;
    }
}

TEST_F(HostileSettingsTest, EachSaveMakesAFreshTemporaryOfItsOwn) {
    // The temporaries of many saves: each a new name, each removed or put
    // in place, the file's permissions kept.
    writeSettings("1\r\n 0 \r\n");
    ASSERT_EQ(::chmod(ini().c_str(), 0640), 0);
    for (int i = 0; i < 50; ++i) {
        headless::HeadlessDriver d;
        startIn(d, "/c");
        d.type(form<prop>().Text1, std::to_string(i));
        d.click(form<prop>().Command1);
        ASSERT_TRUE(d.ended()) << i;
    }
    EXPECT_EQ(settings(), "49\r\n 0 \r\n");
    EXPECT_EQ(fs::status(ini()).permissions() & fs::perms::all, fs::perms(0640));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator()), 1);
    // A new file gets what the user's new files get.
    fs::remove(ini());
    const mode_t mask = ::umask(027);
    headless::HeadlessDriver d;
    startIn(d, "/c");
    d.click(form<prop>().Command1);
    ::umask(mask);
    EXPECT_EQ(fs::status(ini()).permissions() & fs::perms::all, fs::perms(0640));
}

// kiv.ini as the user's own link: written through to its target, beside
// which the temporary goes, and the link stays a link.
TEST_F(HostileSettingsTest, TheUsersOwnLinkIsWrittenThrough) {
    fs::create_directories(folder.file("elsewhere/deeper"));
    const struct Case {
        const char* what;
        std::string linkTo;       // what kiv.ini holds
        std::string second;       // a second link on the way, or empty
        std::string secondTo;
        std::string target;       // the file the settings end up in
    } cases[] = {
        {"absolute", folder.file("elsewhere/real.ini"), "", "", "elsewhere/real.ini"},
        {"relative", "elsewhere/real.ini", "", "", "elsewhere/real.ini"},
        {"a chain", "elsewhere/hop", "elsewhere/hop", "deeper/real.ini", "elsewhere/deeper/real.ini"},
        {"dangling", "elsewhere/new.ini", "", "", "elsewhere/new.ini"},
    };
    for (const auto& c : cases) {
        fs::remove(ini());
        if (!c.second.empty()) {
            fs::remove(folder.file(c.second));
            fs::create_symlink(c.secondTo, folder.file(c.second));
        }
        if (std::string(c.what) != "dangling") {
            folder.write(c.target, "1\r\n 0 \r\n");
            ASSERT_EQ(::chmod(folder.file(c.target).c_str(), 0604), 0);
        }
        fs::create_symlink(c.linkTo, ini());
        headless::HeadlessDriver d;
        startIn(d, "/c");
        EXPECT_EQ(form<prop>().Text1.Text(), std::string(c.what) == "dangling" ? "" : "1") << c.what;
        d.type(form<prop>().Text1, "2");
        d.click(form<prop>().Command1);
        EXPECT_TRUE(d.ended()) << c.what;
        EXPECT_TRUE(isLink(ini())) << c.what;
        EXPECT_EQ(fs::read_symlink(ini()).string(), c.linkTo) << c.what;
        EXPECT_EQ(folder.read(c.target), "2\r\n 0 \r\n") << c.what;
        if (std::string(c.what) != "dangling") {
            EXPECT_EQ(fs::status(folder.file(c.target)).permissions() & fs::perms::all, fs::perms(0604)) << c.what;
        }
        for (const auto& entry : fs::recursive_directory_iterator(folder.path))
            EXPECT_EQ(entry.path().string().find(".new"), std::string::npos) << entry.path();
    }
}

// Another user's link, at kiv.ini or anywhere on the way: refused, named in
// a message, nothing written, and the dialog keeps every edit.
TEST_F(HostileSettingsTest, AnotherUsersLinkIsNotWrittenThrough) {
    if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can give a link to another user";
    const uid_t someoneElse = 65534;
    const std::string old = "1\r\n 1 \r\n/a.jpg\r\n";
    for (const bool onTheWay : {false, true}) {
        fs::remove(ini());
        fs::remove(folder.file("hop"));
        folder.write("theirs.ini", old);
        if (onTheWay) {
            fs::create_symlink(folder.file("theirs.ini"), folder.file("hop"));
            ASSERT_EQ(::lchown(folder.file("hop").c_str(), someoneElse, someoneElse), 0);
            fs::create_symlink("hop", ini());
        } else {
            fs::create_symlink(folder.file("theirs.ini"), ini());
            ASSERT_EQ(::lchown(ini().c_str(), someoneElse, someoneElse), 0);
        }
        headless::HeadlessDriver d;
        startIn(d, "/c");
        EXPECT_EQ(entries(form<prop>()), std::vector<std::string>{"/a.jpg"}); // reading follows it
        d.type(form<prop>().Text1, "900");
        d.doubleClick(form<prop>().List1, 0);
        d.click(form<prop>().Command1);
        EXPECT_FALSE(d.ended()) << onTheWay;
        ASSERT_EQ(d.messages().size(), 1u) << onTheWay;
        EXPECT_EQ(d.messages()[0].title, "pictale");
        EXPECT_NE(d.messages()[0].text.find(ini()), std::string::npos) << d.messages()[0].text;
        EXPECT_NE(d.messages()[0].text.find("another user"), std::string::npos) << d.messages()[0].text;
        EXPECT_EQ(folder.read("theirs.ini"), old);
        EXPECT_TRUE(isLink(ini()));
        EXPECT_EQ(form<prop>().Text1.Text(), "900");
        EXPECT_EQ(form<prop>().List1.ListCount(), 0);
        // With the link gone, the same dialog saves.
        fs::remove(ini());
        d.click(form<prop>().Command1);
        EXPECT_TRUE(d.ended());
        EXPECT_EQ(settings(), "900\r\n 0 \r\n");
        EXPECT_EQ(folder.read("theirs.ini"), old);
    }
}

// Accept never writes over something that is no regular file: the message
// names it, and it stays what it was.
TEST_F(HostileSettingsTest, AcceptLeavesWhatIsNoFileAlone) {
    HangGuard guard;
    for (const bool link : {false, true}) {
        fs::remove(ini());
        fs::remove(folder.file("fifo"));
        ASSERT_EQ(::mkfifo(folder.file("fifo").c_str(), 0600), 0);
        if (link) fs::create_symlink(folder.file("fifo"), ini());
        else fs::rename(folder.file("fifo"), ini());
        headless::HeadlessDriver d;
        startIn(d, "/c");
        d.click(form<prop>().Command1);
        EXPECT_FALSE(d.ended()) << link;
        ASSERT_EQ(d.messages().size(), 1u) << link;
        EXPECT_NE(d.messages()[0].text.find(ini()), std::string::npos) << d.messages()[0].text;
        EXPECT_TRUE(fs::is_fifo(ini())) << link;
    }
}

// A name that a line of the file cannot hold as it is never joins the list:
// the double-click says why, and the preview still shows the picture.
TEST_F(HostileSettingsTest, ANameTheFileCannotHoldIsRefusedWhenDoubleClicked) {
    fs::create_directory(folder.file("pics"));
    const std::string names[] = {"a\nb.bmp", "a\rb.bmp", "a\r\nb.bmp"};
    for (const auto& name : names) folder.write("pics/" + name, "x");
    writeSettings("700\r\n 1 \r\n/stored.bmp\r\n");
    start("/c");
    auto& dialog = form<prop>();
    driver.handle([&] { dialog.Dir1.setPath(folder.file("pics")); });
    for (const auto& name : names) {
        int row = -1;
        for (int i = 0; i < dialog.File1.ListCount(); ++i)
            if (dialog.File1.List(i) == name) row = i;
        ASSERT_GE(row, 0) << name;
        const std::string path = folder.file("pics/" + name);
        driver.addPicture(path, 20, 10);
        driver.handle([&] { dialog.picture1.setPicture(Picture()); });
        const size_t before = driver.messages().size();
        driver.doubleClick(dialog.File1, row);
        ASSERT_EQ(driver.messages().size(), before + 1) << name;
        EXPECT_EQ(driver.messages().back().title, "pictale");
        EXPECT_NE(driver.messages().back().text.find("cannot be stored in the settings file"), std::string::npos);
        EXPECT_EQ(entries(dialog), std::vector<std::string>{"/stored.bmp"}) << name;
        EXPECT_TRUE(dialog.picture1.picture().native()) << name;
    }
    driver.click(dialog.Command1);
    EXPECT_EQ(settings(), "700\r\n 1 \r\n/stored.bmp\r\n");
}

// A saved list reads back as the same interval and the same entries, for
// every entry the dialog took: from the file list, and from the file.
TEST_F(HostileSettingsTest, ASavedListReadsBackAsItWas) {
    fs::create_directory(folder.file("pics"));
    const std::string names[] = {"plain.bmp", " lead.bmp", "in side.bmp", "tab\t.bmp", "ü.bmp", "semi;colon.bmp",
                                 "bad\xff.bmp", std::string(200, 'x') + ".bmp"};
    for (const auto& name : names) folder.write("pics/" + name, "x");
    writeSettings("  70 0x\r\n 3 \r\n  /padded.bmp \r\n\t/tabbed.bmp\r\n/x.bmp");
    start("/c");
    auto& dialog = form<prop>();
    driver.handle([&] { dialog.Dir1.setPath(folder.file("pics")); });
    for (int i = 0; i < dialog.File1.ListCount(); ++i) driver.doubleClick(dialog.File1, i);
    EXPECT_EQ(dialog.List1.ListCount(), 3 + int(std::size(names)));
    const std::string interval = dialog.Text1.Text();
    const auto saved = entries(dialog);
    driver.click(dialog.Command1);
    ASSERT_TRUE(driver.ended());
    headless::HeadlessDriver again;
    startIn(again, "/c");
    EXPECT_EQ(form<prop>().Text1.Text(), interval);
    EXPECT_EQ(entries(form<prop>()), saved);
}

// A short file that asks for 32,767 copies of one long line: the copies
// share the text, so memory stays near the file's size, and Accept, which
// would write more than a settings file may hold, refuses with the file's
// name instead of writing what the next start could not read.
TEST_F(HostileSettingsTest, ManyCopiesOfOneLongLineShareItsText) {
    const std::string line(30000, 'p');
    writeSettings("700\r\n 32767 \r\n/" + line + "\r\n");
    const long before = residentBytes();
    start("/c");
    ASSERT_EQ(form<prop>().List1.ListCount(), 32767);
    EXPECT_EQ(form<prop>().List1.List(32766), "/" + line);
    if (before > 0) {
        EXPECT_LT(residentBytes() - before, 64L << 20) << "a copy for each entry would take 1 GB";
    }
    driver.click(form<prop>().Command1);
    EXPECT_FALSE(driver.ended());
    ASSERT_EQ(driver.messages().size(), 1u);
    EXPECT_NE(driver.messages()[0].text.find(ini()), std::string::npos);
    EXPECT_EQ(settings(), "700\r\n 32767 \r\n/" + line + "\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator()), 1);
}
