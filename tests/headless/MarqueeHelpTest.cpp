/*
 * Checks the settings dialog's typed caption and the help window it opens, on the headless
 * backend. The tests move time by advancing the driver, act through its clicks and close boxes,
 * then read the forms back. As form<T>() loads a form that is not loaded, a test that expects one
 * to be gone asks isLoaded instead. The marquee tests call start themselves with the mode they
 * need, while HelpTest opens the settings dialog in SetUp.
 */
#include "TestSupport.h"

#include "forms/Strings.h"
#include "help/hlp.h"
#include "settings/prop.h"

using namespace forms;

class MarqueeTest : public ProgramTest {
protected:
    prop& dialog() { return form<prop>(); }
    // The dialog's timer ticks every 100 ms, so n ticks are n * 100 ms of driver time.
    void ticks(int n) { driver.advance(n * 100.0); }
};

// One character is added per tick: tick 1 shows 1 character, tick 127 all 127, and tick 128 begins
// again at 1 with no empty caption between.
TEST_F(MarqueeTest, TheCaptionTypesTheCreditAndStartsAgain) {
    const std::string credit = prop::Credit;
    ASSERT_EQ(Len(credit), 127);
    start("/c");
    EXPECT_EQ(dialog().Caption(), "");
    ticks(1);
    EXPECT_EQ(dialog().Caption(), credit.substr(0, 1));
    ticks(126);
    EXPECT_EQ(dialog().Caption(), credit);
    ticks(1);
    EXPECT_EQ(dialog().Caption(), credit.substr(0, 1));
    EXPECT_EQ(driver.window(dialog())->caption, credit.substr(0, 1));
}

// A blank at index 5 would be typed by tick 6, so the caption then ends in it; trimming there
// would make it one character short.
TEST_F(MarqueeTest, ABlankAtTheEndOfTheTypedPartStays) {
    const std::string credit = prop::Credit;
    const size_t blank = credit.find(' ');
    start("/c");
    ticks(int(blank) + 1);
    EXPECT_EQ(dialog().Caption(), credit.substr(0, blank + 1));
    EXPECT_EQ(dialog().Caption().back(), ' ');
    ticks(1);
    EXPECT_EQ(dialog().Caption(), credit.substr(0, blank + 2));
}

TEST_F(MarqueeTest, RunsUnseenInSaverModeAndWithoutSettings) {
    start("/s");
    driver.advance(1000);
    EXPECT_FALSE(dialog().visible());
    // 1000 ms hold ten ticks of 100 ms; the check allows for one fewer.
    EXPECT_GE(Len(dialog().Caption()), 9);
}

class HelpTest : public ProgramTest {
protected:
    void SetUp() override { start("/c"); }
    prop& dialog() { return form<prop>(); }
};

TEST_F(HelpTest, OneHelpWindowHoweverOftenItIsAskedFor) {
    driver.click(dialog().Command3);
    hlp* first = &form<hlp>();
    driver.click(dialog().Command3);
    driver.click(dialog().Command3);
    // The same address after more clicks shows that the loaded window was reused.
    EXPECT_EQ(&form<hlp>(), first);
    EXPECT_TRUE(form<hlp>().visible());
    const auto& d = form<hlp>().design();
    EXPECT_EQ(form<hlp>().Caption(), "Driftglow Help");
    EXPECT_EQ(d.borderStyle, BorderStyle::SizableToolWindow);
    EXPECT_EQ(d.backColor, 0xFFFFFFu);
    EXPECT_TRUE(d.picture);
    EXPECT_EQ(d.clientWidth, 522);
    EXPECT_EQ(d.clientHeight, 428);
    EXPECT_EQ(form<hlp>().Command1(1).Caption(), "Help");
    EXPECT_EQ(form<hlp>().Command1(0).Caption(), "Cool");
    EXPECT_EQ(driver.focused(form<hlp>()), form<hlp>().Command1(0).basePeer());
    EXPECT_EQ(driver.peer(form<hlp>().Command1(1))->bounds.x, 276);
    EXPECT_EQ(driver.peer(form<hlp>().Command1(0))->font.name, "MS Sans Serif");
}

TEST_F(HelpTest, TheHelpWindowOpensBesideTheDialog) {
    driver.click(dialog().Command3);
    EXPECT_EQ(driver.window(form<hlp>())->design.beside, dialog().peer());
    EXPECT_EQ(driver.window(dialog())->design.beside, nullptr);
}

TEST_F(HelpTest, HelpAnswersEveryTimeAndTheWindowStays) {
    driver.click(dialog().Command3);
    for (int i = 0; i < 3; ++i) driver.click(form<hlp>().Command1(1));
    ASSERT_EQ(driver.messages().size(), 3u);
    EXPECT_EQ(driver.messages()[0].text, "No further Help please..");
    EXPECT_EQ(driver.messages()[0].title, "pictale");
    EXPECT_EQ(driver.messages()[0].style, 0);
    EXPECT_TRUE(isLoaded<hlp>());
}

TEST_F(HelpTest, CoolAndTheCloseBoxUnloadAndHelpOpensAfresh) {
    driver.click(dialog().Command3);
    driver.click(form<hlp>().Command1(0));
    EXPECT_FALSE(isLoaded<hlp>());
    driver.click(dialog().Command3);
    EXPECT_TRUE(form<hlp>().visible());
    EXPECT_EQ(driver.focused(form<hlp>()), form<hlp>().Command1(0).basePeer());
    driver.closeBox(form<hlp>());
    EXPECT_FALSE(isLoaded<hlp>());
    EXPECT_FALSE(driver.ended());
}

// Either window alone keeps the program running; the end comes when the second is unloaded, here
// the help window.
TEST_F(HelpTest, TheProgramEndsWithTheLastWindowInEitherOrder) {
    driver.click(dialog().Command3);
    driver.click(dialog().Command2);
    EXPECT_FALSE(driver.ended());
    driver.click(form<hlp>().Command1(0));
    EXPECT_TRUE(driver.ended());
}

TEST_F(HelpTest, HelpClosedFirstThenTheDialog) {
    driver.click(dialog().Command3);
    driver.closeBox(form<hlp>());
    EXPECT_FALSE(driver.ended());
    driver.closeBox(dialog());
    EXPECT_TRUE(driver.ended());
}
