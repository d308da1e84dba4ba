#include "forms/Variant.h"

#include "forms/Numbers.h"
#include "forms/RuntimeError.h"

#include <cmath>

namespace forms {

// Holds only while the enum lists its kinds in the same order as the alternatives of Value.
Variant::Type Variant::type() const { return static_cast<Type>(value_.index()); }

double Variant::toDouble() const {
    switch (type()) {
    case Type::Empty: return 0.0;
    case Type::Integer: return std::get<int16_t>(value_);
    case Type::Long: return std::get<int32_t>(value_);
    case Type::Single: return std::get<float>(value_);
    case Type::Double: return std::get<double>(value_);
    case Type::String: break;
    }
    throw RuntimeError(13, "Type mismatch");
}

int16_t Variant::toInteger() const { return CInt(toDouble()); }

bool Variant::fitsInteger() const {
    // Rounding comes first and decides the edge: 32767.4 becomes 32767 and fits, 32767.5 becomes
    // 32768 and does not.
    const double r = RoundHalfEven(toDouble());
    return r >= -32768.0 && r <= 32767.0;
}

Variant Variant::plus(int16_t addend) const {
    switch (type()) {
    case Type::Empty: return integer(addend);
    case Type::Integer: {
        // Summed one width up, so the sum cannot overflow before the test: 32767 + 1 gives 32768,
        // which becomes a Long.
        const int32_t sum = int32_t(std::get<int16_t>(value_)) + addend;
        if (sum >= -32768 && sum <= 32767) return integer(static_cast<int16_t>(sum));
        return longValue(sum);
    }
    case Type::Long: {
        const int64_t sum = int64_t(std::get<int32_t>(value_)) + addend;
        if (sum >= INT32_MIN && sum <= INT32_MAX) return longValue(static_cast<int32_t>(sum));
        return real(static_cast<double>(sum));
    }
    case Type::Single: return single(std::get<float>(value_) + addend);
    case Type::Double: return real(std::get<double>(value_) + addend);
    case Type::String: break;
    }
    throw RuntimeError(13, "Type mismatch");
}

} // namespace forms
