#include "feedloom/core/BitDepth.h"

namespace feedloom {

void convertBitDepth(const RasterImage& source, RasterImage& destination, int32_t bits)
{
    const int32_t from = source.bitsPerPixel();
    if (from == bits)
        return;
    if (!source.hasPixels())
        throw EGraphicsException("No picture to convert");
    if (bits > 8) {
        destination.create(0, 24, source.width(), source.height(), true);
        for (uint32_t y = 0; y < source.height(); ++y)
            for (uint32_t x = 0; x < source.width(); ++x) {
                uint8_t r, g, b;
                source.getPixelRgb(y, x, r, g, b);
                destination.setPixelRgb(y, x, r, g, b);
            }
        return;
    }
    if ((bits != 2 && bits != 4 && bits != 8) || (from != 1 && from != 2 && from != 4) || from > bits)
        throw EInvalidBitCount();
    destination.create(1u << bits, bits, source.width(), source.height(), true);
    for (uint32_t i = 0; i < source.colourCount() && i < destination.colourCount(); ++i)
        destination.paletteEntry(i) = source.paletteEntry(i);
    for (uint32_t y = 0; y < source.height(); ++y)
        for (uint32_t x = 0; x < source.width(); ++x)
            destination.setPixelIndex(y, x, source.pixelIndex(y, x));
}

} // namespace feedloom
