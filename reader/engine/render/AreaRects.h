// Rectangle helpers shared by the walks that turn display-list runs into hit
// areas (link hotspots, the text selection).
#pragma once

#include "foundation/geometry/Geometry.h"
#include "foundation/geometry/HitArea.h"

#include <algorithm>
#include <vector>

namespace engine {

// The common part of a and b; an empty size when they do not meet.
inline foundation::Rect clippedRect(const foundation::Rect& a, const foundation::Rect& b)
{
    const int32_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int32_t x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

// Makes area cover the rectangles (at least one); false when the list could
// not be allocated.
inline bool setAreaRects(foundation::HitArea& area, const std::vector<foundation::Rect>& rects)
{
    if (rects.size() == 1) {
        area.setRect(rects[0]);
        return true;
    }
    foundation::RectList made;
    for (const foundation::Rect& r : rects)
        if (!made.add(r))
            return false;
    area.setRects(made.take());
    return true;
}

} // namespace engine
