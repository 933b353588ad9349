/*
 * Checks how a picture is scaled and placed inside a view, without opening a window. Scales are in
 * 256ths, so 256 shows the picture at its own size. Offsets give the view position of the
 * picture's top left corner and turn negative once it lies outside the view. The tests build a
 * model through one helper, drive it by zoom commands or pointer calls, and mostly compare exact
 * integers, so the rounding is fixed too. An axis on which the picture is smaller than the view is
 * centred; on a larger one the offset stays between view size minus scaled size and zero.
 */
#include "reader/app/view/ZoomModel.h"

#include <gtest/gtest.h>

#include <vector>

using foundation::Point;
using reader::ZoomModel;

namespace {

ZoomModel modelOf(int32_t pw, int32_t ph, int32_t vw, int32_t vh)
{
    ZoomModel m;
    m.setPictureSize(pw, ph);
    m.setViewSize(vw, vh);
    return m;
}

struct Geometry {
    int32_t scale, ox, oy, sw, sh;
};

// Non-fatal checks, so one run reports each wrong value; failures point at these lines, and the
// caller's trace tells which case was running.
void expectGeometry(const ZoomModel& m, const Geometry& g)
{
    EXPECT_EQ(m.scale(), g.scale);
    EXPECT_EQ(m.offset().x, g.ox);
    EXPECT_EQ(m.offset().y, g.oy);
    EXPECT_EQ(m.scaledSize().width, g.sw);
    EXPECT_EQ(m.scaledSize().height, g.sh);
}

} // namespace

TEST(ZoomModel, StepsAndFits)
{
    enum Op { IN_C, OUT_C, FIT_PAGE, FIT_WIDTH, ACTUAL };
    struct Case {
        const char* name;
        int32_t pw, ph, vw, vh;
        std::vector<Op> ops;
        Geometry after;
    };
    // A fitted size does not come from the rounded scale. For 2000 x 1000 in 400 x 300 the scale
    // is 400 * 256 / 2000 = 51.2, cut to 51, yet the width is 400, where 2000 * 51 / 256 would
    // give 398. After one zoom in, the small picture is 100 * 307 / 256 = 119 wide and starts at
    // (400 - 119) / 2 = 140.
    const Case cases[] = {
        {"small picture starts centred", 100, 100, 400, 300, {}, {256, 150, 100, 100, 100}},
        {"out from 256 returns to actual size", 100, 100, 400, 300, {OUT_C}, {256, 150, 100, 100, 100}},
        {"in from 256", 100, 100, 400, 300, {IN_C}, {307, 140, 90, 119, 119}},
        {"in then out snaps 244 to 256", 100, 100, 400, 300, {IN_C, OUT_C}, {256, 150, 100, 100, 100}},
        {"fit page of a wide picture", 2000, 1000, 400, 300, {FIT_PAGE}, {51, 0, 50, 400, 200}},
        {"fit page of a tall picture", 1000, 3000, 400, 300, {FIT_PAGE}, {25, 150, 0, 100, 300}},
        {"fit width", 2000, 1000, 400, 300, {FIT_WIDTH}, {51, 0, 50, 400, 200}},
        {"fit width of a tall picture is clamped", 1000, 3000, 400, 300, {FIT_WIDTH}, {102, 0, 0, 400, 1200}},
        {"zoom out of a large picture fits it", 2000, 1000, 400, 300, {FIT_PAGE, IN_C, OUT_C},
         {51, 0, 50, 400, 200}},
        {"actual size after a fit", 2000, 1000, 400, 300, {FIT_PAGE, ACTUAL}, {256, 0, 0, 2000, 1000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZoomModel m = modelOf(c.pw, c.ph, c.vw, c.vh);
        for (Op op : c.ops) {
            switch (op) {
            case IN_C: m.zoomAtCentre(ZoomModel::ZOOM_IN); break;
            case OUT_C: m.zoomAtCentre(ZoomModel::ZOOM_OUT); break;
            case FIT_PAGE: m.fitPage(); break;
            case FIT_WIDTH: m.fitWidth(); break;
            case ACTUAL: m.actualSize(); break;
            }
        }
        expectGeometry(m, c.after);
    }
}

TEST(ZoomModel, ZoomInStopsBeforeThirtyTimes)
{
    ZoomModel m = modelOf(100, 100, 400, 300);
    // Each scale is the one before times 307 / 256, rounded down. 441 gives 528 this way, where a
    // factor of 6 / 5 would give 529. A step past 6701 would reach 8035, more than 30 * 256 =
    // 7680.
    const std::vector<int32_t> expected = {307,  368,  441,  528,  633,  759,  910,  1091, 1308, 1568,
                                           1880, 2254, 2703, 3241, 3886, 4660, 5588, 6701};
    std::vector<int32_t> seen;
    while (m.canZoomIn()) {
        ASSERT_TRUE(m.zoomAround({200, 150}, ZoomModel::ZOOM_IN));
        seen.push_back(m.scale());
        // Ends the loop if canZoomIn never turns false.
        ASSERT_LT(seen.size(), 40u);
    }
    EXPECT_EQ(seen, expected);
    const Point before = m.offset();
    // A refused step must leave both scale and offset as they were.
    EXPECT_FALSE(m.zoomAround({200, 150}, ZoomModel::ZOOM_IN));
    EXPECT_EQ(m.scale(), 6701);
    EXPECT_EQ(m.scaledSize().width, 6701 * 100 >> 8);
    EXPECT_EQ(m.offset().x, before.x);
}

TEST(ZoomModel, ZoomKeepsThePointUnderThePointer)
{
    ZoomModel m = modelOf(1000, 800, 400, 300);
    // The picture is larger than the view both ways, and keeping this point needs an offset of
    // only about (-23, -17), so the clamp does not interfere. The tolerance of 1 covers rounding
    // to whole pixels.
    const Point p{120, 90};
    const Point q = m.viewToPicture(p);
    m.zoomAround(p, ZoomModel::ZOOM_IN);
    const Point back = m.pictureToView(q);
    EXPECT_NEAR(back.x, p.x, 1);
    EXPECT_NEAR(back.y, p.y, 1);
}

TEST(ZoomModel, CoordinatesBothWays)
{
    ZoomModel m = modelOf(2000, 1000, 400, 300);
    m.fitPage(); // 400 x 200 at (0, 50)
    // Less the offset this is (200, 100), and 2000 / 400 = 5 picture pixels per view pixel gives
    // (1000, 500). Dividing by the rounded scale 51 would give 1003 instead.
    EXPECT_EQ(m.viewToPicture({200, 150}).x, 1000);
    EXPECT_EQ(m.viewToPicture({200, 150}).y, 500);
    EXPECT_EQ(m.pictureToView({1000, 500}).x, 200);
    EXPECT_EQ(m.pictureToView({1000, 500}).y, 150);
}

TEST(ZoomModel, DragMovesTwiceThePointerWithinTheClamp)
{
    ZoomModel m = modelOf(1000, 1000, 400, 300);
    m.pointerDown({100, 100});
    // Five pixels to the left move the picture by ten.
    m.drag({95, 100});
    EXPECT_EQ(m.offset().x, -10);
    m.drag({95, 120}); // already at the top edge
    EXPECT_EQ(m.offset().y, 0);
    m.drag({-1000, 100});
    EXPECT_EQ(m.offset().x, 400 - 1000);
    m.pointerUp();
    // Without a press, a move must not change the offset.
    m.drag({0, 0});
    EXPECT_EQ(m.offset().x, 400 - 1000);
}

TEST(ZoomModel, ZoomToolsZoomAroundThePress)
{
    ZoomModel m = modelOf(1000, 1000, 400, 300);
    m.setTool(ZoomModel::ZOOM_IN_TOOL);
    m.pointerDown({10, 10});
    EXPECT_EQ(m.scale(), 307);
    EXPECT_FALSE(m.dragging());
    m.setTool(ZoomModel::ZOOM_OUT_TOOL);
    // The press zooms out from 307 and lands on 256 exactly, as in the table of steps.
    m.pointerDown({10, 10});
    EXPECT_EQ(m.scale(), 256);
}

TEST(ZoomModel, EnableRulesAtTheLimits)
{
    // Zoom out: above 256, or at and below it while the picture does not fit.
    ZoomModel small = modelOf(100, 100, 400, 300);
    EXPECT_FALSE(small.canZoomOut());
    EXPECT_TRUE(small.fitsView());
    small.zoomAtCentre(ZoomModel::ZOOM_IN);
    EXPECT_TRUE(small.canZoomOut());

    ZoomModel large = modelOf(2000, 1000, 400, 300);
    EXPECT_TRUE(large.canZoomOut());
    EXPECT_FALSE(large.fitsView());
    large.fitPage();
    EXPECT_FALSE(large.canZoomOut());
    EXPECT_TRUE(large.fitsView());
    EXPECT_TRUE(large.canZoomIn());
}

TEST(ZoomModel, EmptySizesNeverDivide)
{
    struct Case {
        int32_t pw, ph, vw, vh;
    };
    // Each row has at least one zero. The calls without an expectation pass by returning at all,
    // since an integer division by zero could end the test program.
    const Case cases[] = {{0, 0, 400, 300}, {100, 0, 400, 300}, {100, 100, 0, 0}, {100, 100, 400, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pw << "x" << c.ph << " in " << c.vw << "x" << c.vh);
        ZoomModel m = modelOf(c.pw, c.ph, c.vw, c.vh);
        EXPECT_FALSE(m.usable());
        EXPECT_FALSE(m.zoomAround({1, 1}, ZoomModel::ZOOM_IN));
        m.zoomAtCentre(ZoomModel::ZOOM_OUT);
        m.fitPage();
        m.fitWidth();
        m.pointerDown({1, 1});
        m.drag({5, 5});
        (void)m.viewToPicture({3, 3});
        (void)m.pictureToView({3, 3});
        EXPECT_FALSE(m.canZoomIn());
        EXPECT_FALSE(m.canZoomOut());
    }
}

TEST(ZoomModel, WidePictureZoomedInKeepsItsCentre)
{
    // Scaled width x picture x passes 2^31 here.
    ZoomModel m = modelOf(16000, 1000, 800, 600);
    m.pointerDown({0, 0});
    m.drag({-3800, 0}); // picture x 8000 under the view's centre
    m.pointerUp();
    // The drag counts double, so the offset is -7600 and the view's centre shows 400 + 7600 =
    // 8000.
    const Point q0 = m.viewToPicture({400, 300});
    ASSERT_EQ(q0.x, 8000);
    while (m.canZoomIn())
        m.zoomAtCentre(ZoomModel::ZOOM_IN);
    EXPECT_EQ(m.scale(), 6701);
    EXPECT_EQ(m.scaledSize().width, 16000 * 6701 >> 8);
    // The scaled width is now 418812, and times 8000 that is about 3.35 billion, too much for a
    // signed 32-bit product. The tolerance leaves room for the rounding of the 18 steps.
    EXPECT_NEAR(m.viewToPicture({400, 300}).x, 8000, 20);
}
