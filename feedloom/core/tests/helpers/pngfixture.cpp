// PNG pictures made and read by the outside PNG library, as the yardstick
// of the decoder tests.
//   pngfixture write OUT W H COLOURTYPE DEPTH INTERLACE [bkgd R G B | bkgd I] [idat N] [level L]
//     writes a picture with a fixed pattern (all five filters in use);
//     idat N cuts the stream into IDAT chunks of N bytes.
//   pngfixture read IN OUT
//     writes W, H (4 bytes each, little-endian) and then every pixel's
//     samples as bytes: palette index, grey, grey+alpha, RGB or RGBA, 16-bit
//     samples cut to their high byte, smaller depths one value per byte.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int channelsOf(int colourType)
{
    switch (colourType) {
    case PNG_COLOR_TYPE_RGB:
        return 3;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return 4;
    default:
        return 1;
    }
}

// A sample value of the pattern at (x, y), channel c, for the depth.
unsigned patternSample(int x, int y, int c, int depth, int colourType)
{
    // All bits of the depth set: 15 for depth 4, 65535 for depth 16. As an alpha value it means
    // opaque.
    const unsigned maxValue = (1u << depth) - 1;
    // The product term changes the step between neighbours from row to row, so the pattern is no
    // plain ramp. At x 2, y 1, channel 0 this is 74 + 91 = 165, which depth 4 cuts to 5.
    unsigned v = unsigned(x * 37 + y * 91 + c * 53 + ((x * y) >> 2));
    if (colourType == PNG_COLOR_TYPE_RGB_ALPHA || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        const int channels = channelsOf(colourType);
        if (c == channels - 1) {
            // Alpha: fully transparent, opaque and in between.
            const unsigned kind = unsigned(x + 2 * y) % 4;
            // Row 0 runs through kinds 0, 1, 2, 3 and repeats; each further row is shifted by two
            // pixels.
            if (kind == 0)
                return 0;
            if (kind == 1)
                return maxValue;
            // Unsigned multiplication wraps modulo 2^32 and scatters the bits; the depth mask
            // below brings the result into range.
            v = v * 2654435761u >> 7;
        }
    }
    // Unscattered, the sums of a small picture would barely reach the high byte, the only one
    // read() keeps.
    if (depth == 16)
        return (v * 2654435761u >> 9) & 0xFFFF;
    return v & maxValue;
}

// Filled by write() and used by writePng(). An empty background writes no bKGD chunk, and idat 0
// leaves the library's own chunk size.
struct Options {
    const char* out = nullptr;
    int width = 0, height = 0, colourType = 0, depth = 0, interlace = 0;
    std::vector<int> background;
    int idat = 0, level = 6;
};

int writePng(const Options& o);

// main() has checked that the six positional arguments are there. The keywords after them may come
// in any order, and an unknown word is skipped.
int write(int argc, char** argv)
{
    Options o;
    o.out = argv[2];
    o.width = std::atoi(argv[3]);
    o.height = std::atoi(argv[4]);
    o.colourType = std::atoi(argv[5]);
    o.depth = std::atoi(argv[6]);
    o.interlace = std::atoi(argv[7]);
    const int colourType = o.colourType;
    auto& background = o.background;
    int& idat = o.idat;
    int& level = o.level;
    for (int i = 8; i < argc; ++i) {
        if (std::strcmp(argv[i], "bkgd") == 0) {
            // A palette index or a grey level is one number; RGB and RGBA take three.
            const int n = colourType == PNG_COLOR_TYPE_PALETTE || colourType == PNG_COLOR_TYPE_GRAY ? 1 : 3;
            for (int k = 0; k < n && i + 1 < argc; ++k)
                background.push_back(std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "idat") == 0 && i + 1 < argc) {
            idat = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "level") == 0 && i + 1 < argc) {
            level = std::atoi(argv[++i]);
        }
    }
    return writePng(o);
}

// Returns 0 on success, 2 when the file cannot be opened or closed, and 3 when the library reports
// an error.
int writePng(const Options& o)
{
    const char* out = o.out;
    const int width = o.width, height = o.height, colourType = o.colourType, depth = o.depth, interlace = o.interlace;
    const std::vector<int>& background = o.background;
    const int idat = o.idat, level = o.level;
    FILE* f = std::fopen(out, "wb");
    if (!f)
        return 2;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error handler given, libpng reports a failure by jumping back here with a nonzero
    // value, so the jump point is set before any of the picture is written.
    if (setjmp(png_jmpbuf(png))) {
        std::fclose(f);
        return 3;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), depth, colourType,
                 interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        // The palette is filled to 2^depth entries, so every index the pattern can give has a
        // colour. The casts wrap: entry 2 gets blue 262 - 256 = 6.
        for (int i = 0; i < (1 << depth); ++i)
            palette.push_back(png_color{png_byte(i * 7 + 3), png_byte(255 - i), png_byte(i * 131)});
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
    }
    if (!background.empty()) {
        png_color_16 b{};
        if (colourType == PNG_COLOR_TYPE_PALETTE)
            b.index = png_byte(background[0]);
        else if (background.size() == 1)
            b.gray = png_uint_16(background[0]);
        else {
            b.red = png_uint_16(background[0]);
            b.green = png_uint_16(background[1]);
            b.blue = png_uint_16(background[2]);
        }
        png_set_bKGD(png, info, &b);
    }
    // Lets libpng choose among the five filters row by row.
    png_set_filter(png, 0, PNG_ALL_FILTERS);
    png_set_compression_level(png, level);
    // libpng sends out an IDAT chunk when its compression buffer is full, so the buffer size sets
    // the chunk size.
    if (idat > 0)
        png_set_compression_buffer_size(png, size_t(idat));
    png_write_info(png, info);

    const int channels = channelsOf(colourType);
    // Rounded up to whole bytes: five 1-bit pixels need one byte, three 16-bit RGB pixels need 18.
    const size_t rowBytes = (size_t(width) * size_t(channels) * size_t(depth) + 7) / 8;
    // The rows must start at zero, because small samples are ORed in below; unused bits at the end
    // of a row stay zero.
    std::vector<std::vector<png_byte>> rows(size_t(height), std::vector<png_byte>(rowBytes, 0));
    for (int y = 0; y < height; ++y) {
        png_byte* r = rows[size_t(y)].data();
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                const unsigned v = patternSample(x, y, c, depth, colourType);
                const size_t sample = size_t(x) * size_t(channels) + size_t(c);
                // PNG stores 16-bit samples with the high byte first.
                if (depth == 16) {
                    r[2 * sample] = png_byte(v >> 8);
                    r[2 * sample + 1] = png_byte(v);
                } else if (depth == 8) {
                    r[sample] = png_byte(v);
                } else {
                    // The leftmost sample takes the highest bits of its byte. At depth 2, sample 5
                    // starts at bit 10: byte 1, shifted left by 8 - 2 - 2 = 4.
                    const size_t bit = sample * size_t(depth);
                    r[bit / 8] = png_byte(r[bit / 8] | (v << (8 - depth - int(bit % 8))));
                }
            }
    }
    std::vector<png_bytep> pointers;
    for (auto& r : rows)
        pointers.push_back(r.data());
    // png_write_image() makes the Adam7 passes itself, going over the rows several times, which is
    // why the whole picture is built first.
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes the last buffered bytes, so a failed write can still show up here.
    return std::fclose(f) == 0 ? 0 : 2;
}

void putU32(FILE* f, uint32_t v)
{
    const unsigned char b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    std::fwrite(b, 1, 4, f);
}

// Uses the same result codes as writePng(); 2 also stands for an output file that cannot be opened
// or closed.
int read(char** argv)
{
    FILE* f = std::fopen(argv[2], "rb");
    if (!f)
        return 2;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        std::fclose(f);
        return 3;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    png_set_strip_16(png);
    // Spreads 1, 2 and 4-bit samples over one byte each without scaling: a 2-bit 3 stays 3 and
    // does not become 255.
    png_set_packing(png);
    png_set_interlace_handling(png);
    // Applies the transformations asked for above to the info, so it must come after them and
    // before the row size is fetched; the old size could be too small for unpacked rows.
    png_read_update_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    // One block holds all rows without gaps, so a single fwrite() below puts out the picture.
    std::vector<png_byte> pixels(rowBytes * height);
    std::vector<png_bytep> pointers;
    for (png_uint_32 y = 0; y < height; ++y)
        pointers.push_back(pixels.data() + y * rowBytes);
    png_read_image(png, pointers.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);

    FILE* out = std::fopen(argv[3], "wb");
    if (!out)
        return 2;
    putU32(out, width);
    putU32(out, height);
    std::fwrite(pixels.data(), 1, pixels.size(), out);
    return std::fclose(out) == 0 ? 0 : 2;
}

} // namespace

int main(int argc, char** argv)
{
    // Options may follow a write, so its count is a minimum; a read takes exactly two paths.
    if (argc >= 8 && std::strcmp(argv[1], "write") == 0)
        return write(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "read") == 0)
        return read(argv);
    std::fprintf(stderr, "usage: pngfixture write OUT W H TYPE DEPTH INTERLACE [...] | read IN OUT\n");
    return 1;
}
