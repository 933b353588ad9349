// Bitmap font files written field by field: opening refuses short or
// foreign headers and damaged glyph records, the face choice by size and
// style, measuring with overhangs, and rasterising into an 8-bit buffer
// inside its clip, with and without the colour map, with italic shear and
// underline.
#include "foundation/font/BitmapFont.h"

#include "support/FontImage.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace foundation;
using namespace foundationtest;

namespace {

FontImageFace faceOf(uint8_t size, bool italic = false, bool bold = false, uint8_t bits = 8)
{
    FontImageFace f;
    f.size = size;
    f.italic = italic;
    f.bold = bold;
    f.bits = bits;
    f.height = uint8_t(size + 2);
    f.ascent = size;
    // 'A' is a 2 x 3 block of level 15, 'B' a 3 x 2 block of level 4 two rows down.
    f.glyphs = {solidGlyph(2, 3, 15, 1, 2), solidGlyph(3, 2, 4, 0, 1, 2)};
    return f;
}

struct FontFile {
    TestRoot root;
    std::string path;
    explicit FontFile(const FontImage& font, const std::string& headerOverride = std::string(),
                      const std::string& glyphOverride = std::string())
    {
        PdbImage db = font.database();
        if (!headerOverride.empty())
            db.records[0].data = headerOverride;
        if (!glyphOverride.empty() && db.records.size() > 1)
            db.records[1].data = glyphOverride;
        path = root / "font.prc";
        EXPECT_TRUE(writeBytes(path, db.bytes()));
    }
};

const uint8_t* text(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

} // namespace

TEST(BitmapFont, BadHeadersDoNotOpen)
{
    FontImage font;
    font.faces = {faceOf(12)};
    const std::string good = font.headerRecord();
    std::string wrongMagic = good;
    wrongMagic[0] = 'X';
    std::string noFaces = good;
    noFaces[328] = noFaces[329] = 0;
    std::string shortTable = good;
    shortTable[329] = 2; // two faces, one entry
    const struct {
        const char* name;
        std::string header;
    } cases[] = {
        {"1359 bytes", std::string(good.begin(), good.begin() + 1359)},
        {"wrong magic", wrongMagic},
        {"no faces", noFaces},
        {"face table cut", shortTable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FontFile file(font, c.header);
        BitmapFont f;
        EXPECT_TRUE(f.open(file.path.c_str()));
        EXPECT_FALSE(f.isOpen());
        EXPECT_EQ(f.palette(), nullptr);
    }
    FontFile file(font);
    BitmapFont f;
    EXPECT_TRUE(f.open((file.root / "missing.prc").c_str()));
    ASSERT_FALSE(f.open(file.path.c_str()));
    EXPECT_EQ(f.faceCount(), 1u);
    EXPECT_EQ(f.levelCount(), 15);
    ASSERT_NE(f.palette(), nullptr);
    EXPECT_EQ(f.palette()[15] & 0xFFFFFF, 0xFFFFFFu);
}

TEST(BitmapFont, DamagedGlyphRecordsSelectNoFace)
{
    FontImage font;
    font.faces = {faceOf(12)};
    std::string good = FontImage::glyphRecord(font.faces[0]);
    std::string magic = good;
    magic[3] = 'X';
    std::string table = good.substr(0, 8 + 12 + 5); // two glyphs announced, one entry
    std::string bitmap = good.substr(0, good.size() - 1);
    std::string offset = good;
    offset[8] = char(0x7F); // first bitmap far away
    for (const std::string& bad : {magic, table, bitmap, offset}) {
        FontFile file(font, std::string(), bad);
        BitmapFont f;
        ASSERT_FALSE(f.open(file.path.c_str()));
        EXPECT_TRUE(f.selectFont(12, false, false, 8));
        EXPECT_FALSE(f.hasFace());
        int32_t h = 1, a = 1;
        f.metrics(h, a);
        EXPECT_EQ(h, 0);
        EXPECT_EQ(f.measure(text("AB"), 2).width, 0);
    }
}

TEST(BitmapFont, FaceChoiceBySizeThenStyle)
{
    FontImage font;
    font.faces = {faceOf(10), faceOf(12, true), faceOf(12), faceOf(14), faceOf(12, false, false, 4), faceOf(11, false, true)};
    FontFile file(font);
    BitmapFont f;
    ASSERT_FALSE(f.open(file.path.c_str()));
    const struct {
        int32_t size;
        bool italic, bold;
        int32_t bits;
        int32_t face; // -1: none qualifies
    } cases[] = {
        {13, false, false, 8, 2}, // the 12 whose style matches
        {13, true, false, 8, 1},  // the italic 12
        {14, false, false, 8, 3},
        {12, false, false, 4, 4}, // only the 4-bit face
        {11, false, true, 8, 5},
        {11, false, false, 8, 5}, // larger beats a better style among smaller faces
        {9, false, false, 8, -1},
        {30, false, false, 2, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " italic " << c.italic << " bold " << c.bold << " bits " << c.bits);
        bool failed = f.selectFont(c.size, c.italic, c.bold, c.bits);
        EXPECT_EQ(failed, c.face < 0);
        if (c.face >= 0) {
            EXPECT_EQ(f.selectedFace(), c.face);
        }
    }
    BitmapFont closed;
    EXPECT_TRUE(closed.selectFont(12, false, false, 8));
}

TEST(BitmapFont, MeasureSumsAdvancesWithOverhangs)
{
    FontImage font;
    font.faces = {faceOf(12)};
    FontFile file(font);
    BitmapFont f;
    ASSERT_FALSE(f.open(file.path.c_str()));
    ASSERT_FALSE(f.selectFont(12, false, false, 8));
    int32_t h = 0, a = 0;
    f.metrics(h, a);
    EXPECT_EQ(h, 14);
    EXPECT_EQ(a, 12);
    // A advances 1 + 2 + 2 = 5, B 0 + 3 + 1 = 4; '@' lies below firstChar.
    const struct {
        const char* s;
        int32_t left, width, right;
    } cases[] = {
        {"A", 1, 2, 2}, {"AB", 1, 7, 1}, {"BA", 0, 7, 2}, {"A@B", 1, 7, 1}, {"@", 0, 0, 0}, {"", 0, 0, 0},
    };
    for (const auto& c : cases) {
        BitmapFont::Extent x = f.measure(text(c.s), std::strlen(c.s));
        EXPECT_EQ(x.leftOverhang, c.left) << c.s;
        EXPECT_EQ(x.width, c.width) << c.s;
        EXPECT_EQ(x.rightOverhang, c.right) << c.s;
    }
}

TEST(BitmapFont, DrawsLevelsInsideTheClip)
{
    FontImage font;
    font.faces = {faceOf(12)};
    FontFile file(font);
    BitmapFont f;
    ASSERT_FALSE(f.open(file.path.c_str()));
    ASSERT_FALSE(f.selectFont(12, false, false, 8));
    const int W = 16, H = 16;
    std::vector<uint8_t> buf(W * H, 0);
    f.setTarget(buf.data(), W, 0, 9, 0, H);
    // "AB" at 0: A at columns 1-2 rows 0-2; B (advance starts at 5) at
    // 5-7 rows 2-3. "ABA": the second A at 10-11 lies past the clip's right.
    f.drawText(0, 0, text("ABA"), 3, false);
    EXPECT_EQ(buf[0 * W + 1], 15);
    EXPECT_EQ(buf[2 * W + 2], 15);
    EXPECT_EQ(buf[2 * W + 5], 4);
    EXPECT_EQ(buf[3 * W + 7], 4);
    EXPECT_EQ(buf[0 * W + 0], 0);
    EXPECT_EQ(buf[0 * W + 10], 0);
    EXPECT_EQ(buf[0 * W + 11], 0);

    // Without a map the level is OR-ed into what is there.
    buf.assign(W * H, 0x10);
    f.setTarget(buf.data(), W, 0, W, 0, H);
    f.drawText(0, 0, text("B"), 1, true);
    EXPECT_EQ(buf[2 * W + 0], 0x14);
    // The underline row is ascent + 2, from the start to the pen, in 255.
    EXPECT_EQ(buf[14 * W + 0], 255);
    EXPECT_EQ(buf[14 * W + 3], 255);
    EXPECT_EQ(buf[14 * W + 4], 0x10);

    // A line top outside the clip rows draws nothing.
    buf.assign(W * H, 0);
    f.setTarget(buf.data(), W, 0, W, 4, H);
    f.drawText(0, 2, text("A"), 1, false);
    f.drawText(0, 20, text("A"), 1, false);
    EXPECT_EQ(std::count(buf.begin(), buf.end(), 0), W * H);
}

TEST(BitmapFont, ColourMapBlendsLevelsAndSkipsTheBackground)
{
    FontImage font;
    font.faces = {faceOf(12)};
    FontFile file(font);
    BitmapFont f;
    ASSERT_FALSE(f.open(file.path.c_str()));
    ASSERT_FALSE(f.selectFont(12, false, false, 8));
    // The identity pair builds no map.
    f.setColors(0x000000, 0xFFFFFF);
    f.buildColorMap();
    EXPECT_FALSE(f.hasColorMap());
    EXPECT_EQ(f.inkIndex(), 255);

    // Levels clamped into [0x20, 0xC0] per channel; entries after the levels.
    f.setColors(0x202020, 0xC0C0C0);
    f.buildColorMap();
    ASSERT_TRUE(f.hasColorMap());
    EXPECT_EQ(f.backgroundIndex(), 16);
    EXPECT_EQ(f.inkIndex(), 31);
    EXPECT_EQ(f.palette()[16] & 0xFFFFFF, 0x202020u);
    EXPECT_EQ(f.palette()[31] & 0xFFFFFF, 0xC0C0C0u);
    // lo above hi inverts: white text on black.
    f.setColors(0xFFFFFF, 0x000000);
    f.buildColorMap();
    EXPECT_EQ(f.palette()[f.backgroundIndex()] & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(f.palette()[f.inkIndex()] & 0xFFFFFF, 0x000000u);

    std::vector<uint8_t> buf(16 * 16, 7);
    f.setTarget(buf.data(), 16, 0, 16, 0, 16);
    f.drawText(0, 0, text("A"), 1, false);
    EXPECT_EQ(buf[1], f.inkIndex());
    EXPECT_EQ(buf[0], 7);

    // Rebuilding again and again wraps the entries, never past 255.
    for (int i = 0; i < 40; ++i) {
        f.setColors(uint32_t(i), 0xFFFFFE);
        f.buildColorMap();
        EXPECT_GE(f.backgroundIndex(), 16);
        EXPECT_LE(f.inkIndex(), 255);
    }
}

TEST(BitmapFont, ItalicShearMovesLowerRowsLeft)
{
    FontImage font;
    FontImageFace face = faceOf(12, true);
    face.height = 4;
    face.slant = 2; // two pixels over the height
    face.glyphs = {solidGlyph(1, 4, 9, 4, 0)};
    font.faces = {face};
    FontFile file(font);
    BitmapFont f;
    ASSERT_FALSE(f.open(file.path.c_str()));
    ASSERT_FALSE(f.selectFont(12, true, false, 8));
    std::vector<uint8_t> buf(8 * 4, 0);
    f.setTarget(buf.data(), 8, 0, 8, 0, 4);
    f.drawText(0, 0, text("A"), 1, false);
    // Accumulator from 2: row 0 at column 4, then 4 -> one left, 2, 4 -> two.
    int cols[4];
    for (int r = 0; r < 4; ++r)
        cols[r] = int(std::find(buf.begin() + r * 8, buf.begin() + r * 8 + 8, 9) - (buf.begin() + r * 8));
    EXPECT_EQ(cols[0], 4);
    EXPECT_EQ(cols[1], 3);
    EXPECT_EQ(cols[2], 3);
    EXPECT_EQ(cols[3], 2);
}
