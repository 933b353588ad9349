/*
 * Checks how far down a page a text position lies, as a fraction of 256 over all columns stacked
 * on top of each other, and how a display list is measured again after a font change. The helpers
 * append lines, runs and controls by hand, so each item's position and place are known. The
 * geometry has two columns of 400 pixels, which makes the stack 800 high.
 */
#include "reader/engine/layout/PageFraction.h"

#include "support/LayoutCanvas.h"

#include <gtest/gtest.h>

using namespace engine;

namespace {

void line(DisplayList& list, uint32_t position, int32_t x, int32_t y)
{
    LineBox l;
    l.x = x;
    l.y = y;
    ASSERT_TRUE(list.append(l, position));
}

void text(DisplayList& list, uint32_t position, const char* bytes = "word")
{
    TextRun r;
    r.text = foundation::ByteString::fromCString(bytes);
    ASSERT_TRUE(list.appendTextRun(r, position));
}

void control(DisplayList& list, uint32_t position, uint32_t kind)
{
    ASSERT_TRUE(list.append(ControlItem{kind, 0}, position));
}

PageGeometry twoColumns()
{
    PageGeometry g;
    g.view = {0, 0, 600, 400};
    g.columnCount = 2;
    g.fontSize = 20;
    EXPECT_TRUE(g.compute()); // columns at x 0 and 310, 290 x 400
    return g;
}

} // namespace

TEST(PageFraction, PositionsOnTheStackedColumns)
{
    DisplayList list;
    line(list, 0, 0, 0);
    text(list, 0);
    control(list, 5, CONTROL_SPACE);
    text(list, 6);
    line(list, 10, 0, 200);
    text(list, 10);
    line(list, 20, 310, 0);
    text(list, 20);
    TableBox table;
    table.box = {310, 100, 200, 200};
    ASSERT_TRUE(list.append(table, 30));
    line(list, 30, 0, 100); // inside the table: from the table's top
    text(list, 30);
    control(list, 40, CONTROL_END_OF_TABLE);
    InlineObjectItem picture;
    picture.x = 310;
    picture.y = 300;
    ASSERT_TRUE(list.appendObject(picture, 41));
    list.endPosition = 50;

    const PageGeometry g = twoColumns();
    // The fraction is the height in the stack times 256 / 800. A line at y 200 gives 64, and the
    // second column's top, 400 down, gives 128. The line in the table gives (400 + 100 + 100) *
    // 256 / 800 = 192, and the picture 700 * 256 / 800 = 224.
    struct Case {
        uint32_t position;
        bool found;
        int32_t fraction;
    } cases[] = {
        {0, true, 0},
        {6, true, 0},    // in the first line
        {7, true, 64},   // past the run's start: the next item, the second line
        {12, true, 128}, // the top of the second column
        {30, true, 192}, // a line 100 below a table 100 down the second column
        {41, true, 224}, // a picture placed on its own
        {45, true, 255}, // within the list's end
        {50, true, 255},
        {51, false, 0},
    };
    for (const Case& c : cases) {
        int32_t fraction = -1;
        EXPECT_EQ(pageFraction(list, c.position, g, fraction), c.found) << c.position;
        if (c.found) {
            EXPECT_EQ(fraction, c.fraction) << c.position;
        }
    }
}

// Three ways to fail: a list without items, a position before the first item, and a run with no
// line box to give it a height.
TEST(PageFraction, NothingToPlace)
{
    const PageGeometry g = twoColumns();
    int32_t fraction = -1;
    DisplayList empty;
    EXPECT_FALSE(pageFraction(empty, 0, g, fraction));
    DisplayList later;
    line(later, 5, 0, 0);
    EXPECT_FALSE(pageFraction(later, 3, g, fraction));
    DisplayList noBox;
    text(noBox, 0);
    EXPECT_FALSE(pageFraction(noBox, 0, g, fraction));
}

TEST(PageFraction, RemeasureTakesTheStyleInForce)
{
    engine::testing::LayoutCanvas kit;
    ASSERT_TRUE(kit.ready());
    DisplayList list;
    control(list, 0, CONTROL_SPACE);
    text(list, 1, "abc");
    StyleChange larger;
    larger.value = 20;
    ASSERT_TRUE(list.appendStyle(larger, 4));
    control(list, 4, CONTROL_SPACE);
    text(list, 5, "de");
    int32_t applied = 0;
    kit.canvas.beginDraw();
    // The callback is run once with null for the style before any change and once for the style
    // change, hence 2. At 16 a character is 8 wide, so "abc" measures 24; at 20 it is 10 wide, so
    // "de" measures 20. Blanks keep their width in the control's argument.
    remeasureList(list, kit.canvas, 1252, [&](const StyleChange* s) {
        ++applied;
        kit.canvas.setFont({static_cast<int8_t>(s ? -s->value : -16), 0, 1});
    });
    kit.canvas.endDraw();
    EXPECT_EQ(applied, 2);
    EXPECT_EQ(list.record<ControlItem>(0).argument, 8u);
    EXPECT_EQ(list.textRun(0).width, 24);
    EXPECT_EQ(list.record<ControlItem>(1).argument, 10u);
    EXPECT_EQ(list.textRun(1).width, 20);
}
