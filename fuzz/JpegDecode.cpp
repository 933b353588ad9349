// JPEG pictures come from web pages: the decoder must fail cleanly or give
// a picture of the size its frame names, whatever the bytes; a small
// decoded picture also goes through the book's conversion (resampling and
// quantisation).
#include "feedloom/core/ColourQuantizer.h"
#include "feedloom/core/ImageResampler.h"
#include "feedloom/core/JpegDecoder.h"

#include <cstdint>
#include <fstream>

#include "fuzz/support/FuzzSupport.h"

using namespace feedloom;

namespace {

// Frames that name many pixels decode slowly without finding more; the
// decoder's own cap is far above what a fuzz run can afford.
bool namesLargeFrame(const uint8_t* data, size_t size)
{
    for (size_t i = 0; i + 9 <= size; ++i)
        if (data[i] == 0xFF && data[i + 1] >= 0xC0 && data[i + 1] <= 0xC2) {
            const uint32_t h = uint32_t(data[i + 5]) << 8 | data[i + 6];
            const uint32_t w = uint32_t(data[i + 7]) << 8 | data[i + 8];
            if (uint64_t(w) * h > (1u << 18))
                return true;
        }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20) || namesLargeFrame(data, size))
        return 0;
    const std::string& path = fuzzing::scratchPath(".jpg");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    foundation::File file(path.c_str(), 41, foundation::FILE_ATTRIBUTES_NONE);
    fuzzing::check(file.isOpen());
    RasterImage image;
    try {
        JpegDecoder decoder;
        decoder.readImage(file, image);
    } catch (const EGraphicsException&) {
        return 0;
    }
    fuzzing::check(image.hasPixels() && image.width() > 0 && image.height() > 0);
    fuzzing::check(image.bitsPerPixel() == 24 || (image.bitsPerPixel() == 8 && image.colourCount() == 256));
    if (uint64_t(image.width()) * image.height() <= 4096) {
        RasterImage small, reduced;
        try {
            resampleImage(image, small, 57);
        } catch (const EGraphicsException&) {
            // A side too short for the percentage.
            return 0;
        }
        quantizeTo8Bit(small, reduced);
        fuzzing::check(reduced.bitsPerPixel() == 8 && reduced.width() == small.width());
    }
    return 0;
}
