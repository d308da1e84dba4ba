// JPEG pictures decoded by libjpeg-turbo straight into the 32-bit layout
// that Qt draws, read from their file a piece at a time: only the rows down
// to the last one wanted are decoded, only the columns wanted are
// transformed, and a reduced picture comes from the DCT's own scaling.
#pragma once

#include <QImage>
#include <QRect>

#include <atomic>

namespace forms::qt {

enum class JpegResult { Ok, Unsupported, Corrupt, TooLarge, Cancelled };

struct JpegHeader {
    int width = 0;
    int height = 0;
};

// Reads the file's markers up to its first scan. Corrupt: no readable JPEG
// header; Unsupported: a colour space this path does not convert (CMYK,
// say), for another decoder to try.
JpegResult readJpegHeader(int fd, JpegHeader& header);

// Decodes `part` of the picture reduced by `reduction` (1, 2, 4 or 8; part
// in the reduced picture's pixels, clipped to it) into `image`, part's size.
// Cancelled when *cancelled is set as it goes; TooLarge when memory cannot
// hold the result.
JpegResult decodeJpeg(int fd, QRect part, int reduction, const std::atomic<bool>* cancelled, QImage& image);

} // namespace forms::qt
