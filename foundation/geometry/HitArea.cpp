// Hit testing of the area kinds (all half-open), bounds and the moving and
// copying of areas with their owned arrays and counted references.
#include "foundation/geometry/HitArea.h"

#include <algorithm>
#include <new>

namespace foundation {

namespace {

// Answers which area lies under a point and manages the memory areas own. HitArea reads its shared
// shape field, its polygon or its rectangle array according to kind, and each of the two arrays
// has exactly one owning area, so moving hands the pointers over and assigning clones them.
// RectList builds a rectangle array lazily and gives it up through take, which is how xorRects
// passes its result to setRects. HitAreaList searches its areas from the last appended to the
// first and falls back to a default link.
constexpr uint32_t RECT_LIST_SHIFT = 4;
constexpr uint32_t RECT_LIST_TABLE = 8;

template <class Array>
Array* copyArray(const Array* source)
{
    // Null comes back both for a null source and for a failed copy; assign tells them apart by
    // looking at the source again.
    if (!source)
        return nullptr;
    Array* copy = new (std::nothrow) Array(4);
    if (!copy)
        return nullptr;
    if (!copy->copyFrom(*source)) {
        delete copy;
        return nullptr;
    }
    return copy;
}

} // namespace

RectList::~RectList() { delete array_; }

bool RectList::add(const Rect& rect)
{
    if (!array_) {
        array_ = new (std::nothrow) RectArray(RECT_LIST_SHIFT);
        if (!array_)
            return false;
        if (!array_->growBlockTable(RECT_LIST_TABLE)) {
            // Dropping the half-prepared array puts the list back in its initial state, so a later
            // add starts over.
            delete array_;
            array_ = nullptr;
            return false;
        }
    }
    return array_->append(rect) >= 0;
}

RectArray* RectList::take()
{
    // The caller owns the array from here on; clearing array_ keeps the destructor from freeing it
    // too.
    RectArray* a = array_;
    array_ = nullptr;
    return a;
}

uint32_t RectList::count() const { return array_ ? array_->count() : 0; }

HitArea::~HitArea() { freeArrays(); }

void HitArea::freeArrays()
{
    delete polygon;
    polygon = nullptr;
    delete rects;
    rects = nullptr;
}

void HitArea::setRect(const Rect& r)
{
    // Any arrays stay allocated; rectCount and collectRects test kind first, so a leftover list is
    // not mistaken for the shape.
    kind = HIT_AREA_RECT;
    shape = r;
}

void HitArea::setRects(RectArray* array)
{
    // Passing the array already held must not free it.
    if (array != rects)
        delete rects;
    rects = array;
    kind = HIT_AREA_RECTS;
}

bool HitArea::hitTest(const Point& p) const
{
    if (!clip.contains(p))
        return false;
    if (kind == HIT_AREA_CIRCLE) {
        // The differences and squares are 64-bit because int32_t products would overflow for
        // distant points. A point exactly radius away still hits.
        int64_t dx = int64_t(p.x) - shape.x, dy = int64_t(p.y) - shape.y;
        return dx * dx + dy * dy <= int64_t(radius) * radius;
    }
    if (kind == HIT_AREA_RECTS) {
        if (!rects)
            return false;
        for (uint32_t i = 0; i < rects->count(); ++i)
            if (rects->elementAt(i)->contains(p))
                return true;
        return false;
    }
    // For a polygon this is a cheap rejection by its bounds, so shape must enclose the vertices or
    // valid hits are lost.
    if (!shape.contains(p))
        return false;
    if (kind == HIT_AREA_RECT)
        return true;
    if (kind == HIT_AREA_POLYGON && polygon) {
        // The vertices are copied out block by block into one flat run.
        std::vector<Point> v(polygon->count());
        if (!v.empty() && !polygon->readRange(0, v.data(), uint32_t(v.size())))
            return false;
        return pointInPolygon(v.data(), v.size(), p);
    }
    return false;
}

Rect HitArea::bounds() const
{
    switch (kind) {
    case HIT_AREA_RECT:
    case HIT_AREA_POLYGON:
        return shape;
    case HIT_AREA_CIRCLE:
        return {shape.x - radius, shape.y - radius, 2 * radius, 2 * radius};
    case HIT_AREA_RECTS: {
        Rect r{0, 0, 0, 0};
        if (rects)
            for (uint32_t i = 0; i < rects->count(); ++i)
                r.unite(*rects->elementAt(i));
        return r;
    }
    default:
        return {0, 0, 0, 0};
    }
}

Point HitArea::anchorPoint() const
{
    switch (kind) {
    case HIT_AREA_RECT:
        // Half-open edges make the last covered pixel one less than the sum: x 10 with width 5
        // gives 14.
        return {shape.x + shape.width - 1, shape.y + shape.height - 1};
    case HIT_AREA_CIRCLE:
        return {shape.x, shape.y};
    case HIT_AREA_POLYGON:
        if (polygon && polygon->count())
            return *polygon->elementAt(0);
        return {0, 0};
    case HIT_AREA_RECTS:
        if (rects && rects->count()) {
            const Rect& r = *rects->elementAt(rects->count() - 1);
            return {r.x + r.width - 1, r.y + r.height - 1};
        }
        return {0, 0};
    default:
        return {0, 0};
    }
}

void HitArea::moveFrom(HitArea& other)
{
    if (&other == this)
        return;
    freeArrays();
    kind = other.kind;
    shape = other.shape;
    radius = other.radius;
    polygon = other.polygon;
    rects = other.rects;
    // Both areas would free the same arrays if these pointers stayed. The source keeps its kind,
    // so hitTest and bounds have to accept a null array.
    other.polygon = nullptr;
    other.rects = nullptr;
    link = std::move(other.link);
    object = std::move(other.object);
    other.link.reset();
    other.object.reset();
}

bool HitArea::assign(const HitArea& other)
{
    if (&other == this)
        return true;
    freeArrays();
    kind = other.kind;
    shape = other.shape;
    radius = other.radius;
    link = other.link;
    object = other.object;
    polygon = copyArray(other.polygon);
    rects = copyArray(other.rects);
    // A null copy is a failure only where the source had an array.
    return (polygon || !other.polygon) && (rects || !other.rects);
}

void HitArea::reset()
{
    kind = HIT_AREA_NONE;
    clip = DEFAULT_CLIP;
    freeArrays();
}

uint32_t HitArea::rectCount() const
{
    if (kind == HIT_AREA_RECT)
        return 1;
    return rects ? rects->count() : 0;
}

void HitArea::collectRects(std::vector<const Rect*>& out) const
{
    if (kind == HIT_AREA_RECT) {
        out.push_back(&shape);
        return;
    }
    if (rects)
        for (uint32_t i = 0; i < rects->count(); ++i)
            out.push_back(rects->elementAt(i));
}

bool HitArea::xorRects(const HitArea& other, HitArea& out) const
{
    // This path goes through assign, so out also takes over the link and object and keeps its
    // clip, unlike the path below, which resets the clip and leaves the references.
    if (other.isEmpty())
        return out.assign(*this);
    if (isEmpty())
        return out.assign(other);
    // Copied out before out is reset, as out may be one of the operands.
    std::vector<const Rect*> pointers;
    collectRects(pointers);
    other.collectRects(pointers);
    std::vector<Rect> sorted;
    sorted.reserve(pointers.size());
    for (const Rect* r : pointers)
        sorted.push_back(*r);
    std::sort(sorted.begin(), sorted.end(),
              [](const Rect& a, const Rect& b) { return compareRectsByRow(a, b) < 0; });
    out.reset();
    RectList pieces;
    bool ok = true;
    // Only pieces of positive width are kept: where three or more
    // rectangles overlap the interval walk can run backwards.
    auto emit = [&](int32_t from, int32_t to, const Rect& row) {
        if (ok && from < to)
            ok = pieces.add({from, row.y, to - from, row.height});
    };
    // Each pass handles one run of rectangles with equal y and height, which the sort made
    // adjacent and ordered by x. Rectangles of different rows are not cut against each other.
    for (size_t i = 0; i < sorted.size();) {
        const Rect row = sorted[i];
        int32_t e = row.x, f = row.x + row.width;
        size_t j = i + 1;
        for (; j < sorted.size() && sorted[j].y == row.y && sorted[j].height == row.height; ++j) {
            const Rect& s = sorted[j];
            int32_t sEnd = s.x + s.width;
            // e to f is the stretch not yet emitted. For 0-10 and 5-15 the overlap starts at 5, so
            // 0-5 is emitted and 10-15 becomes pending; two identical rectangles leave e equal to
            // f and cancel out.
            if (s.x < f) {
                if (e != s.x)
                    emit(e, s.x, row);
                e = std::min(f, sEnd);
                f = std::max(f, sEnd);
            } else {
                emit(e, f, row);
                e = s.x;
                f = sEnd;
            }
        }
        if (e != f)
            emit(e, f, row);
        i = j;
    }
    // When everything cancels, out stays at HIT_AREA_NONE as reset left it.
    if (pieces.count())
        out.setRects(pieces.take());
    return ok;
}

HitAreaList::~HitAreaList() = default;

HitArea& HitAreaList::append()
{
    areas_.emplace_back();
    return areas_.back();
}

RefPtr<LinkValue>& HitAreaList::hitTest(const Point& p)
{
    // The test precedes the decrement, so the unsigned index stops at 0 without wrapping.
    for (size_t i = areas_.size(); i-- > 0;)
        if (areas_[i].hitTest(p))
            return areas_[i].link;
    return defaultLink_;
}

} // namespace foundation
