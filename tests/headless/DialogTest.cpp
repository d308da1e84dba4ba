/*
 * Checks the settings dialog as it stands after loading: its design values, control positions, tab
 * order, stored list and interval text. The program is started with /c on the headless driver, and
 * the tests look both at the controls and at the peers the backend made for them. Tests that need
 * stored settings write the file before the start, as the dialog reads it while loading. Where the
 * list is edited, Command1 writes it back and the file itself is compared.
 */
#include "TestSupport.h"

#include "settings/prop.h"

using namespace forms;

class DialogTest : public ProgramTest {
protected:
    prop& dialog() { return form<prop>(); }
    std::vector<std::string> entries() {
        std::vector<std::string> out;
        for (int i = 0; i < dialog().List1.ListCount(); ++i) out.push_back(dialog().List1.List(i));
        return out;
    }
};

TEST_F(DialogTest, TheDialogIsDesignedAsASmallToolWindow) {
    start("/c");
    const auto& d = dialog().design();
    EXPECT_EQ(d.borderStyle, BorderStyle::FixedToolWindow);
    EXPECT_FALSE(d.maxButton || d.minButton || d.showInTaskbar);
    // Client sizes are kept in pixels and the expected values are in twips, 15 to a pixel: 488 by
    // 249 pixels give 7320 by 3735.
    EXPECT_EQ(d.clientWidth * 15, 7320);
    EXPECT_EQ(d.clientHeight * 15, 3735);
    EXPECT_EQ(d.iconResource, "settings.ico");
    EXPECT_EQ(dialog().Caption(), "");
    EXPECT_EQ(dialog().Check1.Value(), 1);
    EXPECT_EQ(dialog().Frame1.Caption(), "Properties");
    EXPECT_EQ(dialog().Command1.Caption(), "&Accept");
    EXPECT_EQ(dialog().Command2.Caption(), "&Cancel");
    EXPECT_EQ(dialog().Command3.Caption(), "&Help");
    EXPECT_EQ(dialog().Label1.Caption(), "Interval");
    EXPECT_TRUE(dialog().picture1.Stretch());
    EXPECT_FALSE(dialog().picture1.picture().native());
    EXPECT_EQ(dialog().File1.Pattern(), "*.bmp;*.dib;*.gif;*.jpg;*.wmf;*.emp;*.ico;*.cur");
    EXPECT_TRUE(dialog().Timer1.Enabled());
    EXPECT_EQ(dialog().Timer1.Interval(), 100);
    // Places in pixels; the frame's children count from the frame.
    struct Place { Control* c; int x, y, w, h; };
    const Place places[] = {
        {&dialog().Frame1, 260, 68, 219, 169},   {&dialog().Command3, 134, 62, 75, 23},
        {&dialog().Check1, 22, 146, 85, 19},     {&dialog().Text1, 56, 14, 61, 19},
        {&dialog().Command2, 134, 122, 77, 23},  {&dialog().Command1, 134, 92, 77, 23},
        {&dialog().picture1, 10, 42, 111, 101},  {&dialog().List1, 10, 4, 469, 56},
        {&dialog().File1, 122, 64, 127, 175},    {&dialog().Drive1, 10, 220, 107, 21},
        {&dialog().Dir1, 10, 62, 107, 156},
    };
    for (const auto& p : places) {
        auto* peer = driver.peer(*p.c);
        ASSERT_NE(peer, nullptr) << p.c->name();
        EXPECT_EQ(peer->bounds.x, p.x) << p.c->name();
        EXPECT_EQ(peer->bounds.y, p.y) << p.c->name();
        EXPECT_EQ(peer->bounds.width, p.w) << p.c->name();
        EXPECT_EQ(peer->bounds.height, p.h) << p.c->name();
        // A peer has a container exactly when its control sits in Frame1. A frame child attached
        // to the window instead would keep the same bounds but appear in the wrong place: Command3
        // at 134, 62 belongs at 394, 130 of the window.
        EXPECT_EQ(peer->container != nullptr, p.c->container() == &dialog().Frame1) << p.c->name();
    }
}

TEST_F(DialogTest, FocusStartsOnTheFolderListAndTabGoesRound) {
    start("/c");
    std::vector<Control*> expected = {&dialog().Dir1,     &dialog().Drive1,   &dialog().File1,
                                      &dialog().List1,    &dialog().Command1, &dialog().Command2,
                                      &dialog().Text1,    &dialog().Check1,   &dialog().Command3};
    EXPECT_EQ(dialog().tabOrder(), expected);
    EXPECT_EQ(driver.focused(dialog()), dialog().Dir1.basePeer());
    // The loop runs one step past the last control: with nine controls, i = 9 gives index 0, so
    // the ninth Tab must come back to Dir1.
    for (size_t i = 1; i <= expected.size(); ++i) {
        driver.pressTab(dialog());
        EXPECT_EQ(driver.focused(dialog()), expected[i % expected.size()]->basePeer()) << i;
    }
    // The second argument tabs backwards, from the first control round to the last.
    driver.pressTab(dialog(), true);
    EXPECT_EQ(driver.focused(dialog()), dialog().Command3.basePeer());
}

TEST_F(DialogTest, ADoubleClickRemovesTheSelectedEntry) {
    writeSettings("1\r\n 5 \r\na\r\nb\r\nc\r\nd\r\ne\r\n");
    start("/c");
    driver.doubleClick(dialog().List1, 2);
    EXPECT_EQ(entries(), (std::vector<std::string>{"a", "b", "d", "e"}));
    // Later rows move up after each removal, so row 0 is the next entry each time and four double
    // clicks empty the list.
    for (int i = 0; i < 4; ++i) driver.doubleClick(dialog().List1, 0);
    EXPECT_TRUE(entries().empty());
    driver.click(dialog().Command1);
    // An emptied list still writes its count line, and the interval is kept.
    EXPECT_EQ(settings(), "1\r\n 0 \r\n");
}

TEST_F(DialogTest, ADoubleClickWithNothingSelectedDoesNothing) {
    start("/c");
    // Row -1 means no selection. RemoveItem(-1) would raise a run-time error and end the program,
    // so the double click must not get that far.
    driver.doubleClick(dialog().List1, -1);
    EXPECT_FALSE(driver.ended());
    EXPECT_TRUE(driver.messages().empty());
}

TEST_F(DialogTest, TheTextIsTheStoredIntervalNotTheDesignText) {
    writeSettings("1250\r\n 0 \r\n");
    start("/c");
    EXPECT_EQ(dialog().Text1.Text(), "1250");
    // The peer is checked as well, because a value set during loading must also reach the control
    // on screen.
    EXPECT_EQ(driver.peer(dialog().Text1)->caption, "1250");
}
