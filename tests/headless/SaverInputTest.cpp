/*
 * Sends simulated keys, clicks and mouse moves to the saver window and checks which of them end
 * the program. The fixture starts each test with "/s" and a display count of -1, so a test that
 * ends the run can check that the count is back at 0. Points are given in twips over the window
 * and reach whatever picture lies there, so the chosen numbers decide which control gets the
 * input. LastX and LastY of the form carry the last position from one move to the next.
 */
#include "TestSupport.h"

#include "saver/nox.h"

using namespace forms;

class SaverInputTest : public ProgramTest {
protected:
    void SetUp() override {
        start("/s");
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
        // cursor that was not hidden.
        ASSERT_EQ(driver.cursorCount(), -1);
    }
    nox& saver() { return form<nox>(); }
    void expectEndedWithCursor() {
        EXPECT_TRUE(driver.ended());
        EXPECT_EQ(driver.exitCode(), 0);
        EXPECT_EQ(driver.cursorCount(), 0);
    }
};

TEST_F(SaverInputTest, TheWindowIsDesignedAsASaver) {
    const auto& d = saver().design();
    EXPECT_EQ(d.borderStyle, BorderStyle::None);
    EXPECT_EQ(d.windowState, WindowState::Maximized);
    EXPECT_FALSE(d.showInTaskbar);
    EXPECT_EQ(d.backColor, 0x000000u);
    struct Place { Image* image; float left, top, width, height; };
    // Image4 starts almost wholly off the left edge: -3390 + 3465 leaves 75 twips in view.
    const Place places[] = {{&saver().Image4, -3390, 5310, 3465, 810},
                            {&saver().Image2, 2640, 3450, 4050, 825},
                            {&saver().Image3, 2460, 1170, 4125, 1170},
                            {&saver().Image1, 780, 690, 1395, 1335}};
    for (const auto& p : places) {
        EXPECT_EQ(p.image->Left(), p.left) << p.image->name();
        EXPECT_EQ(p.image->Top(), p.top) << p.image->name();
        EXPECT_EQ(p.image->Width(), p.width) << p.image->name();
        EXPECT_EQ(p.image->Height(), p.height) << p.image->name();
        EXPECT_TRUE(p.image->Visible());
    }
    auto* peer = driver.peer(saver().Image3);
    ASSERT_NE(peer, nullptr);
    // The peer is measured in pixels at 15 twips each: 2460 / 15 = 164, and below 1170 / 15 = 78.
    EXPECT_EQ(peer->bounds.x, 164);
    EXPECT_EQ(peer->bounds.y, 78);
}

TEST_F(SaverInputTest, AnyKeyEndsTheSaver) {
    driver.keyDown(saver(), 16); // Shift alone
    expectEndedWithCursor();
}

TEST_F(SaverInputTest, AClickOnTheWindowOrTheSlidePictureEnds) {
    // The point 1500, 300 lies above Image1, whose top is 690, so the window itself gets this
    // click.
    driver.mouseDown(saver(), 100 * 15, 20 * 15, 2);
    expectEndedWithCursor();
}

TEST_F(SaverInputTest, AClickOnTheEmptySlidePictureEnds) {
    // Just inside the corner of Image1 at 780, 690.
    driver.mouseDown(saver(), 800, 700);
    expectEndedWithCursor();
}

TEST_F(SaverInputTest, TheMovementTest) {
    // Each case: the moves in twips over the window; the saver ends at the last one or runs on.
    struct Move { float x, y; };
    struct Case { const char* what; std::vector<Move> moves; bool ends; };
    // A record of 0,0 counts as no record, so the move after it is stored and not compared; an X
    // of 0 with another Y is a real record. X is kept with its fraction. Y is rounded to a whole
    // number, halves to the even one: 22.5 is stored as 22, so a move to 22 matches, while a
    // repeat at 22.5 differs from the stored 22 and ends the saver.
    const std::vector<Case> cases = {
        {"first move only records", {{450, 300}}, false},
        {"same place again", {{450, 300}, {450, 300}, {450, 300}}, false},
        {"moved across", {{450, 300}, {465, 300}}, true},
        {"moved down", {{450, 300}, {450, 315}}, true},
        {"0,0 counts as none", {{0, 0}, {15, 0}}, false},
        {"after 0,0 the next records", {{0, 0}, {15, 0}, {15, 0}}, false},
        {"after 0,0 a change ends", {{0, 0}, {15, 0}, {30, 0}}, true},
        {"X 0 with Y counts", {{0, 450}, {0, 465}}, true},
        {"Y is kept whole", {{450, 22.5f}, {450, 22}}, false},
        {"a half Y never equals", {{450, 22.5f}, {450, 22.5f}}, true},
        {"X is kept exactly", {{450.5f, 300}, {450.5f, 300}}, false},
        {"a tiny X difference ends", {{450.5f, 300}, {450.25f, 300}}, true},
        {"a button held is a move too", {{450, 300}, {450, 300}}, false},
    };
    for (const auto& c : cases) {
        // Each case needs its own run, or the record and the ended state of the case before would
        // carry over.
        headless::HeadlessDriver d;
        startIn(d, "/s");
        // Moves far from the pictures, so they go to the window.
        for (const auto& m : c.moves) d.mouseMove(form<nox>(), m.x, m.y, 1);
        EXPECT_EQ(d.ended(), c.ends) << c.what;
    }
}

// The record holds bare numbers, not the control they were measured from. A picture move at 450,
// 300 from its own corner therefore matches a window move at 450, 300, though the two screen
// points lie 780 and 690 twips apart.
TEST_F(SaverInputTest, TheSlidePictureSharesTheRecordInItsOwnCoordinates) {
    // The window records 450, 300; the same screen point over Image1 reports other numbers.
    driver.mouseMove(saver(), 450, 300);
    driver.mouseMove(saver(), 450, 300); // same place, same record
    EXPECT_FALSE(driver.ended());
    driver.mouseMove(saver(), 780 + 450, 690 + 300); // over Image1: X 450, Y 300 from its corner
    EXPECT_FALSE(driver.ended());
    EXPECT_EQ(saver().LastY, 300);
    driver.mouseMove(saver(), 780 + 465, 690 + 300);
    expectEndedWithCursor();
}

TEST_F(SaverInputTest, InputOverAnIntroPictureEndsNothing) {
    driver.mouseMove(saver(), 100, 100);
    driver.mouseDown(saver(), 3000, 2000); // over the banner picture
    driver.mouseMove(saver(), 3000, 2000);
    // Still inside Image3, which spans 2460 to 6585 across and 1170 to 2340 down. Over the window
    // such a jump would count as movement.
    driver.mouseMove(saver(), 3100, 2010);
    EXPECT_FALSE(driver.ended());
    EXPECT_EQ(saver().LastY, 100); // the record is untouched
    EXPECT_EQ(saver().LastX.toDouble(), 100);
}

TEST_F(SaverInputTest, AfterEndSaverTheHandlerDoesNothingFurther) {
    driver.keyDown(saver(), 'A');
    EXPECT_TRUE(driver.ended());
    const int calls = driver.showCursorCalls();
    driver.keyDown(saver(), 'B');
    driver.advance(20000);
    // An unchanged call count shows more than an unchanged display count would: a further hide and
    // show would cancel out there.
    EXPECT_EQ(driver.showCursorCalls(), calls);
    EXPECT_TRUE(driver.messages().empty());
    EXPECT_FALSE(folder.exists("kiv.ini"));
}

TEST_F(SaverInputTest, AYBeyondSixteenBitsIsHeldAtTheEnd) {
    driver.mouseMove(saver(), 100, 40000);
    EXPECT_FALSE(driver.ended());
    // 40000 does not fit a 16-bit integer, so LastY stops at 32767 and no overflow error ends the
    // run.
    EXPECT_EQ(saver().LastY, 32767);
}
