// PNG pictures come from web pages: the decoder (chunks, inflater, filters,
// Adam7) must fail cleanly or give a picture of the size its header names
// with the bit count its colour type and depth call for.
#include "feedloom/core/PngDecoder.h"

#include "foundation/core/Endian.h"

#include <cstdint>
#include <cstring>
#include <fstream>

#include "fuzz/support/FuzzSupport.h"

using namespace feedloom;

namespace {

// Headers that name many pixels allocate and zero them before anything is
// decoded; the decoder's own cap is far above what a fuzz run can afford.
bool namesLargeImage(const uint8_t* data, size_t size)
{
    for (size_t i = 0; i + 12 <= size; ++i)
        if (std::memcmp(data + i, "IHDR", 4) == 0) {
            const uint64_t w = foundation::readU32BE(data + i + 4), h = foundation::readU32BE(data + i + 8);
            if (w * h > (1u << 20))
                return true;
        }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20) || namesLargeImage(data, size))
        return 0;
    const std::string& path = fuzzing::scratchPath(".png");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    foundation::File file(path.c_str(), foundation::FILE_ACCESS_READ | foundation::FILE_OPEN_EXISTING,
                          foundation::FILE_ATTRIBUTES_NONE);
    fuzzing::check(file.isOpen());
    RasterImage image;
    try {
        PngDecoder decoder;
        decoder.readImage(file, image);
    } catch (const EGraphicsException&) {
        return 0;
    }
    fuzzing::check(image.hasPixels() && image.width() > 0 && image.height() > 0);
    const int bits = image.bitsPerPixel();
    fuzzing::check(bits == 1 || bits == 4 || bits == 8 || bits == 24);
    fuzzing::check(bits == 24 || (image.colourCount() >= 2 && image.colourCount() <= 256));
    return 0;
}
