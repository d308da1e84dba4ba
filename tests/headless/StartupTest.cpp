/*
 * Checks how orvell::Main turns the command line and the previous-instance flag into the saver,
 * the dialog or an immediate end, and how the cursor's display count is lowered and given back.
 * Tables run each row on a driver of its own. HideCursor and RestoreCursor work together through
 * the global SavedCursorCount, so a restore belongs after a hide.
 */
#include "TestSupport.h"

#include "forms/Runtime.h"
#include "forms/RuntimeError.h"
#include "saver/nox.h"
#include "settings/prop.h"
#include "startup/orvell.h"

using namespace forms;

class StartupTest : public ProgramTest {};

TEST_F(StartupTest, TheCommandLineChoosesTheMode) {
    struct Case { std::string commandLine; bool saver; bool dialog; };
    // The switches are found anywhere in the text, so "x/sy" starts the saver, and their case
    // matters, so "/S" does nothing. "/s" wins over "/c" in either order.
    const Case cases[] = {
        {"/s", true, false},         {"/c", false, true},           {"/c:1234", false, true},
        {"/s /c", true, false},      {"/c /s", true, false},        {"x/sy", true, false},
        {"", false, false},          {"/S", false, false},          {"/C", false, false},
        {"/p 1234", false, false},   {std::string(100000, 'x'), false, false},
        {"überall /ç", false, false}, {"-s", false, false},
    };
    for (const auto& c : cases) {
        headless::HeadlessDriver d;
        EXPECT_EQ(startIn(d, c.commandLine), 0) << c.commandLine.substr(0, 20);
        // isLoaded comes first because form<nox>() would load a form that is not there yet.
        EXPECT_EQ(isLoaded<nox>() && form<nox>().visible(), c.saver) << c.commandLine.substr(0, 20);
        EXPECT_EQ(isLoaded<prop>() && form<prop>().visible(), c.dialog) << c.commandLine.substr(0, 20);
        EXPECT_EQ(d.ended(), !c.saver && !c.dialog);
        EXPECT_EQ(d.cursorCount(), c.saver ? -1 : 0);
    }
}

TEST_F(StartupTest, ASecondInstanceEndsAtOnceAndLeavesTheCursorAlone) {
    for (const char* commandLine : {"/s", "/c", ""}) {
        headless::HeadlessDriver d;
        d.setPreviousInstance(true);
        d.setCommandLine(commandLine);
        EXPECT_EQ(d.start(orvell::Main), 0);
        EXPECT_TRUE(d.ended());
        // Counts the calls, since a hide followed by a restore would also leave the display count
        // at 0.
        EXPECT_EQ(d.showCursorCalls(), 0);
        EXPECT_FALSE(isLoaded<nox>() || isLoaded<prop>());
    }
}

TEST_F(StartupTest, HideAndRestoreKeepTheDisplayCount) {
    struct Case { int before; int hideCalls; int16_t saved; int hidden; };
    // Hiding lowers the count until it is negative, with at least one call: from 2 it takes three
    // calls to reach -1, and from -1 one call goes on to -2. Restoring makes as many calls
    // upwards, back to the count that was saved.
    const Case cases[] = {{0, 1, 0, -1}, {2, 3, 2, -1}, {-1, 1, -1, -2}};
    for (const auto& c : cases) {
        headless::HeadlessDriver d;
        d.setCursorCount(c.before);
        // This global outlives the driver, so the value from the row before has to be cleared.
        orvell::SavedCursorCount = 0;
        int hideCalls = 0, hidden = 0, restoreCalls = 0, restored = 0;
        d.handle([&] {
            orvell::HideCursor();
            hideCalls = d.showCursorCalls();
            hidden = d.cursorCount();
            orvell::RestoreCursor();
            restoreCalls = d.showCursorCalls() - hideCalls;
            restored = d.cursorCount();
        });
        EXPECT_EQ(hideCalls, c.hideCalls) << c.before;
        EXPECT_EQ(hidden, c.hidden) << c.before;
        EXPECT_EQ(restoreCalls, c.hideCalls) << c.before;
        EXPECT_EQ(restored, c.before) << c.before;
        EXPECT_EQ(orvell::SavedCursorCount, c.saved);
    }
}

TEST_F(StartupTest, ADisplayCountBeyond16BitsIsAnOverflow) {
    // 40000 is above 32767, the most SavedCursorCount can hold. Unlike the saver's LastY, the
    // value is not cut to fit: the error ends the program with status 1.
    driver.setCursorCount(40000);
    driver.handle([] { orvell::HideCursor(); });
    EXPECT_TRUE(driver.ended());
    EXPECT_EQ(driver.exitCode(), 1);
    ASSERT_FALSE(driver.messages().empty());
    EXPECT_NE(driver.messages()[0].text.find("Overflow"), std::string::npos);
}

TEST_F(StartupTest, AFailureInSaverModeShowsTheCursorBeforeItsMessage) {
    start("/s");
    ASSERT_EQ(driver.cursorCount(), -1);
    // An error that leaves a handler ends the program. The display count must then be back at 0,
    // or the desktop would be left without a cursor.
    driver.handle([] { throw RuntimeError::invalidCall(); });
    EXPECT_TRUE(driver.ended());
    EXPECT_EQ(driver.cursorCount(), 0);
    EXPECT_EQ(driver.messages().size(), 1u);
}
