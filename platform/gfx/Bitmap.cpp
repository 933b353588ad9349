// Storage of bitmaps. Sizes are checked before anything is allocated so a
// header read from a file can never ask for more than a bounded buffer.
#include "platform/gfx/Bitmap.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace platform {

namespace {

// Larger bitmaps are refused: no caller draws anything near 16384 pixels a
// side, and the limit keeps every byte count well inside 32 bits.
constexpr int32_t MAX_SIDE = 16384;

bool sideOk(int32_t v) { return v > 0 && v <= MAX_SIDE; }

} // namespace

uint32_t dibStride(int32_t width, uint16_t bitCount)
{
    if (!sideOk(width) || (bitCount != 8 && bitCount != 32))
        return 0;
    // Width 5 at 8 bits gives (40 + 31) / 32 = 2 whole words, so 8 bytes; the largest side at 32
    // bits stays far below overflow.
    return ((uint32_t(width) * bitCount + 31u) / 32u) * 4u;
}

Bitmap::~Bitmap() = default;

std::shared_ptr<Bitmap> Bitmap::createCompatible(int32_t width, int32_t height)
{
    if (!sideOk(width) || !sideOk(height))
        return nullptr;
    std::shared_ptr<Bitmap> b(new (std::nothrow) Bitmap);
    if (!b)
        return nullptr;
    b->width_ = width;
    b->height_ = height;
    b->stride_ = width * 4;
    // sizeBytes() multiplies stride_ by height_, so both must be set before this allocation.
    b->owned_.reset(new (std::nothrow) uint8_t[b->sizeBytes()]);
    if (!b->owned_)
        return nullptr;
    b->bits_ = b->owned_.get();
    uint32_t* p = reinterpret_cast<uint32_t*>(b->bits_);
    // One fill covers the whole buffer because the stride is exactly width * 4, with no padding
    // between rows.
    std::fill(p, p + size_t(width) * size_t(height), 0xFF000000u);
    return b;
}

std::shared_ptr<Bitmap> Bitmap::wrap(uint32_t* pixels, int32_t width, int32_t height, int32_t strideBytes)
{
    // sideOk runs before width * 4, which therefore cannot overflow. A stride that is a multiple
    // of 4 keeps each row on a whole number of 32-bit pixels for row32.
    if (!pixels || !sideOk(width) || !sideOk(height) || strideBytes < width * 4 || strideBytes % 4 != 0)
        return nullptr;
    std::shared_ptr<Bitmap> b(new (std::nothrow) Bitmap);
    if (!b)
        return nullptr;
    b->width_ = width;
    b->height_ = height;
    b->stride_ = strideBytes;
    // owned_ stays null here, so destroying the bitmap leaves the caller's buffer alone.
    b->bits_ = reinterpret_cast<uint8_t*>(pixels);
    return b;
}

std::shared_ptr<Bitmap> Bitmap::createDibSection(const DibInfo& info, uint8_t** bits)
{
    // Cleared first so that each failure return below leaves the caller with null.
    if (bits)
        *bits = nullptr;
    int32_t h = info.height;
    // INT32_MIN has no positive counterpart, so it must be refused before the negation below.
    if (info.bitCount != 8 || h == INT32_MIN)
        return nullptr;
    bool topDown = h < 0;
    if (topDown)
        h = -h;
    uint32_t stride = dibStride(info.width, 8);
    if (stride == 0 || !sideOk(h))
        return nullptr;
    std::shared_ptr<Bitmap> b(new (std::nothrow) Bitmap);
    if (!b)
        return nullptr;
    b->width_ = info.width;
    b->height_ = h;
    b->stride_ = int32_t(stride);
    b->bitsPerPixel_ = 8;
    b->topDown_ = topDown;
    b->owned_.reset(new (std::nothrow) uint8_t[b->sizeBytes()]());
    if (!b->owned_)
        return nullptr;
    b->bits_ = b->owned_.get();
    // Zero or an oversized count means the full table. With 16 colours used, slots 16 to 255 keep
    // their default black.
    uint32_t used = info.colorsUsed == 0 || info.colorsUsed > 256 ? 256 : info.colorsUsed;
    for (uint32_t i = 0; i < used; ++i)
        b->palette_[i] = info.colors[i];
    // The bitmap keeps ownership, so this pointer is good only while the bitmap lives.
    if (bits)
        *bits = b->bits_;
    return b;
}

uint32_t Bitmap::pixelWord(int32_t x, int32_t y) const
{
    // Coordinates are not checked here; pixel() does that before calling. A byte index always
    // falls within the 256 palette slots.
    if (bitsPerPixel_ == 8) {
        const PaletteEntry& e = palette_[row(y)[x]];
        return 0xFF000000u | (uint32_t(e.red) << 16) | (uint32_t(e.green) << 8) | e.blue;
    }
    return row32(y)[x];
}

ColorRef Bitmap::pixel(int32_t x, int32_t y) const
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return CLR_INVALID;
    return wordToColor(pixelWord(x, y));
}

} // namespace platform
