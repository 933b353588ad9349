// Rectangle arithmetic at its edges (half-open rule), popup placement and the
// even-odd polygon test, including concave outlines.
#include "foundation/geometry/Geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using foundation::Color;
using foundation::Point;
using foundation::Rect;
using foundation::Size;

// Pins down the integer arithmetic of Rect, Color and the polygon test with values worked out by
// hand. A Rect covers x up to but not including x + width, and y likewise, and the polygon tables
// expect the same treatment of edges. Some output arguments start with marker values, so that a
// call which must leave them alone can be caught writing to them.
TEST(Rect, UniteTreatsEmptyRectanglesAsNothing)
{
    // Zero width is enough to make a rectangle empty, whatever its height, so its origin must not
    // stretch the union.
    Rect a{0, 0, 0, 5};
    a.unite({3, 4, 2, 2});
    EXPECT_EQ(a, (Rect{3, 4, 2, 2}));
    Rect b{3, 4, 2, 2};
    b.unite({0, 0, 0, 5});
    EXPECT_EQ(b, (Rect{3, 4, 2, 2}));
    Rect c{0, 0, 2, 2};
    c.unite({5, -3, 1, 1});
    // Across, 0 to 5 + 1 gives width 6; down, -3 to 2 gives height 5.
    EXPECT_EQ(c, (Rect{0, -3, 6, 5}));
}

TEST(Rect, ContainsIsHalfOpen)
{
    const Rect r{2, 3, 4, 5};
    // The last point inside is 2 + 4 - 1 = 5 across and 3 + 5 - 1 = 7 down; 6 and 8 are already
    // outside.
    struct Case { Point p; bool in; } cases[] = {
        {{2, 3}, true}, {{5, 7}, true}, {{6, 3}, false}, {{2, 8}, false}, {{6, 8}, false}, {{1, 3}, false}, {{2, 2}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(r.contains(c.p), c.in) << c.p.x << "," << c.p.y;
    EXPECT_FALSE((Rect{0, 0, 0, 10}).contains({0, 0}));
}

TEST(Rect, TouchingRectanglesNeitherOverlapNorIntersect)
{
    Rect a{0, 0, 10, 10};
    Rect right{10, 0, 5, 5}, below{0, 10, 5, 5};
    EXPECT_FALSE(a.overlaps(right));
    EXPECT_FALSE(a.overlaps(below));
    // Marker values: an intersection that fails must not write to out.
    Rect out{77, 88, 99, 11};
    EXPECT_FALSE(a.intersect(below, out));
    EXPECT_EQ(out.x, 77);
    EXPECT_EQ(out.width, 99);
    EXPECT_FALSE(a.intersect(right, out));
    EXPECT_TRUE(a.overlaps({9, 9, 5, 5}));
    EXPECT_TRUE(a.intersect({9, 9, 5, 5}, out));
    // The second rectangle starts at 9 and a ends before 10, so one unit is left in each
    // direction.
    EXPECT_EQ(out, (Rect{9, 9, 1, 1}));
}

TEST(Rect, CornersAndCentres)
{
    Rect r{10, 20, 5, 7};
    Point p{-1, -1};
    // Corners are numbered 0 to 3 from the top left, through top right and bottom right, to bottom
    // left. 4 is out of range and must leave p as it was.
    r.corner(4, p);
    EXPECT_EQ(p, (Point{-1, -1}));
    const Point expected[4] = {{10, 20}, {15, 20}, {15, 27}, {10, 27}};
    for (int n = 0; n < 4; ++n) {
        r.corner(n, p);
        EXPECT_EQ(p, expected[n]) << n;
        Rect moved{0, 0, 5, 7};
        // Only the origin moves and the size stays, so placing any of the four corners rebuilds
        // the same rectangle.
        moved.setCorner(n, expected[n]);
        EXPECT_EQ(moved, r) << n;
    }
    // Half of an odd size is rounded down: 10 + 2 = 12 and 20 + 3 = 23.
    EXPECT_EQ(r.centreX(), 12);
    EXPECT_EQ(r.centreY(), 23);
    // The flag rounds the half size up. For width 5 that is 100 - 2 = 98 without it and 100 - 3 =
    // 97 with it; for height 7 it gives 50 - 4 = 46.
    r.setCentreX(100, false);
    EXPECT_EQ(r.x, 98);
    r.setCentreX(100, true);
    EXPECT_EQ(r.x, 97);
    EXPECT_EQ(r.setCentreY(50, true), 46);
}

TEST(Rect, PlaceInsideCutsAndPushes)
{
    const Rect bounds{10, 10, 100, 50};
    Rect r;
    // From x = 100 a width of 30 would end at 130, past the right edge at 110, so the rectangle is
    // pushed back to 80.
    EXPECT_TRUE(r.placeInside(0, {100, 20}, {30, 10}, bounds));
    EXPECT_EQ(r, (Rect{80, 20, 30, 10}));
    // Corner 2 at 15, 15 would put the origin at -15, 5, so it is pushed to the bounds' own
    // origin.
    EXPECT_TRUE(r.placeInside(2, {15, 15}, {30, 10}, bounds));
    EXPECT_EQ(r, (Rect{10, 10, 30, 10}));
    // As wide as the bounds: cut, but still placed at bounds.x.
    EXPECT_FALSE(r.placeInside(0, {50, 20}, {100, 10}, bounds));
    EXPECT_EQ(r, (Rect{10, 20, 100, 10}));
    EXPECT_FALSE(r.placeInside(0, {50, 20}, {500, 500}, bounds));
    // Cut in both directions, the result lies at 0, 0 and not at the bounds' origin of 10, 10.
    EXPECT_EQ(r, (Rect{0, 0, 100, 50}));
}

TEST(Color, RgbOrderAndNone)
{
    Color c;
    c.setRgb(0x11, 0x22, 0x33);
    // Red is the lowest byte: 0x33 << 16 | 0x22 << 8 | 0x11.
    EXPECT_EQ(c.value, 0x00332211u);
    uint8_t r, g, b;
    c.getRgb(r, g, b);
    EXPECT_EQ(r, 0x11);
    EXPECT_EQ(b, 0x33);
    EXPECT_FALSE(c.isNone());
    c.setNone();
    EXPECT_TRUE(c.isNone());
    c.value = 0xFE000000;
    EXPECT_FALSE(c.isNone());
}

namespace {
bool inPolygon(std::vector<Point> v, Point p) { return foundation::pointInPolygon(v.data(), v.size(), p); }
} // namespace

TEST(PointInPolygon, SquareInEitherOrder)
{
    std::vector<Point> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    struct Case { Point p; bool in; } cases[] = {
        {{5, 5}, true}, {{0, 0}, true}, {{9, 9}, true}, {{10, 5}, false}, {{5, 10}, false}, {{-1, 5}, false},
    };
    // The second round runs the same points against the reversed outline, since the answer must
    // not depend on the direction of the vertices.
    for (int order = 0; order < 2; ++order) {
        for (const auto& c : cases)
            EXPECT_EQ(inPolygon(square, c.p), c.in) << order << ": " << c.p.x << "," << c.p.y;
        std::reverse(square.begin(), square.end());
    }
    EXPECT_FALSE(inPolygon({}, {0, 0}));
}

TEST(PointInPolygon, ConcaveCorners)
{
    // An L: the notch at the top right is outside.
    std::vector<Point> ell{{0, 0}, {4, 0}, {4, 6}, {10, 6}, {10, 10}, {0, 10}};
    // A U opening upwards: the gap between the arms is outside.
    std::vector<Point> u{{0, 0}, {3, 0}, {3, 7}, {7, 7}, {7, 0}, {10, 0}, {10, 10}, {0, 10}};
    // Points on an edge matter most here. On the L, {4, 2} lies on a right edge and is outside,
    // while {6, 6} lies on a top edge and is inside. On the U, {3, 3} and {7, 3} show the same for
    // the two sides of the gap.
    struct Case { const std::vector<Point>* poly; Point p; bool in; } cases[] = {
        {&ell, {2, 2}, true}, {&ell, {6, 2}, false}, {&ell, {4, 2}, false}, {&ell, {3, 5}, true},
        {&ell, {6, 6}, true}, {&ell, {6, 5}, false}, {&ell, {9, 9}, true},
        {&u, {1, 1}, true}, {&u, {5, 3}, false}, {&u, {5, 7}, true}, {&u, {8, 1}, true}, {&u, {7, 3}, true},
        {&u, {3, 3}, false}, {&u, {11, 5}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(inPolygon(*c.poly, c.p), c.in) << (c.poly == &ell ? "L " : "U ") << c.p.x << "," << c.p.y;
}

TEST(PointInPolygon, FarCoordinatesDoNotOverflow)
{
    // The outline is 4,000,000,000 wide, more than a signed 32-bit difference can hold, and a
    // product of two such spans exceeds signed 64 bits too.
    std::vector<Point> tri{{-2000000000, -2000000000}, {2000000000, -2000000000}, {0, 2000000000}};
    EXPECT_TRUE(inPolygon(tri, {0, 0}));
    EXPECT_FALSE(inPolygon(tri, {1999999999, 1999999999}));
}

TEST(CompareRectsByRow, OrdersByYHeightXWidth)
{
    using foundation::compareRectsByRow;
    // x, width and height are all larger on the left, so only the smaller y can make this
    // negative.
    EXPECT_LT(compareRectsByRow({9, 0, 9, 9}, {0, 1, 1, 1}), 0);
    EXPECT_LT(compareRectsByRow({9, 1, 9, 1}, {0, 1, 1, 2}), 0);
    EXPECT_LT(compareRectsByRow({0, 1, 9, 2}, {1, 1, 1, 2}), 0);
    EXPECT_LT(compareRectsByRow({1, 1, 1, 2}, {1, 1, 2, 2}), 0);
    EXPECT_EQ(compareRectsByRow({1, 1, 1, 2}, {1, 1, 1, 2}), 0);
    // The difference of these y values does not fit in 32 bits, so an order found by subtraction
    // would come out with the wrong sign.
    EXPECT_GT(compareRectsByRow({0, 2147483647, 1, 1}, {0, -2147483647, 1, 1}), 0);
}
