// Picture files of every kind the file browser offers, made in memory with
// known sizes and one colour each, so a test can check both the size the
// loader reports and what it draws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

// 24-bit bitmap (also a .dib), bottom-up rows.
std::string bmp(int width, int height, uint32_t rgb);
// A bitmap in which neighbouring pixels differ: 24-bit, or 8-bit with a
// table of 256 colours; rows bottom-up or top-down.
std::string patternBmp(int width, int height, int bits, bool topDown);
// The file and info headers of a 24-bit bottom-up bitmap, without its rows.
std::string bmpHeader(int width, int height);
// GIF of one colour.
std::string gif(int width, int height, uint32_t rgb);
// GIF of 256 colours in which neighbouring pixels differ; the colour
// `transparent` (if any) lets what lies beneath show through.
std::string patternGif(int width, int height, int transparent = -1);
// A photograph-like JPEG (smooth shades with fine detail), made by the
// system's JPEG encoder.
std::string photoJpeg(int width, int height);
// Baseline JPEG, 48 x 36, rgb(200, 40, 40).
std::string jpeg();
inline constexpr uint32_t kJpegColour = 0xC82828;
// An icon (type 1) or a cursor (type 2, hot spot 5, 7) of square images of
// the given sizes, 24-bit with an all-opaque mask.
std::string icon(int type, const std::vector<int>& sizes, uint32_t rgb);
// A placeable Windows metafile and an enhanced metafile, one inch by half an
// inch, filled with one colour.
std::string wmf(uint32_t rgb);
std::string emf(uint32_t rgb);

} // namespace fixtures
