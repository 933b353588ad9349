// The web-content program's in-memory picture, filled by the JPEG and PNG
// decoders and shrunk, quantised and written as BMP by the book's image
// conversion. Rows are stored bottom-up (picture row y is stored row
// height - 1 - y), each padded to 4 bytes; 24-bit pixels are B, G, R.
// Pictures come from outside, so sizes are checked in 64 bits and capped.
#pragma once

#include "feedloom/core/GraphicsException.h"

#include <cstdint>
#include <vector>

namespace feedloom {

struct PaletteColour {
    uint8_t blue = 0;
    uint8_t green = 0;
    uint8_t red = 0;
    bool operator==(const PaletteColour&) const = default;
};

class RasterImage {
public:
    // Larger pictures are refused: 64 M pixels is 192 MB at 24 bits.
    static constexpr uint64_t MAX_PIXELS = uint64_t(1) << 26;
    static constexpr uint32_t MAX_COLOURS = 256;

    RasterImage() = default;
    RasterImage(const RasterImage&) = delete;
    RasterImage& operator=(const RasterImage&) = delete;
    RasterImage(RasterImage&&) noexcept = default;
    RasterImage& operator=(RasterImage&&) noexcept = default;

    // Bits 1, 2, 4, 8 (with colourCount zeroed palette entries, at most 256)
    // or 24 (no palette); other bit counts throw EInvalidBitCount, a zero or
    // too large size EGraphicsException. Pixels are zeroed when allocated.
    void create(uint32_t colourCount, int32_t bits, uint32_t width, uint32_t height, bool allocatePixels);
    // A deep copy; an image without size or bits, or indexed without
    // colours, gives an empty one.
    void copyFrom(const RasterImage& other);
    void release();

    // i at or above colourCount throws ESubscriptOutOfRange.
    PaletteColour& paletteEntry(uint32_t i);
    const PaletteColour& paletteEntry(uint32_t i) const;

    // Rows count from the top of the picture. Outside the picture (or
    // without pixels) throws ESubscriptOutOfRange.
    void getPixelRgb(uint32_t row, uint32_t column, uint8_t& red, uint8_t& green, uint8_t& blue) const;
    // 24-bit images only (else EInvalidBitCount).
    void setPixelRgb(uint32_t row, uint32_t column, uint8_t red, uint8_t green, uint8_t blue);
    // Palette indexes of 1, 2, 4 and 8-bit images.
    uint8_t pixelIndex(uint32_t row, uint32_t column) const;
    void setPixelIndex(uint32_t row, uint32_t column, uint8_t index);

    int32_t bitsPerPixel() const { return bits_; }
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    uint32_t rowSize() const { return rowSize_; }
    uint32_t colourCount() const { return uint32_t(palette_.size()); }
    bool hasPixels() const { return !pixels_.empty(); }
    bool empty() const { return bits_ == 0; }
    // Stored row i (bottom-up order); the picture's row y is storedRow(height - 1 - y).
    uint8_t* storedRow(uint32_t i) { return pixels_.data() + size_t(i) * rowSize_; }
    const uint8_t* storedRow(uint32_t i) const { return pixels_.data() + size_t(i) * rowSize_; }
    uint8_t* pixels() { return pixels_.data(); }
    const uint8_t* pixels() const { return pixels_.data(); }

    // The padded row size of a picture width at a bit count.
    static uint32_t rowSizeFor(uint32_t width, int32_t bits);
    static bool isValidBitCount(int32_t bits);

private:
    const uint8_t* pixelAddress(uint32_t row, uint32_t column) const;

    int32_t bits_ = 0;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    uint32_t rowSize_ = 0;
    std::vector<PaletteColour> palette_;
    std::vector<uint8_t> pixels_;
};

} // namespace feedloom
