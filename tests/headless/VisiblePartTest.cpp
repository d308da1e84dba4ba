// What of a placed picture is seen, and how far a stretched one may be
// reduced before it is stretched.
#include "forms/VisiblePart.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using forms::PixelRect;

bool same(const PixelRect& a, const PixelRect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

TEST(VisiblePartTest, ThePartInsideTheClipInThePicturesOwnPixels) {
    const PixelRect screen{0, 0, 1024, 768};
    struct Case {
        const char* what;
        PixelRect bounds;
        PixelRect clip;
        PixelRect seen;
    };
    const Case cases[] = {
        {"wholly inside", {100, 50, 300, 200}, screen, {0, 0, 300, 200}},
        {"exactly the screen", {0, 0, 1024, 768}, screen, {0, 0, 1024, 768}},
        {"off the left edge", {-120, 10, 300, 200}, screen, {120, 0, 180, 200}},
        {"off the top edge", {10, -50, 300, 200}, screen, {0, 50, 300, 150}},
        {"off the right edge", {900, 10, 300, 200}, screen, {0, 0, 124, 200}},
        {"off the bottom edge", {10, 700, 300, 200}, screen, {0, 0, 300, 68}},
        {"larger than the screen", {-2000, -1500, 6000, 4000}, screen, {2000, 1500, 1024, 768}},
        {"larger, at its top left", {0, 0, 6000, 4000}, screen, {0, 0, 1024, 768}},
        {"one pixel in the corner", {-299, -199, 300, 200}, screen, {299, 199, 1, 1}},
        {"a clip away from the origin", {0, 0, 100, 100}, {40, 30, 20, 10}, {40, 30, 20, 10}},
        {"touching the left edge from outside", {-300, 0, 300, 200}, screen, {0, 0, 0, 0}},
        {"past the right edge", {1024, 0, 300, 200}, screen, {0, 0, 0, 0}},
        {"far off, where sums would wrap", {INT_MAX - 10, INT_MAX - 10, INT_MAX, INT_MAX}, screen, {0, 0, 0, 0}},
        {"far left and huge", {INT_MIN + 1, 0, INT_MAX, 10}, screen, {0, 0, 0, 0}},
        {"of no size", {10, 10, 0, 0}, screen, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PixelRect seen = forms::visiblePart(c.bounds, c.clip);
        EXPECT_TRUE(same(seen, c.seen)) << seen.x << "," << seen.y << " " << seen.width << "x" << seen.height;
    }
}

TEST(VisiblePartTest, AReductionStillCoversTheBox) {
    struct Case {
        int width, height, boxWidth, boxHeight, factor;
    };
    const Case cases[] = {
        {6000, 4000, 111, 101, 8}, // the preview of a camera picture: the DCT's smallest scale
        {800, 600, 111, 101, 4},   // 200 x 150 covers it, 100 x 75 would not
        {889, 808, 111, 101, 8},   // ceil(889 / 8) = 112, ceil(808 / 8) = 101
        {880, 808, 111, 101, 4},   // 880 / 8 = 110 is one short of the box
        {200, 200, 111, 101, 1},   // a half would be 100 wide
        {100, 100, 111, 101, 1},   // smaller than the box: stretched up as it is
        {6000, 4000, 0, 0, 1},     // no box
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(forms::reductionFor(c.width, c.height, c.boxWidth, c.boxHeight), c.factor);
    }
}

} // namespace
