// Number reading and the conversions after it, on any text.
#include "forms/Numbers.h"
#include "forms/RuntimeError.h"
#include "saver/SlideInterval.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const double v = forms::Val(text);
    if (std::isnan(v)) std::abort(); // reading never makes a NaN
    try {
        (void)forms::CInt(v);
    } catch (const forms::RuntimeError&) {
    }
    const int32_t ms = SlideInterval(text);
    if (ms < 0 || ms > 65535) std::abort();
    return 0;
}
