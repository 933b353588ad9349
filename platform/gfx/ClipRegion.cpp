// Region arithmetic on a list of disjoint rectangles. Subtraction splits a
// rectangle into at most four pieces (above, below, left, right), which keeps
// the pieces disjoint without a band structure.
#include "platform/gfx/ClipRegion.h"

namespace platform {

namespace {

// Appends the parts of r that lie outside cut.
void appendDifference(const PixelRect& r, const PixelRect& cut, std::vector<PixelRect>& out)
{
    // Cutting {3,3,6,6} from {0,0,10,10} leaves {0,0,10,3} above, {0,6,10,10} below, {0,3,3,6}
    // left and {6,3,10,6} right: 30 + 40 + 9 + 12 = 91 pixels, which is 100 less the 9 cut.
    PixelRect common = r.intersected(cut);
    if (common.isEmpty()) {
        out.push_back(r);
        return;
    }
    if (r.top < common.top)
        out.push_back({r.left, r.top, r.right, common.top});
    if (common.bottom < r.bottom)
        out.push_back({r.left, common.bottom, r.right, r.bottom});
    // The side pieces span only the rows of the common part, since the pieces above and below
    // already take the full width.
    if (r.left < common.left)
        out.push_back({r.left, common.top, common.left, common.bottom});
    if (common.right < r.right)
        out.push_back({common.right, common.top, r.right, common.bottom});
}

} // namespace

void ClipRegion::add(const PixelRect& r)
{
    if (r.isEmpty())
        return;
    // Only the parts of r not yet covered are stored: each existing rectangle is cut from the
    // pieces in turn, which keeps the list disjoint.
    std::vector<PixelRect> pieces{r};
    for (const PixelRect& have : rects_) {
        std::vector<PixelRect> next;
        for (const PixelRect& p : pieces)
            appendDifference(p, have, next);
        pieces.swap(next);
        // Nothing is left to add once r is fully covered, so the list stays unchanged.
        if (pieces.empty())
            return;
    }
    rects_.insert(rects_.end(), pieces.begin(), pieces.end());
}

void ClipRegion::add(const ClipRegion& other)
{
    // Adding a region to itself is harmless: each rectangle is already covered, so nothing is
    // inserted while this loop walks the list.
    for (const PixelRect& r : other.rects_)
        add(r);
}

void ClipRegion::intersect(const PixelRect& r)
{
    std::vector<PixelRect> kept;
    for (const PixelRect& have : rects_) {
        PixelRect c = have.intersected(r);
        if (!c.isEmpty())
            kept.push_back(c);
    }
    rects_.swap(kept);
}

void ClipRegion::intersect(const ClipRegion& other)
{
    std::vector<PixelRect> kept;
    // An empty region on either side yields no pairs and so an empty result.
    for (const PixelRect& a : rects_)
        for (const PixelRect& b : other.rects_) {
            PixelRect c = a.intersected(b);
            if (!c.isEmpty())
                kept.push_back(c); // both lists are disjoint, so the pieces are too
        }
    rects_.swap(kept);
}

void ClipRegion::subtract(const PixelRect& r)
{
    if (r.isEmpty())
        return;
    std::vector<PixelRect> kept;
    // Pieces of different rectangles cannot overlap, as each lies inside its own source.
    for (const PixelRect& have : rects_)
        appendDifference(have, r, kept);
    rects_.swap(kept);
}

bool ClipRegion::contains(int32_t x, int32_t y) const
{
    for (const PixelRect& r : rects_)
        if (r.contains(x, y))
            return true;
    return false;
}

PixelRect ClipRegion::bounds() const
{
    if (rects_.empty())
        return {};
    // Starting from a real rectangle keeps the origin out of the result when the region lies away
    // from it.
    PixelRect b = rects_.front();
    for (const PixelRect& r : rects_) {
        if (r.left < b.left) b.left = r.left;
        if (r.top < b.top) b.top = r.top;
        if (r.right > b.right) b.right = r.right;
        if (r.bottom > b.bottom) b.bottom = r.bottom;
    }
    return b;
}

int64_t ClipRegion::area() const
{
    int64_t sum = 0;
    // A plain sum is right only because the rectangles are disjoint.
    for (const PixelRect& r : rects_)
        sum += int64_t(r.right - r.left) * (r.bottom - r.top);
    return sum;
}

} // namespace platform
