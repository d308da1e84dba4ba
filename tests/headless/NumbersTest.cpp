/*
 * Checks how text is read as a number, how numbers are narrowed to 16 and 32 bits, and how a
 * Variant widens as it grows. Reading accepts any text and raises no error, even for values out of
 * range. The conversions after it are where overflow is raised, as run-time error 6.
 */
#include "forms/Numbers.h"
#include "forms/RuntimeError.h"
#include "forms/Variant.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace forms;

TEST(Val, ReadsNumbersAsThePlatformDoes) {
    struct Case { const char* text; double value; };
    // Blanks, tabs and line ends are skipped even between digits, so "1 2 3" is 123. Reading stops
    // at the first character that cannot continue the number: "1.5.3" gives 1.5 and "3,5" gives 3.
    // An exponent without digits is ignored, and D works like E.
    const Case cases[] = {
        {"700", 700}, {"", 0}, {"abc", 0}, {"  12", 12}, {"1 2 3", 123}, {"\t4\n5", 45},
        {"-7", -7}, {"+7", 7}, {"- 7", -7}, {"2.5", 2.5}, {".5", 0.5}, {"1.5.3", 1.5}, {"2abc", 2},
        {"1e3", 1000}, {"1E+3", 1000}, {"25e-1", 2.5}, {"1D2", 100}, {"1e", 1}, {"1e+", 1},
        {"&H1F", 31}, {"&hff", 255}, {"&O17", 15}, {"&o8", 0}, {"&H", 0}, {"-", 0}, {".", 0},
        {"3,5", 3}, {"1e12", 1e12}, {"0x10", 0}, {" 700 ", 700},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(Val(c.text), c.value) << '"' << c.text << '"';
}

TEST(Val, HugeAndTinyNumbersDoNotFail) {
    EXPECT_TRUE(std::isinf(Val("1e999")));
    EXPECT_TRUE(std::isinf(Val("-1e999")) && Val("-1e999") < 0);
    EXPECT_EQ(Val("1e-999"), 0.0);
    EXPECT_TRUE(std::isinf(Val(std::string(400, '9'))));
    EXPECT_EQ(Val("0." + std::string(400, '0') + "1"), 0.0);
    EXPECT_TRUE(std::isinf(Val("1e" + std::string(100, '9'))));
}

TEST(Conversions, RoundHalfToEvenAndOverflow) {
    struct Case { double in; int out; };
    const Case cases[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {0.5, 0}, {1.5, 2}, {22.5, 22}, {37.5, 38}, {-1, -1},
                          {32767.4, 32767}, {-32768.4, -32768}};
    for (const auto& c : cases) EXPECT_EQ(CInt(c.in), c.out) << c.in;
    // The range is tested after rounding: 32767.4 becomes 32767 and fits, while 32767.5 becomes
    // 32768 and does not.
    for (double bad : std::initializer_list<double>{32767.5, 32768.0, -32768.6, 1e12, INFINITY, -INFINITY})
        EXPECT_THROW(CInt(bad), RuntimeError) << bad;
    EXPECT_EQ(CLng(2147483647.0), 2147483647);
    EXPECT_THROW(CLng(2147483647.5), RuntimeError);
    try {
        CInt(40000);
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), 6);
        EXPECT_EQ(e.description(), "Overflow");
    }
    EXPECT_EQ(Add16(32766, 1), 32767);
    EXPECT_THROW(Add16(32767, 1), RuntimeError);
    EXPECT_THROW(Add16(-32768, -1), RuntimeError);
}

TEST(VariantTest, EmptyCountsAsZeroAndSumsWiden) {
    Variant v;
    EXPECT_TRUE(v.isEmpty());
    EXPECT_TRUE(v.equals(0));
    EXPECT_EQ(v.toInteger(), 0);
    v = v.plus(1);
    EXPECT_EQ(v.type(), Variant::Type::Integer);
    v = Variant::integer(32767).plus(1);
    EXPECT_EQ(v.type(), Variant::Type::Long);
    EXPECT_EQ(v.toDouble(), 32768);
    EXPECT_FALSE(v.fitsInteger());
    EXPECT_THROW(v.toInteger(), RuntimeError);
    // A sum takes the next wider type when it no longer fits: 32767 + 1 turns Integer into Long,
    // and 2147483647 + 1 turns Long into Double.
    v = Variant::longValue(2147483647).plus(1);
    EXPECT_EQ(v.type(), Variant::Type::Double);
    EXPECT_EQ(v.toDouble(), 2147483648.0);
    EXPECT_THROW(Variant::text("x").toDouble(), RuntimeError);
}
