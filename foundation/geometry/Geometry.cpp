// Rectangle arithmetic and the polygon test. The crossing test multiplies in
// 128 bits so that far-away coordinates cannot overflow it.
#include "foundation/geometry/Geometry.h"

#include <algorithm>

namespace foundation {

// Implements half-open integer rectangle arithmetic, corner and centre placement, the polygon test
// and the row ordering of rectangles. The Rect methods work in int32_t on the object's own fields,
// while pointInPolygon and compareRectsByRow widen their operands first. setCorner undoes what
// corner computes and leaves the size alone, so placeInside can settle the size, anchor a corner
// and then shift the result back within the bounds.
void Rect::unite(const Rect& other)
{
    // An empty side contributes nothing, not even its position, so a loop may start from {0, 0, 0,
    // 0} without dragging the union towards the origin.
    if (isEmpty()) {
        *this = other;
        return;
    }
    if (other.isEmpty())
        return;
    int32_t l = std::min(x, other.x), t = std::min(y, other.y);
    int32_t r = std::max(right(), other.right()), b = std::max(bottom(), other.bottom());
    x = l;
    y = t;
    width = r - l;
    height = b - t;
}

bool Rect::contains(const Point& p) const
{
    return x <= p.x && p.x < x + width && y <= p.y && p.y < y + height;
}

bool Rect::intersect(const Rect& other, Rect& out) const
{
    int32_t top = std::max(y, other.y);
    int32_t h = std::min(bottom(), other.bottom()) - top;
    // Stored before the miss test, so after a false return out.height may be zero or negative; go
    // by the return value.
    out.y = top;
    out.height = h;
    if (h <= 0)
        return false;
    int32_t left = std::max(x, other.x);
    out.x = left;
    out.width = std::min(right(), other.right()) - left;
    return out.width > 0;
}

bool Rect::overlaps(const Rect& other) const
{
    return other.x < right() && x < other.right() && y < other.bottom() && other.y < bottom();
}

void Rect::setCentreX(int32_t cx, bool lean)
{
    // With width 5 and cx 10, x becomes 8; lean moves an odd size one pixel lower, to 7.
    x = cx - width / 2;
    if (lean && (width & 1))
        --x;
}

int32_t Rect::setCentreY(int32_t cy, bool lean)
{
    y = cy - height / 2;
    if (lean && (height & 1))
        --y;
    return y;
}

void Rect::corner(int n, Point& out) const
{
    switch (n) {
    case 0: out = {x, y}; break;
    case 1: out = {right(), y}; break;
    case 2: out = {right(), bottom()}; break;
    case 3: out = {x, bottom()}; break;
    default: break;
    }
}

void Rect::setCorner(int n, const Point& p)
{
    switch (n) {
    case 0: x = p.x; y = p.y; break;
    case 1: x = p.x - width; y = p.y; break;
    case 2: x = p.x - width; y = p.y - height; break;
    case 3: x = p.x; y = p.y - height; break;
    default: break;
    }
}

bool Rect::placeInside(int n, const Point& p, const Size& size, const Rect& bounds)
{
    bool cutWidth = !(size.width < bounds.width);
    bool cutHeight = !(size.height < bounds.height);
    if (cutWidth) {
        x = 0;
        width = bounds.width;
    } else {
        width = size.width;
    }
    if (cutHeight) {
        y = 0;
        height = bounds.height;
    } else {
        height = size.height;
    }
    if (cutWidth && cutHeight)
        return false;
    // Needs the width and height settled above, as corners 1 to 3 subtract them.
    setCorner(n, p);
    if (x < bounds.x)
        x = bounds.x;
    else if (x + width > bounds.right())
        x = bounds.right() - width;
    if (y < bounds.y)
        y = bounds.y;
    else if (y + height > bounds.bottom())
        y = bounds.bottom() - height;
    return !cutWidth && !cutHeight;
}

bool pointInPolygon(const Point* v, size_t count, const Point& p)
{
    bool inside = false;
    if (!v || count == 0)
        return false;
    size_t j = count - 1;
    for (size_t i = 0; i < count; j = i++) {
        int64_t xi = v[i].x, yi = v[i].y, xj = v[j].x, yj = v[j].y;
        // One end is inclusive and the other exclusive, so a vertex level with p counts once: for
        // edges 0-5 and 5-10 at p.y 5 only the second counts. Horizontal edges never count.
        bool counts = (yi <= p.y && p.y < yj) || (yj <= p.y && p.y < yi);
        if (!counts)
            continue;
        __int128 lhs = (__int128)(int64_t(p.x) - xi) * (yj - yi);
        __int128 rhs = (__int128)(int64_t(p.y) - yi) * (xj - xi);
        // Asks whether p lies left of the edge without dividing; multiplying by a negative yj - yi
        // turns the comparison round.
        if (yj > yi ? lhs < rhs : lhs > rhs)
            inside = !inside;
    }
    return inside;
}

int compareRectsByRow(const Rect& a, const Rect& b)
{
    // Compared as wide differences so that extreme values keep their sign.
    auto sign = [](int64_t d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); };
    if (a.y != b.y)
        return sign(int64_t(a.y) - b.y);
    if (a.height != b.height)
        return sign(int64_t(a.height) - b.height);
    if (a.x != b.x)
        return sign(int64_t(a.x) - b.x);
    return sign(int64_t(a.width) - b.width);
}

} // namespace foundation
