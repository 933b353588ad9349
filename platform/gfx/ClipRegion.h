// A region of device pixels kept as disjoint rectangles: the update region
// of a paint and the clip of a surface. Regions here are small (a few
// invalidated rectangles), so a plain list is enough.
#pragma once

#include "platform/gfx/PixelTypes.h"

#include <vector>

namespace platform {

class ClipRegion {
public:
    ClipRegion() = default;
    explicit ClipRegion(const PixelRect& r) { add(r); }

    // Union with a rectangle; empty rectangles add nothing.
    void add(const PixelRect& r);
    void add(const ClipRegion& other);
    // Keeps only what lies inside the rectangle.
    void intersect(const PixelRect& r);
    void intersect(const ClipRegion& other);
    // Removes the rectangle's pixels.
    void subtract(const PixelRect& r);
    void clear() { rects_.clear(); }

    bool isEmpty() const { return rects_.empty(); }
    bool contains(int32_t x, int32_t y) const;
    // The smallest rectangle holding every pixel; all zero when empty.
    PixelRect bounds() const;
    // Number of pixels covered (every pixel once).
    int64_t area() const;
    const std::vector<PixelRect>& rects() const { return rects_; }

private:
    std::vector<PixelRect> rects_; // pairwise disjoint, none empty
};

} // namespace platform
