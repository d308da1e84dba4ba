#include "saver/SlideInterval.h"

#include "forms/Numbers.h"

int32_t SlideInterval(const std::string& intervalText) {
    const double value = forms::Val(intervalText);
    // Beyond 32 bits, and so beyond the timer's range either way.
    if (value >= 2147483647.5) return 65535;
    if (value < -2147483648.5) return 0;
    const int32_t ms = forms::CLng(value);
    return ms < 0 ? 0 : ms > 65535 ? 65535 : ms;
}
