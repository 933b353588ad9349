// GIF and 8-bit BMP pictures put into a book carry, for every colour of
// their palette, the index of the nearest device palette colour: a GIF in
// a "KTQW" application block before its first image, a BMP in the reserved
// byte of each palette entry (and its transparent colour in the planes
// field). The adapter parses the picture with the reader's picture parser
// and writes that copy.
#pragma once

#include "foundation/image/ImageDecoder.h"

#include <cstddef>
#include <cstdint>

namespace feedloom {

// A planes value above 1 in a BMP's information header: index planes - 2
// is transparent.
constexpr uint32_t BMP_PLANES_OFFSET = 26;

class DevicePaletteAdapter final : public foundation::ImageDecoder {
public:
    DevicePaletteAdapter() = default;
    DevicePaletteAdapter(const uint8_t* data, size_t length) { parse(data, length); }

    // GIF first, then BMP; isValid() tells whether the copy can be made.
    // The data must outlive the adapter.
    bool parse(const uint8_t* data, size_t length, bool stopAtFirstImage = true) override;

    // The parsed size and the bytes the conversion adds: n + 9 for a GIF
    // of n <= 128 colours, n + 10 above; 0 for a BMP or an invalid picture.
    size_t size() const { return length_; }
    size_t extraBytes() const;
    // Writes size() + extraBytes() bytes; 0 when the picture is not valid.
    size_t writeConverted(uint8_t* destination) const;
    // The palette-map block of the palette in use; returns its size.
    size_t writePaletteMapBlock(uint8_t* destination) const;
    // Offset of the first image descriptor of a GIF.
    size_t firstImageOffset() const { return firstImage_; }

private:
    const uint8_t* data_ = nullptr;
    size_t length_ = 0;
    size_t firstImage_ = 0;
};

} // namespace feedloom
