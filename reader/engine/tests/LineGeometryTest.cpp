#include "reader/engine/layout/LineGeometry.h"

#include <gtest/gtest.h>

using engine::LayoutRegion;
using engine::LineIndents;
using engine::LineMetrics;

TEST(LineGeometry, RegionMarginsCollapse)
{
    LayoutRegion region;
    region.column = {10, 20, 300, 100};
    region.pendingTop = 6;
    region.pendingBottom = 4;
    EXPECT_EQ(region.bottom(), 6);
    EXPECT_EQ(region.remainingHeight(), 94);
    EXPECT_EQ(region.position(5).x, 15);
    EXPECT_EQ(region.position(5).y, 26);
    region.advance(30);
    EXPECT_EQ(region.used, 36);
    EXPECT_EQ(region.bottom(), 36);
    region.advance(80); // past the column: nothing remains, never less
    EXPECT_EQ(region.remainingHeight(), 0);
    region.setUsed(50);
    EXPECT_EQ(region.remainingHeight(), 50);
    region.markFull();
    EXPECT_EQ(region.remainingHeight(), 0);
}

TEST(LineGeometry, LineHeightFromTextAndObjects)
{
    struct Case {
        int32_t ascent, descent;
        bool text;
        int32_t objectHeight, baselineOffset, margin, alignment;
        int32_t height, baseline;
    } cases[] = {
        // Text alone.
        {12, 4, true, 0, 0, 0, 0, 16, 12},
        // A font with only blanks gives no height.
        {12, 4, false, 0, 0, 0, 0, 0, 0},
        // A top-aligned picture taller than the text: the text sits centred.
        {12, 4, true, 30, 0, 1, 0, 32, 20},
        // Middle-aligned.
        {12, 4, true, 20, 0, 0, 1, 20, 14},
        // Baseline-aligned: 23 above the baseline with its margin, below it the
        // text descent (4) wins over the object (3).
        {12, 4, true, 24, 2, 1, 3, 27, 23},
        // Baseline-aligned on a line without text.
        {12, 4, false, 24, 0, 0, 3, 24, 24},
    };
    for (const Case& c : cases) {
        LineMetrics m;
        m.addFont(c.ascent, c.descent);
        m.addFont(c.ascent - 2, c.descent - 1); // a smaller font changes nothing
        m.addText(c.text ? "  x" : "  ", c.text ? 3 : 2);
        if (c.objectHeight)
            m.addObject(c.objectHeight, c.baselineOffset, c.margin, c.alignment);
        EXPECT_EQ(m.height(), c.height) << c.objectHeight << "/" << c.alignment;
        EXPECT_EQ(m.baseline(), c.baseline) << c.objectHeight << "/" << c.alignment;
    }
}

TEST(LineGeometry, SpacesAndTheirPixels)
{
    LineMetrics m;
    m.addFont(10, 3);
    m.addText("a", 1);
    m.spaceAbove = 5;
    m.spaceBelow = 2;
    EXPECT_EQ(m.fullHeight(), 20);
    m.flags |= engine::LINE_PIXEL_ABOVE | engine::LINE_PIXEL_BELOW;
    EXPECT_EQ(m.totalSpaceAbove(), 6);
    EXPECT_EQ(m.totalSpaceBelow(), 3);
    EXPECT_EQ(m.fullHeight(), 22);
}

TEST(LineGeometry, IndentsAndAvailableWidth)
{
    engine::BlockFormat format;
    format.leftMargin = 30;
    format.rightMargin = 20;
    format.firstLineIndent = 15;
    LineIndents indents;
    indents.resolve(format, 400, 16, false);
    EXPECT_EQ(indents.left, 30);
    EXPECT_EQ(indents.right, 20);
    EXPECT_EQ(indents.availableWidth(400, false), 350);
    EXPECT_EQ(indents.availableWidth(400, true), 346);
    indents.resolve(format, 400, 16, true);
    EXPECT_EQ(indents.left, 45);
    // Indents wider than the region are dropped.
    indents.resolve(format, 60, 16, true);
    EXPECT_EQ(indents.availableWidth(60, true), 56);
    EXPECT_EQ(indents.left, 0);
    EXPECT_EQ(indents.right, 0);
}
