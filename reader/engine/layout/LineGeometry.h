// The geometry of line composition: the column being filled, the heights
// of the line being composed and the indents of its block.
#pragma once

#include "foundation/geometry/Geometry.h"
#include "reader/engine/Style.h"

#include <algorithm>
#include <cstdint>

namespace engine {

// One column being filled. Vertical margins collapse: of a pending top and
// bottom margin only the larger counts.
struct LayoutRegion {
    int32_t used = 0;
    foundation::Rect column;
    int32_t pendingTop = 0;
    int32_t pendingBottom = 0;
    bool full = false;

    int32_t bottom() const { return used + std::max(pendingTop, pendingBottom); }
    int32_t remainingHeight() const { return full ? 0 : std::max(0, column.height - bottom()); }
    void advance(int32_t h)
    {
        used += h + std::max(pendingTop, pendingBottom);
        pendingTop = pendingBottom = 0;
    }
    void setUsed(int32_t h)
    {
        used = h;
        pendingTop = pendingBottom = 0;
    }
    foundation::Point position(int32_t xOffset) const { return {column.x + xOffset, column.y + bottom()}; }
    void markFull() { full = true; }
};

enum LineMetricsFlag : uint8_t {
    LINE_PIXEL_ABOVE = 1,
    LINE_PIXEL_BELOW = 2,
    LINE_HAS_TEXT = 4,
};

// The heights of one line being composed.
struct LineMetrics {
    int32_t textAscent = 0;
    int32_t textDescent = 0;
    int32_t objectBelow = 0;
    int32_t objectAbove = 0;
    int32_t middleHeight = 0;
    int32_t edgeHeight = 0; // top- and bottom-aligned objects
    uint8_t flags = 0;
    int32_t spaceAbove = 0;
    int32_t spaceBelow = 0;

    void addFont(int32_t ascent, int32_t descent)
    {
        textAscent = std::max(textAscent, ascent);
        textDescent = std::max(textDescent, descent);
    }
    // Alignment 0 top, 1 middle, 2 bottom, 3 baseline.
    void addObject(int32_t height, int32_t baselineOffset, int32_t margin, int32_t alignment);
    // Marks the line as holding text when a character is not blank.
    void addText(const char* text, uint32_t length);

    int32_t height() const;
    int32_t baseline() const;
    int32_t totalSpaceAbove() const { return spaceAbove + ((flags & LINE_PIXEL_ABOVE) ? 1 : 0); }
    int32_t totalSpaceBelow() const { return spaceBelow + ((flags & LINE_PIXEL_BELOW) ? 1 : 0); }
    int32_t fullHeight() const { return height() + totalSpaceAbove() + totalSpaceBelow(); }

private:
    int32_t above() const;
    int32_t below() const;
};


// The left and right indents of a line in its block, and the width left
// for its content.
struct LineIndents {
    int32_t left = 0;
    int32_t right = 0;

    // firstLine adds the block's first-line indent to the left.
    void resolve(const BlockFormat& format, int32_t regionWidth, int32_t fontSize, bool firstLine);
    // The width for content; indents that leave none are dropped.
    int32_t availableWidth(int32_t regionWidth, bool boxed);
};

} // namespace engine
