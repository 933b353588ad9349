// The canvas on a real (offscreen) window, checked by pixels: brackets,
// pens and fill colours, line ends, outlines and zigzags, invert mode that
// restores when drawn twice, the font cache and the font-name table's
// fallback, bitmap-font text that shows, picture placement and transparent
// fill, saved areas, picture bitmaps, the paint buffer, capture and cursor.
#include "foundation/ui/Canvas.h"

#include "foundation/text/CodePage.h"
#include "foundation/geometry/HitArea.h"
#include "foundation/image/ImageDecoder.h"
#include "foundation/ui/ElementOwner.h"

#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/WindowTesting.h"

#include "support/FontImage.h"
#include "support/ImageFiles.h"
#include "support/TestRoot.h"
#include "support/TestWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace foundation;
using namespace foundationtest;
namespace pt = platform::testing;

namespace {

// Colours hold red in the low byte and blue in the third, so RED is 0x0000FF and BLUE is 0xFF0000.
// Back buffer words go through wordToColor before they are compared with these.
constexpr uint32_t BLACK = 0x000000, WHITE = 0xFFFFFF, RED = 0x0000FF, BLUE = 0xFF0000;

// Font names served from a map that the test fills, with a log of the indexes asked for. The log
// is how a test tells a fresh lookup from a font the canvas already had in force.
class Table : public FontNameTable {
public:
    std::map<uint32_t, std::pair<bool, std::string>> entries;
    // Mutable because fontEntry is const. An index is logged before the map is searched, so misses
    // are in the log too.
    mutable std::vector<uint32_t> asked;
    bool fontEntry(uint32_t index, bool& isBitmapFont, std::string& name) const override
    {
        asked.push_back(index);
        auto it = entries.find(index);
        // A miss leaves both out parameters as the caller had them; the return value alone tells
        // that nothing was found.
        if (it == entries.end())
            return false;
        isBitmapFont = it->second.first;
        name = it->second.second;
        return true;
    }
    bool clearTypeEnabled() const override { return false; }
};

// Gives each test a 64 x 48 window, a canvas bound to it, the test font as entry 1 and a white
// picture. Tests draw through the canvas inside a bracket and then read the window's back buffer.
class CanvasTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        shown.emplace("Canvas Test Window", 64, 48, 50, 50);
        window = shown->handle;
        // A failure here leaves SetUp at once, and gtest then skips the test body but still runs
        // TearDown, so TearDown has to cope with a canvas that was not given a window.
        ASSERT_NE(window, nullptr);
        table.entries[1] = {false, platform::TEST_FONT_FACE};
        canvas.setWindow(window);
        clear(WHITE);
    }
    void TearDown() override
    {
        // The canvas is a member and outlives the window, so it lets go of the handle before the
        // window is destroyed.
        canvas.setWindow(nullptr);
        shown.reset();
    }
    static void pump() { testsupport::TestWindow::pump(); }
    void clear(uint32_t colour)
    {
        // The surface is null outside a bracket, so even a direct fill needs one. Filling through
        // the surface leaves the canvas's own pen and fill colours out of it.
        canvas.beginDraw();
        canvas.surface()->fillRect({0, 0, 64, 48}, platform::createSolidBrush(colour));
        canvas.endDraw();
    }
    // A picture with something everywhere, so inversions show.
    void pattern()
    {
        canvas.beginDraw();
        // A grey level that varies with x and y, with the red byte flipped in odd columns. At (1,
        // 0) the level is 37, or 0x25, so the colour is 0x252525 ^ 0x0000FF = 0x2525DA.
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                canvas.surface()->setPixel(x, y, uint32_t((x * 37 + y * 11) & 0xFF) * 0x010101u ^ (x & 1 ? RED : 0));
        canvas.endDraw();
    }
    // One pixel as a colour, while picture() below returns raw buffer words, row by row and 64 to
    // a row. The two need wordToColor or colorToWord between them before they can be compared.
    uint32_t pixel(int x, int y) { return platform::wordToColor(pt::backBuffer(window).pixel(x, y)); }
    std::vector<uint32_t> picture() { return pt::backBuffer(window).pixels; }

    std::optional<testsupport::TestWindow> shown;
    platform::HWND window = nullptr;
    // Declared before the canvas, which keeps a pointer to it: members are destroyed in reverse
    // order, so the table is still there while the canvas goes.
    Table table;
    Canvas canvas{&table};
};

} // namespace

// The outer beginDraw fetches the surface and the inner one just raises the depth. The surface has
// to survive the inner endDraw, since the outer caller is still drawing on it.
TEST_F(CanvasTest, NestedBracketsTakeTheTargetOnce)
{
    EXPECT_EQ(canvas.surface(), nullptr);
    canvas.beginDraw();
    platform::Surface* outer = canvas.surface();
    ASSERT_NE(outer, nullptr);
    canvas.beginDraw();
    EXPECT_EQ(canvas.surface(), outer);
    EXPECT_EQ(canvas.drawDepth(), 2);
    canvas.endDraw();
    EXPECT_EQ(canvas.surface(), outer);
    canvas.endDraw();
    EXPECT_EQ(canvas.surface(), nullptr);
    canvas.endDraw(); // unbalanced: nothing
    EXPECT_EQ(canvas.drawDepth(), 0);
}

TEST_F(CanvasTest, PensAreMadeOncePerChangeAndFillNoneIsTransparentText)
{
    canvas.beginDraw();
    canvas.setPenColor({RED});
    canvas.drawLine({0, 0}, {3, 0});
    canvas.setPenColor({RED});
    canvas.drawLine({0, 1}, {3, 1});
    // Setting the colour already in force must not cost another pen, so two lines in red leave the
    // count at 1 and the change to blue brings it to 2.
    EXPECT_EQ(canvas.pensCreated(), 1u);
    canvas.setPenColor({BLUE});
    canvas.drawLine({0, 2}, {3, 2});
    EXPECT_EQ(canvas.pensCreated(), 2u);

    canvas.setFillColor({Color::NONE});
    // The fill colour also governs the background behind text: NONE lets the picture show through,
    // and a real colour switches to opaque with that colour as the background.
    EXPECT_EQ(canvas.surface()->bkMode(), platform::TRANSPARENT);
    canvas.setFillColor({RED});
    EXPECT_EQ(canvas.surface()->bkMode(), platform::OPAQUE);
    EXPECT_EQ(canvas.surface()->bkColor(), RED);
    canvas.endDraw();
    // The bracket's end forgets the colours.
    EXPECT_EQ(canvas.penColor().value, Canvas::NOT_SET);
    EXPECT_EQ(canvas.fillColor().value, Canvas::NOT_SET);
}

TEST_F(CanvasTest, LinesDrawBothEnds)
{
    canvas.beginDraw();
    canvas.setPenColor({BLACK});
    canvas.drawLine({0, 0}, {5, 0});
    // Start and end are the same point. A line that left out its end pixel would draw nothing
    // here, so this pins down that one dot appears.
    canvas.drawLine({10, 10}, {10, 10});
    canvas.endDraw();
    for (int x = 0; x <= 5; ++x)
        EXPECT_EQ(pixel(x, 0), BLACK) << x;
    EXPECT_EQ(pixel(6, 0), WHITE);
    EXPECT_EQ(pixel(10, 10), BLACK);
}

TEST_F(CanvasTest, ZigzagRunsInFortyFiveDegreeStrokes)
{
    canvas.beginDraw();
    canvas.setPenColor({BLACK});
    // The box is 3 high, so a stroke takes 2 steps down and 2 back up, a period of 4: y is 0 at x
    // 0, 4 and 8 and 2 at x 2 and 6. The first flag chooses the direction of travel, the second
    // the starting side, the third where the phase comes from.
    canvas.drawZigzag({0, 0, 9, 3}, false, true, false);   // down from (0,0): peaks at 2, 6
    // Starts at the right edge, x 2, at y 10, reaches x 0 at y 12 and is back at x 2 at y 14.
    canvas.drawZigzag({0, 10, 3, 9}, true, false, false);  // along y from the right edge
    // A box one pixel high has no room for a peak, so the result is a straight run over x 20 to
    // 24.
    canvas.drawZigzag({20, 0, 5, 1}, false, true, false);  // too flat: one line
    canvas.endDraw();
    const std::vector<std::pair<int, int>> on = {{0, 0}, {1, 1}, {2, 2}, {3, 1}, {4, 0}, {5, 1}, {6, 2}, {7, 1}, {8, 0},
                                                 {2, 10}, {1, 11}, {0, 12}, {1, 13}, {2, 14}, {0, 16}, {2, 18},
                                                 {20, 0}, {24, 0}};
    for (auto [x, y] : on)
        EXPECT_EQ(pixel(x, y), BLACK) << x << "," << y;
    // Points beside the strokes, the left edge where the vertical zigzag starts on the right, and
    // the columns just past the ends. They catch strokes that are too thick or run one pixel too
    // far.
    for (auto [x, y] : std::vector<std::pair<int, int>>{{1, 0}, {0, 1}, {2, 1}, {0, 10}, {9, 1}, {25, 0}})
        EXPECT_EQ(pixel(x, y), WHITE) << x << "," << y;

    // With the phase from the position, a piece starting at x 3 continues
    // the pattern of one starting at 0.
    clear(WHITE);
    canvas.beginDraw();
    canvas.setPenColor({BLACK});
    // With period 4, x 3 is step 3 of the pattern and lies 1 below the top, x 4 is back at the top
    // and x 6 is a peak 2 below. Counted from the box's own edge instead, (3, 20) would be the
    // black one.
    canvas.drawZigzag({3, 20, 6, 3}, false, true, true);
    canvas.endDraw();
    EXPECT_EQ(pixel(3, 21), BLACK);
    EXPECT_EQ(pixel(4, 20), BLACK);
    EXPECT_EQ(pixel(6, 22), BLACK);
}

// Inverting twice gives the old pixel back only if a single call touches each pixel an odd number
// of times or not at all. Corners, joints and coinciding edges are where a shape could visit a
// pixel twice and cancel itself.
TEST_F(CanvasTest, InvertModeRestoresWhenDrawnTwice)
{
    pattern();
    const std::vector<uint32_t> before = picture();
    HitArea polygon;
    polygon.kind = HIT_AREA_POLYGON;
    polygon.polygon = new PointArray(4);
    for (Point p : {Point{30, 5}, Point{40, 15}, Point{30, 25}, Point{35, 15}})
        polygon.polygon->append(p);
    // The bounds of the four points, both ends counted: x 30 to 40 makes 11 columns and y 5 to 25
    // makes 21 rows. The point at (35, 15) is a notch, so the outline is concave.
    polygon.shape = {30, 5, 11, 21};
    // The one wide and one high outlines matter because their opposite sides fall on the same
    // pixels; drawing both sides would undo the inversion within one call.
    const struct {
        const char* name;
        std::function<void()> draw;
    } cases[] = {
        {"line", [&] { canvas.drawLine({1, 1}, {20, 9}); }},
        {"outline", [&] { canvas.drawRect({2, 2, 10, 6}, false); }},
        {"outline one wide", [&] { canvas.drawRect({4, 4, 1, 8}, false); }},
        {"outline one high", [&] { canvas.drawRect({4, 4, 8, 1}, false); }},
        {"filled", [&] { canvas.drawRect({5, 5, 7, 7}, true); }},
        {"circle", [&] { canvas.drawCircle({20, 20}, 6, false); }},
        {"zigzag", [&] { canvas.drawZigzag({0, 30, 20, 4}, false, true, false); }},
        {"polygon highlight", [&] { polygon.drawHighlight(canvas); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < 2; ++round) {
            canvas.beginDraw();
            canvas.setPenColor({WHITE});
            canvas.setFillColor({WHITE});
            // Invert mode is switched off again before the bracket closes, so it does not carry
            // over into the next round or the next case.
            canvas.setInvertMode(1);
            c.draw();
            canvas.setInvertMode(0);
            canvas.endDraw();
            // The first round has to change something. Without this check, a shape that drew
            // nothing at all would pass the comparison after the second round.
            if (round == 0) {
                EXPECT_NE(picture(), before);
            }
        }
        EXPECT_EQ(picture(), before);
    }
}

TEST_F(CanvasTest, HighlightsInvertTheAreaInsideItsClip)
{
    pattern();
    const std::vector<uint32_t> before = picture();
    HitArea rect, circle, list;
    rect.setRect({2, 2, 10, 8});
    // The rectangle covers x 2 to 11 and the clip ends after x 5, so x 3 must be inverted and x 8
    // left alone.
    rect.setClip({0, 0, 6, 48});
    circle.kind = HIT_AREA_CIRCLE;
    circle.shape = {30, 20, 0, 0};
    circle.radius = 5;
    RectList rl;
    rl.add({40, 2, 5, 5});
    rl.add({50, 10, 4, 4});
    list.setRects(rl.take());
    for (HitArea* area : {&rect, &circle, &list}) {
        canvas.beginDraw();
        area->drawHighlight(canvas);
        canvas.endDraw();
    }
    // Row 2, column 3 of the saved picture. The complement below flips all 32 bits, and the mask
    // with WHITE keeps the 24 that hold colour.
    const uint32_t original = platform::wordToColor(before[2 * 64 + 3]);
    EXPECT_EQ(pixel(3, 2), ~original & WHITE);
    EXPECT_EQ(platform::colorToWord(pixel(8, 2)), before[2 * 64 + 8]); // outside the clip
    // (42, 4) is inside the first rectangle of the list, which covers x 40 to 44 and y 2 to 6.
    EXPECT_NE(platform::colorToWord(pixel(42, 4)), before[4 * 64 + 42]);
    // The second highlight runs in brackets of its own, so restoring must not depend on anything
    // kept from the bracket that drew the first.
    for (HitArea* area : {&rect, &circle, &list}) {
        canvas.beginDraw();
        area->drawHighlight(canvas);
        canvas.endDraw();
    }
    EXPECT_EQ(picture(), before);
}

// The lookup has three outcomes: no object gives null, an object that is not an ElementOwner gives
// null, and an owner is asked for its element.
TEST_F(CanvasTest, ObjectElementComesFromTheObject)
{
    struct Field : RefCounted, ElementOwner, WindowElement {
        bool hitTest(const Point&) override { return false; }
        Rect& arrange(Rect& out, const Rect& a) override { return out = a; }
        int32_t depth() override { return 0; }
        WindowElement* ownedElement() override { return this; }
    };
    struct Plain : RefCounted {};
    HitArea area;
    EXPECT_EQ(area.objectElement(), nullptr);
    area.object = new Plain;
    EXPECT_EQ(area.objectElement(), nullptr);
    Field* field = new Field;
    area.object = field;
    // Field has several bases, and its WindowElement part need not lie at the address of the
    // object itself. The cast makes the comparison with that part explicit.
    EXPECT_EQ(area.objectElement(), static_cast<WindowElement*>(field));
}

TEST_F(CanvasTest, FontCacheKeepsTwentyAndReplacesTheOldest)
{
    // Holding the fonts here keeps them alive after the cache drops them. A font made anew
    // therefore cannot land on the old address and look like the same one. The font of size s is
    // at index s - 10.
    std::vector<std::shared_ptr<const platform::Font>> made;
    for (int size = 10; size < 32; ++size) {
        canvas.setFont({int8_t(size), 0, 1});
        canvas.realizeFont();
        ASSERT_NE(canvas.systemFont(), nullptr);
        made.push_back(canvas.systemFont());
    }
    // Sizes 10..31 were asked for; the second font took the first's entry
    // (the first font's stamp counts as old as an empty entry), so 11..30
    // fill the twenty entries and 31 replaced the least recently used, 11.
    auto again = [&](int size) {
        canvas.setFont({int8_t(size), 0, 1});
        canvas.realizeFont();
        return canvas.systemFont();
    };
    EXPECT_EQ(again(31), made[21]);
    // A hit refreshes the entry as well. Size 12 was the oldest until this call, which is why the
    // next miss replaces 13 and not 12. The order of these checks is part of the test.
    EXPECT_EQ(again(12), made[2]);
    EXPECT_NE(again(11), made[1]);
    // 11 came back in place of the least recently used one, 13, and 13
    // then in place of 14.
    EXPECT_NE(again(13), made[3]);
    EXPECT_EQ(again(15), made[5]);
    EXPECT_NE(again(14), made[4]);
}

TEST_F(CanvasTest, FontIndexPastTheTableFallsBackToEntryOne)
{
    table.entries[1] = {false, platform::TEST_FONT_FACE};
    // A second, different face, so that falling back to another entry than 1 would show up in the
    // isTestFont check.
    table.entries[2] = {false, "Liberation Serif"};
    canvas.setFont({-16, 0, 7});
    canvas.realizeFont();
    EXPECT_EQ(canvas.font().fontIndex, 1);
    ASSERT_NE(canvas.systemFont(), nullptr);
    EXPECT_TRUE(canvas.systemFont()->isTestFont());
    EXPECT_EQ(table.entries.size(), 2u);
    // The test font is 8 wide per character and 16 high, so three characters make 24 x 16; ascent
    // 13 and descent 3 add up to that height.
    EXPECT_EQ(canvas.textExtent("abc", 3), (Size{24, 16}));
    EXPECT_EQ(canvas.ascent(), 13);
    EXPECT_EQ(canvas.descent(), 3);

    // Superscript raises the baseline by a third of the size.
    canvas.setFont({16, FONT_SUPERSCRIPT, 1});
    // A third of 16 is 5 in whole numbers. Superscript adds it to the ascent, while subscript
    // moves it from ascent to descent, giving 8 and 8 with the sum still 16. The new numbers must
    // be there straight after setFont, without realizeFont.
    EXPECT_EQ(canvas.ascent(), 13 + 5);
    canvas.setFont({16, FONT_SUBSCRIPT, 1});
    EXPECT_EQ(canvas.descent(), 3 + 5);
    EXPECT_EQ(canvas.ascent(), 13 - 5);
}

TEST_F(CanvasTest, TheFontSetAgainIsLookedUpAgainOnlyWhenAFallbackStoodIn)
{
    table.entries[3] = {true, "/nonexistent/zevotype.prc"};
    canvas.setFont({16, 0, 1});
    canvas.realizeFont();
    // Empties the log after the first realization, so whatever it holds later comes from setting
    // the font again.
    table.asked.clear();
    canvas.setFont({16, 0, 1});
    // Measuring needs a realized font, so a lookup put off by setFont would have happened by the
    // time the log is checked.
    EXPECT_EQ(canvas.textExtent("ab", 2), (Size{16, 16}));
    EXPECT_TRUE(table.asked.empty()) << "the font in force, set again";
    canvas.setFont({16, FONT_BOLD, 1});
    canvas.realizeFont();
    EXPECT_FALSE(table.asked.empty()) << "another font";

    // Entry 7 stood for by entry 1 until the table holds it.
    canvas.setFont({-16, 0, 7});
    canvas.realizeFont();
    EXPECT_EQ(canvas.font().fontIndex, 1);
    table.entries[7] = {false, "Liberation Serif"};
    canvas.setFont({-16, 0, 7});
    canvas.realizeFont();
    EXPECT_EQ(canvas.font().fontIndex, 7);
    ASSERT_NE(canvas.systemFont(), nullptr);
    EXPECT_FALSE(canvas.systemFont()->isTestFont());

    // A bitmap font that did not open is tried again, also as entry 1.
    for (uint8_t index : {3, 1}) {
        // In the second pass the broken entry is entry 1 itself, so the fallback leads back to the
        // entry that failed; the reported index is 1 in both passes.
        table.entries[index] = {true, "/nonexistent/zevotype.prc"};
        canvas.setFont({12, 0, index});
        canvas.realizeFont();
        EXPECT_EQ(canvas.font().fontIndex, 1);
        table.asked.clear();
        canvas.setFont({12, 0, index});
        canvas.realizeFont();
        // Searches the log for the index instead of comparing the whole log, because falling back
        // can ask for entry 1 as well.
        EXPECT_NE(std::find(table.asked.begin(), table.asked.end(), index), table.asked.end()) << int(index);
    }
}

TEST_F(CanvasTest, TextMeasuresInTheFontInForce)
{
    // Single bytes, and words short and long, more than the canvas keeps
    // widths of: some share their place in it.
    // As 65001 text some are other characters, some do not convert.
    std::vector<std::string> texts = {"i",  "W",          "m",  " ",          "-",        ".",
                                      "\xE9", "iW",         "Wi", "\xE9t\xE9", "\xC3\xA9t\xC3\xA9", "W\xC3",
                                      "\xE2\x82\xAC", "\xC3\xA9"};
    // A fixed seed gives the same words on every run, so a failure can be repeated. The bits are
    // taken from 8 up because the lowest bits of such a generator repeat after short periods.
    // Lengths come out as 2 to 29.
    uint32_t seed = 5;
    for (int i = 0; i < 300; ++i) {
        std::string word;
        seed = seed * 1664525u + 1013904223u;
        for (uint32_t n = 2 + (seed >> 8) % 28; word.size() < n;)
            word += "aeiWlmt.-"[(seed = seed * 1664525u + 1013904223u) >> 8 & 7];
        texts.push_back(word);
    }
    // Long words at the ends of the lengths whose widths are kept and
    // beyond, each beside one that differs in a single byte.
    for (size_t length : {22, 23, 127, 128, 300}) {
        texts.push_back(std::string(length, 'W'));
        // Same length and same ends, with one narrow letter in the middle. Kept widths matched by
        // length or by the first and last bytes would mix this up with the line above.
        texts.push_back(std::string(length, 'W').replace(length / 2, 1, "i"));
    }
    // More fonts than the cache keeps, so that entries are replaced.
    std::vector<FontSpec> fonts = {{16, FONT_BOLD, 1}, {16, 0, 2}, {-20, FONT_ITALIC, 2}};
    for (int8_t size = 16; size < 40; ++size)
        fonts.push_back({size, 0, 1});
    // Three fonts and the 24 sizes from 16 to 39 make 27. Taken in turn through a cache of 20, a
    // font is replaced before its next turn comes.
    ASSERT_GT(fonts.size(), size_t(Canvas::FONT_CACHE_SIZE));
    table.entries[1] = {false, "Liberation Serif"};
    table.entries[2] = {false, "DejaVu Sans"};
    // Each text measured once in a canvas of the font's own.
    auto widthsIn = [&](const Table& faces, const FontSpec& font, int32_t codePage = 1252) {
        // A fresh canvas has no widths left from another font, so its answers serve as the
        // reference. It has no window either: measuring works without one.
        Canvas alone(&faces);
        alone.setFont(font);
        std::vector<int32_t> widths;
        for (const std::string& text : texts)
            widths.push_back(alone.textExtent(text.data(), text.size(), codePage).width);
        return widths;
    };
    std::vector<std::vector<int32_t>> expected, expectedUtf8;
    for (const FontSpec& font : fonts) {
        expected.push_back(widthsIn(table, font));
        expectedUtf8.push_back(widthsIn(table, font, CODE_PAGE_UTF8));
    }
    // These three checks prove that the references differ by code page, by face and by size; fonts
    // 3 and 10 are sizes 16 and 23 of one face. If they were equal, a mix-up in the loop below
    // would go unseen.
    EXPECT_NE(expected[0], expectedUtf8[0]);
    EXPECT_NE(expected[0], expected[1]);
    EXPECT_NE(expected[3], expected[10]);
    // Here the fonts take turns, text by text.
    for (int round = 0; round < 2; ++round) {
        // For one text the font changes on the inside, and the same bytes are measured as 1252,
        // with the default and as 65001 in a row. A kept width must therefore be told apart by
        // font and by code page, not by the bytes alone. The second round asks again for what the
        // first has measured.
        for (size_t t = 0; t < texts.size(); ++t) {
            const std::string& text = texts[t];
            for (size_t f = 0; f < fonts.size(); ++f) {
                canvas.setFont(fonts[f]);
                ASSERT_EQ(canvas.textExtent(text.data(), text.size(), 1252).width, expected[f][t])
                    << "font " << f << " '" << text << "' as 1252";
                ASSERT_EQ(canvas.textExtent(text.data(), text.size()).width, expected[f][t])
                    << "font " << f << " '" << text << "'";
                ASSERT_EQ(canvas.textExtent(text.data(), text.size(), CODE_PAGE_UTF8).width, expectedUtf8[f][t])
                    << "font " << f << " '" << text << "' as 65001";
            }
        }
    }
    // Released fonts take their widths with them.
    table.entries[1] = {false, "DejaVu Sans"};
    // The font asked for next has the same size, style and index as before; just the face behind
    // entry 1 has changed. Without the release, the old font and its widths would still match the
    // request.
    canvas.releaseFonts(0);
    canvas.setFont(fonts[3]);
    const std::vector<int32_t> now = widthsIn(table, fonts[3]);
    for (size_t t = 0; t < texts.size(); ++t) {
        EXPECT_EQ(canvas.textExtent(texts[t].data(), texts[t].size(), 1252).width, now[t]) << "'" << texts[t] << "'";
        EXPECT_EQ(canvas.textExtent(texts[t].data(), texts[t].size()).width, now[t]) << "'" << texts[t] << "'";
    }
    // Confirms that the two faces measure differently, so widths left over from the old face would
    // have failed the loop above.
    EXPECT_NE(now, expected[3]);
}

// 65001 text is as wide as its characters in the font, ASCII alone or not,
// and 1252 text as its bytes' characters, in faces with and without
// ligatures, while fonts take turns.
TEST_F(CanvasTest, TextIsAsWideAsItsCharactersInTheFont)
{
    table.entries[1] = {false, "Liberation Serif"};
    table.entries[2] = {false, "DejaVu Sans"};
    // The literals with the digit 5 are split because a hex escape takes in every hex digit that
    // follows, and the 5 would become part of the last byte.
    struct Case {
        const char* utf8;
        std::u16string units;
    } cases[] = {
        {"ab", u"ab"},
        {"office", u"office"},
        {"To Wa.", u"To Wa."},
        {"\xC3\xA9t\xC3\xA9", u"\u00e9t\u00e9"},
        {"caf\xC3\xA9", u"caf\u00e9"},
        {"\xE2\x82\xAC" "5", u"\u20ac" "5"},
        {"fi\xC3\xA9", u"fi\u00e9"},
    };
    for (int round = 0; round < 2; ++round) {
        for (const FontSpec& font : {FontSpec{-20, 0, 1}, FontSpec{-20, 0, 2}, FontSpec{16, FONT_BOLD, 2}}) {
            canvas.setFont(font);
            canvas.realizeFont();
            ASSERT_NE(canvas.systemFont(), nullptr);
            // A reference to the font the canvas holds. No other font is set while the cases run,
            // so it stays the one in force.
            const platform::Font& face = *canvas.systemFont();
            for (const Case& c : cases) {
                const size_t bytes = std::strlen(c.utf8);
                const Size utf8 = canvas.textExtent(c.utf8, bytes, CODE_PAGE_UTF8);
                EXPECT_EQ(utf8.width, face.extent(c.units.data(), c.units.size()).cx)
                    << int(font.fontIndex) << " '" << c.utf8 << "'";
                EXPECT_EQ(utf8.height, face.metrics().height);
                // As 1252 the same bytes are separate characters, so the two bytes of an accented
                // letter count as two widths here and as one above.
                EXPECT_EQ(canvas.textExtent(c.utf8, bytes, 1252).width, face.extent(c.utf8, bytes).cx)
                    << int(font.fontIndex) << " '" << c.utf8 << "' as 1252";
            }
        }
    }
}

TEST_F(CanvasTest, BitmapFontThatCannotOpenUsesEntryOne)
{
    table.entries[3] = {true, "/nonexistent/zevotype.prc"};
    canvas.setFont({12, 0, 3});
    canvas.realizeFont();
    EXPECT_FALSE(canvas.usingBitmapFont());
    EXPECT_EQ(canvas.font().fontIndex, 1);
    ASSERT_NE(canvas.systemFont(), nullptr);
    EXPECT_TRUE(canvas.systemFont()->isTestFont());
}

TEST_F(CanvasTest, BitmapFontTextIsDrawnInTheTextColour)
{
    FontImage font;
    FontImageFace face;
    face.size = 12;
    face.height = 14;
    face.ascent = 11;
    // 'A': a 3 x 4 block, top row at full level, the rest at level 5.
    FontImageGlyph a = solidGlyph(3, 4, 5, 1, 1, 2);
    // The bits hold one level per pixel, row by row, so the first three are the top row of the
    // glyph.
    for (int c = 0; c < 3; ++c)
        a.bits[size_t(c)] = 15;
    face.glyphs = {a};
    font.faces = {face};
    TestRoot root;
    const std::string path = root / "zevotype.prc";
    ASSERT_TRUE(writeBytes(path, font.database().bytes()));
    table.entries[2] = {true, path};

    canvas.setFont({12, FONT_UNDERLINE, 2});
    canvas.realizeFont();
    ASSERT_TRUE(canvas.usingBitmapFont());
    // An A advances by 5, one column before the block, three in it and one after, so two make 10.
    // The @ has no glyph in this face and adds nothing.
    EXPECT_EQ(canvas.textExtent("AA@", 3), (Size{10, 14}));
    EXPECT_EQ(canvas.ascent(), 11);
    EXPECT_EQ(canvas.descent(), 3);

    canvas.beginDraw();
    canvas.setTextColor({BLACK});
    canvas.drawText("AA", 2, {10, 5});
    canvas.drawUnderline({10, 5}, 10);
    canvas.endDraw();
    // First A at columns 11-13, rows 7-10; the second at 16-18.
    EXPECT_EQ(pixel(11, 7), BLACK);
    EXPECT_EQ(pixel(18, 7), BLACK);
    // Black at level 5 of 15 takes a third off white: 255 - 85 = 170, which is 0xAA in each
    // channel.
    const uint32_t grey = pixel(12, 8);
    EXPECT_EQ(grey, 0xAAAAAAu); // level 5 of 15 over white
    EXPECT_EQ(pixel(10, 7), WHITE);
    EXPECT_EQ(pixel(14, 8), WHITE);
    EXPECT_EQ(pixel(11, 6), WHITE);
    // The underline row is ascent + 2 below the top, from x - 1.
    EXPECT_EQ(pixel(9, 18), BLACK);
    EXPECT_EQ(pixel(19, 18), BLACK);
    EXPECT_EQ(pixel(20, 18), WHITE);

    // Clipped: nothing outside the clip changes.
    clear(WHITE);
    canvas.beginDraw();
    // The clip ends after x 14, in the gap between the first A, which ends at 13, and the second,
    // which begins at 16.
    canvas.clipTo({0, 0, 15, 48});
    canvas.setTextColor({BLACK});
    canvas.drawText("AA", 2, {10, 5});
    canvas.endDraw();
    EXPECT_EQ(pixel(11, 7), BLACK);
    EXPECT_EQ(pixel(16, 7), WHITE);
}

TEST_F(CanvasTest, PicturesArePlacedShrunkCentredAndFilled)
{
    // A 4 x 1 GIF of black, white, red, blue; index 2 transparent in the second.
    const Bytes gif = tinyGif({}, 4, 1, 0, FOUR_PIXELS);
    const Bytes transparentGif = tinyGif({0x21, 0xF9, 4, 0x01, 0, 0, 2, 0}, 4, 1, 0, FOUR_PIXELS);
    // A 3 x 3 BMP, all index 1 (white) but a black centre.
    const Bytes bmp = bmpFile(3, 3, 8, 0, 1, {{0, 0, 0, 0}, {255, 255, 255, 0}},
                              {1, 1, 1, 0, 1, 0, 1, 0, 1, 1, 1, 0});
    // Green does not occur in these pictures, so a pixel that is still green was not touched.
    clear(0x00FF00);
    canvas.beginDraw();
    // A box larger than the picture does not enlarge it: this GIF stays 4 x 1 at the box's corner,
    // while the BMP further down is centred in its box.
    EXPECT_TRUE(canvas.drawImage({0, 0, 10, 5}, {0, 0, 64, 48}, gif.data(), gif.size()));
    EXPECT_TRUE(canvas.drawImage({0, 10, 2, 1}, {0, 0, 64, 48}, gif.data(), gif.size())); // shrunk to 2 wide
    canvas.setFillColor({BLUE});
    EXPECT_TRUE(canvas.drawImage({0, 20, 4, 1}, {0, 0, 64, 48}, transparentGif.data(), transparentGif.size()));
    EXPECT_TRUE(canvas.drawImage({20, 0, 7, 7}, {0, 0, 64, 48}, bmp.data(), bmp.size())); // centred at 22,2
    // Centring 3 in 1 gives an offset of -1, so the one visible pixel is the black middle.
    EXPECT_TRUE(canvas.drawImage({40, 0, 1, 1}, {0, 0, 64, 48}, bmp.data(), bmp.size())); // cut to its centre
    // The visible area starts at y 40 and the box lies at y 0. The result is still true: it tells
    // that the picture could be read, not that something was drawn.
    EXPECT_TRUE(canvas.drawImage({50, 0, 4, 1}, {0, 40, 64, 8}, gif.data(), gif.size())); // nothing visible
    const Bytes junk = {'G', 'I', 'F', '8', '9', 'a'};
    EXPECT_FALSE(canvas.drawImage({0, 30, 4, 1}, {0, 0, 64, 48}, junk.data(), junk.size()));
    canvas.endDraw();

    EXPECT_EQ(pixel(0, 0), BLACK);
    EXPECT_EQ(pixel(1, 0), WHITE);
    EXPECT_EQ(pixel(2, 0), RED);
    EXPECT_EQ(pixel(3, 0), BLUE);
    EXPECT_EQ(pixel(4, 0), 0x00FF00u); // a smaller picture leaves the rest
    EXPECT_EQ(pixel(0, 1), 0x00FF00u);
    // Shrinking 4 columns to 2 keeps columns 0 and 2.
    EXPECT_EQ(pixel(0, 10), BLACK);
    EXPECT_EQ(pixel(1, 10), RED);
    EXPECT_EQ(pixel(2, 10), 0x00FF00u);
    EXPECT_EQ(pixel(2, 20), BLUE); // the transparent pixel shows the fill colour
    EXPECT_EQ(pixel(22, 2), WHITE);
    EXPECT_EQ(pixel(23, 3), BLACK);
    EXPECT_EQ(pixel(21, 2), 0x00FF00u);
    EXPECT_EQ(pixel(40, 0), BLACK);
    EXPECT_EQ(pixel(50, 0), 0x00FF00u);
}

TEST_F(CanvasTest, APictureThatFailsToDecodeIsNotDrawn)
{
    // 3 x 3 RLE8 whose codes end after the first row, and one whose second
    // row moves past the width.
    const std::vector<std::pair<const char*, Bytes>> damaged = {
        {"codes end early", bmpFile(3, 3, 8, 1, 1, {{0, 0, 0, 0}, {255, 255, 255, 0}}, {3, 1, 0, 0, 3})},
        {"delta past the row", bmpFile(3, 3, 8, 1, 1, {{0, 0, 0, 0}, {255, 255, 255, 0}}, {3, 1, 0, 0, 0, 2, 9, 0})},
    };
    for (const auto& [name, bmp] : damaged) {
        SCOPED_TRACE(name);
        // The first row of both pictures is intact, so a decoder drawing as it goes would leave
        // that row on the green before it failed.
        clear(0x00FF00);
        canvas.beginDraw();
        EXPECT_FALSE(canvas.drawImage({0, 0, 3, 3}, {0, 0, 64, 48}, bmp.data(), bmp.size()));
        canvas.endDraw();
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(pixel(x, y), 0x00FF00u) << x << "," << y;

        ImageDecoder decoder(bmp.data(), bmp.size());
        // The headers are in order and the decoder accepts them; the damage comes to light when
        // the pixels are decoded. load must then leave no half-filled bitmap behind.
        ASSERT_TRUE(decoder.isValid());
        ImageBitmap image(&canvas);
        image.load(decoder);
        EXPECT_EQ(image.image(), nullptr);
    }
}

TEST_F(CanvasTest, SavedAreasComeBack)
{
    pattern();
    const std::vector<uint32_t> before = picture();
    OffscreenBitmap saved;
    canvas.beginDraw();
    canvas.saveUnder(saved, {5, 5, 20, 10});
    canvas.setPenColor({BLACK});
    canvas.setFillColor({BLACK});
    canvas.drawRect({5, 5, 20, 10}, true);
    // The result reads the other way round from most calls here: false means the area was put
    // back, and true that there was nothing to put back. Restoring uses up what was saved.
    EXPECT_FALSE(canvas.restoreUnder(saved, {5, 5, 20, 10}));
    EXPECT_TRUE(canvas.restoreUnder(saved, {5, 5, 20, 10})); // nothing left to restore
    canvas.endDraw();
    EXPECT_EQ(picture(), before);
}

TEST_F(CanvasTest, ImageBitmapsBlitAndShrink)
{
    // A negative height in a BMP means the rows are stored top first, so the picture is 2 high and
    // the first four indexes are its upper row.
    const Bytes bmp = bmpFile(4, -2, 8, 0, 1, {{0, 0, 0, 0}, {255, 255, 255, 0}, {0, 0, 255, 0}},
                              {0, 1, 2, 1, 2, 2, 0, 0});
    ImageDecoder decoder(bmp.data(), bmp.size());
    ImageBitmap image(&canvas);
    image.load(decoder);
    ASSERT_NE(image.image(), nullptr);
    EXPECT_EQ(image.imageHeight(), 2);
    // A wider target gives no scaled bitmap; a shrunken copy is made when the target is smaller
    // than the picture.
    EXPECT_EQ(image.scaleTo({4, 2}, {8, 2}), nullptr);
    ASSERT_NE(image.scaleTo({4, 2}, {2, 1}), nullptr);
    clear(0x00FF00);
    canvas.beginDraw();
    canvas.blit(image, {0, 0, 4, 2}, {10, 10, 4, 2});
    // Twice the size in both directions, so a source pixel fills a 2 x 2 block. (22, 12) comes
    // from column 1 of row 1, which is red, and (24, 12) from column 2 of that row, which is
    // black.
    canvas.stretchBlit(image, {0, 0, 4, 2}, {20, 10, 8, 4});
    canvas.endDraw();
    EXPECT_EQ(pixel(10, 10), BLACK);
    EXPECT_EQ(pixel(11, 10), WHITE);
    EXPECT_EQ(pixel(12, 10), RED);
    EXPECT_EQ(pixel(12, 11), BLACK);
    EXPECT_EQ(pixel(14, 10), 0x00FF00u);
    EXPECT_EQ(pixel(22, 12), RED);
    EXPECT_EQ(pixel(24, 12), BLACK);
    EXPECT_EQ(pixel(27, 13), BLACK);
    ImageDecoder empty;
    image.load(empty); // no valid picture: the bitmap stays
    EXPECT_NE(image.image(), nullptr);
}

TEST_F(CanvasTest, PaintBufferIsCopiedWithinThePaintRectangle)
{
    clear(WHITE);
    // Paints the whole window and ignores the rectangle it is given, so whatever stays white was
    // held back by the canvas and not by the element.
    struct Filler : WindowElement {
        bool hitTest(const Point&) override { return false; }
        Rect& arrange(Rect& out, const Rect& a) override { return out = a; }
        int32_t depth() override { return 0; }
        Canvas* canvas = nullptr;
        void paint(const Rect*) override
        {
            canvas->setPenColor({BLACK});
            canvas->setFillColor({BLACK});
            canvas->drawRect({0, 0, 64, 48}, true);
        }
    } filler;
    filler.canvas = &canvas;
    ASSERT_TRUE(filler.attach(&canvas));
    platform::PAINTSTRUCT ps;
    // rcPaint is left, top, right and bottom, while the Rect below is x, y, width and height. Both
    // describe pixels 10 to 19 each way, hence black at 19 and white at 20.
    ps.rcPaint = {10, 10, 20, 20};
    canvas.beginPaint(ps);
    Rect dirty{10, 10, 10, 10};
    canvas.paint(&dirty);
    canvas.endPaint();
    EXPECT_TRUE(canvas.doubleBuffered());
    EXPECT_EQ(pixel(10, 10), BLACK);
    EXPECT_EQ(pixel(19, 19), BLACK);
    EXPECT_EQ(pixel(9, 10), WHITE);
    EXPECT_EQ(pixel(20, 19), WHITE);
    // The element is a local and the canvas outlives it, so the tie between them is undone first.
    filler.detach();
}

TEST_F(CanvasTest, CaptureReachesTheWindowAndTheCursorIsSetOnce)
{
    struct Leaf : WindowElement {
        bool hitTest(const Point&) override { return true; }
        Rect& arrange(Rect& out, const Rect& a) override { return out = a; }
        int32_t depth() override { return 0; }
    } leaf;
    leaf.attach(&canvas);
    // Capture belongs to windows, so an element taking it must make the canvas's window the one
    // that holds it, and releasing it must free the window again.
    leaf.takeCapture(false);
    EXPECT_EQ(platform::getCapture(), window);
    leaf.releaseCapture(false);
    EXPECT_EQ(platform::getCapture(), nullptr);
    leaf.detach();

    canvas.setCursor(2);
    const auto ibeam = platform::getClassLongPtr(window, platform::GCLP_HCURSOR);
    EXPECT_EQ(ibeam, reinterpret_cast<platform::LONG_PTR>(platform::loadCursor(nullptr, platform::IDC_IBEAM)));
    // Clears the cursor behind the canvas's back. If the repeated setCursor(2) wrote to the window
    // again, the zero would be gone.
    platform::setClassLongPtr(window, platform::GCLP_HCURSOR, 0);
    canvas.setCursor(2); // the same id: nothing
    EXPECT_EQ(platform::getClassLongPtr(window, platform::GCLP_HCURSOR), 0);
    // A different id has to get through, even though the call before it was ignored.
    canvas.setCursor(1);
    EXPECT_EQ(platform::getClassLongPtr(window, platform::GCLP_HCURSOR),
              reinterpret_cast<platform::LONG_PTR>(platform::loadCursor(nullptr, platform::IDC_HAND)));
    canvas.setCursor(0);
}
