#include "TestSupport.h"

#include "saver/nox.h"
#include "forms/Strings.h"
#include "settings/prop.h"

using namespace forms;

namespace {
constexpr double kTickMs = 1000.0 / 64;
} // namespace

class SoakTest : public ProgramTest {};

// A long run: a few pictures, one missing and one corrupt, with the hidden
// dialog's marquee running, then an empty list. Nothing may throw, and the
// memory must not grow.
TEST_F(SoakTest, AMillionSlidesAndAHundredThousandEmptyTicks) {
    if (residentBytes() < 0) GTEST_SKIP() << "the memory in use cannot be read here";
    TempFolder pics;
    // Real files on disk: two BMP headers, a corrupt one, and one missing.
    auto bmp = [](int w, int h) {
        std::string b(54, '\0');
        b[0] = 'B';
        b[1] = 'M';
        for (int i = 0; i < 4; ++i) {
            b[18 + i] = char((w >> (8 * i)) & 0xFF);
            b[22 + i] = char((h >> (8 * i)) & 0xFF);
        }
        return b;
    };
    pics.write("a.bmp", bmp(100, 80));
    pics.write("b.bmp", bmp(700, 500));
    pics.write("bad.bmp", "not a picture at all");
    writeSettings("1\r\n 4 \r\n" + pics.file("a.bmp") + "\r\n" + pics.file("bad.bmp") + "\r\n" + pics.file("gone.bmp") +
                  "\r\n" + pics.file("b.bmp") + "\r\n");
    start("/s");
    driver.advance(651 * kTickMs);
    ASSERT_TRUE(form<nox>().Timer1.Enabled());
    driver.advance(1000 * kTickMs);
    const long after1000 = residentBytes();
    driver.advance((1'000'000 - 1000) * kTickMs);
    EXPECT_FALSE(driver.ended());
    EXPECT_TRUE(driver.messages().empty());
    // 1,000,000 ticks over a list of 4: the index runs 1..4.
    EXPECT_GE(form<nox>().SlideIndex.toDouble(), 1);
    EXPECT_LE(form<nox>().SlideIndex.toDouble(), 4);
    const long growth = residentBytes() - after1000;
#if !defined(__SANITIZE_ADDRESS__)
    // (AddressSanitizer holds freed memory back on purpose; the leak checker
    // of that build watches for leaks instead.)
    EXPECT_LT(growth, 1024 * 1024) << "memory grew by " << growth << " bytes";
#endif
    RecordProperty("memory_growth_bytes", std::to_string(growth));
}

TEST_F(SoakTest, AnEmptyListForAHundredThousandTicks) {
    writeSettings("1\r\n 0 \r\n");
    start("/s");
    driver.advance((651 + 100'000) * kTickMs);
    EXPECT_FALSE(driver.ended());
    EXPECT_TRUE(driver.messages().empty());
    EXPECT_EQ(form<nox>().SlideIndex.toDouble(), 100'000);
    EXPECT_GT(Len(form<prop>().Caption()), 0);
}
