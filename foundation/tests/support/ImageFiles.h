// Small GIF and BMP files for the tests, laid out byte by byte.
#pragma once

#include "foundation/image/ImageDecoder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace foundationtest {

using Bytes = std::vector<uint8_t>;
using foundation::RgbQuad;

inline void put16(Bytes& b, size_t at, uint32_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
inline void put32(Bytes& b, size_t at, uint32_t v)
{
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

// A BMP with a 40-byte info header, the palette as {b, g, r, 0} slots and
// the pixel bytes as given (already padded by the caller).
inline Bytes bmpFile(int32_t width, int32_t height, uint16_t bits, uint32_t compression, uint16_t planes,
              const std::vector<RgbQuad>& palette, const Bytes& pixels)
{
    Bytes b(54 + palette.size() * 4, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, uint32_t(b.size() + pixels.size()));
    put32(b, 10, uint32_t(b.size()));
    put32(b, 14, 40);
    put32(b, 18, uint32_t(width));
    put32(b, 22, uint32_t(height));
    put16(b, 26, planes);
    put16(b, 28, bits);
    put32(b, 30, compression);
    put32(b, 34, uint32_t(pixels.size()));
    put32(b, 46, uint32_t(palette.size()));
    for (size_t i = 0; i < palette.size(); ++i) {
        b[54 + i * 4] = palette[i].blue;
        b[55 + i * 4] = palette[i].green;
        b[56 + i * 4] = palette[i].red;
    }
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

inline std::vector<RgbQuad> greyPalette(int n)
{
    std::vector<RgbQuad> p;
    for (int i = 0; i < n; ++i) {
        uint8_t v = uint8_t(n == 1 ? 0 : i * 255 / (n - 1));
        p.push_back({v, v, v, 0});
    }
    return p;
}

// Bytes of a GIF assembled from parts: header, logical screen, global
// palette of 4 entries, extensions, one image of the given LZW stream.
inline Bytes tinyGif(const Bytes& extensions, int32_t w, int32_t h, uint8_t imagePacked, const Bytes& lzw)
{
    const uint8_t head[13] = {'G', 'I', 'F', '8', '9', 'a', uint8_t(w), 0, uint8_t(h), 0, 0x81, 0, 0};
    const uint8_t palette[12] = {0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 255};
    Bytes b;
    b.reserve(64 + extensions.size() + lzw.size());
    b.insert(b.end(), head, head + 13);
    b.insert(b.end(), palette, palette + 12);
    b.insert(b.end(), extensions.begin(), extensions.end());
    Bytes desc = {0x2C, 0, 0, 0, 0, uint8_t(w), 0, uint8_t(h), 0, imagePacked};
    b.insert(b.end(), desc.begin(), desc.end());
    b.insert(b.end(), lzw.begin(), lzw.end());
    b.push_back(0x3B);
    return b;
}

// Code size 2 (clear 4, end 5): clear, 0, 1, 2 in 3 bits, then 3 and end in
// 4 bits (the table reached 8 codes), packed LSB first: one sub-block of 3.
inline const Bytes FOUR_PIXELS = {2, 3, 0x44, 0x34, 0x05, 0};


} // namespace foundationtest
