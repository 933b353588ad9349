// Median-cut quantisation: the small cases the cut rules decide exactly,
// and the invariants of a picture with many colours (each pixel's entry is
// the mean of the pixels mapped with it, the palette is filled, nothing
// is lost when the picture has few colours).
#include "feedloom/core/ColourQuantizer.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

namespace feedloom {
namespace {

RasterImage colourImage(uint32_t width, uint32_t height, auto colourAt)
{
    RasterImage image;
    image.create(0, 24, width, height, true);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            auto [r, g, b] = colourAt(x, y);
            image.setPixelRgb(y, x, uint8_t(r), uint8_t(g), uint8_t(b));
        }
    return image;
}

TEST(ColourQuantizer, OnePixelGivesOneEntryAndBlackForTheRest)
{
    RasterImage source = colourImage(1, 1, [](uint32_t, uint32_t) { return std::tuple{10, 20, 30}; });
    RasterImage out;
    quantizeTo8Bit(source, out);
    ASSERT_EQ(out.bitsPerPixel(), 8);
    ASSERT_EQ(out.colourCount(), 256u);
    EXPECT_EQ(out.pixelIndex(0, 0), 0);
    EXPECT_EQ(out.paletteEntry(0), (PaletteColour{30, 20, 10}));
    for (uint32_t i = 1; i < 256; ++i)
        ASSERT_EQ(out.paletteEntry(i), PaletteColour{}) << i;
}

TEST(ColourQuantizer, TwoColoursAreCutApartByTheFirstSplit)
{
    // Three red pixels and one blue: the red axis is cut below 255, so the
    // blue box keeps index 0.
    RasterImage source = colourImage(4, 1, [](uint32_t x, uint32_t) {
        return x == 2 ? std::tuple{0, 0, 255} : std::tuple{255, 0, 0};
    });
    RasterImage out;
    quantizeTo8Bit(source, out);
    EXPECT_EQ(out.paletteEntry(0), (PaletteColour{255, 0, 0}));
    EXPECT_EQ(out.paletteEntry(1), (PaletteColour{0, 0, 255}));
    EXPECT_EQ(out.paletteEntry(2), PaletteColour{});
    EXPECT_EQ(out.pixelIndex(0, 2), 0);
    EXPECT_EQ(out.pixelIndex(0, 0), 1);
    EXPECT_EQ(out.pixelIndex(0, 3), 1);
}

TEST(ColourQuantizer, EachEntryIsTheMeanOfThePixelsMappedToIt)
{
    RasterImage source = colourImage(97, 61, [](uint32_t x, uint32_t y) {
        return std::tuple{int(x * 255 / 96), int((x * y * 7) % 256), int(y * 255 / 60)};
    });
    RasterImage out;
    quantizeTo8Bit(source, out);
    ASSERT_EQ(out.width(), 97u);
    struct Sum {
        uint64_t r = 0, g = 0, b = 0, n = 0;
    };
    std::map<int, Sum> sums;
    for (uint32_t y = 0; y < 61; ++y)
        for (uint32_t x = 0; x < 97; ++x) {
            uint8_t r, g, b;
            source.getPixelRgb(y, x, r, g, b);
            Sum& s = sums[out.pixelIndex(y, x)];
            s.r += r;
            s.g += g;
            s.b += b;
            ++s.n;
        }
    EXPECT_EQ(sums.size(), 256u);
    for (const auto& [index, s] : sums) {
        SCOPED_TRACE(index);
        const PaletteColour& c = out.paletteEntry(uint32_t(index));
        EXPECT_EQ(c.red, (s.r + s.n / 2) / s.n);
        EXPECT_EQ(c.green, (s.g + s.n / 2) / s.n);
        EXPECT_EQ(c.blue, (s.b + s.n / 2) / s.n);
    }
}

TEST(ColourQuantizer, FewColoursInEqualAmountsAreKeptExactly)
{
    RasterImage source = colourImage(16, 10, [](uint32_t x, uint32_t) {
        return std::tuple{int(x * 17), int(255 - x * 13), int((x * 91) % 256)};
    });
    RasterImage out;
    quantizeTo8Bit(source, out);
    std::set<int> used;
    for (uint32_t y = 0; y < 10; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            uint8_t r, g, b;
            source.getPixelRgb(y, x, r, g, b);
            used.insert(out.pixelIndex(y, x));
            EXPECT_EQ(out.paletteEntry(out.pixelIndex(y, x)), (PaletteColour{b, g, r}));
        }
    EXPECT_EQ(used.size(), 16u);
}

TEST(ColourQuantizer, IndexedSourcesAreCopied)
{
    RasterImage source;
    source.create(2, 8, 3, 1, true);
    source.paletteEntry(1) = {1, 2, 3};
    source.setPixelIndex(0, 2, 1);
    RasterImage out;
    quantizeTo8Bit(source, out);
    EXPECT_EQ(out.colourCount(), 2u);
    EXPECT_EQ(out.pixelIndex(0, 2), 1);
}

} // namespace
} // namespace feedloom
