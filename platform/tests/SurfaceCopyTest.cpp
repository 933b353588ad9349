/*
 * Checks copying between surfaces: plain and stretched blits, drawing from palette bitmaps and
 * scrolling, plus the clip regions and child surfaces that limit where pixels land. Results are
 * read back as text, one character per pixel and one line per row, with '#' black, 'o' red, 'b'
 * blue and '.' white. The case tables build a fresh target for each case, so no case sees
 * another's pixels. The tests at the end place a child surface on a buffer and read that buffer
 * through a second surface, which shows where the child really drew.
 */
#include "support/Pictures.h"

#include "platform/gfx/Surface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace platform;
using namespace pictures;

// Pixels outside either surface are skipped, not filled, and the call still returns true when
// nothing overlaps. With source start (-1, -1) the source's (0, 0) lands at (1, 1). With
// destination (-1, 3) just the source's (1, 0), the 'o', reaches the surface, at (0, 3).
TEST(SurfaceBlit, CopiesAndLeavesWhatTheSourceLacks)
{
    auto src = fromPicture("#o\nb#\n");
    struct Case {
        const char* name;
        int x, y, w, h, sx, sy;
        const char* expected;
    } cases[] = {
        {"whole source", 1, 1, 2, 2, 0, 0, "....\n.#o.\n.b#.\n....\n"},
        {"part of it", 0, 0, 1, 2, 1, 0, "o...\n#...\n....\n....\n"},
        {"source partly outside", 0, 0, 4, 4, -1, -1, "....\n.#o.\n.b#.\n....\n"},
        {"destination partly outside", -1, 3, 2, 2, 0, 0, "....\n....\n....\no...\n"},
        {"nothing of the source", 0, 0, 2, 2, 5, 5, "....\n....\n....\n....\n"},
    };
    for (const Case& c : cases) {
        auto dst = whiteSurface(4, 4);
        EXPECT_TRUE(dst->blit(c.x, c.y, c.w, c.h, *src, c.sx, c.sy)) << c.name;
        EXPECT_EQ(picture(*dst), c.expected) << c.name;
    }
}

TEST(SurfaceBlit, OverlappingCopyWithinOneSurface)
{
    auto s = fromPicture("#ob...\n......\n");
    // Source and target overlap to the right, so a plain left-to-right copy in place would read
    // pixels it had already overwritten and smear the row into "####..".
    s->blit(1, 0, 3, 2, *s, 0, 0);
    EXPECT_EQ(picture(*s), "##ob..\n......\n");
    s->blit(0, 0, 4, 1, *s, 1, 0);
    EXPECT_EQ(picture(*s), "#ob...\n......\n");
}

// Shrinking combines the source pixels that share a target pixel by AND, so black, being zero,
// wins, and red AND blue leaves no bits at all. In the one-and-a-half case the first source column
// is drawn once and the second twice, hence "#oo" and not "##o".
TEST(SurfaceStretch, EnlargesByRepeatingAndShrinksWithAnd)
{
    struct Case {
        const char* name;
        const char* source;
        int w, h;
        const char* expected;
    } cases[] = {
        {"double", "#o\nb.\n", 4, 4, "##oo\n##oo\nbb..\nbb..\n"},
        {"one and a half", "#o\n", 3, 1, "#oo\n"},
        {"black lines survive halving", "#...\n#...\n.#..\n....\n", 2, 2, "#.\n#.\n"},
        {"colours combine by AND", "ob\n", 1, 1, "#\n"},
    };
    for (const Case& c : cases) {
        auto src = fromPicture(c.source);
        auto dst = whiteSurface(c.w, c.h);
        EXPECT_TRUE(dst->stretchBlit(0, 0, c.w, c.h, *src, 0, 0, src->bitmap()->width(), src->bitmap()->height()));
        EXPECT_EQ(picture(*dst), c.expected) << c.name;
    }
    auto dst = whiteSurface(2, 2);
    EXPECT_FALSE(dst->stretchBlit(0, 0, -2, 2, *dst, 0, 0, 1, 1));
}

// A 3 x 2 DIB: palette 0 white, 1 black, 2 red; rows padded to 4 bytes.
struct SmallDib {
    DibInfo info;
    std::vector<uint8_t> bits;
    SmallDib(bool topDown)
    {
        info.width = 3;
        // A negative height says that the rows are stored top row first, a positive one that the
        // bottom row comes first.
        info.height = topDown ? -2 : 2;
        info.colorsUsed = 3;
        info.colors[0] = {255, 255, 255, 0};
        info.colors[1] = {0, 0, 0, 0};
        info.colors[2] = {0, 0, 255, 0};
        // 0xEE is the padding byte that ends each row. Stepping by 3 bytes instead of 4 would pull
        // it into the second row as a pixel.
        std::vector<uint8_t> top = {1, 2, 1, 0xEE}, bottom = {0, 1, 2, 0xEE};
        bits = topDown ? top : bottom;
        auto& second = topDown ? bottom : top;
        bits.insert(bits.end(), second.begin(), second.end());
    }
};

TEST(SurfaceDib, BothRowOrdersDrawTheSamePicture)
{
    EXPECT_EQ(dibStride(3, 8), 4u);
    EXPECT_EQ(dibStride(4, 8), 4u);
    EXPECT_EQ(dibStride(5, 8), 8u);
    EXPECT_EQ(dibStride(0, 8), 0u);
    for (bool topDown : {true, false}) {
        SmallDib d(topDown);
        auto s = whiteSurface(4, 3);
        EXPECT_EQ(s->setDibBits(1, 1, 3, 2, 0, 0, d.info, d.bits.data(), d.bits.size()), 2);
        EXPECT_EQ(picture(*s), "....\n.#o#\n..#o\n") << topDown;
        // srcY counts from the bottom row: 1 picks the top row alone.
        auto t = whiteSurface(4, 1);
        EXPECT_EQ(t->setDibBits(0, 0, 3, 1, 0, 1, d.info, d.bits.data(), d.bits.size()), 1);
        EXPECT_EQ(picture(*t), "#o#.\n") << topDown;
    }
}

TEST(SurfaceDib, BadHeadersAndShortBuffersDrawNothing)
{
    SmallDib d(true);
    auto s = whiteSurface(4, 3);
    // The byte cut off is just the padding of the second row, yet the call draws nothing: the
    // buffer must hold whole padded rows, here 2 x 4 = 8 bytes.
    EXPECT_EQ(s->setDibBits(0, 0, 3, 2, 0, 0, d.info, d.bits.data(), d.bits.size() - 1), 0);
    DibInfo wide = d.info;
    wide.width = 1 << 30;
    EXPECT_EQ(s->setDibBits(0, 0, 3, 2, 0, 0, wide, d.bits.data(), d.bits.size()), 0);
    DibInfo deep = d.info;
    deep.bitCount = 24;
    EXPECT_EQ(s->setDibBits(0, 0, 3, 2, 0, 0, deep, d.bits.data(), d.bits.size()), 0);
    DibInfo huge = d.info;
    // INT32_MIN has no positive counterpart in 32 bits, so a row count can't be had from it by
    // plain negation.
    huge.height = INT32_MIN;
    EXPECT_EQ(s->setDibBits(0, 0, 3, 2, 0, 0, huge, d.bits.data(), d.bits.size()), 0);
    EXPECT_EQ(picture(*s), "....\n....\n....\n");
    // Indexes past the colours used are black.
    DibInfo few = d.info;
    // Index 0 stays white while 1 and 2 turn black, so the rows 1, 2, 1 and 0, 1, 2 become "###"
    // and ".##".
    few.colorsUsed = 1;
    EXPECT_EQ(s->setDibBits(0, 0, 3, 2, 0, 0, few, d.bits.data(), d.bits.size()), 2);
    EXPECT_EQ(picture(*s), "###.\n.##.\n....\n");
}

TEST(SurfaceDib, SectionIsDrawnThroughAMemorySurface)
{
    for (bool topDown : {true, false}) {
        SmallDib d(topDown);
        uint8_t* bits = nullptr;
        auto section = Bitmap::createDibSection(d.info, &bits);
        ASSERT_TRUE(section);
        ASSERT_TRUE(bits);
        EXPECT_EQ(section->strideBytes(), 4);
        std::copy(d.bits.begin(), d.bits.end(), bits);
        auto mem = Surface::createCompatible();
        mem->selectBitmap(section);
        auto s = whiteSurface(3, 2);
        EXPECT_TRUE(s->blit(0, 0, 3, 2, *mem, 0, 0));
        EXPECT_EQ(picture(*s), "#o#\n.#o\n") << topDown;
        EXPECT_EQ(mem->getPixel(1, 0), RED);
        // Drawing onto an 8-bit bitmap is not offered.
        EXPECT_FALSE(mem->rectangle(0, 0, 2, 2));
    }
    DibInfo bad;
    bad.width = 4;
    bad.height = 0;
    EXPECT_FALSE(Bitmap::createDibSection(bad, nullptr));
}

// Scrolling leaves the old pixels standing in the strip it uncovers and reports that strip in
// update, for the caller to repaint. Up by one, the last row is uncovered and still reads "..#.".
TEST(SurfaceScroll, MovesPixelsWithinTheRectangle)
{
    struct Case {
        const char* name;
        int dx, dy;
        PixelRect scroll, clip;
        const char* expected;
        // Counted inside the clip: right by two in a 3 x 3 rectangle uncovers 2 x 3 = 6 pixels,
        // while in the last case the uncovered row 0 lies outside the clip and gives 0.
        int64_t uncovered;
    } cases[] = {
        {"up by one", 0, -1, {0, 0, 4, 3}, {0, 0, 4, 3}, ".b.#\n..#.\n..#.\n", 4},
        {"right by two, clipped to the rectangle", 2, 0, {0, 0, 3, 3}, {0, 0, 3, 3}, "#o#.\n.b.#\n....\n", 6},
        {"only inside the clip", 0, 1, {0, 0, 4, 3}, {0, 1, 2, 3}, "#o#.\n#o.#\n.b#.\n", 0},
    };
    for (const Case& c : cases) {
        auto s = fromPicture("#o#.\n.b.#\n..#.\n");
        ClipRegion update;
        EXPECT_TRUE(s->scroll(c.dx, c.dy, c.scroll, c.clip, &update)) << c.name;
        EXPECT_EQ(picture(*s), c.expected) << c.name;
        EXPECT_EQ(update.area(), c.uncovered) << c.name;
    }
}

TEST(ClipRegionMath, UnionIntersectionAndDifferenceKeepPixelsOnce)
{
    ClipRegion r({0, 0, 4, 4});
    r.add({2, 2, 6, 6});
    EXPECT_EQ(r.area(), 16 + 16 - 4);
    EXPECT_TRUE(r.contains(5, 5));
    EXPECT_FALSE(r.contains(5, 1));
    EXPECT_EQ(r.bounds(), (PixelRect{0, 0, 6, 6}));
    r.subtract({1, 1, 3, 3});
    EXPECT_EQ(r.area(), 28 - 4);
    EXPECT_FALSE(r.contains(2, 2));
    ClipRegion other({3, 0, 10, 10});
    r.intersect(other);
    // Column 3 of the first square gives 4 pixels and columns 3 to 5 of the second give 3 x 4 =
    // 12. The 2 subtracted are (3, 2) and (3, 3), which lie in both.
    EXPECT_EQ(r.area(), 4 + 12 - 2);
    EXPECT_TRUE(r.contains(3, 0));
    EXPECT_FALSE(r.contains(2, 0));
    r.add(PixelRect{5, 5, 5, 9});
    EXPECT_EQ(r.area(), 14);
    r.intersect({0, 0, 1, 1});
    EXPECT_TRUE(r.isEmpty());
    EXPECT_EQ(r.bounds(), PixelRect{});
}

} // namespace

namespace {

using namespace platform;
using namespace pictures;

// A child window draws at its client origin (3, 2) of the top-level buffer;
// its parent hides the child's first column and row.
struct ChildOnBuffer {
    // Must stay the first member: members are built in order of declaration, and both surfaces are
    // built from the buffer. The child's visible rectangle is in buffer coordinates.
    std::shared_ptr<Bitmap> buffer = whiteSurface(10, 6)->bitmap();
    Surface top{buffer};
    Surface child{buffer, {3, 2}, {4, 3, 8, 5}};
};

TEST(SurfaceChild, DrawsInItsOwnCoordinatesInsideWhatIsVisible)
{
    ChildOnBuffer w;
    w.child.selectBrush(createSolidBrush(RED));
    // On the buffer this covers columns 3 to 7 and rows 2 to 4. The clip removes column 3 and row
    // 2, and with them the left and top borders.
    w.child.rectangle(0, 0, 5, 3);
    EXPECT_EQ(picture(w.top), "..........\n..........\n..........\n....ooo#..\n....####..\n..........\n");
    EXPECT_EQ(w.child.effectiveClip().bounds(), (PixelRect{1, 1, 5, 3}));
    EXPECT_EQ(w.child.getPixel(1, 1), RED);
    EXPECT_EQ(w.child.getPixel(0, 0), CLR_INVALID);
    EXPECT_EQ(w.child.setPixel(4, 2, BLUE), BLUE);
    EXPECT_EQ(w.top.getPixel(7, 4), BLUE);

    // Copies read the child's own coordinates too.
    auto out = whiteSurface(3, 2);
    out->blit(0, 0, 3, 2, w.child, 1, 1);
    EXPECT_EQ(picture(*out), "ooo\n###\n");
    // The rectangles reach far past the child, but the shift stays within its visible 4 x 2
    // pixels. The last column keeps its old colours.
    w.child.scroll(-1, 0, {0, 0, 10, 10}, {0, 0, 10, 10});
    EXPECT_EQ(picture(w.top), "..........\n..........\n..........\n....oo##..\n....##bb..\n..........\n");
}

TEST(SurfaceChild, OriginsFarAwayReachNothing)
{
    // The visible part would lie at surface coordinates near or past the
    // ends of 32 bits, where edge arithmetic wraps; the surface must not
    // write anywhere, least of all outside the buffer.
    const PixelPoint origins[] = {{INT32_MIN, 0}, {0, INT32_MIN}, {-(INT32_MAX - 4), 0}, {INT32_MAX, INT32_MAX}};
    for (const PixelPoint& o : origins) {
        auto buffer = whiteSurface(10, 6)->bitmap();
        Surface child{buffer, o, {0, 0, 10, 6}};
        const std::string before = picture(Surface{buffer});
        EXPECT_TRUE(child.effectiveClip().isEmpty()) << o.x << "," << o.y;
        child.selectBrush(createSolidBrush(RED));
        // Aims at the child point that would map to buffer pixel (0, 0). The negation runs in 64
        // bits; for INT32_MIN its result, 2147483648, narrows back to INT32_MIN, and adding the
        // origin with wrapping would then hit a real pixel.
        EXPECT_EQ(child.setPixel(int32_t(0 - int64_t(o.x)), int32_t(0 - int64_t(o.y)), BLUE), CLR_INVALID);
        child.setPixel(INT32_MIN, INT32_MIN, BLUE);
        child.rectangle(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
        child.fillRect({INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, createSolidBrush(BLUE));
        PixelPoint p[] = {{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}};
        child.polyline(p, 2);
        child.textOut(INT32_MAX - 20, INT32_MAX - 20, "far", 3);
        EXPECT_EQ(picture(Surface{buffer}), before) << o.x << "," << o.y;
    }
}

TEST(SurfaceChild, TextLandsWhereTheSameTextLandsOnTheBuffer)
{
    FontDescription d;
    std::strcpy(d.faceName, "Arial");
    d.height = -12;
    auto font = Font::create(d);
    ChildOnBuffer w;
    w.child.selectFont(font);
    w.child.setBkMode(TRANSPARENT);
    w.child.textOut(0, 0, "Wi", 2);

    auto plain = whiteSurface(10, 6);
    plain->selectFont(font);
    plain->setBkMode(TRANSPARENT);
    ClipRegion visible({4, 3, 8, 5});
    // Gives the plain surface by hand what the child has built in: the visible rectangle as its
    // clip, and below, the text moved by the origin (3, 2).
    plain->selectClipRegion(&visible);
    plain->textOut(3, 2, "Wi", 2);
    EXPECT_EQ(picture(w.top), picture(*plain));
    // Keeps the comparison above from passing because neither surface drew any text.
    EXPECT_NE(picture(w.top), picture(*whiteSurface(10, 6)));
}

} // namespace
