/*
 * Drives the settings dialog's folder, file and drive lists on the headless driver, over real
 * folders on disk. Each test begins with the dialog open on a pics folder of one-byte files and
 * with one stored entry. A folder change carries the file list along, a click on a file may
 * preview it, and a double click appends its path to the list that Command1 writes out. The files
 * hold no picture data, so a test that wants a preview to succeed registers the path with the
 * driver first.
 */
#include "TestSupport.h"

#include "forms/FolderPath.h"
#include "settings/prop.h"

#include <filesystem>

using namespace forms;
namespace fs = std::filesystem;

class BrowserTest : public ProgramTest {
protected:
    void SetUp() override {
        fs::create_directories(folder.file("pics/holiday"));
        fs::create_directories(folder.file("pics/Zoo"));
        for (const char* f : {"b.bmp", "IMG_0001.JPG", "a.gif", "notes.txt", "x.png", "a;b.jpg", "c.Wmf"})
            folder.write(std::string("pics/") + f, "x");
        // The settings must be on disk before start, because the dialog reads them while it loads.
        writeSettings("700\r\n 1 \r\n/stored.bmp\r\n");
        start("/c");
        driver.handle([this] { dialog().Dir1.setPath(folder.file("pics")); });
    }
    prop& dialog() { return form<prop>(); }
    // Gives -1 for a name that is not listed, which the driver takes as no selection.
    int row(const std::string& name) {
        for (int i = 0; i < dialog().File1.ListCount(); ++i)
            if (dialog().File1.List(i) == name) return i;
        return -1;
    }
    std::string pics(const std::string& name) { return folder.file("pics/" + name); }
};

TEST_F(BrowserTest, SettingTheFolderRaisesChangeAndListsMatchingFiles) {
    EXPECT_EQ(dialog().File1.Path(), folder.file("pics"));
    std::vector<std::string> listed;
    for (int i = 0; i < dialog().File1.ListCount(); ++i) listed.push_back(dialog().File1.List(i));
    EXPECT_EQ(listed, (std::vector<std::string>{"a.gif", "a;b.jpg", "b.bmp", "c.Wmf", "IMG_0001.JPG"}));
    const auto& rows = dialog().Dir1.rowPaths();
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows.front(), FolderPath::chain(folder.path).front()); // the root
    // The rows run from the root down to the open folder, followed by its subfolders. Counting
    // from the end keeps the test independent of how deep the temporary folder lies.
    EXPECT_EQ(rows[rows.size() - 2], pics("holiday"));
    EXPECT_EQ(rows.back(), pics("Zoo"));
}

TEST_F(BrowserTest, OpeningAFolderMovesTheFileList) {
    folder.write("pics/holiday/sea.jpg", "x");
    const auto& rows = dialog().Dir1.rowPaths();
    driver.doubleClick(dialog().Dir1, int(rows.size()) - 2);
    EXPECT_EQ(dialog().Dir1.Path(), pics("holiday"));
    EXPECT_EQ(dialog().File1.Path(), pics("holiday"));
    ASSERT_EQ(dialog().File1.ListCount(), 1);
    EXPECT_EQ(dialog().File1.List(0), "sea.jpg");
}

TEST_F(BrowserTest, AClickPreviewsOnlyWhileTicked) {
    driver.addPicture(pics("b.bmp"), 30, 20);
    driver.addPicture(pics("a.gif"), 10, 10);
    driver.select(dialog().File1, row("b.bmp"));
    ASSERT_TRUE(dialog().picture1.picture().native());
    EXPECT_EQ(driver.backend().picturesLoaded_.back(), pics("b.bmp"));
    // 1665 twips are the designed 111 pixels at 15 twips each; the 30 pixel picture would
    // otherwise make it 450.
    EXPECT_EQ(dialog().picture1.Width(), 1665); // stretched: the control keeps its size
    const auto shown = dialog().picture1.picture().native();
    // Neither unticked (0) nor greyed (2) counts as ticked, so the earlier picture stays.
    for (int value : {0, 2}) {
        driver.tick(dialog().Check1, value);
        driver.select(dialog().File1, row("a.gif"));
        EXPECT_EQ(dialog().picture1.picture().native(), shown) << value;
    }
    driver.tick(dialog().Check1, 1);
    // Ticking the box loads nothing by itself; the next selection does.
    EXPECT_EQ(dialog().picture1.picture().native(), shown);
    driver.select(dialog().File1, row("a.gif"));
    EXPECT_NE(dialog().picture1.picture().native(), shown);
}

TEST_F(BrowserTest, ADoubleClickAppendsTheFullPathBehindTheStoredEntries) {
    driver.addPicture(pics("b.bmp"), 30, 20);
    driver.tick(dialog().Check1, 0);
    driver.doubleClick(dialog().File1, row("b.bmp"));
    // The same file twice gives two entries, since duplicates are kept.
    driver.doubleClick(dialog().File1, row("b.bmp"));
    ASSERT_EQ(dialog().List1.ListCount(), 3);
    EXPECT_EQ(dialog().List1.List(0), "/stored.bmp");
    EXPECT_EQ(dialog().List1.List(1), pics("b.bmp"));
    EXPECT_EQ(dialog().List1.List(2), pics("b.bmp"));
    EXPECT_FALSE(dialog().picture1.picture().native());
    driver.click(dialog().Command1);
    // The count line follows the list: one stored entry and two appended ones make 3.
    EXPECT_EQ(settings(), "700\r\n 3 \r\n/stored.bmp\r\n" + pics("b.bmp") + "\r\n" + pics("b.bmp") + "\r\n");
}

TEST_F(BrowserTest, APreviewThatDoesNotLoadClearsThePicture) {
    driver.addPicture(pics("b.bmp"), 30, 20);
    driver.select(dialog().File1, row("b.bmp"));
    ASSERT_TRUE(dialog().picture1.picture().native());
    // A double click still appends the path when the preview fails, and the failure raises no
    // message.
    driver.doubleClick(dialog().File1, row("a.gif")); // "x" is no picture
    EXPECT_FALSE(dialog().picture1.picture().native());
    EXPECT_EQ(dialog().List1.List(1), pics("a.gif"));
    EXPECT_TRUE(driver.messages().empty());
    EXPECT_FALSE(driver.ended());
}

TEST_F(BrowserTest, NoFileEventWithoutAFileSelected) {
    driver.select(dialog().File1, -1);
    // Row 99 lies past the end of the list, so like -1 it raises no event: nothing is appended and
    // nothing is loaded.
    driver.doubleClick(dialog().File1, 99);
    EXPECT_EQ(dialog().List1.ListCount(), 1);
    EXPECT_TRUE(driver.backend().picturesLoaded_.empty());
}

TEST_F(BrowserTest, AFolderThatCannotBeReadIsReportedAndTheListsStay) {
    const auto& rows = dialog().Dir1.rowPaths();
    const int zoo = int(rows.size()) - 1;
    // The folder goes after its row was listed, so the double click asks for a path that no longer
    // exists. Both lists must stay on the old folder together.
    fs::remove_all(pics("Zoo"));
    driver.doubleClick(dialog().Dir1, zoo);
    ASSERT_EQ(driver.messages().size(), 1u);
    EXPECT_NE(driver.messages()[0].text.find(pics("Zoo")), std::string::npos);
    EXPECT_EQ(dialog().Dir1.Path(), folder.file("pics"));
    EXPECT_EQ(dialog().File1.Path(), folder.file("pics"));
    EXPECT_FALSE(driver.ended());
}

TEST_F(BrowserTest, TheListsStartInLineOnTheStartingFolder) {
    // A second driver starts the program afresh, because SetUp has already moved the first one's
    // lists to pics.
    headless::HeadlessDriver d;
    startIn(d, "/c");
    const std::string here = fs::current_path().string();
    EXPECT_EQ(form<prop>().Dir1.Path(), here);
    EXPECT_EQ(form<prop>().File1.Path(), here);
    EXPECT_EQ(form<prop>().Drive1.Drive(), form<prop>().Drive1.driveOf(here));
    EXPECT_FALSE(form<prop>().Drive1.drives().empty());
    EXPECT_FALSE(form<prop>().Drive1.Drive().empty());
}
