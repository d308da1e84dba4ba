// Text operations of the forms runtime. Texts are UTF-8; positions and
// lengths count characters (code points), counted from 1.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace forms {

// Position (from 1) of the first occurrence of `find` in `text` at or after
// `start`, or 0; compared exactly (case-sensitive).
int32_t InStr(int32_t start, std::string_view text, std::string_view find);

// The last n characters, or the whole text when it is shorter.
std::string Right(std::string_view text, int32_t n);

// The part beginning at `start` (from 1), at most `length` characters.
std::string Mid(std::string_view text, int32_t start, int32_t length);

// Number of characters.
int32_t Len(std::string_view text);

// The text without the blanks (the space character only) at its ends.
std::string Trim(std::string_view text);

// Orders names as the file and folder lists show them: without regard to
// the case of ASCII letters, then by their bytes.
bool NameLess(std::string_view a, std::string_view b);
// ASCII letters made small; other characters as they are.
std::string AsciiLower(std::string_view text);

// Pattern match: '?' any one character, '*' any run, '#' one digit; every
// other character stands for itself, compared by its code.
bool Like(std::string_view text, std::string_view pattern);

} // namespace forms
