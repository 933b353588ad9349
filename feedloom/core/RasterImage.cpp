// Picture storage and pixel access; every index is checked, since the
// decoders fill these images from outside data.
#include "feedloom/core/RasterImage.h"

namespace feedloom {

bool RasterImage::isValidBitCount(int32_t bits)
{
    return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 24;
}

uint32_t RasterImage::rowSizeFor(uint32_t width, int32_t bits)
{
    // The sum is done in 64 bits and then rounded up to a multiple of 4. A 1-bit row of 10 pixels
    // needs 2 bytes and takes 4; a 24-bit row of 3 pixels needs 9 and takes 12.
    uint64_t bytes = bits == 24 ? uint64_t(width) * 3 : (uint64_t(width) * uint64_t(bits) + 7) / 8;
    return uint32_t((bytes + 3) & ~uint64_t(3));
}

void RasterImage::create(uint32_t colourCount, int32_t bits, uint32_t width, uint32_t height, bool allocatePixels)
{
    // The old picture goes first, so a refused request leaves an empty image and not the previous
    // one.
    release();
    if (!isValidBitCount(bits))
        throw EInvalidBitCount();
    if (width == 0 || height == 0 || uint64_t(width) * height > MAX_PIXELS)
        throw EGraphicsException("Invalid image size");
    if (bits != 24 && colourCount > MAX_COLOURS)
        throw EGraphicsException("Invalid colour count");
    if (bits != 24)
        resizeOrThrow(palette_, colourCount);
    if (allocatePixels)
        resizeOrThrow(pixels_, size_t(rowSizeFor(width, bits)) * height, uint8_t(0));
    // Set only after the allocations have succeeded, so that a throw above leaves the bit count at
    // 0 and empty() true.
    bits_ = bits;
    width_ = width;
    height_ = height;
    rowSize_ = rowSizeFor(width, bits);
}

void RasterImage::copyFrom(const RasterImage& other)
{
    if (&other == this)
        return;
    release();
    if (other.width_ == 0 || other.height_ == 0 || other.bits_ == 0)
        return;
    if (!isValidBitCount(other.bits_))
        throw EInvalidBitCount();
    if (other.bits_ != 24 && other.palette_.empty())
        return;
    // No pixels are asked for here because the assignment below allocates them; a source without
    // pixels gives a copy with size and palette only.
    create(other.colourCount(), other.bits_, other.width_, other.height_, false);
    palette_ = other.palette_;
    if (other.hasPixels()) {
        try {
            pixels_ = other.pixels_;
        } catch (const std::bad_alloc&) {
            release();
            throw EGraphicsException("Out of memory");
        }
    }
}

void RasterImage::release()
{
    bits_ = 0;
    width_ = height_ = rowSize_ = 0;
    palette_ = {};
    pixels_ = {};
}

PaletteColour& RasterImage::paletteEntry(uint32_t i)
{
    if (i >= palette_.size())
        throw ESubscriptOutOfRange();
    return palette_[i];
}

const PaletteColour& RasterImage::paletteEntry(uint32_t i) const
{
    if (i >= palette_.size())
        throw ESubscriptOutOfRange();
    return palette_[i];
}

const uint8_t* RasterImage::pixelAddress(uint32_t row, uint32_t column) const
{
    if (row >= height_ || column >= width_ || pixels_.empty())
        throw ESubscriptOutOfRange();
    // Callers count rows from the top, storage from the bottom: in a picture 3 rows high, row 0 is
    // stored row 2. For packed pixels the result is the byte they share, so 4-bit columns 4 and 5
    // both give byte 2.
    const uint8_t* line = storedRow(height_ - 1 - row);
    switch (bits_) {
    case 1: return line + column / 8;
    case 2: return line + column / 4;
    case 4: return line + column / 2;
    case 8: return line + column;
    default: return line + size_t(column) * 3;
    }
}

uint8_t RasterImage::pixelIndex(uint32_t row, uint32_t column) const
{
    // The leftmost pixel sits in the highest bits. At 2 bits, column 5 is in byte 1 and is shifted
    // down by 6 - 2 * 1 = 4.
    const uint8_t* p = pixelAddress(row, column);
    switch (bits_) {
    case 1: return (*p >> (7 - column % 8)) & 1;
    case 2: return (*p >> (6 - 2 * (column % 4))) & 3;
    case 4: return column % 2 ? *p & 0x0F : *p >> 4;
    case 8: return *p;
    default: throw EInvalidBitCount();
    }
}

void RasterImage::setPixelIndex(uint32_t row, uint32_t column, uint8_t index)
{
    uint8_t* p = const_cast<uint8_t*>(pixelAddress(row, column));
    switch (bits_) {
    case 1: {
        // The neighbours in the byte are kept, and an index too large for the pixel is cut to its
        // low bits, not refused: index 2 in a 1-bit image stores 0.
        int shift = 7 - int(column % 8);
        *p = uint8_t((*p & ~(1 << shift)) | ((index & 1) << shift));
        break;
    }
    case 2: {
        int shift = 6 - 2 * int(column % 4);
        *p = uint8_t((*p & ~(3 << shift)) | ((index & 3) << shift));
        break;
    }
    case 4: *p = column % 2 ? uint8_t((*p & 0xF0) | (index & 0x0F)) : uint8_t((*p & 0x0F) | (index << 4)); break;
    case 8: *p = index; break;
    default: throw EInvalidBitCount();
    }
}

void RasterImage::getPixelRgb(uint32_t row, uint32_t column, uint8_t& red, uint8_t& green, uint8_t& blue) const
{
    if (bits_ == 24) {
        const uint8_t* p = pixelAddress(row, column);
        blue = p[0];
        green = p[1];
        red = p[2];
        return;
    }
    // A pixel may hold an index past a short palette; paletteEntry then throws
    // ESubscriptOutOfRange.
    const PaletteColour& c = paletteEntry(pixelIndex(row, column));
    red = c.red;
    green = c.green;
    blue = c.blue;
}

void RasterImage::setPixelRgb(uint32_t row, uint32_t column, uint8_t red, uint8_t green, uint8_t blue)
{
    if (bits_ != 24)
        throw EInvalidBitCount();
    uint8_t* p = const_cast<uint8_t*>(pixelAddress(row, column));
    p[0] = blue;
    p[1] = green;
    p[2] = red;
}

} // namespace feedloom
