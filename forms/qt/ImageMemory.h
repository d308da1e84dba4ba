// Memory for decoded pictures.
#pragma once

#include <QImage>

namespace forms::qt {

// A 32-bit (0xffRRGGBB) picture to decode into. A large one gets memory of
// its own, asked to be backed by huge pages: the first touch of each 4 KiB
// page would otherwise cost more than decoding into it. Null when memory
// cannot hold it.
QImage newPicture(int width, int height);

} // namespace forms::qt
