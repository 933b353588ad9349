// Decoding a 2000 x 1500 JPEG (a large photograph from a web page) with our
// decoder against the outside JPEG library, both reading the same file,
// timed in processor time in the same run: ratio_to_libjpeg is our time
// over the library's (sequential 4:2:0 and progressive). The library
// repeats chroma samples as ours does, and the picture is encoded by it.
#include "bench/support/ProcessorRatio.h"
#include "feedloom/core/JpegDecoder.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

constexpr int W = 2000;
constexpr int H = 1500;

// Writes the generated picture to one of two names in the temporary directory, so the sequential
// and progressive files exist side by side, and returns the path for both decoders to open.
std::string encodeFile(bool progressive)
{
    const std::string path =
        (std::filesystem::temp_directory_path() / (progressive ? "bench-jpeg-progressive.jpg" : "bench-jpeg.jpg"))
            .string();
    std::vector<uint8_t> rgb(size_t(W) * H * 3);
    std::mt19937 random(7);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint8_t* p = &rgb[(size_t(y) * W + x) * 3];
            // Gives -4 to 4, the same value for all three channels of a pixel.
            const int noise = int(random() % 9) - 4;
            // Marks blocks of 97 x 71 pixels on every fourth diagonal: x = 97, y = 213 gives 1 + 3
            // = 4 and is marked. Blue jumps there to 220 from about 34, which puts sharp edges
            // beside the smooth red and green.
            const bool edge = ((x / 97) + (y / 71)) % 4 == 0;
            p[0] = uint8_t(std::clamp(int(127 + 100 * std::sin(x / 150.0)) + noise, 0, 255));
            // The ramp plus noise leaves the byte range at both ends, hence the clamp: -4 at the
            // top row becomes 0, and 254 + 4 = 258 at the bottom row becomes 255.
            p[1] = uint8_t(std::clamp(y * 255 / H + noise, 0, 255));
            p[2] = uint8_t(edge ? 220 : 30 + noise + 4);
        }
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The error handler has to be in place before the compressor is created, since creation can
    // already report through it. The standard handler ends the process on a fatal error.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    FILE* f = std::fopen(path.c_str(), "wb");
    jpeg_stdio_dest(&c, f);
    c.image_width = W;
    c.image_height = H;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // Chooses the file's colour space and sampling from in_color_space, so that field is set
    // before. It also resets quality and scan script, so the calls that change those come after.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 85, TRUE);
    if (progressive)
        jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = &rgb[size_t(c.next_scanline) * W * 3];
        jpeg_write_scanlines(&c, &row, 1);
    }
    // Writes out what the library still buffers, so it has to come before fclose.
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
    return path;
}

const std::string& file(bool progressive)
{
    // Both files are encoded on the first call, whichever is asked for, so no encoding falls into
    // a timed decode.
    static const std::string sequential = encodeFile(false);
    static const std::string staged = encodeFile(true);
    return progressive ? staged : sequential;
}

bool ourDecode(const std::string& path, feedloom::RasterImage& image)
{
    return feedloom::loadJpegFile(path.c_str(), image) == 0;
}

// Opens and reads the file on each call, as ourDecode does from the same path, so both timings
// include the file access. A repeated call with the same out reuses its storage.
bool libraryDecode(const std::string& path, std::vector<uint8_t>& out)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_stdio_src(&d, f);
    jpeg_read_header(&d, TRUE);
    // jpeg_read_header fills in default decoding parameters, so these choices come after it, and
    // before jpeg_start_decompress, which acts on them.
    d.out_color_space = JCS_RGB;
    d.do_fancy_upsampling = FALSE;
    d.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&d);
    // The output size is settled by jpeg_start_decompress, so the buffer can be sized only now.
    out.resize(size_t(d.output_width) * d.output_height * 3);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = &out[size_t(d.output_scanline) * d.output_width * 3];
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    std::fclose(f);
    return true;
}

// PSNR of our picture against the library's, to refuse timing a wrong decoder.
double agreement(const feedloom::RasterImage& image, const std::vector<uint8_t>& rgb)
{
    double squares = 0;
    for (uint32_t y = 0; y < image.height(); ++y) {
        // Our rows are read bottom-up and in blue, green, red order: picture row 0 is stored row
        // 1499, and red (c = 0) is byte 2 of the pixel.
        const uint8_t* row = image.storedRow(image.height() - 1 - y);
        for (uint32_t x = 0; x < image.width(); ++x)
            for (int c = 0; c < 3; ++c) {
                const double e = double(row[3 * x + 2 - c]) - rgb[(size_t(y) * W + x) * 3 + size_t(c)];
                squares += e * e;
            }
    }
    const double mse = squares / (double(W) * H * 3);
    // Identical pictures would divide by zero, so they score 99. A mean squared error of 1 gives
    // about 48 dB; the caller's limit of 40 dB corresponds to about 6.5.
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

void decodeAgainstLibrary(benchmark::State& state, bool progressive)
{
    const std::string& path = file(progressive);
    feedloom::RasterImage image;
    std::vector<uint8_t> reference;
    // The order matters: both decodes must succeed before the pictures are looked at, and the
    // width is checked before agreement, which indexes the library's picture with W.
    if (!ourDecode(path, image) || !libraryDecode(path, reference) || image.width() != W ||
        agreement(image, reference) < 40) {
        state.SkipWithError("the decoders disagree");
        return;
    }
    // Both lambdas decode into the buffers already filled by the check above, so storage that can
    // be reused is not allocated afresh in the timed runs.
    const double ratio = benchtiming::processorRatio(
        state, [&] { return ourDecode(path, image); }, [&] { return libraryDecode(path, reference); });
    state.SetItemsProcessed(int64_t(state.iterations()) * W * H);
    state.counters["ratio_to_libjpeg"] = ratio;
}

void BM_JpegSequential(benchmark::State& state)
{
    decodeAgainstLibrary(state, false);
}

void BM_JpegProgressive(benchmark::State& state)
{
    decodeAgainstLibrary(state, true);
}

} // namespace

BENCHMARK(BM_JpegSequential)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegProgressive)->Unit(benchmark::kMillisecond);
