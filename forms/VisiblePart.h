// What of a picture has to be decoded to draw it: the part of it that lies
// on screen, and how far it may be reduced before it is stretched. Pure
// arithmetic, shared by the backends.
#pragma once

#include "forms/Backend.h"

namespace forms {

// The part of a picture drawn at `bounds` that lies inside `clip` (both in
// the same coordinates, e.g. a window's client area), in the picture's own
// coordinates (0, 0 is its top-left pixel). Empty (zero width and height,
// at 0, 0) when nothing of it is inside.
PixelRect visiblePart(const PixelRect& bounds, const PixelRect& clip);

// The largest of 1, 2, 4 and 8 by which a picture of width x height can be
// reduced and still cover a box of boxWidth x boxHeight (a reduced side
// holds ceil(side / factor) pixels). 1 when the box is empty or as large.
int reductionFor(int width, int height, int boxWidth, int boxHeight);

} // namespace forms
