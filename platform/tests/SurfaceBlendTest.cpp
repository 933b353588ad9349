// Coverage blending: level 0 leaves the picture, the top level writes the
// colour, levels between mix it in proportion; only the clip changes, and
// a mask partly outside the surface is cut, never read past.
#include "platform/gfx/Surface.h"

#include <gtest/gtest.h>

#include <vector>

using namespace platform;

TEST(SurfaceBlend, LevelsMixTheColourInsideTheClip)
{
    auto s = Surface::createCompatible();
    s->selectBitmap(Bitmap::createCompatible(8, 4));
    s->fillRect({0, 0, 8, 4}, createSolidBrush(rgb(0, 0, 0)));
    // One row of levels 0, 15, 5, 10 over black in white, maximum 15.
    const std::vector<uint8_t> mask = {0, 15, 5, 10, 0, 0, 0, 0};
    ASSERT_TRUE(s->blendCoverage(1, 1, 4, 1, mask.data(), mask.size(), 15, rgb(255, 255, 255)));
    EXPECT_EQ(s->getPixel(1, 1), rgb(0, 0, 0));
    EXPECT_EQ(s->getPixel(2, 1), rgb(255, 255, 255));
    EXPECT_EQ(s->getPixel(3, 1), rgb(85, 85, 85));
    EXPECT_EQ(s->getPixel(4, 1), rgb(170, 170, 170));
    EXPECT_EQ(s->getPixel(2, 0), rgb(0, 0, 0));

    // The clip keeps the pixels outside it; invert mode changes nothing.
    s->fillRect({0, 0, 8, 4}, createSolidBrush(rgb(0, 0, 255)));
    s->intersectClipRect({0, 0, 3, 4});
    s->setRop2(R2_NOT);
    const std::vector<uint8_t> full(8 * 4, 15);
    ASSERT_TRUE(s->blendCoverage(-2, -1, 8, 4, full.data(), 8, 15, rgb(255, 0, 0)));
    EXPECT_EQ(s->getPixel(2, 2), rgb(255, 0, 0));
    s->selectClipRegion(nullptr);
    EXPECT_EQ(s->getPixel(3, 2), rgb(0, 0, 255));
    EXPECT_EQ(s->getPixel(2, 3), rgb(0, 0, 255)); // past the mask's last row

    EXPECT_FALSE(s->blendCoverage(0, 0, 4, 1, mask.data(), 2, 15, 0)); // stride shorter than a row
    EXPECT_FALSE(s->blendCoverage(0, 0, 4, 1, mask.data(), 8, 0, 0));
}
