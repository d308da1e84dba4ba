// JPEG pictures decoded by libjpeg-turbo straight into the 32-bit layout
// that Qt draws, with no conversion afterwards.
#pragma once

#include <QByteArray>
#include <QImage>

namespace forms::qt {

enum class JpegResult { Ok, Unsupported, Corrupt, TooLarge };

// Decodes a whole JPEG file. Unsupported: a colour space this path does not
// convert (CMYK, say), for another decoder to try; TooLarge: memory cannot
// hold the picture.
JpegResult decodeJpeg(const QByteArray& data, QImage& image);

} // namespace forms::qt
