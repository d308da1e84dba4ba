/*
 * Runs the saver on simulated time, from the sliding title through the slides that follow it.
 * Timer2 moves the title until the intro ends on tick 651, then Timer1 takes over and shows one
 * list entry per tick. Each paint reads the settings, which gives Timer1 its interval while it is
 * still disabled. Most slide tests therefore call playIntro first and then advance by whole
 * intervals. The last test checks on its own how interval text becomes milliseconds.
 */
#include "TestSupport.h"

#include "forms/Runtime.h"
#include "saver/SlideInterval.h"
#include "saver/nox.h"
#include "settings/prop.h"

#include <cmath>
#include <random>

using namespace forms;

namespace {
constexpr double kTickMs = 1000.0 / 64; // the fastest a timer ticks
} // namespace

class IntroSlideshowTest : public ProgramTest {
protected:
    nox& saver() { return form<nox>(); }
    void ticks(int n) { driver.advance(n * kTickMs); }
    // Starts the saver with these settings and plays the intro to its end.
    void playIntro(const std::string& settingsFile) {
        writeSettings(settingsFile);
        start("/s");
        ticks(651);
        // ASSERT_FALSE leaves this helper but not the test that called it, which goes on after a
        // failure here.
        ASSERT_FALSE(saver().Timer2.Enabled());
    }
};

TEST_F(IntroSlideshowTest, TheTitleSlidesInAndTheIntroEndsOnTick651) {
    writeSettings("700\r\n 0 \r\n");
    start("/s");
    ticks(1);
    // Each tick puts the title at IntroX less its width and then adds 20 to IntroX. With a width
    // of 3465, the first tick uses 0 and gives -3465.
    EXPECT_EQ(saver().Image4.Left(), -3465);
    EXPECT_EQ(saver().IntroX, 20);
    ticks(649);
    EXPECT_EQ(saver().IntroX, 13000);
    // Tick 650 still placed the title with IntroX at 12980, hence the 20 taken off.
    EXPECT_EQ(saver().Image4.Left(), 13000 - 20 - 3465);
    EXPECT_TRUE(saver().Timer2.Enabled());
    EXPECT_TRUE(saver().Image3.Visible());
    ticks(1);
    EXPECT_EQ(saver().Image4.Left(), 13000 - 3465);
    EXPECT_EQ(saver().IntroX, 13020);
    EXPECT_FALSE(saver().Image3.Visible());
    EXPECT_FALSE(saver().Image2.Visible());
    EXPECT_FALSE(saver().Image4.Visible());
    EXPECT_TRUE(saver().Timer1.Enabled());
    EXPECT_EQ(saver().Timer1.Interval(), 700);
    EXPECT_FALSE(saver().Timer2.Enabled());
    ticks(100);
    // With Timer2 off, neither IntroX nor the hidden title moves any more.
    EXPECT_EQ(saver().IntroX, 13020);
    EXPECT_EQ(saver().Image4.Left(), 13000 - 3465);
    // About ten seconds at 64 ticks a second.
    EXPECT_NEAR(driver.nowMs(), 751 * kTickMs, 1);
}

TEST_F(IntroSlideshowTest, ATitleOfAnotherWidthStillEndsAt13000) {
    start("/s");
    saver().Image4.setWidth(1000);
    ticks(651);
    // The end depends on the title's right edge reaching 13000, not on its left, so a narrower
    // title takes the same 651 ticks and stops further right.
    EXPECT_EQ(saver().Image4.Left(), 13000 - 1000);
    EXPECT_FALSE(saver().Timer2.Enabled());
}

TEST_F(IntroSlideshowTest, RepaintsSetTheIntervalButStartNoTick) {
    writeSettings("200\r\n 1 \r\n/pics/a.bmp\r\n");
    driver.addPicture("/pics/a.bmp", 10, 10);
    start("/s");
    ticks(1);
    EXPECT_EQ(saver().Timer1.Interval(), 200); // the first paint read the settings
    // The loop brings the total to 201 ticks, over three seconds but well short of 651. Timer1 has
    // its 200 ms interval all that time, yet stays disabled until the intro is over.
    for (int i = 0; i < 20; ++i) {
        driver.repaint(saver());
        ticks(10);
    }
    EXPECT_FALSE(saver().Timer1.Enabled());
    EXPECT_TRUE(saver().SlideIndex.isEmpty());
    EXPECT_TRUE(driver.backend().picturesLoaded_.empty());
}

TEST_F(IntroSlideshowTest, TheFirstSlideComesOneIntervalAfterTheIntro) {
    driver.addPicture("/pics/a.bmp", 10, 10);
    playIntro("700\r\n 1 \r\n/pics/a.bmp\r\n");
    // Timer1 starts counting when the intro ends: 690 ms is just short of the 700 ms interval and
    // 710 ms just past it.
    driver.advance(690);
    EXPECT_TRUE(driver.backend().picturesLoaded_.empty());
    driver.advance(20);
    EXPECT_EQ(driver.backend().picturesLoaded_.size(), 1u);
    EXPECT_TRUE(saver().Image1.Visible());
}

TEST_F(IntroSlideshowTest, SlidesFollowTheListAndWrap) {
    for (const char* p : {"/p/0.bmp", "/p/1.bmp", "/p/2.bmp"}) driver.addPicture(p, 20, 20);
    playIntro("100\r\n 3 \r\n/p/0.bmp\r\n/p/1.bmp\r\n/p/2.bmp\r\n");
    std::vector<double> indexes;
    for (int i = 0; i < 7; ++i) {
        driver.advance(100);
        indexes.push_back(saver().SlideIndex.toDouble());
    }
    // SlideIndex is read after the tick has moved it on, so it is one more than the zero-based
    // entry just loaded. After 3 the next tick starts again with entry 0 and leaves 1.
    EXPECT_EQ(indexes, (std::vector<double>{1, 2, 3, 1, 2, 3, 1}));
    EXPECT_EQ(driver.backend().picturesLoaded_,
              (std::vector<std::string>{"/p/0.bmp", "/p/1.bmp", "/p/2.bmp", "/p/0.bmp", "/p/1.bmp", "/p/2.bmp", "/p/0.bmp"}));
}

TEST_F(IntroSlideshowTest, OneEntryIsLoadedAnewEveryTick) {
    driver.addPicture("/p/one.bmp", 20, 20);
    playIntro("100\r\n 1 \r\n/p/one.bmp\r\n");
    for (int i = 0; i < 3; ++i) {
        driver.advance(100);
        EXPECT_EQ(saver().SlideIndex.toDouble(), 1);
    }
    EXPECT_EQ(driver.backend().picturesLoaded_.size(), 3u);
    EXPECT_EQ(driver.backend().seedCalls_, 3u); // reseeded on every tick
}

TEST_F(IntroSlideshowTest, AnEmptyListRunsForever) {
    playIntro("1\r\n 0 \r\n");
    // An interval of 1 ms is held to 64 ticks a second, so this is 40000 ticks. SlideIndex goes
    // past 32767, so it has to widen beyond 16 bits instead of overflowing, which would end the
    // program.
    driver.advance(40000 * kTickMs);
    EXPECT_FALSE(driver.ended());
    EXPECT_TRUE(driver.messages().empty());
    EXPECT_EQ(saver().SlideIndex.toDouble(), 40000);
    EXPECT_FALSE(saver().Image1.picture().native());
}

TEST_F(IntroSlideshowTest, AMissingSettingsFileLeavesTheWindowBlack) {
    start("/s");
    ticks(2000);
    // Without a file the interval stays 0. A timer with interval 0 does not tick even when
    // enabled, so SlideIndex is still Empty.
    EXPECT_TRUE(saver().Timer1.Enabled());
    EXPECT_EQ(saver().Timer1.Interval(), 0);
    EXPECT_TRUE(saver().SlideIndex.isEmpty());
}

TEST_F(IntroSlideshowTest, APictureThatDoesNotLoadIsLeftOut) {
    driver.addPicture("/p/good.bmp", 20, 20);
    driver.addBrokenPicture("/p/bad.jpg");
    // The second entry is a broken picture and the third is not registered at all. Both hide
    // Image1 and still use up their tick, so the fourth tick comes round to the good one.
    playIntro("100\r\n 3 \r\n/p/good.bmp\r\n/p/bad.jpg\r\n/p/gone.gif\r\n");
    driver.advance(100);
    EXPECT_TRUE(saver().Image1.Visible());
    driver.advance(100);
    EXPECT_FALSE(saver().Image1.Visible());
    driver.advance(100);
    EXPECT_FALSE(saver().Image1.Visible());
    EXPECT_EQ(saver().SlideIndex.toDouble(), 3);
    driver.advance(100);
    EXPECT_TRUE(saver().Image1.Visible());
    EXPECT_FALSE(driver.ended());
    EXPECT_TRUE(driver.messages().empty());
}

// The area is 9000 by 7000 twips, or 600 by 466.67 pixels. The sizes lie inside it, exactly on its
// width, just under its height and beyond either or both.
TEST_F(IntroSlideshowTest, PlacementStaysInsideTheAreaUnclamped) {
    struct Size { int w, h; };
    const Size sizes[] = {{10, 10}, {600, 466}, {600, 300}, {640, 100}, {100, 500}, {1000, 800}};
    std::string file = "1\r\n " + std::to_string(std::size(sizes)) + " \r\n";
    for (size_t i = 0; i < std::size(sizes); ++i) {
        const std::string p = "/p/" + std::to_string(i) + ".bmp";
        driver.addPicture(p, sizes[i].w, sizes[i].h);
        file += p + "\r\n";
    }
    playIntro(file);
    for (int round = 0; round < 30; ++round) {
        // One tick shows one entry, and the list wraps after the last, so the sizes stay in step
        // with the slides in every round.
        for (const auto& s : sizes) {
            driver.advance(kTickMs);
            const float w = s.w * 15.0f, h = s.h * 15.0f;
            const float left = saver().Image1.Left(), top = saver().Image1.Top();
            EXPECT_EQ(saver().Image1.Width(), w);
            if (w <= 9000) {
                EXPECT_GE(left, 0);
                EXPECT_LE(left, 9000 - w);
            } else {
                // The room left is negative for a picture wider than the area: 640 pixels are 9600
                // twips, so the left edge lies between -600 and 0. The draw stays below 1, hence
                // the strict bound.
                EXPECT_GT(left, 9000 - w);
                EXPECT_LE(left, 0);
            }
            if (w == 9000) {
                EXPECT_EQ(left, 0);
            }
            if (h <= 7000) {
                EXPECT_GE(top, 0);
                EXPECT_LE(top, 7000 - h);
            } else {
                EXPECT_GT(top, 7000 - h);
                EXPECT_LE(top, 0);
            }
        }
    }
}

TEST_F(IntroSlideshowTest, PlacementIsTheDrawTimesTheRoomLeft) {
    driver.addPicture("/p/a.bmp", 100, 50);
    playIntro("100\r\n 1 \r\n/p/a.bmp\r\n");
    driver.advance(100);
    // The generator, reseeded as the tick reseeds it.
    std::mt19937_64 g(driver.backend().seedCalls_ * 0x9E3779B97F4A7C15ull);
    // Shifting by 40 keeps the top 24 bits, and dividing by 2 to the 24th gives a float from 0 up
    // to but not including 1. The first draw is for the left and the second for the top, so their
    // order matters.
    const float r1 = float(g() >> 40) * (1.0f / 16777216.0f);
    const float r2 = float(g() >> 40) * (1.0f / 16777216.0f);
    // The picture is 1500 by 750 twips. The product is formed in double and narrowed once, which
    // lets the test ask for exact equality.
    EXPECT_EQ(saver().Image1.Left(), float(double(r1) * (9000.0 - 1500.0)));
    EXPECT_EQ(saver().Image1.Top(), float(double(r2) * (7000.0 - 750.0)));
}

TEST(SlideIntervalTest, TextToMilliseconds) {
    struct Case { const char* text; int32_t ms; };
    // Halves round to even, so 1.5 and 2.5 both give 2. Results are held to 0 through 65535, the
    // range a timer accepts. The limit has to come before the conversion to a whole number, as
    // 2147483647.5 and 1e999 would overflow there.
    const Case cases[] = {{"700", 700}, {"", 0}, {"letters", 0}, {"1.5", 2}, {"2.5", 2}, {"0.5", 0},
                          {"65535", 65535}, {"-5", 0}, {"70000", 65535}, {"1e12", 65535}, {"-1e12", 0},
                          {" 200 ", 200}, {"1e999", 65535}, {"2147483647.5", 65535}};
    for (const auto& c : cases) EXPECT_EQ(SlideInterval(c.text), c.ms) << c.text;
}
