// Number reading and the integer conversions of the forms runtime.
#pragma once

#include <cstdint>
#include <string_view>

namespace forms {

// Reads a number from text the way the platform does: blanks, tabs and line
// feeds are skipped anywhere; an optional sign, digits, one decimal point and
// an exponent (E or D) are read; "&H" and "&O" introduce hexadecimal and
// octal digits; reading stops at the first other character. Text without a
// number gives 0. A number too large for a double gives +/-infinity.
double Val(std::string_view text);

// The nearest whole number, a half going to the even neighbour.
double RoundHalfEven(double value);

// Conversions to 16- and 32-bit signed integers: the nearest whole number,
// a half going to the even one; RuntimeError 6 (Overflow) when it does not
// fit (nothing is stored).
int16_t CInt(double value);
int32_t CLng(double value);

// Checked 16-bit addition: RuntimeError 6 when the sum leaves the range.
int16_t Add16(int16_t a, int16_t b);

} // namespace forms
