// The pictures and icons built into the program, by file name
// ("title.bmp"); an unknown name gives no bytes.
#pragma once

#include <span>
#include <string_view>

namespace forms {

std::span<const unsigned char> resourceBytes(std::string_view name);

} // namespace forms
