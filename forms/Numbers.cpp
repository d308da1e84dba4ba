/*
 * Reads numbers from text and narrows them to integers with range checks. Val works through a
 * Reader, which hides blanks, and either adds up radix digits or collects a clean decimal literal
 * for from_chars. CInt and CLng share RoundHalfEven and, like Add16, throw before any narrowing
 * cast could lose the value.
 */
#include "forms/Numbers.h"

#include "forms/RuntimeError.h"

#include <cfenv>
#include <charconv>
#include <cmath>
#include <limits>

namespace forms {

namespace {

// A carriage return is not in the set, so it ends a number.
bool isSkipped(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// A cursor over the text that passes over the characters number reading skips.
class Reader {
public:
    explicit Reader(std::string_view t) : text_(t) {}
    char peek() {
        while (pos_ < text_.size() && isSkipped(text_[pos_])) ++pos_;
        return pos_ < text_.size() ? text_[pos_] : '\0';
    }
    // Call only after peek() has returned a character; peek() is what moves past the blanks.
    void next() { ++pos_; }

private:
    std::string_view text_;
    size_t pos_ = 0;
};

int digitValue(char c, int base) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    // Digits too large for the base end the number: '9' in base 8 gives -1.
    return v >= 0 && v < base ? v : -1;
}

double readRadix(Reader& r, int base) {
    double value = 0;
    // "FF" in base 16 gives 15, then 15 * 16 + 15 = 255. With no digits the result is 0.
    for (int d; (d = digitValue(r.peek(), base)) >= 0; r.next()) value = value * base + d;
    return value;
}

} // namespace

double Val(std::string_view text) {
    Reader r(text);
    if (r.peek() == '&') {
        r.next();
        char c = r.peek();
        if (c == 'H' || c == 'h') { r.next(); return readRadix(r, 16); }
        if (c == 'O' || c == 'o') { r.next(); return readRadix(r, 8); }
        return readRadix(r, 8);
    }

    // Gather the accepted characters into a plain literal and let strtod
    // do the decimal conversion, which rounds correctly.
    std::string literal;
    bool negative = false;
    char c = r.peek();
    // The sign stays out of the literal, since from_chars accepts no leading plus, and is applied
    // at the end.
    if (c == '+' || c == '-') { negative = c == '-'; r.next(); }
    bool digits = false;
    bool nonZeroWhole = false;
    while ((c = r.peek()) >= '0' && c <= '9') {
        literal += c;
        digits = true;
        nonZeroWhole |= c != '0';
        r.next();
    }
    if (c == '.') {
        literal += '.';
        r.next();
        while ((c = r.peek()) >= '0' && c <= '9') { literal += c; digits = true; r.next(); }
    }
    if (!digits) return 0.0;
    bool tinyOnOverflow = false;
    bool hasExponent = false;
    c = r.peek();
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
        r.next();
        std::string exponent = "e";
        bool negativeExponent = false;
        c = r.peek();
        if (c == '+' || c == '-') { negativeExponent = c == '-'; exponent += c; r.next(); }
        bool expDigits = false;
        // Cap the exponent's digits: a longer run cannot change an infinite
        // or zero result, and keeps a hostile text from growing the literal.
        while ((c = r.peek()) >= '0' && c <= '9') {
            if (exponent.size() < 12) exponent += c;
            expDigits = true;
            r.next();
        }
        // An exponent without digits is dropped, so "12E" reads as 12, while "1 2.5E1x" becomes
        // "12.5e1" and gives 125.
        if (expDigits) {
            literal += exponent;
            tinyOnOverflow = negativeExponent;
            hasExponent = true;
        }
    }
    if (!hasExponent) tinyOnOverflow = !nonZeroWhole;
    // from_chars ignores the locale, which a GUI toolkit may have changed.
    double value = 0;
    const auto result = std::from_chars(literal.data(), literal.data() + literal.size(), value);
    // from_chars reports too large and too small alike and leaves value unchanged, so the text
    // decides: "1E999" gives infinity, "1E-999" gives 0. Without an exponent, a nonzero digit
    // before the point means too large.
    if (result.ec == std::errc::result_out_of_range)
        value = tinyOnOverflow ? 0.0 : std::numeric_limits<double>::infinity();
    return negative ? -value : value;
}

double RoundHalfEven(double value) {
    const int saved = std::fegetround();
    // nearbyint follows the thread's current rounding mode, so that is set and then restored. 2.5
    // gives 2 and 3.5 gives 4.
    std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(value);
    std::fesetround(saved);
    return r;
}

int16_t CInt(double value) {
    const double r = RoundHalfEven(value);
    // Checked after rounding: 32767.4 fits, but 32767.5 becomes 32768 and overflows. The negated
    // test also refuses NaN, for which both comparisons are false.
    if (!(r >= -32768.0 && r <= 32767.0)) throw RuntimeError::overflow();
    return static_cast<int16_t>(r);
}

int32_t CLng(double value) {
    const double r = RoundHalfEven(value);
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) throw RuntimeError::overflow();
    return static_cast<int32_t>(r);
}

int16_t Add16(int16_t a, int16_t b) {
    // Added as int, so 32767 + 1 is seen as 32768 instead of wrapping.
    const int sum = int(a) + int(b);
    if (sum < std::numeric_limits<int16_t>::min() || sum > std::numeric_limits<int16_t>::max())
        throw RuntimeError::overflow();
    return static_cast<int16_t>(sum);
}

} // namespace forms
