// Screen-pixel value types shared by all drawing and hit-testing code:
// points, sizes, half-open rectangles, colours in 0x00BBGGRR order, the
// even-odd polygon test and the row order of rectangles.
#pragma once

#include <cstddef>
#include <cstdint>

namespace foundation {

struct Point {
    int32_t x = 0;
    int32_t y = 0;
};

struct Size {
    int32_t width = 0;
    int32_t height = 0;
};

// Covers x <= px < x+width and y <= py < y+height.
struct Rect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;

    bool isEmpty() const { return width == 0 || height == 0; }
    int32_t right() const { return x + width; }
    int32_t bottom() const { return y + height; }

    void unite(const Rect& other);
    bool contains(const Point& p) const;
    // Vertical part first; on a vertical miss out.x and out.width are kept.
    bool intersect(const Rect& other, Rect& out) const;
    bool overlaps(const Rect& other) const;
    int32_t centreX() const { return x + width / 2; }
    int32_t centreY() const { return y + height / 2; }
    void setCentreX(int32_t cx, bool lean);
    int32_t setCentreY(int32_t cy, bool lean);
    // Corners 0-3 clockwise from the top left, on the edge past the last pixel.
    void corner(int n, Point& out) const;
    void setCorner(int n, const Point& p);
    // Places a rectangle of `size` with corner n on p and pushes it inside
    // bounds; false when a dimension had to be cut to the bounds.
    bool placeInside(int n, const Point& p, const Size& size, const Rect& bounds);
};

inline bool operator==(const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; }
inline bool operator==(const Size& a, const Size& b) { return a.width == b.width && a.height == b.height; }
inline bool operator==(const Rect& a, const Rect& b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

struct Color {
    static constexpr uint32_t NONE = 0xFF000000; // no pen, no brush, transparent

    uint32_t value = 0;

    void setRgb(uint8_t red, uint8_t green, uint8_t blue) { value = uint32_t(blue) << 16 | uint32_t(green) << 8 | red; }
    static Color rgb(uint8_t red, uint8_t green, uint8_t blue)
    {
        Color c;
        c.setRgb(red, green, blue);
        return c;
    }
    void getRgb(uint8_t& red, uint8_t& green, uint8_t& blue) const
    {
        red = uint8_t(value);
        green = uint8_t(value >> 8);
        blue = uint8_t(value >> 16);
    }
    void setNone() { value = NONE; }
    bool isNone() const { return value == NONE; }
};

// Even-odd test against the closed polygon through the vertices.
bool pointInPolygon(const Point* vertices, size_t count, const Point& p);

// Sort order by y, height, x, then width; negative, 0 or positive.
int compareRectsByRow(const Rect& a, const Rect& b);

} // namespace foundation
