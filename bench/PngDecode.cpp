// Decoding a 2000 x 1500 PNG (a large picture from a web page) with our
// decoder against the outside PNG library, both reading the same file,
// timed in processor time in the same run: ratio_to_libpng is our time
// over the library's, for an RGB picture and an interlaced one with alpha.
// The pictures are written by the library with its default compression.
#include "bench/support/ProcessorRatio.h"
#include "feedloom/core/PngDecoder.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <png.h>

namespace {

// Two pictures are generated and written once per process. Each benchmark then decodes its file
// with both decoders, checks that the results agree, and only after that hands the two decodes to
// the timing helper. Agreement is judged on three colour channels, so the picture with alpha is
// compared after blending. W and H serve the writing, the library's output buffer and the
// comparison's indexing, so a change to them reaches all three steps.
constexpr int W = 2000;
constexpr int H = 1500;

std::string writeFile(bool alphaInterlaced)
{
    const std::string path =
        (std::filesystem::temp_directory_path() / (alphaInterlaced ? "bench-png-rgba-adam7.png" : "bench-png-rgb.png"))
            .string();
    const int channels = alphaInterlaced ? 4 : 3;
    std::vector<uint8_t> pixels(size_t(W) * H * size_t(channels));
    // The fixed seed gives the same noise sequence on every run, which keeps the encoded pictures
    // comparable between runs.
    std::mt19937 random(7);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint8_t* p = &pixels[(size_t(y) * W + size_t(x)) * size_t(channels)];
            const int noise = int(random() % 9) - 4;
            // Blocks of 97 by 71 pixels form diagonal bands. Along y = 0, x = 0 gives 220, x = 97
            // gives 34, and x = 388 gives 220 again.
            const bool edge = ((x / 97) + (y / 71)) % 4 == 0;
            p[0] = uint8_t(std::clamp(int(127 + 100 * std::sin(x / 150.0)) + noise, 0, 255));
            // The clamp matters in the top rows: at y = 0 a noise of -4 would otherwise wrap to
            // 252 in the byte.
            p[1] = uint8_t(std::clamp(y * 255 / H + noise, 0, 255));
            p[2] = uint8_t(edge ? 220 : 34);
            // The bands are opaque; elsewhere alpha climbs from 0 at the left edge to 254 at x =
            // 1999, so the decoders have partial values to blend.
            if (alphaInterlaced)
                p[3] = uint8_t(edge ? 255 : x * 255 / W);
        }
    FILE* f = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, W, H, 8, alphaInterlaced ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 alphaInterlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_bytep> rows;
    for (int y = 0; y < H; ++y)
        rows.push_back(&pixels[size_t(y) * W * size_t(channels)]);
    // Takes all the rows at once and makes the Adam7 passes itself, so the row pointers are
    // gathered beforehand.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return path;
}

// The first call writes both files, whichever is asked for; later calls only pick a path. Calling
// it before the timing starts keeps the writing out of the figures.
const std::string& file(bool alphaInterlaced)
{
    static const std::string rgb = writeFile(false);
    static const std::string rgba = writeFile(true);
    return alphaInterlaced ? rgba : rgb;
}

bool ourDecode(const std::string& path, feedloom::RasterImage& image)
{
    return feedloom::loadPngFile(path.c_str(), image) == 0;
}

// The library's RGB rows (alpha composited over black, as ours does).
bool libraryDecode(const std::string& path, std::vector<uint8_t>& out)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_read_info(png, info);
    png_color_16 black{};
    // Blending drops the alpha channel, so both pictures come out at three bytes a pixel, the
    // layout difference() indexes.
    if (png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA)
        png_set_background(png, &black, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
    // This and the background must be set before png_read_update_info, which works out the row
    // size after the changes: 2000 * 3 = 6000 bytes, with or without alpha in the file.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    out.resize(rowBytes * H);
    std::vector<png_bytep> rows;
    for (int y = 0; y < H; ++y)
        rows.push_back(&out[size_t(y) * rowBytes]);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return true;
}

// Largest difference of our picture from the library's, to refuse timing a wrong decoder.
int difference(const feedloom::RasterImage& image, const std::vector<uint8_t>& rgb)
{
    int worst = 0;
    for (uint32_t y = 0; y < image.height(); ++y) {
        // Our rows are stored bottom up with bytes in blue, green, red order: y = 0 reads the last
        // stored row, and red (c = 0) sits at 3 * x + 2.
        const uint8_t* row = image.storedRow(image.height() - 1 - y);
        for (uint32_t x = 0; x < image.width(); ++x)
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(int(row[3 * x + 2 - size_t(c)]) - rgb[(size_t(y) * W + x) * 3 + size_t(c)]));
    }
    return worst;
}

void decodeAgainstLibrary(benchmark::State& state, bool alphaInterlaced)
{
    const std::string& path = file(alphaInterlaced);
    feedloom::RasterImage image;
    std::vector<uint8_t> reference;
    // The order counts: both decodes must succeed and the width must equal W before difference()
    // runs, because it steps through the reference W pixels a row. A channel may be off by one and
    // still pass.
    if (!ourDecode(path, image) || !libraryDecode(path, reference) || image.width() != W ||
        difference(image, reference) > 1) {
        state.SkipWithError("the decoders disagree");
        return;
    }
    const double ratio = benchtiming::processorRatio(
        state, [&] { return ourDecode(path, image); }, [&] { return libraryDecode(path, reference); });
    state.SetItemsProcessed(int64_t(state.iterations()) * W * H);
    state.counters["ratio_to_libpng"] = ratio;
}

void BM_PngRgb(benchmark::State& state) { decodeAgainstLibrary(state, false); }
void BM_PngRgbaInterlaced(benchmark::State& state) { decodeAgainstLibrary(state, true); }

} // namespace

BENCHMARK(BM_PngRgb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngRgbaInterlaced)->Unit(benchmark::kMillisecond);
