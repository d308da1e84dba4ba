// The variant: empty at start, or a number of a stated width, or a text.
// Empty equals and counts as 0; an integer sum that leaves its width widens
// (16 -> 32 bits -> double) instead of raising an error.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace forms {

class Variant {
public:
    enum class Type { Empty, Integer, Long, Single, Double, String };

    Variant() = default;
    static Variant integer(int16_t v) { return Variant(v); }
    static Variant longValue(int32_t v) { return Variant(v); }
    static Variant single(float v) { return Variant(v); }
    static Variant real(double v) { return Variant(v); }
    static Variant text(std::string v) { return Variant(std::move(v)); }

    Type type() const;
    bool isEmpty() const { return type() == Type::Empty; }

    // The numeric value; empty gives 0. A text raises RuntimeError 13.
    double toDouble() const;
    // The nearest 16-bit integer (half to even); Overflow when it does not fit.
    int16_t toInteger() const;
    // Whether the value fits a 16-bit index after rounding.
    bool fitsInteger() const;

    // Numeric equality, empty counting as 0.
    bool equals(double number) const { return toDouble() == number; }

    // The sum with a 16-bit integer, widened as the width needs.
    Variant plus(int16_t addend) const;

private:
    using Value = std::variant<std::monostate, int16_t, int32_t, float, double, std::string>;
    template <class T> explicit Variant(T v) : value_(std::move(v)) {}
    Value value_;
};

} // namespace forms
