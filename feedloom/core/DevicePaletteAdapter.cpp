// The copy is written into the destination; the caller's buffer is only
// read. BMP parsing has already checked the header, the palette and the
// pixel offset against the buffer, so the palette written over lies inside it.
#include "feedloom/core/DevicePaletteAdapter.h"

#include "feedloom/core/DevicePalette.h"
#include "foundation/core/Endian.h"

#include <cstring>

namespace feedloom {

namespace {

constexpr uint8_t GIF_EXTENSION = 0x21;
constexpr uint8_t GIF_IMAGE = 0x2C;
constexpr uint32_t SUB_BLOCK = 128;

uint32_t packed(const foundation::RgbQuad& q)
{
    return uint32_t(q.red) | (uint32_t(q.green) << 8) | (uint32_t(q.blue) << 16);
}

} // namespace

bool DevicePaletteAdapter::parse(const uint8_t* data, size_t length, bool stopAtFirstImage)
{
    data_ = data;
    length_ = data ? length : 0;
    firstImage_ = 0;
    const bool parsed = ImageDecoder::parse(data, length, stopAtFirstImage);
    if (kind() != foundation::IMAGE_GIF || !imageFound())
        return parsed;
    // The parser found the first image descriptor; walk to it again for
    // its offset.
    size_t pos = 13;
    if (data_[10] & 0x80)
        pos += 3 * (size_t(1) << ((data_[10] & 7) + 1));
    while (pos < length_ && data_[pos] == GIF_EXTENSION) {
        pos += 2;
        if (skipSubBlocks(pos))
            return parsed;
    }
    if (pos < length_ && data_[pos] == GIF_IMAGE)
        firstImage_ = pos;
    return parsed;
}

size_t DevicePaletteAdapter::extraBytes() const
{
    if (!isValid() || kind() != foundation::IMAGE_GIF || firstImage_ == 0)
        return 0;
    const size_t n = paletteCount();
    return n <= SUB_BLOCK ? n + 9 : n + 10;
}

size_t DevicePaletteAdapter::writePaletteMapBlock(uint8_t* destination) const
{
    foundation::RgbQuad quads[256];
    const uint32_t n = paletteCount();
    if (n == 0 || n > 256)
        return 0;
    paletteToRgbQuads(quads);
    uint8_t* p = destination;
    *p++ = 0x21;
    *p++ = 0xFF;
    *p++ = 0x04;
    std::memcpy(p, "KTQW", 4);
    p += 4;
    for (uint32_t first = 0; first < n; first += SUB_BLOCK) {
        const uint32_t count = n - first < SUB_BLOCK ? n - first : SUB_BLOCK;
        *p++ = uint8_t(count);
        for (uint32_t i = first; i < first + count; ++i)
            *p++ = nearestPaletteIndex(packed(quads[i]));
    }
    *p++ = 0x00;
    return size_t(p - destination);
}

size_t DevicePaletteAdapter::writeConverted(uint8_t* destination) const
{
    if (!isValid())
        return 0;
    if (kind() == foundation::IMAGE_GIF) {
        if (firstImage_ == 0)
            return 0;
        std::memcpy(destination, data_, firstImage_);
        const size_t block = writePaletteMapBlock(destination + firstImage_);
        std::memcpy(destination + firstImage_ + block, data_ + firstImage_, length_ - firstImage_);
        return length_ + block;
    }
    std::memcpy(destination, data_, length_);
    foundation::RgbQuad quads[256];
    paletteToRgbQuads(quads);
    uint8_t* palette = destination + 14 + foundation::readU32LE(data_ + 14);
    bool transparentMarked = false;
    for (uint32_t i = 0; i < paletteCount(); ++i) {
        const foundation::RgbQuad& q = quads[i];
        palette[4 * i + 3] = nearestPaletteIndex(packed(q));
        const bool marker = (q.red == 253 && q.green == 254 && q.blue == 255) ||
                            (q.red == 0 && q.green == 1 && q.blue == 2);
        if (marker && !transparentMarked) {
            foundation::writeU16LE(destination + BMP_PLANES_OFFSET, uint16_t(i + 2));
            transparentMarked = true;
        }
    }
    return length_;
}

} // namespace feedloom
