// The JPEG decoder's vector kernels against their plain forms: the inverse
// DCT must give the 64-bit reference's samples for every block, also those
// whose coefficients reach or pass the limits of the 32-bit lanes, and the
// colour conversion the per-pixel formula's bytes at every width.
#include "feedloom/core/JpegColour.h"
#include "feedloom/core/JpegTransform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace feedloom::jpeg {
namespace {

constexpr uint8_t ZIGZAG[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                                41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                                30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

DequantTable tableOf(uint8_t low, uint8_t high, std::mt19937& random)
{
    uint8_t values[64];
    for (uint8_t& v : values)
        v = uint8_t(low + random() % (unsigned(high - low) + 1));
    DequantTable t;
    t.prepare(values, ZIGZAG);
    return t;
}

TEST(JpegTransform, TheVectorFormGivesTheReferenceSamples)
{
    std::mt19937 random(3);
    const struct {
        const char* name;
        uint8_t quantLow, quantHigh;
        int magnitude;  // largest coefficient drawn
        int density;    // percent of positions with a coefficient
        bool nearLimit; // coefficients at the lanes' limit, one past it or one below
        // Where coefficients may stand (frequencies below 4 across, down
        // or both, or the first row alone), for the forms that leave out
        // what is zero.
        bool left = false, upper = false, firstRow = false;
    } cases[] = {
        {"photograph-like", 2, 30, 60, 20, false},
        {"left columns only", 1, 20, 200, 100, false, true, false},
        {"upper rows only", 1, 20, 200, 100, false, false, true},
        {"upper left corner only", 1, 20, 200, 100, false, true, true},
        {"first row only", 1, 20, 200, 100, false, false, false, true},
        {"first row, left half", 1, 20, 200, 100, false, true, false, true},
        {"dense, fine table", 1, 4, 1023, 100, false},
        {"coarse table", 100, 255, 40, 30, false},
        {"sparse large", 1, 255, 2047, 5, false},
        {"at the limits", 1, 255, 0, 60, true},
        {"corrupt magnitudes", 1, 255, 32767, 50, false},
        {"corrupt magnitudes, fine table", 1, 8, 32767, 50, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int n = 0; n < 3000; ++n) {
            const DequantTable table = tableOf(c.quantLow, c.quantHigh, random);
            int16_t coef[64] = {};
            for (int i = 0; i < 64; ++i) {
                // Column by column: i = u * 8 + v.
                if (int(random() % 100) >= c.density || (c.left && i / 8 >= 4) || (c.upper && i % 8 >= 4) ||
                    (c.firstRow && i % 8 != 0))
                    continue;
                int v = c.nearLimit ? table.limit[i] + int(random() % 3) - 1
                                    : int(random() % unsigned(2 * c.magnitude + 1)) - c.magnitude;
                if (random() % 2)
                    v = -v;
                coef[i] = int16_t(std::clamp(v, -32768, 32767));
            }
            if (n % 7 == 0)
                coef[0] = int16_t(int(random() % 65536) - 32768);
            uint8_t expected[8 * 12], got[8 * 12];
            std::memset(expected, 0xAA, sizeof expected);
            std::memset(got, 0xAA, sizeof got);
            inverseDctReference(coef, table, expected, 12);
            inverseDct(coef, table, got, 12);
            ASSERT_EQ(std::memcmp(expected, got, sizeof got), 0) << "block " << n;
        }
    }
}

// Coefficients at their limits with the signs that make one sample, and
// the values that lead to it in both passes, as large as they can be.
TEST(JpegTransform, BlocksAtTheLimitsWithTheSignsOfTheLargestSums)
{
    const double pi = std::acos(-1.0);
    for (int target = 0; target < 64; ++target)
        for (int quant : {1, 16, 255}) {
            uint8_t values[64];
            std::fill(std::begin(values), std::end(values), uint8_t(quant));
            DequantTable table;
            table.prepare(values, ZIGZAG);
            const int tx = target % 8, ty = target / 8;
            for (int sign : {1, -1}) {
                int16_t coef[64];
                for (int v = 0; v < 8; ++v)
                    for (int u = 0; u < 8; ++u) {
                        const double basis =
                            std::cos((2 * tx + 1) * u * pi / 16) * std::cos((2 * ty + 1) * v * pi / 16);
                        const int16_t limit = table.limit[u * 8 + v];
                        coef[u * 8 + v] = int16_t(basis < 0 ? -sign * limit : sign * limit);
                    }
                uint8_t expected[64], got[64];
                inverseDctReference(coef, table, expected, 8);
                inverseDct(coef, table, got, 8);
                ASSERT_EQ(std::memcmp(expected, got, 64), 0)
                    << "sample " << target << " table " << quant << " sign " << sign;
            }
        }
}

TEST(JpegTransform, ABlockOfItsDcAloneIsOneLevel)
{
    std::mt19937 random(4);
    const DequantTable table = tableOf(1, 255, random);
    for (int dc : {-32768, -1024, -3, 0, 5, 1016, 32767}) {
        int16_t coef[64] = {};
        coef[0] = int16_t(dc);
        uint8_t expected[64], got[64];
        inverseDctReference(coef, table, expected, 8);
        inverseDct(coef, table, got, 8);
        EXPECT_EQ(std::memcmp(expected, got, 64), 0) << dc;
        EXPECT_TRUE(std::all_of(got, got + 64, [&](uint8_t v) { return v == got[0]; })) << dc;
    }
}

void referenceRow(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, bool half, uint32_t width, uint8_t* out)
{
    for (uint32_t x = 0; x < width; ++x) {
        const int lum = y[x], b = cb[half ? x / 2 : x] - 128, r = cr[half ? x / 2 : x] - 128;
        out[3 * x] = uint8_t(std::clamp(lum + ((b * 7258 + 2048) >> 12), 0, 255));
        out[3 * x + 1] = uint8_t(std::clamp(lum - ((b * 1409 + r * 2925 + 2048) >> 12), 0, 255));
        out[3 * x + 2] = uint8_t(std::clamp(lum + ((r * 5742 + 2048) >> 12), 0, 255));
    }
}

TEST(JpegColour, RowsGiveThePerPixelFormulasBytesAtEveryWidth)
{
    std::mt19937 random(5);
    for (bool half : {false, true})
        for (uint32_t width = 1; width <= 70; ++width) {
            SCOPED_TRACE(testing::Message() << "half " << half << " width " << width);
            std::vector<uint8_t> y0(width), y1(width), cb(width), cr(width);
            // Extremes often, so that every clamp is reached.
            auto sample = [&] { return uint8_t(random() % 4 == 0 ? (random() % 2) * 255 : random() % 256); };
            for (uint32_t i = 0; i < width; ++i) {
                y0[i] = sample();
                y1[i] = sample();
                cb[i] = sample();
                cr[i] = sample();
            }
            // Each row is followed by bytes the conversion must leave alone.
            const std::vector<uint8_t> untouched(width * 3 + 8, 0x5C);
            std::vector<uint8_t> expected0 = untouched, expected1 = untouched;
            referenceRow(y0.data(), cb.data(), cr.data(), half, width, expected0.data());
            referenceRow(y1.data(), cb.data(), cr.data(), half, width, expected1.data());
            std::vector<uint8_t> one = untouched, first = untouched, second = untouched;
            yccRowToBgr(y0.data(), cb.data(), cr.data(), half, width, one.data());
            yccRowPairToBgr(y0.data(), y1.data(), cb.data(), cr.data(), half, width, first.data(), second.data());
            ASSERT_EQ(one, expected0);
            ASSERT_EQ(first, expected0);
            ASSERT_EQ(second, expected1);
        }
}

} // namespace
} // namespace feedloom::jpeg
