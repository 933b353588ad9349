// Hit regions of a page or a bar: a rectangle, a circle, a polygon or a list
// of rectangles that carries a link or an embedded object, the lazily made
// list of rectangles that builders fill, and the ordered list of regions in
// which later regions lie on top of earlier ones.
#pragma once

#include "foundation/geometry/Geometry.h"
#include "foundation/geometry/LinkValue.h"
#include "foundation/core/RefCounted.h"
#include "foundation/containers/SegmentedArray.h"

#include <cstdint>
#include <deque>
#include <vector>

namespace foundation {

class Canvas;
class WindowElement;

using PointArray = SegmentedArrayOf<Point>;
using RectArray = SegmentedArrayOf<Rect>;

// A list of rectangles whose array is made on the first add.
class RectList {
public:
    RectList() = default;
    ~RectList();
    RectList(const RectList&) = delete;
    RectList& operator=(const RectList&) = delete;

    bool add(const Rect& rect); // false when memory runs out
    // Hands the array over (the list forgets it); null when nothing was added.
    RectArray* take();
    uint32_t count() const;

private:
    RectArray* array_ = nullptr;
};

enum HitAreaKind : int32_t {
    HIT_AREA_NONE = 0,
    HIT_AREA_RECT = 1,
    HIT_AREA_CIRCLE = 2,
    HIT_AREA_POLYGON = 3,
    HIT_AREA_RECTS = 4,
};

class HitArea {
public:
    static constexpr Rect DEFAULT_CLIP{-10000, -10000, 20000, 20000};

    HitArea() = default;
    ~HitArea();
    HitArea(const HitArea&) = delete;
    HitArea& operator=(const HitArea&) = delete;

    Rect clip = DEFAULT_CLIP;      // a point outside never hits
    int32_t kind = HIT_AREA_NONE;
    Rect shape;                    // rectangle; polygon bounds; circle centre in x, y
    PointArray* polygon = nullptr; // owned
    RectArray* rects = nullptr;    // owned
    int32_t radius = 0;
    RefPtr<LinkValue> link;        // what activating the area does
    RefPtr<RefCounted> object;     // embedded object of the page, if any

    void setClip(const Rect& r) { clip = r; }
    void setRect(const Rect& r);
    // Takes the array; the previous rectangle array is freed.
    void setRects(RectArray* array);

    bool hitTest(const Point& p) const;
    Rect bounds() const;
    Point anchorPoint() const;
    // Takes shape, arrays and references from other (not the clip).
    void moveFrom(HitArea& other);
    // Deep copy but the clip; false when memory ran out (the copy is then
    // incomplete).
    bool assign(const HitArea& other);
    // Kind 0, default clip, arrays freed; the references stay.
    void reset();
    bool isEmpty() const { return kind == HIT_AREA_NONE; }
    uint32_t rectCount() const;
    void collectRects(std::vector<const Rect*>& out) const;
    // The exclusive-or of two rectangle or rectangle-list areas as a
    // rectangle-list area in out (to repaint only the changed part of a
    // selection); false when memory ran out (out keeps what was made).
    bool xorRects(const HitArea& other, HitArea& out) const;
    // The element of the embedded object, when the object owns one
    // (it implements ElementOwner).
    WindowElement* objectElement() const;
    // Inverts the area on the canvas within the clip; drawing it a second
    // time restores the picture.
    void drawHighlight(Canvas& canvas) const;

private:
    void freeArrays();
};

// The regions of a page or bar; hit tests ask the last appended first.
class HitAreaList {
public:
    HitAreaList() = default;
    virtual ~HitAreaList();
    HitAreaList(const HitAreaList&) = delete;
    HitAreaList& operator=(const HitAreaList&) = delete;

    HitArea& append();
    HitArea& at(uint32_t i) { return areas_[i]; }
    const HitArea& at(uint32_t i) const { return areas_[i]; }
    uint32_t count() const { return uint32_t(areas_.size()); }
    void clear() { areas_.clear(); }

    void setDefaultLink(const RefPtr<LinkValue>& link) { defaultLink_ = link; }
    // The link slot of the topmost area hit, else the default link slot
    // (which may hold null).
    RefPtr<LinkValue>& hitTest(const Point& p);

private:
    std::deque<HitArea> areas_; // stable addresses while the list grows
    RefPtr<LinkValue> defaultLink_;
};

} // namespace foundation
