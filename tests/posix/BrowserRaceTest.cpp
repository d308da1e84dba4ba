// The picture browser on the real file system when a folder changes under
// it. The drive list offers the home folder as a drive of its own, so the
// tests set HOME.
#include "headless/TestSupport.h"

#include "forms/os/Os.h"
#include "settings/prop.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace forms;
namespace fs = std::filesystem;

class BrowserRaceTest : public ProgramTest {};

// A folder that the folder list could still read but that is gone for the
// file list a moment later: both lists stay on the last folder they could
// read, and the drive shown is the one they are on.
TEST_F(BrowserRaceTest, AFolderUnreadableBetweenTheTwoReadsLeavesTheListsOnTheLastReadableOne) {
    enum class How { Removed, ReplacedByAFile, NoPermission };
    enum class Via { FolderList, DriveList };
    struct Case {
        const char* what;
        How how;
        Via via;
    };
    const Case cases[] = {
        {"removed, opened in the folder list", How::Removed, Via::FolderList},
        {"replaced by a file, opened in the folder list", How::ReplacedByAFile, Via::FolderList},
        {"without read permission, opened in the folder list", How::NoPermission, Via::FolderList},
        {"removed, its drive chosen", How::Removed, Via::DriveList},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string here = "case" + std::to_string(n++);
        const std::string pics = folder.file(here + "/pics"), target = folder.file(here + "/pics/target");
        fs::create_directories(pics);
        fs::create_directories(target);
        folder.write(here + "/pics/a.bmp", "x");
        folder.write(here + "/pics/target/t.bmp", "x");
        // The drive list offers the home folder as a drive of its own.
        const char* home = std::getenv("HOME");
        const std::string savedHome = home ? home : "";
        ::setenv("HOME", target.c_str(), 1);
        headless::HeadlessDriver run;
        startIn(run, "/c");
        ::setenv("HOME", savedHome.c_str(), 1);
        prop& p = form<prop>();
        run.handle([&] { p.Dir1.setPath(pics); });
        ASSERT_EQ(p.File1.Path(), pics);

        // Between the folder list's read and the file list's.
        bool broken = false;
        const auto change = p.Dir1.onChange;
        p.Dir1.onChange = [&] {
            if (!broken && p.Dir1.Path() == target) {
                broken = true;
                fs::remove_all(target);
                if (c.how == How::ReplacedByAFile) folder.write(here + "/pics/target", "x");
                if (c.how == How::NoPermission) {
                    fs::create_directories(target);
                    fs::permissions(target, fs::perms::none);
                }
            }
            change();
        };
        if (c.via == Via::FolderList) {
            const auto& rows = p.Dir1.rowPaths();
            const auto at = std::find(rows.begin(), rows.end(), target);
            ASSERT_NE(at, rows.end());
            run.doubleClick(p.Dir1, int(at - rows.begin()));
        } else {
            const auto& drives = p.Drive1.drives();
            const auto at =
                std::find_if(drives.begin(), drives.end(), [&](const os::Drive& d) { return d.path == target; });
            ASSERT_NE(at, drives.end());
            run.select(p.Drive1, int(at - drives.begin()));
        }
        ASSERT_TRUE(broken);
        bool readable = false;
        if (c.how == How::NoPermission) {
            std::error_code e;
            fs::directory_iterator probe(target, e);
            readable = !e;
            fs::permissions(target, fs::perms::owner_all);
        }
        if (readable) continue; // a superuser reads it all the same

        ASSERT_EQ(run.messages().size(), 1u);
        EXPECT_NE(run.messages()[0].text.find(target), std::string::npos);
        EXPECT_EQ(p.Dir1.Path(), pics);
        EXPECT_EQ(p.File1.Path(), pics);
        ASSERT_EQ(p.File1.ListCount(), 1);
        EXPECT_EQ(p.File1.List(0), "a.bmp");
        EXPECT_EQ(p.Drive1.Drive(), p.Drive1.driveOf(pics));
        EXPECT_FALSE(run.ended());
    }
}
