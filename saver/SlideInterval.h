// The slide interval from the interval text: the number read from it, to
// the nearest whole millisecond (a half to the even one), held to what the
// slideshow timer takes: below 0 counts as 0, above 65535 as 65535.
#pragma once

#include <cstdint>
#include <string>

int32_t SlideInterval(const std::string& intervalText);
