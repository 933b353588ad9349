// Pixel stores a surface draws on or copies from: 32-bit bitmaps (own or
// over an outside buffer such as a window's back buffer) and 8-bit palette
// bitmaps laid out as device-independent bitmaps (rows rounded to 4 bytes,
// top-down or bottom-up).
#pragma once

#include "platform/gfx/PixelTypes.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

// One palette slot in the byte order of a bitmap file's colour table.
struct PaletteEntry {
    uint8_t blue = 0;
    uint8_t green = 0;
    uint8_t red = 0;
    uint8_t reserved = 0;
};

// The header of a device-independent bitmap and its colour table.
// A negative height means the rows are stored top row first; a positive
// height, bottom row first. Only 8 bits per pixel are drawn.
struct DibInfo {
    int32_t width = 0;
    int32_t height = 0;
    uint16_t bitCount = 8;
    uint32_t colorsUsed = 0; // 0: all 256 slots
    PaletteEntry colors[256] = {};
};

// Bytes per row of a DIB: width * bits rounded up to a multiple of 4 bytes;
// 0 for a width or depth that cannot be stored.
uint32_t dibStride(int32_t width, uint16_t bitCount);

class Bitmap final {
public:
    ~Bitmap();
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    // A 32-bit bitmap of the size, black. Null for sizes <= 0 or too large.
    static std::shared_ptr<Bitmap> createCompatible(int32_t width, int32_t height);
    // A bitmap over an outside buffer of 32-bit pixels (0xAARRGGBB words, as
    // a window back buffer holds them). The buffer must outlive the bitmap
    // and must not move; after it is resized, wrap it again.
    static std::shared_ptr<Bitmap> wrap(uint32_t* pixels, int32_t width, int32_t height, int32_t strideBytes);
    // An 8-bit DIB section: zeroed bits in the DIB's own layout (*bits, when
    // given, receives them) and the DIB's palette. Null for a bad header.
    static std::shared_ptr<Bitmap> createDibSection(const DibInfo& info, uint8_t** bits);

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    int bitsPerPixel() const { return bitsPerPixel_; }
    // The DIB layout of an 8-bit bitmap; 32-bit bitmaps are top-down.
    bool topDown() const { return topDown_; }
    int32_t strideBytes() const { return stride_; }
    uint8_t* bits() { return bits_; }
    const uint8_t* bits() const { return bits_; }
    size_t sizeBytes() const { return size_t(stride_) * size_t(height_); }
    PixelRect bounds() const { return {0, 0, width_, height_}; }

    // Row y counted from the top, whatever the layout.
    uint8_t* row(int32_t y) { return bits_ + rowOffset(y); }
    const uint8_t* row(int32_t y) const { return bits_ + rowOffset(y); }
    uint32_t* row32(int32_t y) { return reinterpret_cast<uint32_t*>(row(y)); }
    const uint32_t* row32(int32_t y) const { return reinterpret_cast<const uint32_t*>(row(y)); }

    // The palette of an 8-bit bitmap (256 slots, unused ones black).
    const PaletteEntry* palette() const { return palette_; }

    // Colour of a pixel, CLR_INVALID outside.
    ColorRef pixel(int32_t x, int32_t y) const;
    // The 32-bit word of a pixel as stored in a 32-bit bitmap (alpha set);
    // for 8-bit bitmaps the palette colour in the same form.
    uint32_t pixelWord(int32_t x, int32_t y) const;

private:
    Bitmap() = default;
    size_t rowOffset(int32_t y) const
    {
        return size_t(topDown_ ? y : height_ - 1 - y) * size_t(stride_);
    }

    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t stride_ = 0;
    int bitsPerPixel_ = 32;
    bool topDown_ = true;
    uint8_t* bits_ = nullptr;
    std::unique_ptr<uint8_t[]> owned_;
    PaletteEntry palette_[256] = {};
};

// Conversions between ColorRef (0x00BBGGRR) and the stored 32-bit word
// (0xFFRRGGBB, alpha opaque so that Qt's RGB32 images stay valid).
inline uint32_t colorToWord(ColorRef c)
{
    return 0xFF000000u | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}
inline ColorRef wordToColor(uint32_t w)
{
    return ((w >> 16) & 0xFFu) | (w & 0xFF00u) | ((w & 0xFFu) << 16);
}

} // namespace platform
