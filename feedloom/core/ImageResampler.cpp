// The filter is centred between pixels i - 1 and i and reads six mirrored
// samples beyond each end; rows and columns shorter than six pixels mirror
// with the index clamped to the row, and the bilinear step clamps at the
// last row and column, so no read leaves the picture.
#include "feedloom/core/ImageResampler.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace feedloom {

namespace {

// Turns a picture into a scaled 24-bit one in three stages. The source is first copied into a
// 24-bit working picture, which is then smoothed in place, all rows before all columns, with one
// kernel built from the percentage. Each destination pixel is finally blended from four smoothed
// pixels. The kernel and the size checks come before any picture is created, so a refused
// percentage leaves the destination untouched.
constexpr int TAPS = 12;
constexpr int HALF = TAPS / 2;

struct Kernel {
    double tap[TAPS];
};

Kernel makeKernel(int32_t percent)
{
    const double pi = std::acos(-1.0);
    const double cutoff = 0.005 * percent;
    Kernel k{};
    for (int m = 0; m < HALF; ++m) {
        const double x = m + 0.5;
        const double s = std::sin(2 * pi * cutoff * x) / (pi * x);
        // The two halves are symmetric: m = 0 fills taps 5 and 6, m = 5 fills taps 0 and 11. At 50
        // % the cutoff is 0.25 and the middle pair starts as sin(pi / 4) / (pi / 2), about 0.45.
        k.tap[HALF - 1 - m] = s;
        k.tap[HALF + m] = s;
    }
    // Dividing by the sum makes the taps add up to 1, so flat areas keep their brightness. A
    // negative sum is refused as well, as at 300 %, where the two middle taps are negative and
    // outweigh the rest.
    double sum = 0;
    for (int i = 0; i < TAPS; ++i) {
        k.tap[i] *= 0.54 - 0.46 * std::cos(2 * pi * i / (TAPS - 1));
        sum += k.tap[i];
    }
    // At 200 % and its multiples the sine vanishes at every tap.
    if (!(sum > 1e-6))
        throw EGraphicsException("Invalid resampling percentage");
    for (double& t : k.tap)
        t /= sum;
    return k;
}

// Filters n samples (stride apart, three channels each) of line in place,
// through the extended work buffer.
void filterLine(const Kernel& k, uint8_t* line, size_t stride, uint32_t n, std::vector<double>& work)
{
    // Needs n of at least 1, and work must already hold three runs of n + 12 samples, one per
    // channel.
    const size_t extended = size_t(n) + 2 * HALF;
    for (int c = 0; c < 3; ++c) {
        double* e = work.data() + size_t(c) * extended;
        for (int j = 0; j < HALF; ++j) {
            // The edge pixel itself is repeated: e[5] is pixel 0, e[4] pixel 1. With n = 4, e[0]
            // would be pixel 5 and becomes pixel 3.
            e[j] = line[std::min<size_t>(size_t(HALF - 1 - j), n - 1) * stride + size_t(c)];
            const int64_t after = int64_t(n) - 1 - j;
            e[HALF + n + size_t(j)] = line[size_t(std::max<int64_t>(after, 0)) * stride + size_t(c)];
        }
        for (uint32_t i = 0; i < n; ++i)
            e[HALF + i] = line[size_t(i) * stride + size_t(c)];
    }
    for (int c = 0; c < 3; ++c) {
        const double* e = work.data() + size_t(c) * extended;
        for (uint32_t i = 0; i < n; ++i) {
            double v = 0;
            for (int t = 0; t < TAPS; ++t)
                v += k.tap[t] * e[i + size_t(t)];
            // Negative taps can push the sum outside 0 to 255, and converting such a double to
            // uint8_t is undefined, hence the clamp. Fractions are dropped.
            line[size_t(i) * stride + size_t(c)] = v > 255 ? 255 : v < 0 ? 0 : uint8_t(v);
        }
    }
}

} // namespace

void resampleImage(const RasterImage& source, RasterImage& destination, int32_t percent)
{
    if (percent <= 0)
        throw EGraphicsException("Invalid resampling percentage");
    if (!source.hasPixels())
        throw EGraphicsException("No picture to resample");
    const uint32_t w = source.width(), h = source.height();
    const uint64_t outW = uint64_t(percent) * w / 100, outH = uint64_t(percent) * h / 100;
    if (outW == 0 || outH == 0 || outW * outH > RasterImage::MAX_PIXELS)
        throw EGraphicsException("Invalid image size");
    const Kernel kernel = makeKernel(percent);

    RasterImage middle;
    middle.create(0, 24, w, h, true);
    for (uint32_t y = 0; y < h; ++y) {
        uint8_t* out = middle.storedRow(h - 1 - y);
        if (source.bitsPerPixel() == 24) {
            const uint8_t* in = source.storedRow(h - 1 - y);
            std::copy(in, in + size_t(w) * 3, out);
        } else {
            for (uint32_t x = 0; x < w; ++x)
                source.getPixelRgb(y, x, out[3 * x + 2], out[3 * x + 1], out[3 * x]);
        }
    }
    std::vector<double> work;
    // Sized for the longer side, so both passes share it.
    resizeOrThrow(work, (size_t(std::max(w, h)) + 2 * HALF) * 3, 0.0);
    for (uint32_t y = 0; y < h; ++y)
        filterLine(kernel, middle.storedRow(y), 3, w, work);
    // Stepping down a column by rowSize relies on the stored rows lying contiguously in memory.
    for (uint32_t x = 0; x < w; ++x)
        filterLine(kernel, middle.storedRow(0) + size_t(x) * 3, middle.rowSize(), h, work);

    // The source is no longer read from here on.
    destination.create(0, 24, uint32_t(outW), uint32_t(outH), true);
    for (uint32_t r = 0; r < outH; ++r) {
        // Positions come from the percentage, not from the truncated size: at 40 %, r = 1 gives y
        // = 2.5, an equal mix of rows 2 and 3.
        const double y = double(r) / percent * 100;
        const uint32_t y0 = std::min(uint32_t(y), h - 1), y1 = std::min(y0 + 1, h - 1);
        const double fy = y - std::floor(y);
        const uint8_t* row0 = middle.storedRow(h - 1 - y0);
        const uint8_t* row1 = middle.storedRow(h - 1 - y1);
        uint8_t* out = destination.storedRow(uint32_t(outH) - 1 - r);
        for (uint32_t c = 0; c < outW; ++c) {
            const double x = double(c) / percent * 100;
            const uint32_t x0 = std::min(uint32_t(x), w - 1), x1 = std::min(x0 + 1, w - 1);
            const double fx = x - std::floor(x);
            for (int ch = 0; ch < 3; ++ch) {
                const double v = row0[3 * x0 + ch] * (1 - fx) * (1 - fy) + row0[3 * x1 + ch] * fx * (1 - fy) +
                                 row1[3 * x0 + ch] * fy * (1 - fx) + row1[3 * x1 + ch] * fx * fy;
                out[3 * c + ch] = uint8_t(std::min(v, 255.0));
            }
        }
    }
}

} // namespace feedloom
