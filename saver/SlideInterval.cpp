#include "saver/SlideInterval.h"

#include "forms/Numbers.h"

#include <algorithm>

int32_t SlideInterval(const std::string& intervalText) {
    // Held before it becomes an integer, so that a number beyond 32 bits is
    // held like any other out of the timer's range.
    return static_cast<int32_t>(std::clamp(forms::RoundHalfEven(forms::Val(intervalText)), 0.0, 65535.0));
}
