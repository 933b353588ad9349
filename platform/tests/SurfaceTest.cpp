/*
 * Checks which pixels lines, rectangles, ellipses and fills cover, and how pens, brushes, the
 * invert mode and clip regions change the result. Two tables of named draw functions feed the
 * tests. One pairs each function with its expected picture; the other holds larger shapes without
 * pictures, and its tests compare surfaces filled from equal random seeds, where one is drawn on
 * and the other kept or drawn differently. The remaining tests cover the values that selection
 * calls return, the stock pens and brushes, and drawing into memory that the caller owns.
 */
#include "support/Pictures.h"

#include "platform/gfx/Surface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

namespace {

using namespace platform;
using namespace pictures;

using Draw = std::function<void(Surface&)>;

// A drawing and the picture it must leave. The tests make a new surface for each case, so a draw
// function may change the pen, brush or mode without putting them back.
struct PixelCase {
    const char* name;
    Draw draw;
    const char* expected;
};

// Leaves (x1, y1) undrawn, because a polyline omits its last point.
void line(Surface& s, int x0, int y0, int x1, int y1)
{
    PixelPoint p[] = {{x0, y0}, {x1, y1}};
    s.polyline(p, 2);
}

// Black pen, red brush on an 8 x 6 white surface.
const PixelCase PIXEL_CASES[] = {
    {"line 0..5 then set pixel covers 0..5",
     [](Surface& s) { line(s, 0, 0, 5, 0); s.setPixel(5, 0, BLACK); },
     "######..\n........\n........\n........\n........\n........\n"},
    {"line leaves out its end point", [](Surface& s) { line(s, 0, 1, 5, 1); },
     "........\n#####...\n........\n........\n........\n........\n"},
    {"line drawn backwards leaves out its end point", [](Surface& s) { line(s, 5, 1, 0, 1); },
     "........\n.#####..\n........\n........\n........\n........\n"},
    {"vertical line upwards", [](Surface& s) { line(s, 2, 5, 2, 1); },
     "........\n........\n..#.....\n..#.....\n..#.....\n..#.....\n"},
    {"diagonal line", [](Surface& s) { line(s, 0, 0, 4, 4); },
     "#.......\n.#......\n..#.....\n...#....\n........\n........\n"},
    {"zero-length line draws nothing", [](Surface& s) { line(s, 3, 3, 3, 3); },
     "........\n........\n........\n........\n........\n........\n"},
    {"polyline joints once, last point left out",
     [](Surface& s) {
         PixelPoint p[] = {{1, 1}, {4, 1}, {4, 3}, {1, 3}};
         s.polyline(p, 4);
     },
     "........\n.####...\n....#...\n..###...\n........\n........\n"},
    {"closed polyline outline of 4 x 3",
     [](Surface& s) {
         // Coming back to the start closes the outline: the point left out at the end, (1, 1), was
         // already drawn by the first segment.
         PixelPoint p[] = {{1, 1}, {4, 1}, {4, 3}, {1, 3}, {1, 1}};
         s.polyline(p, 5);
     },
     "........\n.####...\n.#..#...\n.####...\n........\n........\n"},
    {"rectangle of width 5 covers 5 columns", [](Surface& s) { s.rectangle(1, 1, 6, 5); },
     "........\n.#####..\n.#ooo#..\n.#ooo#..\n.#####..\n........\n"},
    {"rectangle with swapped corners", [](Surface& s) { s.rectangle(6, 5, 1, 1); },
     "........\n.#####..\n.#ooo#..\n.#ooo#..\n.#####..\n........\n"},
    {"rectangle with the null pen is one smaller",
     [](Surface& s) { s.selectPen(stockPen(NULL_PEN)); s.rectangle(1, 1, 6, 5); },
     "........\n.oooo...\n.oooo...\n.oooo...\n........\n........\n"},
    {"rectangle with the null brush is its border",
     [](Surface& s) { s.selectBrush(stockBrush(NULL_BRUSH)); s.rectangle(0, 0, 3, 3); },
     "###.....\n#.#.....\n###.....\n........\n........\n........\n"},
    {"rectangle 1 x 1 and 2 x 2", [](Surface& s) { s.rectangle(0, 0, 1, 1); s.rectangle(2, 0, 4, 2); },
     "#.##....\n..##....\n........\n........\n........\n........\n"},
    {"empty rectangle draws nothing", [](Surface& s) { s.rectangle(2, 2, 2, 5); },
     "........\n........\n........\n........\n........\n........\n"},
    {"ellipse inside its box, right and bottom edge left out", [](Surface& s) { s.ellipse(0, 0, 5, 5); },
     ".###....\n#ooo#...\n#ooo#...\n#ooo#...\n.###....\n........\n"},
    {"ellipse with the null pen is filled one smaller",
     [](Surface& s) { s.selectPen(stockPen(NULL_PEN)); s.ellipse(0, 0, 6, 6); },
     ".ooo....\nooooo...\nooooo...\nooooo...\n.ooo....\n........\n"},
    {"thin ellipse still touches its box", [](Surface& s) { s.ellipse(0, 0, 8, 2); },
     "########\n########\n........\n........\n........\n........\n"},
    {"fill rectangle ignores the pen",
     [](Surface& s) { s.fillRect({2, 1, 4, 3}, createSolidBrush(BLUE)); },
     "........\n..bb....\n..bb....\n........\n........\n........\n"},
    {"fill rectangle and set pixel ignore invert mode",
     [](Surface& s) {
         // Inverting would turn the white pixels black, so the red and blue in the picture show
         // that both calls write their colour directly.
         s.setRop2(R2_NOT);
         s.fillRect({0, 0, 2, 1}, createSolidBrush(RED));
         s.setPixel(3, 0, BLUE);
     },
     "oo.b....\n........\n........\n........\n........\n........\n"},
    {"set pixel outside is refused", [](Surface& s) { EXPECT_EQ(s.setPixel(8, 0, BLACK), CLR_INVALID); },
     "........\n........\n........\n........\n........\n........\n"},
};

// Pen and brush are selected before the draw function runs, so an entry can replace them with null
// ones. Right and bottom edges are left out: rectangle(1, 1, 6, 5) covers columns 1 to 5 and rows
// 1 to 4. The null pen takes off one more of each, leaving columns 1 to 4 and rows 1 to 3.
TEST(SurfacePixels, PrimitivesFollowTheWindowsRules)
{
    for (const PixelCase& c : PIXEL_CASES) {
        auto s = whiteSurface(8, 6);
        s->selectPen(stockPen(BLACK_PEN));
        s->selectBrush(createSolidBrush(RED));
        c.draw(*s);
        EXPECT_EQ(picture(*s), c.expected) << c.name;
    }
}

// Distances between such coordinates do not fit in 32 bits: INT32_MAX - INT32_MIN is 4294967295.
// The visible part must still be exact, so the rectangle's bottom border falls on row 3, one above
// its bottom edge of 4.
TEST(SurfacePixels, FarAwayCoordinatesAreClippedWithoutOverflow)
{
    const PixelCase cases[] = {
        {"line across the whole range", [](Surface& s) { line(s, INT32_MIN, 2, INT32_MAX, 2); },
         "....\n....\n####\n....\n"},
        {"rectangle from far away", [](Surface& s) { s.rectangle(INT32_MIN, INT32_MIN, INT32_MAX, 4); },
         "oooo\noooo\noooo\n####\n"},
        {"huge ellipse", [](Surface& s) { s.ellipse(-1000000000, -1000000000, 1000000000, 1000000000); },
         "oooo\noooo\noooo\noooo\n"},
    };
    for (const PixelCase& c : cases) {
        auto s = whiteSurface(4, 4);
        s->selectBrush(createSolidBrush(RED));
        c.draw(*s);
        EXPECT_EQ(picture(*s), c.expected) << c.name;
    }
}

// Drawing operations over the whole 24 x 16 test area, for the invert and
// clip tables.
struct Primitive {
    const char* name;
    Draw draw;
};

// An entry must not cover a pixel twice, because the test for single inversion would see that
// pixel unchanged; a shape that crosses itself belongs in the list of the test that draws twice.
// Each entry must also change something inside the clip of ClipLimitsEveryPrimitive. Colours and
// raster mode are left to the tests, which set them before drawing.
const Primitive PRIMITIVES[] = {
    {"rectangle", [](Surface& s) { s.rectangle(2, 3, 15, 12); }},
    {"rectangle null pen", [](Surface& s) { s.selectPen(stockPen(NULL_PEN)); s.rectangle(1, 1, 20, 9); }},
    {"rectangle null brush", [](Surface& s) { s.selectBrush(stockBrush(NULL_BRUSH)); s.rectangle(0, 0, 24, 16); }},
    {"rectangle past the edges", [](Surface& s) { s.rectangle(-5, -5, 30, 8); }},
    {"polyline", [](Surface& s) {
         PixelPoint p[] = {{0, 0}, {23, 0}, {23, 15}, {1, 15}, {1, 2}, {20, 2}, {20, 13}};
         s.polyline(p, 7);
     }},
    {"closed outline", [](Surface& s) {
         // Starts and ends on (2, 2). As the end point is left out, that corner is inverted once
         // and not twice.
         PixelPoint p[] = {{2, 2}, {20, 2}, {20, 11}, {2, 11}, {2, 2}};
         s.polyline(p, 5);
     }},
    {"steep and shallow lines", [](Surface& s) {
         PixelPoint p[] = {{1, 15}, {4, 0}, {23, 3}, {22, 15}};
         s.polyline(p, 4);
     }},
    {"ellipse", [](Surface& s) { s.ellipse(1, 1, 23, 15); }},
    {"circle of odd size", [](Surface& s) { s.ellipse(4, 2, 17, 15); }},
    {"ellipse outline", [](Surface& s) { s.selectBrush(stockBrush(NULL_BRUSH)); s.ellipse(0, 0, 24, 16); }},
    {"thin ellipses", [](Surface& s) { s.ellipse(0, 0, 24, 3); s.ellipse(10, 4, 12, 16); }},
    {"ellipse null pen", [](Surface& s) { s.selectPen(stockPen(NULL_PEN)); s.ellipse(3, 3, 14, 14); }},
};

// Pixels that differ between two surfaces of the same size.
int differing(const Surface& a, const Surface& b)
{
    // Reads the bitmaps, not the surfaces, so a clip has no effect on the count. The loops run
    // over a's size, so b must not be smaller.
    int n = 0;
    const Bitmap& x = *a.bitmap();
    const Bitmap& y = *b.bitmap();
    for (int j = 0; j < x.height(); ++j)
        for (int i = 0; i < x.width(); ++i)
            n += x.pixel(i, j) != y.pixel(i, j);
    return n;
}

// Black on white gives a mask of the pixels a shape covers; the same shape is then drawn inverted
// on a random picture. A covered pixel that is inverted twice returns to its old colour and fails
// here, just like one that was missed.
TEST(SurfaceInvert, EveryCoveredPixelIsInvertedExactlyOnce)
{
    for (const Primitive& p : PRIMITIVES) {
        // What the primitive covers: drawn in black (pen and brush) on white.
        auto cover = whiteSurface(24, 16);
        cover->selectPen(stockPen(BLACK_PEN));
        cover->selectBrush(stockBrush(BLACK_BRUSH));
        p.draw(*cover);

        // Seed 7 must give the same picture both times; orig is not drawn on and serves as the
        // reference.
        auto inv = randomSurface(24, 16, 7);
        auto orig = randomSurface(24, 16, 7);
        inv->setRop2(R2_NOT);
        inv->selectPen(createPen(PS_SOLID, 1, RED));
        inv->selectBrush(createSolidBrush(BLUE));
        p.draw(*inv);
        int covered = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 24; ++x) {
                bool isCovered = cover->getPixel(x, y) == BLACK;
                covered += isCovered;
                // The XOR flips the three colour bytes and leaves the top byte alone: 0x123456
                // becomes 0xEDCBA9.
                ColorRef want = isCovered ? orig->getPixel(x, y) ^ 0x00FFFFFF : orig->getPixel(x, y);
                ASSERT_EQ(inv->getPixel(x, y), want) << p.name << " at " << x << "," << y;
            }
        EXPECT_GT(covered, 0) << p.name;
    }
}

TEST(SurfaceInvert, DrawingTwiceRestoresARandomPicture)
{
    std::vector<Primitive> all(std::begin(PRIMITIVES), std::end(PRIMITIVES));
    // Self-crossing lines invert their crossing twice, yet twice still restores.
    all.push_back({"self-crossing polyline", [](Surface& s) {
                       PixelPoint p[] = {{0, 0}, {23, 15}, {23, 0}, {0, 15}, {12, 0}, {12, 15}};
                       s.polyline(p, 6);
                   }});
    for (const Primitive& p : all) {
        for (unsigned seed : {1u, 2u, 3u}) {
            auto s = randomSurface(24, 16, seed);
            auto orig = randomSurface(24, 16, seed);
            s->setRop2(R2_NOT);
            s->selectPen(createPen(PS_SOLID, 1, 0x123456));
            s->selectBrush(createSolidBrush(0x654321));
            p.draw(*s);
            // Rules out a draw that does nothing, which would pass the restore check below.
            EXPECT_GT(differing(*s, *orig), 0) << p.name;
            p.draw(*s);
            EXPECT_EQ(differing(*s, *orig), 0) << p.name << " seed " << seed;
        }
    }
}

// Each operation runs on two equal pictures, one of them clipped. Inside the clip the result must
// match the unclipped run, outside it the starting picture. This holds for operations that read
// the surface too: the scroll by (3, 2) brings the pixel at (0, 0), outside the clip, to (3, 2),
// inside it.
TEST(SurfaceClip, ClipLimitsEveryPrimitive)
{
    auto source = randomSurface(24, 16, 99);
    DibInfo dib;
    dib.width = 24;
    dib.height = 16;
    dib.colorsUsed = 2;
    dib.colors[1] = {0, 0, 255, 0};
    // One byte per pixel, all of index 1, which is red. A row of 24 bytes is already a multiple of
    // 4, so no padding is needed.
    std::vector<uint8_t> dibBits(24 * 16, 1);
    std::vector<Primitive> all(std::begin(PRIMITIVES), std::end(PRIMITIVES));
    all.push_back({"fill rectangle", [](Surface& s) { s.fillRect({-3, -3, 40, 40}, createSolidBrush(BLUE)); }});
    all.push_back({"set pixels", [](Surface& s) {
                       for (int y = 0; y < 16; ++y)
                           for (int x = 0; x < 24; ++x)
                               s.setPixel(x, y, BLUE);
                   }});
    // Holds a reference to source, as later lambdas do to dib, dibBits and arial, so these locals
    // must live as long as the list is used.
    all.push_back({"blit", [&](Surface& s) { s.blit(0, 0, 24, 16, *source, 0, 0); }});
    all.push_back({"stretch", [&](Surface& s) { s.stretchBlit(0, 0, 24, 16, *source, 0, 0, 12, 8); }});
    all.push_back({"dib bits", [&](Surface& s) { s.setDibBits(0, 0, 24, 16, 0, 0, dib, dibBits.data(), dibBits.size()); }});
    all.push_back({"scroll", [](Surface& s) { s.scroll(3, 2, {0, 0, 24, 16}, {0, 0, 24, 16}); }});
    FontDescription face;
    std::strcpy(face.faceName, "Arial");
    face.height = -14;
    face.underline = true;
    auto arial = Font::create(face);
    all.push_back({"text", [&](Surface& s) {
                       s.selectFont(arial);
                       s.setBkColor(0x00C0FFEE);
                       s.textOut(-2, 1, "Clip me", 7);
                   }});
    all.push_back({"text in a rectangle", [&](Surface& s) {
                       s.selectFont(arial);
                       s.drawText("Clip me", -1, {3, 3, 30, 30}, DT_SINGLELINE | DT_NOPREFIX);
                   }});

    ClipRegion clip({2, 2, 9, 7});
    clip.add({12, 5, 20, 14});
    clip.add({0, 12, 5, 16});
    for (const Primitive& p : all) {
        auto free = randomSurface(24, 16, 5);
        auto clipped = randomSurface(24, 16, 5);
        auto orig = randomSurface(24, 16, 5);
        for (Surface* s : {free.get(), clipped.get()}) {
            s->selectPen(createPen(PS_SOLID, 1, RED));
            s->selectBrush(createSolidBrush(BLUE));
        }
        EXPECT_EQ(clipped->selectClipRegion(&clip), COMPLEXREGION);
        p.draw(*free);
        p.draw(*clipped);
        int changedInside = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 24; ++x) {
                bool inside = clip.contains(x, y);
                const Surface& want = inside ? *free : *orig;
                // Read from the bitmap, since getPixel on a clipped surface answers CLR_INVALID
                // outside the clip.
                ASSERT_EQ(clipped->bitmap()->pixel(x, y), want.getPixel(x, y)) << p.name << " at " << x << "," << y;
                changedInside += inside && free->getPixel(x, y) != orig->getPixel(x, y);
            }
        EXPECT_GT(changedInside, 0) << p.name << " reaches the clip";
    }
}

TEST(SurfaceClip, UpdateRegionIntersectedWithARectangle)
{
    auto s = whiteSurface(8, 4);
    ClipRegion update({0, 0, 3, 4});
    update.add({5, 0, 8, 4});
    s->selectClipRegion(&update);
    // Cuts the two strips down to columns 1 to 2 and 5 to 6 on rows 1 and 2, which is still more
    // than one rectangle.
    EXPECT_EQ(s->intersectClipRect({1, 1, 7, 3}), COMPLEXREGION);
    s->fillRect({0, 0, 8, 4}, createSolidBrush(BLACK));
    EXPECT_EQ(picture(*s), "........\n.##..##.\n.##..##.\n........\n");

    // Back to the update region alone, then no clip at all.
    s->selectClipRegion(&update);
    // Selecting the region replaced the whole clip, so the narrowing by intersectClipRect no
    // longer applies.
    s->fillRect({0, 0, 8, 4}, createSolidBrush(RED));
    EXPECT_EQ(picture(*s), "ooo..ooo\nooo..ooo\nooo..ooo\nooo..ooo\n");
    s->selectClipRegion(nullptr);
    // Left equals right, so the clip becomes empty. That is not the same as no clip: nothing can
    // be drawn or read until it is removed.
    EXPECT_EQ(s->intersectClipRect({4, 0, 4, 4}), NULLREGION);
    s->fillRect({0, 0, 8, 4}, createSolidBrush(BLUE));
    EXPECT_EQ(s->getPixel(3, 0), CLR_INVALID);
    s->selectClipRegion(nullptr);
    EXPECT_EQ(s->getPixel(3, 0), WHITE);
}

// A new memory surface starts with a 1 x 1 bitmap. Each accepted selection returns what it
// replaced; a null bitmap is refused with a null result and the current one stays.
TEST(SurfaceState, SelectionAnswersWhatItReplacedSoItCanBePutBack)
{
    auto s = Surface::createCompatible();
    EXPECT_EQ(s->bitmap()->width(), 1);
    auto big = Bitmap::createCompatible(4, 4);
    auto first = s->selectBitmap(big);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width(), 1);
    EXPECT_EQ(s->selectBitmap(nullptr), nullptr);
    EXPECT_EQ(s->bitmap(), big);
    EXPECT_EQ(s->selectBitmap(first), big);

    Pen red = createPen(PS_SOLID, 1, RED);
    Pen old = s->selectPen(red);
    EXPECT_EQ(old, stockPen(BLACK_PEN));
    EXPECT_EQ(s->selectPen(old), red);
    Brush oldBrush = s->selectBrush(stockBrush(GRAY_BRUSH));
    EXPECT_EQ(oldBrush, stockBrush(WHITE_BRUSH));
    EXPECT_EQ(s->selectBrush(oldBrush).color, 0x808080u);

    EXPECT_EQ(s->setRop2(R2_NOT), R2_COPYPEN);
    // 3 is not a mode the surface accepts: the answer is 0, and the mode set before stays in
    // force.
    EXPECT_EQ(s->setRop2(3), 0);
    EXPECT_EQ(s->rop2(), R2_NOT);
    EXPECT_EQ(s->setBkMode(TRANSPARENT), OPAQUE);
    EXPECT_EQ(s->setBkMode(7), 0);
    EXPECT_EQ(s->setBkColor(RED), WHITE);
    EXPECT_EQ(s->setTextColor(BLUE), BLACK);

    // A window surface draws on its buffer and never changes it.
    Surface window(Bitmap::createCompatible(2, 2));
    EXPECT_EQ(window.selectBitmap(Bitmap::createCompatible(3, 3)), nullptr);
    EXPECT_EQ(window.bitmap()->width(), 2);
}

TEST(SurfaceState, StockObjects)
{
    EXPECT_EQ(stockBrush(BLACK_BRUSH).color, 0u);
    EXPECT_EQ(stockBrush(WHITE_BRUSH).color, 0xFFFFFFu);
    EXPECT_EQ(stockBrush(LTGRAY_BRUSH).color, 0xC0C0C0u);
    EXPECT_EQ(stockBrush(DKGRAY_BRUSH).color, 0x404040u);
    EXPECT_TRUE(stockBrush(NULL_BRUSH).isNull());
    EXPECT_TRUE(stockPen(NULL_PEN).isNull());
    EXPECT_EQ(stockPen(WHITE_PEN).color, 0xFFFFFFu);
    EXPECT_EQ(createPen(PS_SOLID, 0, RED).width, 1);
}

TEST(SurfaceBuffer, DrawsOnAnOutsideBufferInPlace)
{
    uint32_t pixels[4 * 3];
    std::fill(std::begin(pixels), std::end(pixels), 0xFFFFFFFFu);
    Surface s(Bitmap::wrap(pixels, 3, 3, 16)); // one spare word per row
    s.fillRect({0, 0, 2, 2}, createSolidBrush(RED));
    // Memory holds a pixel as 0xAARRGGBB while a ColorRef has red in its lowest byte, so the fill
    // has to reorder the colour and set the top byte to 0xFF.
    EXPECT_EQ(pixels[0], 0xFFFF0000u);
    // The stride of 16 bytes is 4 words, so word 5 is the pixel at (1, 1).
    EXPECT_EQ(pixels[5], 0xFFFF0000u);
    EXPECT_EQ(pixels[3], 0xFFFFFFFFu); // padding untouched
    EXPECT_EQ(pixels[2], 0xFFFFFFFFu);
    // Three pixels need 12 bytes per row, so a stride of 8 is refused. In the next call the stride
    // is enough and the null pointer is the reason.
    EXPECT_FALSE(Bitmap::wrap(pixels, 3, 3, 8));
    EXPECT_FALSE(Bitmap::wrap(nullptr, 3, 3, 12));
}

} // namespace
