/*
 * Cuts, searches and matches UTF-8 texts by character. characterStarts() turns a text into the
 * byte offsets of its characters; the position functions index that table and cut the bytes
 * between two offsets. Like() matches bytes directly when both texts are ASCII and otherwise lists
 * of characters, with the same matcher for both.
 */
#include "forms/Strings.h"

#include <vector>

namespace forms {

namespace {

// Byte offsets of the characters of a UTF-8 text. A byte that does not
// start a valid sequence counts as a character of its own, so any bytes
// can be handled.
std::vector<size_t> characterStarts(std::string_view t) {
    std::vector<size_t> starts;
    size_t i = 0;
    while (i < t.size()) {
        starts.push_back(i);
        const auto c = static_cast<unsigned char>(t[i]);
        // The high bits of the lead byte give the length. "aéb" is the bytes 61 C3 A9 62, so the
        // offsets are 0, 1 and 3. A sequence cut off by the end or lacking a continuation byte
        // falls back to length 1.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        if (i + len > t.size()) len = 1;
        for (size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(t[i + k]) & 0xC0) != 0x80) { len = 1; break; }
        i += len;
    }
    return starts;
}

std::string_view characterAt(std::string_view t, const std::vector<size_t>& starts, size_t index) {
    const size_t end = index + 1 < starts.size() ? starts[index + 1] : t.size();
    return t.substr(starts[index], end - starts[index]);
}

// One character as the matcher sees it: a byte of an ASCII text, or the
// bytes of one UTF-8 character.
bool is(char c, char want) { return c == want; }
// Only a one-byte character can equal a wildcard or be a digit.
bool is(std::string_view c, char want) { return c.size() == 1 && c[0] == want; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isDigit(std::string_view c) { return c.size() == 1 && isDigit(c[0]); }

template <class Sequence>
bool likeFrom(const Sequence& text, size_t ti, const Sequence& pat, size_t pi) {
    for (; pi < pat.size(); ++pi, ++ti) {
        const auto p = pat[pi];
        if (is(p, '*')) {
            // Tries each length for the run, from empty up to the whole rest. For "abc" against
            // "a*c", k = 1 fails on 'b' and k = 2 matches to the end.
            for (size_t k = ti; k <= text.size(); ++k)
                if (likeFrom(text, k, pat, pi + 1)) return true;
            return false;
        }
        if (ti >= text.size()) return false;
        if (is(p, '?')) continue;
        if (is(p, '#')) {
            if (!isDigit(text[ti])) return false;
            continue;
        }
        if (p != text[ti]) return false;
    }
    return ti == text.size();
}

bool ascii(std::string_view t) {
    for (char c : t)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// The views point into t, which must outlive the result.
std::vector<std::string_view> characters(std::string_view t) {
    const auto starts = characterStarts(t);
    std::vector<std::string_view> out;
    out.reserve(starts.size());
    for (size_t i = 0; i < starts.size(); ++i) out.push_back(characterAt(t, starts, i));
    return out;
}

} // namespace

int32_t InStr(int32_t start, std::string_view text, std::string_view find) {
    const auto starts = characterStarts(text);
    if (start < 1) start = 1;
    // One past the last character is still a valid start, where only an empty `find` matches:
    // InStr(4, "abc", "") gives 4.
    if (size_t(start) > starts.size() + 1) return 0;
    const size_t from = size_t(start) <= starts.size() ? starts[start - 1] : text.size();
    const size_t at = text.find(find, from);
    if (at == std::string_view::npos) return 0;
    // Convert the byte offset back to a character position.
    for (size_t i = 0; i < starts.size(); ++i)
        if (starts[i] == at) return int32_t(i + 1);
    return int32_t(starts.size() + 1);
}

int32_t Len(std::string_view text) { return int32_t(characterStarts(text).size()); }

std::string Right(std::string_view text, int32_t n) {
    const auto starts = characterStarts(text);
    // Tested before the cast to size_t, which would turn a negative n into a huge count and return
    // the whole text.
    if (n <= 0) return {};
    if (size_t(n) >= starts.size()) return std::string(text);
    return std::string(text.substr(starts[starts.size() - n]));
}

std::string Mid(std::string_view text, int32_t start, int32_t length) {
    const auto starts = characterStarts(text);
    if (start < 1 || length <= 0 || size_t(start) > starts.size()) return {};
    const size_t first = start - 1;
    // Limits the end to the text: Mid("aéb", 2, 5) has first 1 and last 3, which gives "éb".
    const size_t last = std::min(starts.size(), first + size_t(length));
    const size_t end = last < starts.size() ? starts[last] : text.size();
    return std::string(text.substr(starts[first], end - starts[first]));
}

std::string Trim(std::string_view text) {
    const size_t b = text.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    const size_t e = text.find_last_not_of(' ');
    return std::string(text.substr(b, e - b + 1));
}

std::string AsciiLower(std::string_view text) {
    std::string s(text);
    // Bytes of multi-byte characters are all 0x80 or above, so they pass unchanged.
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

bool NameLess(std::string_view a, std::string_view b) {
    const std::string la = AsciiLower(a), lb = AsciiLower(b);
    // The byte comparison breaks ties, so two different names never rank as equal: "B" comes
    // before "b".
    return la != lb ? la < lb : a < b;
}

bool Like(std::string_view text, std::string_view pattern) {
    // ASCII texts (file names, mostly) are matched byte by byte.
    if (ascii(text) && ascii(pattern)) return likeFrom(text, 0, pattern, 0);
    return likeFrom(characters(text), 0, characters(pattern), 0);
}

} // namespace forms
