/*
 * Exercises the forms runtime with two small forms in place of the program's own: loading at first
 * reference, timers, unloading, fatal errors, End, event order and list box limits. Form handlers
 * write to one static log that outlives forms and runs, so the fixture empties it before each
 * test. The tests act through the driver, then check the forms, the log and the driver's state.
 */
#include "TestSupport.h"

#include "forms/CommandButton.h"
#include "forms/Form.h"
#include "forms/Interaction.h"
#include "forms/ListBox.h"
#include "forms/Runtime.h"
#include "forms/RuntimeError.h"
#include "forms/Timer.h"

using namespace forms;

namespace {

// Kept outside the forms because a form's own members are lost when it is unloaded; the loads of a
// form that was loaded twice can still be counted here.
struct Log {
    static std::vector<std::string>& events() {
        static std::vector<std::string> e;
        return e;
    }
};

// Interval 1 asks for far more ticks than the runtime gives, which the 64-a-second test relies on.
// The tick count lives in the form, so a fresh instance starts at 0.
class Ticker : public Form {
public:
    Ticker() : Form("Ticker"), Timer1(*this, "Timer1"), Button(*this, "Button") {
        Timer1.setInterval(1);
        Timer1.onTimer = [this] { ++ticks; };
        Button.onClick = [] { Log::events().push_back("click"); };
    }
    Timer Timer1;
    CommandButton Button;
    int ticks = 0;

protected:
    void Form_Load() override { Log::events().push_back("load"); }
};

class Other : public Form {
public:
    Other() : Form("Other") {}
};

} // namespace

class RuntimeTest : public ::testing::Test {
protected:
    RuntimeTest() { Log::events().clear(); }
    headless::HeadlessDriver driver;
};

TEST_F(RuntimeTest, AFormLoadsAtItsFirstReferenceOnce) {
    driver.start([] {
        form<Ticker>();
        form<Ticker>().Show();
    });
    EXPECT_EQ(Log::events(), std::vector<std::string>{"load"});
    EXPECT_TRUE(form<Ticker>().visible());
    EXPECT_FALSE(driver.ended());
}

// At 64 ticks a second a tick takes at least 15.625 ms, so 1000 ms give 64. An interval of 100
// adds 10, making 74, and the two halves of 50 ms add one more, 75.
TEST_F(RuntimeTest, NoTimerTicksMoreThan64TimesASecond) {
    driver.start([] { form<Ticker>().Show(); });
    driver.advance(1000);
    EXPECT_EQ(form<Ticker>().ticks, 64);
    form<Ticker>().Timer1.setInterval(100);
    driver.advance(1000);
    EXPECT_EQ(form<Ticker>().ticks, 74);
    form<Ticker>().Timer1.setInterval(100); // the same value does not restart the count
    driver.advance(50);
    form<Ticker>().Timer1.setInterval(100);
    driver.advance(50);
    EXPECT_EQ(form<Ticker>().ticks, 75);
    form<Ticker>().Timer1.setInterval(0); // 0 stops it
    driver.advance(1000);
    EXPECT_EQ(form<Ticker>().ticks, 75);
    EXPECT_THROW(form<Ticker>().Timer1.setInterval(65536), RuntimeError);
    EXPECT_THROW(form<Ticker>().Timer1.setInterval(-1), RuntimeError);
    EXPECT_EQ(form<Ticker>().Timer1.Interval(), 0);
}

TEST_F(RuntimeTest, TheProgramEndsWhenNoFormIsLoaded) {
    EXPECT_EQ(driver.start([] {}), 0);
    EXPECT_TRUE(driver.ended());
}

TEST_F(RuntimeTest, AHiddenLoadedFormKeepsTheProgramRunning) {
    driver.start([] {
        form<Other>().Show();
        form<Ticker>();
    });
    driver.closeBox(form<Other>());
    EXPECT_FALSE(driver.ended());
    EXPECT_FALSE(isLoaded<Other>());
    driver.handle([] { Unload(form<Ticker>()); });
    EXPECT_TRUE(driver.ended());
    EXPECT_EQ(driver.exitCode(), 0);
}

TEST_F(RuntimeTest, UnloadDiscardsControlsAndAReferenceLoadsAfresh) {
    driver.start([] { form<Ticker>().Show(); });
    // Other stays loaded so that unloading Ticker does not end the program.
    form<Other>();
    driver.advance(100);
    driver.handle([] { Unload(form<Ticker>()); });
    EXPECT_FALSE(isLoaded<Ticker>());
    EXPECT_EQ(form<Ticker>().ticks, 0);
    EXPECT_EQ(Log::events(), (std::vector<std::string>{"load", "load"}));
}

TEST_F(RuntimeTest, AnUnhandledErrorIsShownAndEndsTheProgram) {
    bool hookRan = false;
    driver.start([&] {
        form<Ticker>().Show();
        Runtime::get().setBeforeFatalError([&] { hookRan = true; });
        form<Ticker>().Timer1.onTimer = [] { throw RuntimeError::overflow(); };
    });
    driver.advance(100);
    EXPECT_TRUE(driver.ended());
    EXPECT_EQ(driver.exitCode(), 1);
    EXPECT_TRUE(hookRan);
    ASSERT_EQ(driver.messages().size(), 1u);
    EXPECT_EQ(driver.messages()[0].title, "pictale");
    EXPECT_NE(driver.messages()[0].text.find("Run-time error '6'"), std::string::npos);
    EXPECT_NE(driver.messages()[0].text.find("Overflow"), std::string::npos);
}

TEST_F(RuntimeTest, EndRunsNothingFurther) {
    bool after = false;
    driver.start([&] {
        form<Ticker>().Show();
        form<Ticker>().Button.onClick = [&] {
            // End does not return here, so the assignment after it is not reached.
            End();
            after = true;
        };
    });
    driver.click(form<Ticker>().Button);
    EXPECT_TRUE(driver.ended());
    EXPECT_FALSE(after);
    EXPECT_TRUE(driver.backend().processEnded_);
}

TEST_F(RuntimeTest, EventsDuringAHandlerWaitForItsEnd) {
    std::vector<std::string> order;
    driver.start([] { form<Ticker>().Show(); });
    // A click made inside a handler is queued and delivered before handle returns to the test,
    // which is why the log ends with it.
    driver.handle([&] {
        order.push_back("first begins");
        driver.click(form<Ticker>().Button); // arrives while this handler runs
        order.push_back("first ends");
    });
    EXPECT_EQ(order, (std::vector<std::string>{"first begins", "first ends"}));
    EXPECT_EQ(Log::events().back(), "click");
}

TEST_F(RuntimeTest, ListBoxLimitsAndIndexes) {
    driver.start([] { form<Other>().Show(); });
    ListBox list(form<Other>(), "List1");
    // Reading past the end gives an empty text, while a negative index is an error; RemoveItem
    // also refuses the index just past the end.
    EXPECT_EQ(list.List(0), "");
    list.AddItem("a");
    EXPECT_EQ(list.List(5), "");
    EXPECT_THROW(list.List(-1), RuntimeError);
    EXPECT_THROW(list.RemoveItem(-1), RuntimeError);
    EXPECT_THROW(list.RemoveItem(1), RuntimeError);
    // "a" is already in the list, so 32766 more reach the limit of 32767, the largest signed
    // 16-bit count.
    for (int i = 1; i < ListBox::MaxItems; ++i) list.AddItem("x");
    EXPECT_EQ(list.ListCount(), 32767);
    EXPECT_THROW(list.AddItem("one too many"), RuntimeError);
    EXPECT_EQ(list.ListCount(), 32767);
}
