/*
 * Paints small hand-built pages into a test window and compares pixels, item places and hotspots
 * with numbers worked out by hand. A test appends boxes, runs, controls and objects to the slot's
 * list in reading order, then paints or builds the hotspots, which also writes the computed x and
 * y back into the items. The page record keeps what outlasts a single paint, such as table offsets
 * and the focused hotspot. Tests of scrolled tables and links share a second fixture with coloured
 * swatches in place of the strip pictures.
 */
#include "foundation/text/CodePage.h"
#include "foundation/tests/support/TestFontTable.h"
#include "foundation/geometry/HitArea.h"
#include "foundation/text/String.h"
#include "foundation/stores/AnnotationStore.h"
#include "foundation/tests/support/TestWindow.h"
#include "foundation/ui/Canvas.h"
#include "platform/gfx/Font.h"
#include "reader/engine/page/DisplayListItems.h"
#include "reader/engine/page/PageRecord.h"
#include "reader/engine/render/PageHotspots.h"
#include "reader/engine/render/PagePainter.h"
#include "support/BookFixture.h"
#include "support/HandBuiltPage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace engine;
using foundation::ByteString;
using foundation::Color;
using foundation::Point;
using foundation::Rect;
using foundation::RefPtr;
using foundation::Size;

namespace {

constexpr int WIDTH = testsupport::HandBuiltPage::WIDTH, HEIGHT = testsupport::HandBuiltPage::HEIGHT;

Color rgb(uint8_t r, uint8_t g, uint8_t b)
{
    return Color::rgb(r, g, b);
}
const Color WHITE = rgb(255, 255, 255);
const Color BLACK = rgb(0, 0, 0);

ByteString text(const char* s)
{
    return ByteString(s, uint32_t(std::strlen(s)));
}

// A box of one colour that remembers where and in which order it was drawn.
class Swatch final : public EmbeddedObject {
public:
    // Several swatches may be given the same order list, which then shows the sequence across
    // objects. The list is not owned and must outlive the painting; null means that nobody asks
    // for the sequence.
    Swatch(Color c, Size s, std::vector<Swatch*>* order = nullptr) : colour(c), size(s), order(order) {}
    // The box is noted before anything is painted, so a draw that is told to fail still shows up
    // as attempted. A clip is set only when one is passed and is taken off again, so that it does
    // not cut what is painted next.
    bool draw(foundation::Canvas& canvas, const Rect& box, const Rect* clip) override
    {
        drawn.push_back(box);
        if (order)
            order->push_back(this);
        if (clip)
            canvas.clipTo(*clip);
        canvas.setPenColor(colour);
        canvas.setFillColor(colour);
        canvas.drawRect(box, true);
        if (clip)
            canvas.resetClip();
        return drawResult;
    }
    bool naturalSize(Size& s, bool& skip, bool& keep) override
    {
        s = size;
        skip = keep = false;
        return true;
    }
    void setBounds(const Rect& r) override { bounds = r; }
    bool paintLater() override { return later; }

    Color colour;
    Size size;
    std::vector<Swatch*>* order;
    std::vector<Rect> drawn;
    Rect bounds{};
    // Makes the painter leave this object for its second pass.
    bool later = false;
    bool drawResult = true;
};

// Gives the hand-built page white paper and black text to start from. The settings here are a
// plain copy: a test that wants them in force assigns them to the painter.
class PagePainterTest : public ::testing::Test, protected testsupport::HandBuiltPage {
protected:
    PagePainterTest() : HandBuiltPage("Page Painter Test Window") {}
    void SetUp() override
    {
        ASSERT_NE(window.handle, nullptr);
        settings.pageColor = WHITE;
        settings.textColor = BLACK;
    }
    static void pump() { testsupport::TestWindow::pump(); }
    // Pixels of the rectangle that are not the colour.
    int others(const Rect& r, Color colour)
    {
        // A result of 0 proves that the whole rectangle has the colour, and a result above 0 that
        // something else was drawn in it. The tests use it both ways, since the exact shape of a
        // glyph does not matter to them.
        int n = 0;
        for (int y = r.y; y < r.y + r.height; ++y)
            for (int x = r.x; x < r.x + r.width; ++x)
                n += pixel(x, y) != colour.value;
        return n;
    }
    std::vector<uint32_t> snapshot()
    {
        // Row by row over the whole page, so two snapshots are equal only if no pixel changed
        // anywhere.
        std::vector<uint32_t> all;
        for (int y = 0; y < HEIGHT; ++y)
            for (int x = 0; x < WIDTH; ++x)
                all.push_back(pixel(x, y));
        return all;
    }

    PaintSettings settings;
};

} // namespace

// Free width is shared by the blanks between words, and the blank at the line's end gets none.
// Here 10 pixels go to 3 of the 4 blanks: 10 / 3 is 3 with 1 left over, so the gaps grow by 3, 3
// and 4.
TEST_F(PagePainterTest, JustifiedBlanksShareTheFreeWidthWithACarry)
{
    painter.settings() = settings;
    LineBox& l = line(10, 10, 200);
    l.alignment = 4;
    l.freeWidth = 10;
    l.spaceCount = 4;
    // Without this flag the line would count as the paragraph's last one and be set to the left,
    // with no width shared out.
    l.paragraphFlags = PARAGRAPH_NOT_LAST_LINE;
    std::vector<TextRun*> runs;
    for (int i = 0; i < 4; ++i) {
        runs.push_back(&run("ab"));
        control(CONTROL_SPACE, 4);
    }
    ASSERT_TRUE(paint());
    const int w = runs[0]->width;
    EXPECT_EQ(runs[0]->x, 10);
    EXPECT_EQ(runs[1]->x, 10 + w + 4 + 3);
    EXPECT_EQ(runs[2]->x, 10 + 2 * (w + 4) + 3 + 3);
    EXPECT_EQ(runs[3]->x, 10 + 3 * (w + 4) + 3 + 3 + 4) << "the carry ends in the last gap";
    EXPECT_GT(others({10, 10, w, 20}, WHITE), 0) << "the text is drawn";
}

// Calls alignLine directly, without painting, and checks the alignment it settles on, the shift of
// x and whether the line continues a verse. A line with alignment 0 takes the default set here.
TEST_F(PagePainterTest, AlignmentResolvesByLineAndParagraphFlags)
{
    painter.settings().defaultAlignment = 3;
    struct Case {
        const char* name;
        int32_t alignment;
        uint8_t lineFlags, paragraphFlags;
        int32_t resolved, dx;
        bool verse;
    };
    const Case cases[] = {
        {"left", 1, 0, 0, 1, 0, false},
        {"right", 2, 0, 0, 2, 11, false},
        {"centre halves", 3, 0, 0, 3, 5, false},
        {"engine default", 0, 0, 0, 3, 5, false},
        {"justify inside a paragraph", 4, 0, PARAGRAPH_NOT_LAST_LINE, 4, 0, false},
        {"justify on the last line", 4, 0, 0, 1, 0, false},
        {"verse first line as justify", 5, LINE_FIRST_OF_PARAGRAPH, PARAGRAPH_NOT_LAST_LINE, 5, 0, false},
        {"verse first and last line", 5, LINE_FIRST_OF_PARAGRAPH, 0, 1, 0, false},
        {"verse continuation", 5, 0, PARAGRAPH_NOT_LAST_LINE, 2, 11, true},
        {"verse last continuation", 5, 0, 0, 2, 11, true},
    };
    for (const Case& c : cases) {
        LineBox l;
        l.alignment = c.alignment;
        l.lineFlags = c.lineFlags;
        l.paragraphFlags = c.paragraphFlags;
        // An odd width shows the rounding: centring moves the line by 11 / 2 = 5, while setting it
        // to the right moves it by the full 11.
        l.freeWidth = 11;
        int32_t x = 100, resolved = 0;
        bool verse = false;
        painter.alignLine(l, x, resolved, verse);
        EXPECT_EQ(resolved, c.resolved) << c.name;
        EXPECT_EQ(x, 100 + c.dx) << c.name;
        EXPECT_EQ(verse, c.verse) << c.name;
    }
}

// Tries each mark at exactly the width it needs and at one pixel less. Lines a and d have just
// enough room and show their mark; b and c are one pixel short and show none.
TEST_F(PagePainterTest, BulletsAndVerseMarksOnlyWhereTheyFit)
{
    // The marks are measured in the font that the painter is expected to use for them. A different
    // font here would shift the limit and make the one-pixel cases meaningless.
    canvas.setFont({16, 0, 1});
    const int bullet = canvas.textExtent("\x95 ", 2).width;
    const int bracket = canvas.textExtent("[ ", 2).width;
    ASSERT_GT(bullet, 0);
    LineBox& a = line(100, 0, 100);
    a.lineFlags = LINE_FIRST_OF_PARAGRAPH;
    a.listStyle = 1;
    a.leftPadding = bullet;
    run("x");
    LineBox& b = line(100, 20, 100);
    b.lineFlags = LINE_FIRST_OF_PARAGRAPH;
    b.listStyle = 1;
    b.leftPadding = bullet - 1;
    run("x");
    LineBox& c = line(100, 40, 100);
    c.alignment = 5;
    c.freeWidth = bracket - 1;
    run("x");
    LineBox& d = line(100, 60, 100);
    d.alignment = 5;
    d.freeWidth = bracket;
    run("x");
    ASSERT_TRUE(paint());
    EXPECT_GT(others({100 - bullet, 0, bullet, 20}, WHITE), 0) << "bullet in its padding";
    EXPECT_EQ(others({0, 20, 100, 20}, WHITE), 0) << "no bullet without room";
    // The line continues a verse, so its text is set to the right and begins at 100 + bracket - 1.
    // The checked area ends just before it, and any ink in there would be a mark.
    EXPECT_EQ(others({0, 40, 100 + bracket - 1, 20}, WHITE), 0) << "no bracket without room";
    EXPECT_GT(others({100, 60, bracket, 20}, WHITE), 0) << "bracket before the right-aligned text";
}

TEST_F(PagePainterTest, HyphensUnderlinedBlanksAndStyleBackgrounds)
{
    const Color yellow = rgb(255, 255, 0);
    LineBox& l = line(10, 10, 200);
    // Tells the painter which blank is the last: the second one, which is neither drawn nor given
    // any width. The run after it therefore starts right at the end of "cd".
    l.spaceCount = 2;
    style(foundation::FONT_UNDERLINE, yellow);
    TextRun& a = run("ab");
    control(CONTROL_SPACE, 12);
    TextRun& b = run("cd");
    control(CONTROL_SPACE, 12); // the line's last blank: not drawn
    style(0);
    run("ef");
    control(CONTROL_HYPHEN, 9);
    ASSERT_TRUE(paint());
    const int gap = a.x + a.width;
    EXPECT_EQ(b.x, gap + 12);
    // The blank's background is yellow, so pixels of another colour inside it can only be the
    // underline.
    EXPECT_GT(others({gap, 10, 12, 20}, yellow), 0) << "the underline runs through the blank";
    EXPECT_EQ(pixel(gap + 6, 11), yellow.value) << "the style's background behind the blank";
    EXPECT_EQ(pixel(b.x + b.width + 1, 11), WHITE.value) << "no background after the style ends";
    // The hyphen is looked for after "ef" by adding the width of "ab"; this relies on the test
    // font giving both pairs the same width.
    const int ef = b.x + b.width;
    EXPECT_GT(others({ef + a.width, 10, 9, 20}, WHITE), 0) << "the hyphen at the line end";
}

TEST_F(PagePainterTest, BoxedLinesDrawTheirBordersAndBands)
{
    const Color blue = rgb(0, 0, 255), grey = rgb(200, 200, 200);
    LineBox& l = line(20, 10, 100, 30);
    l.leftPadding = 4;
    l.rightPadding = 6;
    l.lineFlags = LINE_BOXED;
    l.paragraphFlags = PARAGRAPH_TOP_BORDER | PARAGRAPH_BOTTOM_BORDER;
    l.border = blue;
    l.background = grey;
    l.topBand = 5;
    l.bottomBand = 3;
    ASSERT_TRUE(paint());
    // The box takes in the padding on both sides: it starts at 20 - 4 = 16 and is 100 + 4 + 6 =
    // 110 wide, so its last column is 125. The pixel at 15 must stay white.
    const int left = 16, right = 16 + 110 - 1;
    EXPECT_EQ(pixel(left, 20), blue.value);
    EXPECT_EQ(pixel(right, 20), blue.value);
    EXPECT_EQ(pixel(50, 10), blue.value) << "top line";
    EXPECT_EQ(pixel(50, 39), blue.value) << "bottom line";
    EXPECT_EQ(pixel(50, 11), grey.value) << "top band below the line";
    EXPECT_EQ(pixel(50, 14), grey.value);
    EXPECT_EQ(pixel(50, 36), grey.value) << "bottom band above the line";
    EXPECT_EQ(pixel(25, 25), grey.value) << "the line background fills the rest of the line";
    EXPECT_EQ(pixel(right - 1, 25), grey.value);
    EXPECT_EQ(pixel(left - 1, 25), WHITE.value);
}

// The band depends on the page's id and on its location. Ids 0 and 2 have one unless the location
// ends right after the category prefix; with a 7 behind the prefix the band is back. Id 5 has
// none. Where there is a band, a black edge stands at x 28 and the page colour begins at 29.
TEST_F(PagePainterTest, InternalPagesHaveTheirBandUnlessTheUserCategoryOrAbout)
{
    struct Case {
        const char* name;
        int32_t id;
        const char* location;
        bool band;
    };
    const Case cases[] = {
        {"library", 0, "", true},
        {"user categories", 0, "?cat=KTQ_usercat_", false},
        {"one user category", 0, "?cat=KTQ_usercat_7", true},
        {"bookmarks", 2, "?cat=KTQ_usercat_", false},
        {"about", 5, "", false},
    };
    const Color bandColour = rgb(238, 238, 227), page = rgb(251, 251, 249);
    for (const Case& c : cases) {
        PageBackground background;
        background.internalPage = c.id;
        background.locationText = text(c.location);
        ASSERT_TRUE(paint(background)) << c.name;
        EXPECT_EQ(slot.pageColor.value, page.value) << c.name;
        EXPECT_EQ(pixel(5, 50), (c.band ? bandColour : page).value) << c.name;
        EXPECT_EQ(pixel(28, 50), (c.band ? BLACK : page).value) << c.name << ": the band's edge";
        EXPECT_EQ(pixel(29, 50), page.value) << c.name;
    }
    // Internal pages ignored the page colour of the settings above; a page painted with the
    // default background takes it.
    painter.settings().pageColor = rgb(10, 20, 30);
    ASSERT_TRUE(paint());
    EXPECT_EQ(pixel(5, 50), rgb(10, 20, 30).value) << "a book fills with its page colour";
}

TEST_F(PagePainterTest, BackgroundPictureSitsInTheBottomRightCorner)
{
    const Color red = rgb(255, 0, 0);
    PageBackground background;
    background.internalPage = 5;
    background.picture = RefPtr<EmbeddedObject>(new Swatch(red, {30, 20}));
    ASSERT_TRUE(paint(background));
    // The picture is 30 x 20 and touches both page edges. The first two points are its opposite
    // corners, and the next two lie one pixel outside it, to the left and above. Id 5 is used
    // because it has no band.
    EXPECT_EQ(pixel(WIDTH - 1, HEIGHT - 1), red.value);
    EXPECT_EQ(pixel(WIDTH - 30, HEIGHT - 20), red.value);
    EXPECT_EQ(pixel(WIDTH - 31, HEIGHT - 1), rgb(251, 251, 249).value);
    EXPECT_EQ(pixel(WIDTH - 1, HEIGHT - 21), rgb(251, 251, 249).value);
}

// One swatch stands in the list five times: four times flowing in the line, once for each vertical
// alignment, and once at a fixed place. Since the items share the object, its drawn list holds the
// boxes in the order of painting.
TEST_F(PagePainterTest, FlowingObjectsArePlacedByTheirAlignment)
{
    const Color grey = rgb(200, 200, 200);
    std::vector<Swatch*> order;
    RefPtr<Swatch> s(new Swatch(rgb(255, 0, 0), {10, 6}, &order));
    LineBox& l = line(10, 10, 200, 30);
    l.background = grey;
    l.baseline = 20;
    std::vector<InlineObjectItem*> items;
    for (int32_t a = 0; a < 4; ++a) {
        InlineObjectItem& o = object(s, OBJECT_FLOWS, {10, 6}, a);
        o.horizontalMargin = 2;
        o.topOffset = 3;
        o.baselineOffset = 1;
        items.push_back(&o);
    }
    InlineObjectItem& fixed = object(s, 0, {10, 6});
    fixed.x = 250;
    fixed.y = 80;
    ASSERT_TRUE(paint());
    // The line spans y 10 to 40 and the object is 6 high. Alignment 0 adds the top offset: 13.
    // Alignment 1 centres: 10 + 15 - 3 = 22. Alignment 2 sits on the bottom: 40 - 6 = 34.
    // Alignment 3 rests on the baseline at 10 + 20, lowered by the offset of 1: 31 - 6 = 25.
    const int expectedY[] = {10 + 3, 10 + 15 - 3, 10 + 30 - 6, 1 + 20 + 10 - 6};
    for (int32_t a = 0; a < 4; ++a) {
        // Each object takes its width and a margin on both sides, 2 + 10 + 2 = 14, so the four
        // start at 12, 26, 40 and 54.
        EXPECT_EQ(items[a]->x, 10 + 2 + a * 14) << a;
        EXPECT_EQ(items[a]->y, expectedY[a]) << a;
        EXPECT_EQ(items[a]->background.value, grey.value) << a;
        EXPECT_EQ(s->drawn[a].x, items[a]->x);
    }
    EXPECT_EQ(fixed.background.value, WHITE.value) << "fixed objects take the page colour";
    EXPECT_EQ(pixel(255, 82), rgb(255, 0, 0).value);
    EXPECT_EQ(order.size(), 5u);
}

// Objects are drawn in two passes. The first skips those that ask to wait, and the second starts
// again at the first one skipped and draws from there on. An object behind it is thus drawn twice,
// so drawing must be repeatable.
TEST_F(PagePainterTest, PaintLaterObjectsComeInTheSecondPassAndAFailedDrawStops)
{
    std::vector<Swatch*> order;
    RefPtr<Swatch> first(new Swatch(rgb(255, 0, 0), {5, 5}, &order));
    RefPtr<Swatch> later(new Swatch(rgb(0, 255, 0), {5, 5}, &order));
    RefPtr<Swatch> last(new Swatch(rgb(0, 0, 255), {5, 5}, &order));
    later->later = true;
    line(0, 0, 100);
    object(first, OBJECT_FLOWS, {5, 5});
    object(later, OBJECT_FLOWS, {5, 5});
    object(last, OBJECT_FLOWS, {5, 5});
    // Has no size and carries the skip flag, so it must not appear in the order at all.
    RefPtr<Swatch> empty(new Swatch(rgb(0, 0, 0), {0, 0}, &order));
    object(empty, OBJECT_FLOWS | OBJECT_SKIP_WHEN_EMPTY, {0, 0});
    ASSERT_TRUE(paint());
    EXPECT_EQ(order, (std::vector<Swatch*>{first.get(), last.get(), later.get(), last.get()}))
        << "the second pass resumes at the first object left for later";

    order.clear();
    // A failed draw ends the painting and makes paint return false: neither the later objects nor
    // the second pass are reached.
    first->drawResult = false;
    EXPECT_FALSE(paint());
    EXPECT_EQ(order, (std::vector<Swatch*>{first.get()}));
}

// An end of cell outside a table cannot be placed, so the walk over the list stops and paint
// returns false. The slot still counts as painted, and what lies on top of the page is still
// drawn.
TEST_F(PagePainterTest, AnUnexpectedItemStopsTheWalkButTheOverlaysAreDrawn)
{
    std::vector<Swatch*> order;
    RefPtr<Swatch> s(new Swatch(rgb(255, 0, 0), {5, 5}, &order));
    line(0, 0, 100);
    object(s, OBJECT_FLOWS, {5, 5});
    control(CONTROL_END_OF_CELL);
    run("stray");
    slot.bookmarkId = 3;
    EXPECT_FALSE(paint());
    EXPECT_TRUE(order.empty()) << "no object pass";
    // The square covers 7 x 7 pixels, from WIDTH - 9 to WIDTH - 3 and from y 2 on. The two points
    // checked next are its neighbours to the left and right.
    EXPECT_EQ(others({WIDTH - 9, 2, 7, 7}, rgb(255, 0, 0)), 0) << "the bookmark square";
    EXPECT_EQ(pixel(WIDTH - 10, 2), WHITE.value);
    EXPECT_EQ(pixel(WIDTH - 2, 2), WHITE.value);
    EXPECT_TRUE(slot.painted);
}

TEST_F(PagePainterTest, BorderedCellsGrowByTheirBorder)
{
    const Color cellColour = rgb(220, 230, 240), edge = rgb(0, 128, 0);
    tableBox({10, 10, 200, 40}, 200);
    TableCellBox plain;
    plain.box = {10, 10, 50, 40};
    plain.format.background = cellColour;
    ASSERT_TRUE(slot.list.append(plain, position++));
    TableCellBox bordered;
    bordered.box = {100, 20, 50, 20};
    // The width sits above the low four bits. In this case 32 gives a border of 2 pixels above the
    // cell and 16 gives 1 pixel to its left, so the box grows from (100, 20) to (99, 18).
    bordered.format.edges[0].widthAndStyle = uint16_t(32 << 4);
    bordered.format.edges[0].border = edge;
    bordered.format.edges[1].widthAndStyle = uint16_t(16 << 4);
    ASSERT_TRUE(slot.list.append(bordered, position++));
    control(CONTROL_END_OF_TABLE);
    ASSERT_TRUE(paint());
    EXPECT_EQ(others({10, 10, 50, 40}, cellColour), 0);
    EXPECT_EQ(pixel(60, 30), WHITE.value);
    EXPECT_EQ(pixel(99, 18), edge.value) << "grown one left and two up";
    EXPECT_EQ(pixel(99, 17), WHITE.value);
    EXPECT_EQ(pixel(110, 30), WHITE.value) << "the inside in the page colour";
    // The table is 200 wide and shown 200 wide, so nothing can scroll and the record gets no entry
    // for it.
    EXPECT_EQ(record.tableOffsets.count(), 0u) << "a table shown whole scrolls not";
}

// Showing and hiding the focus must cancel out exactly, as the page is not painted again in
// between. Both calls therefore have to be given the same area.
TEST_F(PagePainterTest, FocusDrawnAndUndrawnRestoresEveryPixel)
{
    line(10, 10, 200);
    run("focus me");
    ASSERT_TRUE(paint());
    const std::vector<uint32_t> before = snapshot();
    foundation::HitArea area;
    area.setRect({12, 12, 60, 14});
    canvas.beginDraw();
    painter.showHotspotFocus(true, area);
    canvas.endDraw();
    pump();
    EXPECT_NE(snapshot(), before);
    canvas.beginDraw();
    painter.showHotspotFocus(false, area);
    canvas.endDraw();
    pump();
    EXPECT_EQ(snapshot(), before);
}

// The result is the step from the present offset, cut so that the offset stays between 0 and the
// maximum. From 90 with a maximum of 100, a request for 30 gives 10. When counted from the drag
// start, 20 + 5 = 25 is the new place, and from 50 that is a step of -25. A negative maximum
// allows no movement.
TEST(TableOffset, ClampedDeltasAndMaximums)
{
    struct Case {
        const char* name;
        Point offset, dragStart, maximum, requested;
        bool fromDragStart;
        Point delta;
    };
    const Case cases[] = {
        {"inside", {10, 0}, {0, 0}, {100, 50}, {5, 5}, false, {5, 5}},
        {"past the maximum", {90, 40}, {0, 0}, {100, 50}, {30, 30}, false, {10, 10}},
        {"left of 0", {10, 10}, {0, 0}, {100, 50}, {-30, -30}, false, {-10, -10}},
        {"from the drag start", {50, 0}, {20, 0}, {100, 50}, {5, 0}, true, {-25, 0}},
        {"negative maximum", {0, 0}, {0, 0}, {-5, -5}, {10, 10}, false, {0, 0}},
    };
    for (const Case& c : cases) {
        TableOffset o;
        o.offsetX = c.offset.x;
        o.offsetY = c.offset.y;
        o.dragStartX = c.dragStart.x;
        o.dragStartY = c.dragStart.y;
        o.maximumX = c.maximum.x;
        o.maximumY = c.maximum.y;
        const Point d = o.clampedDelta(c.requested, c.fromDragStart);
        EXPECT_EQ(d.x, c.delta.x) << c.name;
        EXPECT_EQ(d.y, c.delta.y) << c.name;
    }
    TableOffset o;
    o.maximumX = 40;
    o.maximumY = 10;
    // With true the larger value stays on each axis: 40 beats 30, and 20 beats 10. With false the
    // new values replace the old ones even where they are smaller.
    o.setMaximum({30, 20}, true);
    EXPECT_EQ(o.maximumX, 40);
    EXPECT_EQ(o.maximumY, 20);
    o.setMaximum({30, 5}, false);
    EXPECT_EQ(o.maximumX, 30);
    EXPECT_EQ(o.maximumY, 5);
}

namespace {

// A wide table of 400 x height shown 200 wide at (20, 10), with a corner
// picture of 10 x 10 and strip pictures of 8 x stripHeight.
class TableAndHotspotTest : public PagePainterTest {
protected:
    void SetUp() override
    {
        PagePainterTest::SetUp();
        // The plain pointers do not own the swatches; the references held by the painter keep them
        // alive. Once a test clears one of the painter's pictures, the matching pointer here must
        // not be used any more.
        corner = new Swatch(rgb(0, 0, 255), {10, 10});
        left = new Swatch(rgb(0, 255, 0), {8, 14});
        right = new Swatch(rgb(255, 0, 255), {8, 14});
        painter.tablePictures() = {RefPtr<EmbeddedObject>(corner), RefPtr<EmbeddedObject>(left),
                                   RefPtr<EmbeddedObject>(right)};
    }
    // The scroll area is {32, 10, 178, height}: 12 for the corner, 10 for the
    // right strip.
    uint32_t wideTable(int32_t height = 47)
    {
        // Returns the table's key, under which the record keeps its offset and which the
        // move_table links carry.
        return tableBox({20, 10, 400, height}, 200);
    }
    void scrollTo(uint32_t key, int32_t x)
    {
        // A fresh entry replaces an existing one whole, so its selection and drag start are reset
        // as well. It may be called before the first paint, in which case it adds the entry
        // itself. The maximum is the table's width less the scroll area: 400 - 178 = 222.
        TableOffset o;
        o.key = key;
        o.offsetX = x;
        o.maximumX = 222;
        if (TableOffset* found = record.findTableOffset(key))
            *found = o;
        else
            record.tableOffsets.append(o);
    }
    // The hotspot must have a link; hotspots made for objects may have none.
    std::string target(uint32_t i) const
    {
        const ByteString& t = slot.hotspots.at(i).link->target;
        return std::string(reinterpret_cast<const char*>(t.data()), t.length());
    }

    Swatch* corner = nullptr;
    Swatch* left = nullptr;
    Swatch* right = nullptr;
};

} // namespace

TEST_F(TableAndHotspotTest, ScrollAreaAndStripRectangles)
{
    Rect area, c, l, r;
    // The corner picture is 10 wide and gets 2 more, as do the strip pictures of 8. The left strip
    // takes the corner's width and begins below it, at 10 + 12 = 22, which leaves 47 - 12 = 35 of
    // the height. The right strip ends at the table's edge, so it starts at 220 - 10 = 210.
    ASSERT_TRUE(painter.tableScrollerRects({20, 10, 200, 47}, area, c, l, r));
    EXPECT_EQ((std::vector<int>{area.x, area.y, area.width, area.height}), (std::vector<int>{32, 10, 178, 47}));
    EXPECT_EQ((std::vector<int>{c.x, c.y, c.width, c.height}), (std::vector<int>{20, 10, 12, 12}));
    EXPECT_EQ((std::vector<int>{l.x, l.y, l.width, l.height}), (std::vector<int>{20, 22, 12, 35}));
    EXPECT_EQ((std::vector<int>{r.x, r.y, r.width, r.height}), (std::vector<int>{210, 10, 10, 47}));
    // With a height of 4 nothing is left below the corner, and the minimum of 6 applies.
    ASSERT_TRUE(painter.tableScrollerRects({20, 10, 200, 4}, area, c, l, r));
    EXPECT_EQ(l.height, 6) << "strips are at least 6 high";
    EXPECT_EQ(r.height, 6);

    // Page margins already offer room for the strips, so only what exceeds them is taken from the
    // table. 12 - 20 and 10 - 30 are both below 0, and the table keeps its full 200.
    painter.settings().leftMargin = 20;
    painter.settings().rightMargin = 30;
    ASSERT_TRUE(painter.tableScrollArea({20, 10, 200, 47}, area));
    EXPECT_EQ(area.x, 20) << "a margin wider than the corner leaves no room";
    EXPECT_EQ(area.width, 200);
    painter.settings().columnCount = 2;
    ASSERT_TRUE(painter.tableScrollArea({20, 10, 200, 47}, area));
    // The right part, 10 - 30 = -20, is no longer raised to 0, so the area grows by 20.
    EXPECT_EQ(area.width, 220) << "with columns a negative right part is kept";

    // One missing picture is enough to have no scroll area.
    painter.tablePictures().right = nullptr;
    EXPECT_FALSE(painter.tableScrollArea({20, 10, 200, 47}, area));
}

TEST_F(TableAndHotspotTest, StripsShowPicturesOnlyWhereTheTableCanScroll)
{
    const uint32_t key = wideTable();
    control(CONTROL_END_OF_TABLE);
    ASSERT_TRUE(paint());
    ASSERT_EQ(record.tableOffsets.count(), 1u) << "the first paint adds the table's entry";
    // The width that is hidden at offset 0: the scroll area shows 178 of the 400. The height fits,
    // so its maximum is 0.
    EXPECT_EQ(record.findTableOffset(key)->maximumX, 400 - 178);
    EXPECT_EQ(record.findTableOffset(key)->maximumY, 0);
    struct Case {
        const char* name;
        int32_t offset;
        bool leftShown, rightShown;
    };
    // A strip is shown only on the side where something is hidden: none on the left at 0, and none
    // on the right at 222.
    const Case cases[] = {{"at 0", 0, false, true}, {"in the middle", 100, true, true}, {"at the maximum", 222, true, false}};
    for (const Case& c : cases) {
        scrollTo(key, c.offset);
        left->drawn.clear();
        right->drawn.clear();
        corner->drawn.clear();
        ASSERT_TRUE(paint()) << c.name;
        EXPECT_EQ(corner->drawn.size(), 1u) << c.name;
        EXPECT_EQ(left->drawn.size(), c.leftShown ? 2u : 0u) << c.name << ": 2.5 pictures high shows 2";
        EXPECT_EQ(right->drawn.size(), c.rightShown ? 3u : 0u) << c.name << ": 47 / 14 shows 3";
        EXPECT_EQ(pixel(24, 30), (c.leftShown ? rgb(0, 255, 0) : WHITE).value) << c.name;
    }
    // The last case left the left strip on show. Its two pictures lie at the ends of the strip:
    // the first at 22, the second at 22 + 35 - 14 = 43.
    ASSERT_EQ(left->drawn.size(), 2u);
    EXPECT_EQ(left->drawn[0].y, 22) << "one at the top";
    EXPECT_EQ(left->drawn[1].y + 14, 22 + 35) << "one at the bottom";
    EXPECT_EQ(left->drawn[0].x, 20 + (12 - 8) / 2) << "centred";
}

// Without all three pictures the table keeps its whole shown width, so the maximum is 400 - 200 =
// 200 and not 222, and its text starts at the table's own edge, 20.
TEST_F(TableAndHotspotTest, AMissingPictureLeavesTheTableClippedWithoutStrips)
{
    painter.tablePictures().corner = nullptr;
    const uint32_t key = wideTable();
    LineBox& l = line(20, 10, 400);
    (void)l;
    TextRun& r = run("abcdefgh");
    control(CONTROL_END_OF_TABLE);
    ASSERT_TRUE(paint());
    EXPECT_EQ(r.x, 20);
    ASSERT_NE(record.findTableOffset(key), nullptr);
    EXPECT_EQ(record.findTableOffset(key)->maximumX, 200);
    EXPECT_GT(others({20, 10, r.width, 20}, WHITE), 0) << "the content is painted";
}

TEST_F(TableAndHotspotTest, DragsClampAndRepaintTheUncoveredStrip)
{
    const Color tableColour = rgb(200, 220, 240);
    const uint32_t a = wideTable();
    // Record 0 is the first table's box, the only one in the list so far.
    slot.list.record<TableBox>(0).format.background = tableColour;
    control(CONTROL_END_OF_TABLE);
    const uint32_t b = tableBox({20, 60, 400, 40}, 200);
    control(CONTROL_END_OF_TABLE);
    ASSERT_TRUE(paint());
    ASSERT_EQ(record.tableOffsets.count(), 2u);

    Rect area;
    // Starts a new drag. A table moves once per drag, so without this call a further dragTable on
    // a table that has moved returns false, as the last call with -2 shows further down.
    PagePainter::resetTableOffsets(slot);
    // -2 names no table: it moves the selected one or, with none selected, all of them. A key of 0
    // or above names a single table.
    EXPECT_TRUE(painter.dragTable(slot, {500, 0}, false, area, -2)) << "none selected: every table";
    EXPECT_EQ(record.findTableOffset(a)->offsetX, 222) << "stops at the maximum";
    EXPECT_EQ(record.findTableOffset(b)->offsetX, 222);
    PagePainter::resetTableOffsets(slot);
    EXPECT_FALSE(painter.dragTable(slot, {5, 0}, false, area, int64_t(a))) << "already at the maximum";
    EXPECT_TRUE(painter.dragTable(slot, {-1000, 0}, false, area, int64_t(a)));
    EXPECT_EQ(record.findTableOffset(a)->offsetX, 0) << "stops at 0";
    EXPECT_EQ(record.findTableOffset(b)->offsetX, 222) << "only the named table";

    record.findTableOffset(b)->selected = 1;
    PagePainter::resetTableOffsets(slot);
    EXPECT_TRUE(painter.dragTable(slot, {-22, 0}, false, area, -1));
    EXPECT_EQ(record.findTableOffset(a)->offsetX, 0);
    // Only b is selected, and it goes from 222 to 200.
    EXPECT_EQ(record.findTableOffset(b)->offsetX, 200);
    EXPECT_FALSE(painter.dragTable(slot, {-22, 0}, false, area, -2)) << "the selected one, already moved";

    PagePainter::resetTableOffsets(slot);
    // Moving a by 10 shifts what is on the screen to the left and fills only the strip uncovered
    // at the right, x 200 to 209. The area handed back is the table's scroll area.
    EXPECT_TRUE(painter.dragTable(slot, {10, 0}, true, area, int64_t(a)));
    pump();
    EXPECT_EQ((std::vector<int>{area.x, area.y, area.width, area.height}), (std::vector<int>{32, 10, 178, 47}));
    EXPECT_EQ(others({32 + 178 - 10, 10, 10, 47}, tableColour), 0) << "the uncovered strip";
    EXPECT_EQ(pixel(32 + 178 - 11, 30), WHITE.value);
}

TEST_F(TableAndHotspotTest, SelectingTablesTogglesAndFramesTheirCorner)
{
    const uint32_t a = wideTable();
    control(CONTROL_END_OF_TABLE);
    ASSERT_TRUE(paint());
    // Passing a key selects that table and frames its corner in red; passing -1 takes the
    // selection and the frame away again.
    painter.paintTableScrollers(slot, int64_t(a));
    pump();
    EXPECT_EQ(record.findTableOffset(a)->selected, 1);
    EXPECT_EQ(pixel(20, 10), rgb(255, 0, 0).value);
    uint32_t key = 0;
    EXPECT_EQ(painter.tableAt(slot, {100, 30}, key), 1);
    EXPECT_EQ(key, a);
    // The table ends at y 57, so a point at 100 misses it. The key is to be read only when the
    // result is 1.
    EXPECT_EQ(painter.tableAt(slot, {100, 100}, key), 0) << "outside the table";
    painter.paintTableScrollers(slot, -1);
    pump();
    EXPECT_EQ(record.findTableOffset(a)->selected, 0);
    EXPECT_EQ(pixel(20, 10), WHITE.value);
}

TEST_F(TableAndHotspotTest, APlainPageHasABuiltEmptyList)
{
    PageHotspots hotspots(painter);
    line(10, 10, 100);
    run("plain");
    ASSERT_TRUE(hotspots.ensureHotspots(slot));
    // The flag tells a page without links from one whose list has not been built, since both have
    // a count of 0.
    EXPECT_TRUE(slot.hotspotsBuilt);
    EXPECT_EQ(slot.hotspots.count(), 0u);
    slot.record = nullptr;
    // The finished list has to be dropped first, so that ensureHotspots must build again and meets
    // the missing record.
    PageHotspots::invalidateHotspots(slot);
    EXPECT_FALSE(hotspots.ensureHotspots(slot)) << "no page in the slot";
}

TEST_F(TableAndHotspotTest, ALinkOverTwoLinesIsOneAreaOfTwoRectangles)
{
    PageHotspots hotspots(painter);
    LineBox& first = line(10, 10, 200);
    first.spaceAbove = 2;
    first.spaceBelow = 3;
    run("before");
    const RefPtr<foundation::LinkValue> link = linkStyle("next.html");
    TextRun& a = run("ab");
    control(CONTROL_SPACE, 8);
    TextRun& b = run("cd");
    control(CONTROL_HYPHEN, 5);
    line(10, 30, 200);
    TextRun& c = run("ef");
    linkStyle(nullptr);
    run("after");
    ASSERT_TRUE(hotspots.ensureHotspots(slot));
    ASSERT_EQ(slot.hotspots.count(), 1u);
    const foundation::HitArea& area = slot.hotspots.at(0);
    EXPECT_EQ(area.kind, foundation::HIT_AREA_RECTS);
    EXPECT_EQ(area.link.get(), link.get());
    std::vector<const Rect*> rects;
    area.collectRects(rects);
    ASSERT_EQ(rects.size(), 2u);
    // The first rectangle runs from "ab" to the end of the hyphen and takes in the blank between
    // the words. Space above and below the line is left out: it starts at 10 + 2 = 12 and is 20 -
    // 2 - 3 = 15 high. Nothing was painted here, so it is ensureHotspots that has placed the runs.
    EXPECT_EQ((std::vector<int>{rects[0]->x, rects[0]->y, rects[0]->width, rects[0]->height}),
              (std::vector<int>{a.x, 12, b.x + b.width + 5 - a.x, 15}));
    EXPECT_EQ((std::vector<int>{rects[1]->x, rects[1]->y, rects[1]->width, rects[1]->height}),
              (std::vector<int>{c.x, 30, c.width, 20}));
    EXPECT_TRUE(area.hitTest({a.x + 1, 20}));
    EXPECT_FALSE(area.hitTest({5, 20}));
}

TEST_F(TableAndHotspotTest, LinksInAScrolledTableMoveAndAreCutAtItsEdge)
{
    PageHotspots hotspots(painter);
    const uint32_t key = wideTable(40);
    // Set before anything is painted, so the hotspots have to use the stored offset.
    scrollTo(key, 30);
    line(20, 10, 400);
    const RefPtr<foundation::LinkValue> link = linkStyle("cell.html");
    TextRun& r = run("abcdefgh");
    linkStyle(nullptr);
    control(CONTROL_END_OF_TABLE);
    ASSERT_TRUE(hotspots.ensureHotspots(slot));
    // The table's own controls come first, as the table box is met before its content: corner,
    // left strip, right strip.
    ASSERT_EQ(slot.hotspots.count(), 4u) << "three table controls and the link";
    EXPECT_EQ(target(0), "move_table(" + std::to_string(key) + ")");
    EXPECT_EQ(target(1), "move_table(" + std::to_string(key) + ",-40)");
    EXPECT_EQ(target(2), "move_table(" + std::to_string(key) + ",40)");
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(slot.hotspots.at(i).link->kind, foundation::LINK_SCRIPT);
        EXPECT_EQ(slot.hotspots.at(i).link->origin, foundation::LINK_FROM_GENERATED) << "the reader's own commands";
    }
    EXPECT_EQ(slot.hotspots.at(0).shape.x, 20);
    EXPECT_EQ(slot.hotspots.at(1).shape.y, 22);
    EXPECT_EQ(slot.hotspots.at(2).shape.x, 210);
    EXPECT_EQ(r.x, 32 - 30) << "the run moved with the offset";
    const foundation::HitArea& l = slot.hotspots.at(3);
    EXPECT_EQ(l.link.get(), link.get());
    EXPECT_EQ(l.kind, foundation::HIT_AREA_RECT);
    // The run starts at 2, but the table is visible only from 32 on. A run 64 wide would end at 66
    // and leave a link 66 - 32 = 34 wide.
    EXPECT_EQ((std::vector<int>{l.shape.x, l.shape.y, l.shape.width, l.shape.height}),
              (std::vector<int>{32, 10, r.x + r.width - 32, 20}))
        << "cut at the table's visible edge";
}

// The end of the inner table must bring back the outer table's offset and clip. If it cleared them
// instead, the link would be placed and cut as if the page had no scrolled table.
TEST_F(TableAndHotspotTest, LinksAfterATableInsideAScrolledTableStillMoveWithIt)
{
    PageHotspots hotspots(painter);
    const uint32_t key = wideTable(40);
    scrollTo(key, 30);
    // A table inside a cell, not clipped itself, ended before the link.
    tableBox({20, 10, 100, 10}, 100);
    control(CONTROL_END_OF_TABLE);
    line(20, 20, 400);
    const RefPtr<foundation::LinkValue> link = linkStyle("cell.html");
    TextRun& r = run("abcdefgh");
    linkStyle(nullptr);
    control(CONTROL_END_OF_TABLE);
    ASSERT_TRUE(hotspots.ensureHotspots(slot));
    ASSERT_EQ(slot.hotspots.count(), 4u) << "three table controls and the link";
    EXPECT_EQ(r.x, 32 - 30) << "the run moved with the offset";
    const foundation::HitArea& l = slot.hotspots.at(3);
    EXPECT_EQ(l.link.get(), link.get());
    EXPECT_EQ((std::vector<int>{l.shape.x, l.shape.y, l.shape.width, l.shape.height}),
              (std::vector<int>{32, 20, r.x + r.width - 32, 20}))
        << "cut at the outer table's visible edge";
}

TEST_F(TableAndHotspotTest, FixedObjectsInLinksAndObjectsWithHitBehaviour)
{
    // Needs no link to become a hotspot: its hit behaviour alone is enough, and the hotspot then
    // points to the object.
    class Field final : public EmbeddedObject {
    public:
        bool draw(foundation::Canvas&, const Rect&, const Rect*) override { return true; }
        bool naturalSize(Size& s, bool&, bool&) override { return s = {10, 10}, true; }
        bool hasHitBehaviour() override { return true; }
    };
    PageHotspots hotspots(painter);
    line(10, 10, 200);
    const RefPtr<foundation::LinkValue> link = linkStyle("picture.html");
    // Without the flow flag the object keeps the place set below, and its hotspot has to be there
    // and not in the line.
    InlineObjectItem& fixed = object(RefPtr<EmbeddedObject>(new Swatch(BLACK, {10, 10})), 0, {10, 10});
    fixed.x = 100;
    fixed.y = 60;
    linkStyle(nullptr);
    RefPtr<EmbeddedObject> field(new Field);
    object(field, OBJECT_FLOWS, {10, 10});
    ASSERT_TRUE(hotspots.ensureHotspots(slot));
    ASSERT_EQ(slot.hotspots.count(), 2u);
    EXPECT_EQ(slot.hotspots.at(0).link.get(), link.get());
    EXPECT_EQ(slot.hotspots.at(0).shape.x, 100);
    EXPECT_EQ(slot.hotspots.at(1).object.get(), field.get());
    EXPECT_FALSE(slot.hotspots.at(1).link);
}

TEST_F(TableAndHotspotTest, FocusMovesBetweenHotspotsAndRestoresThePage)
{
    PageHotspots hotspots(painter);
    line(10, 10, 200);
    linkStyle("a.html");
    run("one");
    linkStyle("b.html");
    run("two");
    linkStyle(nullptr);
    ASSERT_TRUE(paint());
    ASSERT_TRUE(hotspots.ensureHotspots(slot));
    ASSERT_EQ(slot.hotspots.count(), 2u);
    pump();
    const std::vector<uint32_t> before = snapshot();
    hotspots.focusHotspot(slot, 0);
    pump();
    EXPECT_EQ(PageHotspots::focusedHotspot(slot), 0);
    EXPECT_NE(snapshot(), before);
    // Moving on must first undo the frame around hotspot 0. If any of it stayed, the snapshot
    // after the focus is removed would differ from the first one.
    hotspots.focusHotspot(slot, 1);
    hotspots.focusHotspot(slot, -1);
    pump();
    EXPECT_EQ(PageHotspots::focusedHotspot(slot), -1);
    EXPECT_EQ(snapshot(), before);

    // The record may hold a number from an earlier, longer list. With two hotspots, 7 becomes 1.
    record.focusedHotspot = 7;
    ASSERT_TRUE(paint());
    EXPECT_EQ(record.focusedHotspot, 1) << "a focus past the list is clamped to the last";
}

TEST(TipText, NotesAreConvertedAndEscaped)
{
    // The length is passed along because the note has a NUL in its middle. The conversion drops
    // it, turns 0x0122 into '?' and 0x20AC into the single byte 0x80; escaping works on the bytes
    // that result.
    const char16_t note[] = {u'a', u'"', u'b', u'\\', u'\'', 0x0122, 0, 0x20AC};
    const ByteString bytes = escapeScriptString(noteTextBytes(note, 8));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.length()),
              "a\\\"b\\\\\\'?\x80")
        << "quotes and backslashes escaped, what 1252 lacks a '?', no NUL";
}

TEST_F(TableAndHotspotTest, TheBookmarkOfThePageGetsItsSquareAndATipWithItsNoteEscaped)
{
    engine::testing::BookFolder folder;
    foundation::AnnotationStore store;
    foundation::String book;
    const std::string bookPath = (folder.path() / "book.prc").string();
    book.assign(bookPath.data(), uint32_t(bookPath.size()), foundation::ansiCodePage());
    // Here too a false result means success.
    ASSERT_FALSE(store.openOrCreate(book, "book", 4, false));
    // Three annotations, of which only the second qualifies. The first is of another kind,
    // although it starts earlier on the page, and the third lies at 500, past the page's end at
    // 100.
    const uint32_t highlight = store.addAnnotation(2, 4, 0, 0, 0, 4);
    const uint32_t bookmark = store.addAnnotation(3, 3, 0, 0, 0, 1);
    const uint32_t later = store.addAnnotation(500, 500, 0, 0, 0, 1);
    ASSERT_NE(highlight, foundation::RECORD_NONE);
    const char16_t note[] = {u'S', u'a', u'y', u' ', u'"', u'h', u'i', u'"', 0x0122};
    ASSERT_FALSE(store.setAnnotationText(bookmark, note, 9)) << "false is success";
    painter.setAnnotations(&store);
    line(10, 10, 100);
    run("text");
    slot.list.endPosition = 100;
    ASSERT_TRUE(paint());
    EXPECT_EQ(slot.bookmarkId, int32_t(bookmark)) << "the first bookmark of the page";
    EXPECT_NE(slot.bookmarkId, int32_t(later));
    EXPECT_EQ(others({WIDTH - 9, 2, 7, 7}, rgb(255, 0, 0)), 0);

    PageHotspots hotspots(painter);
    // The painter and the hotspots each need the store: the painter finds the page's bookmark and
    // keeps its id in the slot, and the hotspots read the note for the tip.
    hotspots.setAnnotations(&store);
    ASSERT_TRUE(hotspots.ensureHotspots(slot));
    ASSERT_EQ(slot.hotspots.count(), 1u);
    EXPECT_EQ(target(0), "display_tip(\"Say \\\"hi\\\"?\",1)");
    const Rect& r = slot.hotspots.at(0).shape;
    // The clickable area is larger than the square: 2 pixels on each side of its 7 make 11, up to
    // the page's corner.
    EXPECT_EQ((std::vector<int>{r.x, r.y, r.width, r.height}), (std::vector<int>{WIDTH - 11, 0, 11, 11}));
    EXPECT_EQ(slot.hotspots.at(0).link->origin, foundation::LINK_FROM_GENERATED);

    // Drops the list and its flag together, so that the next ensureHotspots builds it anew.
    PageHotspots::resetPageOverlays(slot);
    EXPECT_FALSE(slot.hotspotsBuilt);
    EXPECT_EQ(slot.hotspots.count(), 0u);
    store.close();
}
