// The BMP layout the reader's picture decoder expects: 54 bytes of headers,
// then the palette, then the rows, all numbers little-endian.
#include "feedloom/core/BmpWriter.h"

#include "foundation/core/Endian.h"

#include <vector>

namespace feedloom {

namespace {

// Hands the file to sink in pieces: the headers with the palette, then each
// padded row. False as soon as the sink refuses.
template <typename Sink> int writeBmp(Sink&& sink, const RasterImage& image, const uint8_t* paletteMap)
{
    const int32_t bits = image.bitsPerPixel();
    if ((bits != 1 && bits != 4 && bits != 8 && bits != 24) || !image.hasPixels())
        return 1;
    const uint32_t colours = bits == 24 ? 0 : image.colourCount();
    const uint32_t rowSize = image.rowSize();
    const uint32_t pixelOffset = 54 + 4 * colours;

    std::vector<uint8_t> header;
    resizeOrThrow(header, size_t(pixelOffset), uint8_t(0));
    uint8_t* h = header.data();
    h[0] = 'B';
    h[1] = 'M';
    foundation::writeU32LE(h + 2, uint32_t(pixelOffset + uint64_t(image.height()) * rowSize));
    foundation::writeU32LE(h + 10, pixelOffset);
    foundation::writeU32LE(h + 14, 40);
    foundation::writeU32LE(h + 18, image.width());
    foundation::writeU32LE(h + 22, image.height());
    foundation::writeU16LE(h + 26, 1);
    foundation::writeU16LE(h + 28, uint16_t(bits));
    for (uint32_t i = 0; i < colours; ++i) {
        const PaletteColour& c = image.paletteEntry(i);
        uint8_t* q = h + 54 + 4 * i;
        q[0] = c.blue;
        q[1] = c.green;
        q[2] = c.red;
        q[3] = paletteMap ? paletteMap[i] : 0;
    }
    if (!sink(header.data(), uint32_t(header.size())))
        return 1;

    // The meaningful bytes of each row, then zeros up to the multiple of 4.
    const uint32_t used = bits == 24 ? 3 * image.width() : (image.width() * uint32_t(bits) + 7) / 8;
    std::vector<uint8_t> row;
    resizeOrThrow(row, size_t(rowSize), uint8_t(0));
    for (uint32_t i = 0; i < image.height(); ++i) {
        const uint8_t* stored = image.storedRow(i);
        std::copy(stored, stored + used, row.begin());
        if (!sink(row.data(), rowSize))
            return 1;
    }
    return 0;
}

} // namespace

int writeBmpFile(foundation::File& file, const RasterImage& image, const uint8_t* paletteMap)
{
    return writeBmp([&](const uint8_t* p, uint32_t n) { return file.write(p, n) == n; }, image, paletteMap);
}

int writeBmpBytes(std::vector<uint8_t>& out, const RasterImage& image, const uint8_t* paletteMap)
{
    out.clear();
    return writeBmp(
        [&](const uint8_t* p, uint32_t n) {
            try {
                out.insert(out.end(), p, p + n);
            } catch (const std::bad_alloc&) {
                throw EGraphicsException("Out of memory");
            }
            return true;
        },
        image, paletteMap);
}

} // namespace feedloom
