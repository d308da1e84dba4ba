/*
 * Works out which pixels of a picture are needed and how coarsely they may be decoded, by
 * intersecting rectangles and trying powers of two.
 */
#include "forms/VisiblePart.h"

#include <algorithm>
#include <cstdint>

namespace forms {

PixelRect visiblePart(const PixelRect& bounds, const PixelRect& clip) {
    // 64-bit: a picture far off screen or the far edge of a huge one must not wrap.
    const std::int64_t left = std::max<std::int64_t>(bounds.x, clip.x);
    const std::int64_t top = std::max<std::int64_t>(bounds.y, clip.y);
    const std::int64_t right = std::min(std::int64_t(bounds.x) + bounds.width, std::int64_t(clip.x) + clip.width);
    const std::int64_t bottom = std::min(std::int64_t(bounds.y) + bounds.height, std::int64_t(clip.y) + clip.height);
    // An empty result also covers edges that only touch. With bounds x -30, width 100 and clip 0
    // to 50, the result starts at picture column 30 and is 50 wide.
    if (bounds.width <= 0 || bounds.height <= 0 || right <= left || bottom <= top) return {};
    return {int(left - bounds.x), int(top - bounds.y), int(right - left), int(bottom - top)};
}

int reductionFor(int width, int height, int boxWidth, int boxHeight) {
    if (boxWidth <= 0 || boxHeight <= 0) return 1;
    int factor = 1;
    for (int next = 2; next <= 8; next *= 2) {
        // Rounds up: a 100 pixel side gives 50, then 25, so a box side of 30 stops at factor 2.
        const std::int64_t w = (std::int64_t(width) + next - 1) / next;
        const std::int64_t h = (std::int64_t(height) + next - 1) / next;
        if (w < boxWidth || h < boxHeight) break;
        factor = next;
    }
    return factor;
}

} // namespace forms
