// The bitmap font the build renders from Liberation Sans: every size in
// four styles is there, its advances are those of the system font it was
// rendered from, and a word drawn through the canvas shows as dark ink.
#include "foundation/font/BitmapFont.h"

#include "platform/gfx/Font.h"

#include <gtest/gtest.h>

#include <string>

using namespace foundation;

#ifdef INKVALE_ZEVOTYPE_FONT

// Compares a bitmap font file with the system font, then checks that drawing from it leaves ink.
// Both tests open the file named by INKVALE_ZEVOTYPE_FONT and select a face before they measure or
// draw, and both calls report success with a false value. Without that macro neither test is
// compiled.
TEST(ZevotypeFont, FacesMatchTheSystemFontTheyCameFrom)
{
    BitmapFont font;
    ASSERT_FALSE(font.open(INKVALE_ZEVOTYPE_FONT));
    EXPECT_EQ(font.faceCount(), 40u);
    EXPECT_EQ(font.levelCount(), 15);
    for (int size : {8, 12, 16, 24}) {
        for (int style = 0; style < 4; ++style) {
            // Bit 0 of style is bold and bit 1 italic, so 0 to 3 run through regular, bold, italic
            // and bold italic.
            const bool italic = style & 2, bold = style & 1;
            SCOPED_TRACE(testing::Message() << "size " << size << " italic " << italic << " bold " << bold);
            ASSERT_FALSE(font.selectFont(size, italic, bold, 8));
            EXPECT_EQ(font.faceSize(), size);
            platform::FontDescription d;
            d.height = -size;
            d.weight = bold ? platform::FW_BOLD : platform::FW_NORMAL;
            d.italic = italic;
            d.quality = platform::ANTIALIASED_QUALITY;
            std::snprintf(d.faceName, sizeof d.faceName, "Liberation Sans");
            auto system = platform::Font::create(d);
            int32_t height = 0, ascent = 0;
            font.metrics(height, ascent);
            EXPECT_EQ(height, system->metrics().height);
            EXPECT_EQ(ascent, system->metrics().ascent);
            for (int c = 32; c < 256; ++c) {
                const uint8_t byte = uint8_t(c);
                BitmapFont::Extent x = font.measure(&byte, 1);
                const char ch = char(c);
                // The three extents are compared as one sum, so how the font splits them is not
                // tested. ASSERT ends the whole test at the first wrong character, and the trace
                // tells its size and style.
                ASSERT_EQ(x.leftOverhang + x.width + x.rightOverhang, system->extent(&ch, 1).cx) << "character " << c;
            }
            const std::string word = "Typography";
            BitmapFont::Extent x = font.measure(reinterpret_cast<const uint8_t*>(word.data()), word.size());
            EXPECT_EQ(x.leftOverhang + x.width + x.rightOverhang, system->extent(word.data(), word.size()).cx);
        }
    }
}

TEST(ZevotypeFont, GlyphsHaveInk)
{
    BitmapFont font;
    ASSERT_FALSE(font.open(INKVALE_ZEVOTYPE_FONT));
    ASSERT_FALSE(font.selectFont(16, false, false, 8));
    std::vector<uint8_t> buf(64 * 24, 0);
    font.setTarget(buf.data(), 64, 0, 64, 0, 24);
    font.drawText(2, 0, reinterpret_cast<const uint8_t*>("Hm"), 2, false);
    int inked = 0, full = 0;
    for (uint8_t v : buf) {
        inked += v > 0;
        // 15 equals the font's levelCount, so this counts pixels at full ink, while inked also
        // takes in the paler edge pixels.
        full += v == 15;
    }
    EXPECT_GT(inked, 30);
    EXPECT_GT(full, 10);
}

#endif
