// Hit areas of every kind at their edges (half-open), the clip, bounds and
// anchors, moving and copying with owned arrays and counted references, the
// exclusive-or of rectangle areas, and the list's topmost-first hit test.
#include "foundation/geometry/HitArea.h"
#include "foundation/core/Memory.h"

#include <gtest/gtest.h>

using namespace foundation;

namespace {

// Counts the live objects. A test that ends its block with the count at 0 shows that the areas and
// lists released their links, neither leaking one nor leaving it held.
struct Counted : LinkValue {
    static int alive;
    Counted() { ++alive; }
    ~Counted() override { --alive; }
};
int Counted::alive = 0;

// Collects the rectangles in a list and hands out the array taken from it. The caller passes the
// raw pointer on to setRects, and the area then owns it.
RectArray* rectArray(std::initializer_list<Rect> rects)
{
    RectList list;
    for (const Rect& r : rects)
        EXPECT_TRUE(list.add(r));
    return list.take();
}

// Fills the fields directly, so it has to keep the shape in step with the points itself. Each
// point counts as a 1 x 1 rectangle, so points from 0 to 10 give a box 11 wide that includes the
// outermost point.
void makePolygon(HitArea& area, std::initializer_list<Point> points)
{
    area.kind = HIT_AREA_POLYGON;
    area.polygon = new PointArray();
    Rect bounds;
    bool first = true;
    for (const Point& p : points) {
        area.polygon->append(p);
        Rect one{p.x, p.y, 1, 1};
        // The first point replaces the bounds, so the default rectangle has no part in the union.
        if (first)
            bounds = one;
        else
            bounds.unite(one);
        first = false;
    }
    area.shape = bounds;
}

// A circle keeps its centre in the position of the shape and leaves the size at zero; the extent
// comes from the radius alone.
void makeCircle(HitArea& area, Point centre, int32_t radius)
{
    area.kind = HIT_AREA_CIRCLE;
    area.shape = {centre.x, centre.y, 0, 0};
    area.radius = radius;
}

} // namespace

// Rectangles are half-open: {10, 10, 5, 5} covers 10 to 14, so 15 misses. A circle includes its
// radius: (15, 10) is at squared distance 25 and hits, (15, 11) at 26 misses. For the polygon a
// left edge belongs to the inside and a right edge does not, so x 7 hits and x 3 misses. Its box
// is 11 wide, so (10, 5) is turned down by the edges and not by the box.
TEST(HitArea, EveryKindAtItsEdges)
{
    HitArea rect, circle, rects, concave, none;
    rect.setRect({10, 10, 5, 5});
    makeCircle(circle, {10, 10}, 5);
    rects.setRects(rectArray({{0, 0, 2, 2}, {10, 0, 2, 2}}));
    // A U opening upwards: its notch (x 3..7, y 0..7) is outside.
    makePolygon(concave, {{0, 0}, {3, 0}, {3, 7}, {7, 7}, {7, 0}, {10, 0}, {10, 10}, {0, 10}});
    struct Case { const char* what; const HitArea* area; Point p; bool hit; } cases[] = {
        {"rect top left", &rect, {10, 10}, true},
        {"rect last pixel", &rect, {14, 14}, true},
        {"rect right edge", &rect, {15, 12}, false},
        {"rect bottom edge", &rect, {12, 15}, false},
        {"circle on radius", &circle, {15, 10}, true},
        {"circle past radius", &circle, {15, 11}, false},
        {"circle centre", &circle, {10, 10}, true},
        {"circle left", &circle, {5, 10}, true},
        {"rects first", &rects, {1, 1}, true},
        {"rects second", &rects, {11, 1}, true},
        {"rects gap", &rects, {5, 1}, false},
        {"rects right edge", &rects, {2, 0}, false},
        {"concave arm", &concave, {1, 1}, true},
        {"concave notch", &concave, {5, 3}, false},
        {"concave notch bottom edge", &concave, {5, 7}, true},
        {"concave right arm left edge", &concave, {7, 3}, true},
        {"concave left arm right edge", &concave, {3, 3}, false},
        {"concave outside bounds", &concave, {10, 5}, false},
        {"none", &none, {0, 0}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.area->hitTest(c.p), c.hit) << c.what;
}

TEST(HitArea, ClipCutsEveryKind)
{
    HitArea circle;
    makeCircle(circle, {10, 10}, 5);
    // The clip is half-open too: x 11 is the last column let through, although the circle itself
    // reaches to 15.
    circle.setClip({0, 0, 12, 20});
    EXPECT_TRUE(circle.hitTest({11, 10}));
    EXPECT_FALSE(circle.hitTest({12, 10}));
    HitArea rects;
    rects.setRects(rectArray({{0, 0, 100, 100}}));
    rects.setClip({0, 0, 50, 50});
    EXPECT_FALSE(rects.hitTest({60, 10}));
    HitArea far;
    far.setRect({20000, 0, 10, 10});
    EXPECT_FALSE(far.hitTest({20001, 1})) << "outside the default clip";
}

TEST(HitArea, BoundsAndAnchors)
{
    HitArea rect, circle, rects, poly, none;
    rect.setRect({10, 20, 5, 6});
    makeCircle(circle, {10, 10}, 5);
    rects.setRects(rectArray({{0, 0, 0, 0}, {4, 4, 2, 2}, {10, 1, 3, 3}}));
    makePolygon(poly, {{3, 4}, {9, 4}, {6, 8}});
    EXPECT_EQ(rect.bounds(), (Rect{10, 20, 5, 6}));
    EXPECT_EQ(circle.bounds(), (Rect{5, 5, 10, 10}));
    // The empty first rectangle is left out of the union, which otherwise would start at 0, 0. The
    // other two span x 4 to 13 and y 1 to 6, hence 9 x 5. It still counts in rectCount below.
    EXPECT_EQ(rects.bounds(), (Rect{4, 1, 9, 5}));
    EXPECT_EQ(poly.bounds(), poly.shape);
    EXPECT_EQ(none.bounds(), (Rect{0, 0, 0, 0}));
    // The anchor of a rectangle is its last pixel, 10 + 5 - 1 and 20 + 6 - 1. A list of rectangles
    // uses the last pixel of its last one, a circle its centre and a polygon its first point.
    EXPECT_EQ(rect.anchorPoint(), (Point{14, 25}));
    EXPECT_EQ(circle.anchorPoint(), (Point{10, 10}));
    EXPECT_EQ(rects.anchorPoint(), (Point{12, 3}));
    EXPECT_EQ(poly.anchorPoint(), (Point{3, 4}));
    EXPECT_EQ(none.anchorPoint(), (Point{0, 0}));
    EXPECT_EQ(rect.rectCount(), 1u);
    EXPECT_EQ(rects.rectCount(), 3u);
    std::vector<const Rect*> out;
    rects.collectRects(out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(*out[2], (Rect{10, 1, 3, 3}));
}

TEST(HitArea, MoveAndAssignKeepTheirOwnClipAndCountReferences)
{
    {
        HitArea a;
        makePolygon(a, {{0, 0}, {10, 0}, {0, 10}});
        a.link = new Counted;
        a.setClip({0, 0, 5, 5});
        HitArea copy;
        copy.setClip({1, 1, 1, 1});
        ASSERT_TRUE(copy.assign(a));
        EXPECT_EQ(copy.clip, (Rect{1, 1, 1, 1}));
        EXPECT_EQ(copy.link.get(), a.link.get());
        EXPECT_EQ(a.link->referenceCount(), 2);
        // The points are copied into an array of the copy's own, while the link is shared and only
        // counted.
        ASSERT_NE(copy.polygon, a.polygon);
        EXPECT_EQ(copy.polygon->count(), 3u);
        EXPECT_TRUE(copy.assign(copy));

        HitArea moved;
        moved.setRects(rectArray({{0, 0, 1, 1}}));
        moved.moveFrom(a);
        EXPECT_EQ(moved.kind, HIT_AREA_POLYGON);
        EXPECT_EQ(moved.rects, nullptr) << "its own array is freed first";
        EXPECT_EQ(a.polygon, nullptr);
        EXPECT_FALSE(a.link);
        // Moving hands the reference over instead of adding one, so the two holders are now the
        // copy and the moved area.
        EXPECT_EQ(moved.link->referenceCount(), 2);
        EXPECT_EQ(moved.clip, HitArea::DEFAULT_CLIP);
        moved.moveFrom(moved);
        EXPECT_EQ(moved.kind, HIT_AREA_POLYGON);

        moved.reset();
        EXPECT_TRUE(moved.isEmpty());
        EXPECT_EQ(moved.polygon, nullptr);
        EXPECT_TRUE(moved.link) << "reset keeps the references";
    }
    // Checked after the block, when the destructors of the three areas have run.
    EXPECT_EQ(Counted::alive, 0);
}

TEST(HitArea, AssignReportsMemoryShortage)
{
    HitArea a;
    a.setRects(rectArray({{0, 0, 1, 1}, {2, 2, 1, 1}}));
    HitArea b;
    // The arrays are built before this line, so the shortage strikes the assignment alone. The
    // result is held in a variable so that the failure is switched off again before the
    // expectation runs.
    foundation::testing::failAllocationsAfter(0);
    bool ok = b.assign(a);
    foundation::testing::failAllocationsAfter(-1);
    EXPECT_FALSE(ok);
}

TEST(HitArea, XorReportsMemoryShortage)
{
    HitArea a, b, out;
    a.setRect({0, 0, 10, 2});
    b.setRect({5, 0, 10, 2});
    foundation::testing::failAllocationsAfter(0);
    bool ok = a.xorRects(b, out);
    foundation::testing::failAllocationsAfter(-1);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(out.isEmpty());
}

TEST(HitAreaList, LaterAreasLieOnTop)
{
    {
        HitAreaList list;
        RefPtr<LinkValue> fallback(new Counted);
        list.setDefaultLink(fallback);
        HitArea& below = list.append();
        below.setRect({0, 0, 10, 10});
        below.link = new Counted;
        HitArea& above = list.append();
        above.setRect({5, 5, 10, 10});
        above.link = new Counted;
        // The point lies in both rectangles, and the one appended later wins. A point in neither
        // gives the default link, and a list without a default gives an empty reference.
        EXPECT_EQ(list.hitTest({6, 6}).get(), list.at(1).link.get());
        EXPECT_EQ(list.hitTest({1, 1}).get(), list.at(0).link.get());
        EXPECT_EQ(list.hitTest({50, 50}).get(), fallback.get());
        HitAreaList empty;
        EXPECT_FALSE(empty.hitTest({0, 0}));
    }
    EXPECT_EQ(Counted::alive, 0);
}

TEST(HitArea, XorOfRectangleAreas)
{
    // Copies the rectangles out of the pointers that collectRects delivers, so that they can be
    // compared by value.
    auto rectsOf = [](const HitArea& area) {
        std::vector<Rect> out;
        std::vector<const Rect*> p;
        area.collectRects(p);
        for (const Rect* r : p)
            out.push_back(*r);
        return out;
    };
    struct Case {
        const char* name;
        std::vector<Rect> a, b; // one rectangle: a rectangle area; more: a list
        std::vector<Rect> expected;
    } cases[] = {
        {"overlap in one row", {{0, 0, 10, 2}}, {{5, 0, 10, 2}}, {{0, 0, 5, 2}, {10, 0, 5, 2}}},
        {"equal rectangles", {{0, 0, 10, 2}}, {{0, 0, 10, 2}}, {}},
        {"different rows", {{0, 0, 10, 2}}, {{0, 2, 10, 2}}, {{0, 0, 10, 2}, {0, 2, 10, 2}}},
        {"one inside the other", {{0, 0, 10, 2}}, {{2, 0, 3, 2}}, {{0, 0, 2, 2}, {5, 0, 5, 2}}},
        {"touching", {{0, 0, 4, 2}}, {{4, 0, 4, 2}}, {{0, 0, 4, 2}, {4, 0, 4, 2}}},
        {"shared left edge", {{0, 0, 4, 2}}, {{0, 0, 9, 2}}, {{4, 0, 5, 2}}},
        {"selection grows by a line", {{5, 0, 95, 10}, {0, 10, 40, 10}},
         {{5, 0, 95, 10}, {0, 10, 100, 10}, {0, 20, 30, 10}},
         {{40, 10, 60, 10}, {0, 20, 30, 10}}},
    };
    for (const auto& c : cases) {
        HitArea a, b, out;
        for (auto [area, rects] : {std::pair{&a, &c.a}, std::pair{&b, &c.b}}) {
            // A single rectangle goes in as a plain rectangle area and several as a list, so both
            // kinds pass through the exclusive-or.
            if (rects->size() == 1) {
                area->setRect((*rects)[0]);
                continue;
            }
            RectList list;
            for (const Rect& r : *rects)
                list.add(r);
            area->setRects(list.take());
        }
        // In the selection case the first row is the same in both and vanishes, the second leaves
        // 40 to 100 as {40, 10, 60, 10}, and the third exists only in b and stays whole. Touching
        // rectangles are not joined, and an empty result has the kind of an empty area.
        ASSERT_TRUE(a.xorRects(b, out)) << c.name;
        EXPECT_EQ(rectsOf(out), c.expected) << c.name;
        EXPECT_EQ(out.kind, c.expected.empty() ? HIT_AREA_NONE : HIT_AREA_RECTS) << c.name;
    }

    // An empty operand gives a copy of the other, kind and all.
    HitArea rect, empty, out;
    rect.setRect({1, 2, 3, 4});
    ASSERT_TRUE(rect.xorRects(empty, out));
    EXPECT_EQ(out.kind, HIT_AREA_RECT);
    EXPECT_EQ(out.shape, (Rect{1, 2, 3, 4}));
    HitArea out2;
    ASSERT_TRUE(empty.xorRects(rect, out2));
    EXPECT_EQ(out2.shape, (Rect{1, 2, 3, 4}));
    // The result may replace an operand.
    HitArea other;
    other.setRect({3, 2, 3, 4});
    // The operand is read and replaced in the same call. Columns 1 to 3 against 3 to 5 leave 1 and
    // 2 on the left and 4 and 5 on the right.
    ASSERT_TRUE(rect.xorRects(other, rect));
    EXPECT_EQ(rectsOf(rect), (std::vector<Rect>{{1, 2, 2, 4}, {4, 2, 2, 4}}));
}
