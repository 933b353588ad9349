// The cube is laid out in two halves of 108 entries by the blue level: in
// each half red changes slowest, then blue, then green, every channel
// going down from 0xFF. That puts white at 0, pure red at 125 and black at
// 215, the last cube place, which the table leaves out.
#include "feedloom/core/DevicePalette.h"

#include <cstddef>

namespace feedloom {

namespace {

constexpr std::array<DeviceColour, 256> makeDevicePalette()
{
    std::array<DeviceColour, 256> p{};
    auto level = [](int step) { return uint8_t(255 - 51 * step); };
    for (int i = 0; i < 215; ++i) {
        const int half = i / 108, rest = i % 108;
        const int red = rest / 18, blue = (rest % 18) / 6 + 3 * half, green = rest % 6;
        p[size_t(i)] = {level(red), level(green), level(blue)};
    }
    const uint8_t greys[10] = {0x11, 0x22, 0x44, 0x55, 0x77, 0x88, 0xAA, 0xBB, 0xDD, 0xEE};
    for (int i = 0; i < 10; ++i)
        p[size_t(215 + i)] = {greys[i], greys[i], greys[i]};
    p[225] = {0xC0, 0xC0, 0xC0};
    p[226] = {0x80, 0x00, 0x00};
    p[227] = {0x80, 0x00, 0x80};
    p[228] = {0x00, 0x80, 0x00};
    p[229] = {0x00, 0x80, 0x80};
    for (size_t i = 230; i < 256; ++i)
        p[i] = {0, 0, 0};
    return p;
}

} // namespace

constinit const std::array<DeviceColour, 256> DEVICE_PALETTE = makeDevicePalette();

uint8_t nearestPaletteIndex(uint32_t colour)
{
    const int r = int(colour & 0xFF), g = int((colour >> 8) & 0xFF), b = int((colour >> 16) & 0xFF);
    int best = 0;
    int bestDistance = 1 << 30;
    for (int i = 0; i < 256; ++i) {
        const DeviceColour& c = DEVICE_PALETTE[size_t(i)];
        const int dr = r - c.red, dg = g - c.green, db = b - c.blue;
        const int d = dr * dr + dg * dg + db * db;
        if (d == 0)
            return uint8_t(i);
        if (d <= bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return uint8_t(best);
}

uint8_t nearestPaletteIndexFirst(DeviceColour colour)
{
    int best = 0;
    int bestDistance = 1 << 30;
    for (int i = 0; i < 256; ++i) {
        const DeviceColour& c = DEVICE_PALETTE[size_t(i)];
        const int dr = colour.red - c.red, dg = colour.green - c.green, db = colour.blue - c.blue;
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            if (d == 0)
                return uint8_t(i);
            bestDistance = d;
            best = i;
        }
    }
    return uint8_t(best);
}

} // namespace feedloom
