#include "reader/engine/page/PageGeometry.h"
#include "reader/engine/layout/PageSearch.h"

#include <gtest/gtest.h>

using engine::PageGeometry;

namespace {

PageGeometry geometry(int32_t columns, int32_t margin, int32_t mode, int32_t fontSize)
{
    PageGeometry g;
    g.view = {0, 0, 600, 400};
    g.columnCount = columns;
    g.left = g.right = g.top = g.bottom = margin;
    g.marginMode = mode;
    g.fontSize = fontSize;
    return g;
}

} // namespace

TEST(PageGeometry, ColumnsOverTheContent)
{
    struct Case {
        int32_t columns, margin, mode, fontSize;
        foundation::Rect first, last;
    } cases[] = {
        // Mode 0 ignores the margins.
        {1, 20, engine::MARGINS_NONE, 16, {0, 0, 600, 400}, {0, 0, 600, 400}},
        {1, 20, engine::MARGINS_DOCUMENT, 16, {20, 20, 560, 360}, {20, 20, 560, 360}},
        // The gap is the font size...
        {2, 10, engine::MARGINS_USER, 16, {10, 10, 282, 380}, {308, 10, 282, 380}},
        // ...or half the side margins when that is larger.
        {2, 30, engine::MARGINS_USER, 16, {30, 30, 255, 340}, {315, 30, 255, 340}},
        {4, 0, engine::MARGINS_NONE, 12, {0, 0, 141, 400}, {459, 0, 141, 400}},
    };
    for (const Case& c : cases) {
        PageGeometry g = geometry(c.columns, c.margin, c.mode, c.fontSize);
        ASSERT_TRUE(g.compute()) << c.columns << "/" << c.margin;
        const foundation::Rect& last = g.columns[c.columns - 1];
        EXPECT_EQ(g.columns[0].x, c.first.x);
        EXPECT_EQ(g.columns[0].y, c.first.y);
        EXPECT_EQ(g.columns[0].width, c.first.width);
        EXPECT_EQ(g.columns[0].height, c.first.height);
        EXPECT_EQ(last.x, c.last.x);
        EXPECT_EQ(last.width, c.last.width);
        EXPECT_LE(last.right(), g.content.right());
    }
}

TEST(PageGeometry, GapsAndColumnAtAPoint)
{
    PageGeometry g = geometry(2, 30, engine::MARGINS_USER, 16);
    ASSERT_TRUE(g.compute());
    EXPECT_EQ(g.columnGap(0), 30);
    EXPECT_EQ(g.columnGap(1), 30);
    EXPECT_EQ(g.columnGap(2), 30);
    g.fontSize = 40;
    EXPECT_EQ(g.columnGap(1), 40);
    foundation::Rect found;
    EXPECT_EQ(g.columnAt({320, 100}, &found), 1);
    EXPECT_EQ(found.x, 315);
    EXPECT_EQ(g.columnAt({300, 100}, &found), -1); // in the gap
    EXPECT_TRUE(found.isEmpty());
    EXPECT_EQ(g.columnAt({40, 5}, nullptr), -1);
}

TEST(PageGeometry, DegenerateSizesFailBeforeDividing)
{
    struct Case {
        int32_t width, height, columns, fontSize;
    } cases[] = {
        {600, 400, 1, 0},  {600, 400, 1, -3}, {0, 400, 1, 16}, {600, 0, 1, 16},
        {600, -5, 2, 16},  {40, 400, 4, 16}, // four columns and their gaps do not fit
    };
    for (const Case& c : cases) {
        PageGeometry g = geometry(c.columns, 0, engine::MARGINS_NONE, c.fontSize);
        g.view = {0, 0, c.width, c.height};
        EXPECT_FALSE(g.compute()) << c.width << "x" << c.height << "/" << c.columns << "/" << c.fontSize;
        EXPECT_FALSE(g.valid());
        EXPECT_EQ(g.charactersPerPage(), 1u);
        EXPECT_EQ(g.fractionTolerance(), 128);
    }
}

TEST(PageGeometry, PageEstimates)
{
    PageGeometry g = geometry(2, 0, engine::MARGINS_NONE, 20);
    ASSERT_TRUE(g.compute()); // first column 290 x 400
    EXPECT_EQ(g.charactersPerPage(), 29u * 20u);
    // Only the first column counts.
    PageGeometry one = geometry(1, 0, engine::MARGINS_NONE, 20);
    one.view.width = 290;
    ASSERT_TRUE(one.compute());
    EXPECT_EQ(one.charactersPerPage(), g.charactersPerPage());

    EXPECT_EQ(g.estimatedPageCount(100, 100), 1u);
    EXPECT_EQ(g.estimatedPageCount(50, 100), 1u);
    EXPECT_EQ(g.estimatedPageCount(101, 100), 2u);
    EXPECT_EQ(g.estimatedPageCount(100 + 579, 100), 2u);
    EXPECT_EQ(g.estimatedPageCount(100 + 580 * 2, 100), 3u);
    EXPECT_EQ(g.estimatedPageStart(1, 100), 100u);
    EXPECT_EQ(g.estimatedPageStart(4, 100), 100u + 3 * 580);
    // A line of 20 pixels in 400: one and a half lines are 19/256.
    EXPECT_EQ(g.fractionTolerance(), 19);
    PageGeometry tiny = geometry(1, 0, engine::MARGINS_NONE, 20);
    tiny.view.height = 30;
    ASSERT_TRUE(tiny.compute());
    EXPECT_EQ(tiny.fractionTolerance(), 128);
}

TEST(PageGeometry, FractionOverStackedColumns)
{
    PageGeometry g = geometry(2, 0, engine::MARGINS_NONE, 20);
    ASSERT_TRUE(g.compute());
    EXPECT_EQ(g.stackedFraction({10, 0}), 0);
    EXPECT_EQ(g.stackedFraction({10, 200}), 64);
    EXPECT_EQ(g.stackedFraction({g.columns[1].x, 0}), 128);
    EXPECT_EQ(g.stackedFraction({g.columns[1].x, 399}), 255);
    EXPECT_EQ(g.stackedFraction({295, 10}), 128); // in no column
}

TEST(PageSearch, EstimatesStayBetweenTheFirstPageAndTheTarget)
{
    struct Case {
        uint32_t estimate, pageStart, target, first;
        int32_t fraction, tolerance, stepped;
        uint32_t perPage, expected;
    } cases[] = {
        // The target lay halfway down the page laid out at 4000: one half
        // page further back.
        {4000, 4000, 5000, 0, 128, 0, 0, 1000, 2000},
        // A fraction of 0 counts as a half.
        {4000, 4000, 5000, 0, 0, 0, 0, 1000, 2000},
        // Far before the text: held at the first page's start.
        {300, 300, 5000, 200, 10, 20, 0, 1000, 200},
        // Stepping forward two pages left the target short of the page end.
        {1000, 3000, 5000, 0, 64, 19, 2, 1000, 1000 + (256 - 64 - 19) * 4000 / (64 + 512)},
        // The target near the page end: a small step back.
        {4900, 4900, 5000, 100, 250, 19, 1, 1000, 4900 - 13 * 100 / 506},
        {4000, 4000, 4500, 0, 1, 0, 3, 1000, 4000 + 255 * 500 / 769},
        // A page laid out beyond the target: never past the target.
        {9000, 9000, 5000, 0, 200, 0, 0, 1000, 5000},
    };
    for (const Case& c : cases) {
        uint32_t got = engine::nextPageEstimate(c.estimate, c.pageStart, c.target, c.first, c.fraction, c.tolerance,
                                                c.stepped, c.perPage);
        EXPECT_EQ(got, c.expected) << c.estimate << " " << c.fraction << " " << c.stepped;
        EXPECT_GE(got, c.first);
        EXPECT_LE(got, c.target);
    }
}

TEST(PageSearch, NumberOfThePageBefore)
{
    EXPECT_EQ(engine::numberOfPageBefore(2, true), 1);
    EXPECT_EQ(engine::numberOfPageBefore(9, true), 1);
    EXPECT_EQ(engine::numberOfPageBefore(9, false), 8);
    EXPECT_EQ(engine::numberOfPageBefore(4, false), 3);
    // Away from the first page the page before page 3 is numbered 3.
    EXPECT_EQ(engine::numberOfPageBefore(3, false), 3);
    EXPECT_EQ(engine::numberOfPageBefore(-1, false), 3);
}
