// The resampler's sizes, its low-pass on a ramp and a flat field, and the
// pictures too small for the filter's mirrored ends.
#include "feedloom/core/ImageResampler.h"

#include <gtest/gtest.h>

namespace feedloom {
namespace {

RasterImage ramp(uint32_t width, uint32_t height)
{
    RasterImage image;
    image.create(0, 24, width, height, true);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            image.setPixelRgb(y, x, uint8_t(2 * x), 200, uint8_t(3 * y));
    return image;
}

TEST(ImageResampler, SizesFollowThePercentage)
{
    const struct {
        uint32_t w, h;
        int32_t percent;
        uint32_t outW, outH;
    } cases[] = {{100, 60, 50, 50, 30}, {300, 300, 81, 243, 243}, {7, 5, 90, 6, 4}, {10, 10, 100, 10, 10},
                 {3, 2, 50, 1, 1},      {1, 1, 100, 1, 1},        {2, 9, 150, 3, 13}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " at " << c.percent);
        RasterImage out;
        resampleImage(ramp(c.w, c.h), out, c.percent);
        EXPECT_EQ(out.width(), c.outW);
        EXPECT_EQ(out.height(), c.outH);
        EXPECT_EQ(out.bitsPerPixel(), 24);
    }
}

TEST(ImageResampler, KeepsAFlatFieldAndARampWithinRounding)
{
    RasterImage out;
    resampleImage(ramp(100, 60), out, 50);
    for (uint32_t r = 2; r < 28; ++r)
        for (uint32_t c = 3; c < 47; ++c) {
            uint8_t red, green, blue;
            out.getPixelRgb(r, c, red, green, blue);
            // Sampled at source column 2c of a filter centred half a pixel
            // back; the two passes and the blend each cut to whole numbers.
            ASSERT_NEAR(red, 4.0 * c - 1, 3) << r << "," << c;
            ASSERT_NEAR(green, 200, 3);
            ASSERT_NEAR(blue, 6.0 * r - 1.5, 3);
        }
}

TEST(ImageResampler, IndexedSourcesAreReadThroughThePalette)
{
    RasterImage source;
    source.create(16, 4, 20, 20, true);
    source.paletteEntry(0) = {10, 100, 250};
    RasterImage out;
    resampleImage(source, out, 40);
    uint8_t r, g, b;
    out.getPixelRgb(4, 4, r, g, b);
    EXPECT_NEAR(r, 250, 3);
    EXPECT_NEAR(g, 100, 3);
    EXPECT_NEAR(b, 10, 3);
}

TEST(ImageResampler, RefusesPercentagesWithoutAFilterOrAPicture)
{
    RasterImage out;
    for (int32_t percent : {0, -5, 200, 400})
        EXPECT_THROW(resampleImage(ramp(10, 10), out, percent), EGraphicsException) << percent;
    // Nothing left of one side.
    EXPECT_THROW(resampleImage(ramp(1, 100), out, 50), EGraphicsException);
}

} // namespace
} // namespace feedloom
