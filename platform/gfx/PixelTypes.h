// The small value types of the drawing surface: colours in the Windows
// 0x00BBGGRR order, rectangles with edges (right and bottom excluded),
// points and sizes in device pixels.
#pragma once

#include <cstdint>

namespace platform {

// 0x00BBGGRR, red in the low byte, as the callers store colours.
using ColorRef = uint32_t;

// Returned by pixel operations outside the surface or the clip.
constexpr ColorRef CLR_INVALID = 0xFFFFFFFF;

constexpr ColorRef rgb(uint8_t red, uint8_t green, uint8_t blue)
{
    return uint32_t(red) | (uint32_t(green) << 8) | (uint32_t(blue) << 16);
}

// Edges in device pixels; the rectangle covers left <= x < right and
// top <= y < bottom.
struct PixelRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    bool isEmpty() const { return right <= left || bottom <= top; }
    bool contains(int32_t x, int32_t y) const { return x >= left && x < right && y >= top && y < bottom; }
    // The common part; empty (all zero) when they do not overlap.
    PixelRect intersected(const PixelRect& o) const;
    bool operator==(const PixelRect&) const = default;
};

struct PixelPoint {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const PixelPoint&) const = default;
};

struct PixelSize {
    int32_t cx = 0;
    int32_t cy = 0;
    bool operator==(const PixelSize&) const = default;
};

inline PixelRect PixelRect::intersected(const PixelRect& o) const
{
    PixelRect r{left > o.left ? left : o.left, top > o.top ? top : o.top,
                right < o.right ? right : o.right, bottom < o.bottom ? bottom : o.bottom};
    if (r.isEmpty())
        return PixelRect{};
    return r;
}

} // namespace platform
