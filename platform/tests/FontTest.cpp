/*
 * Checks what Font::create makes of a description: the family chosen for a face name, the metrics,
 * text widths and smoothing, and also the test font and the list of installed families. Tests fill
 * a description through describe, create a font and compare it with fixed numbers, with a second
 * font or with the widths Qt gives after shaping. The expected values need the Liberation and
 * DejaVu families to be installed. The switch that puts the test font in place of other faces
 * outlasts a call, so a test that turns it on has to turn it off again.
 */
#include "platform/gfx/Font.h"
#include "platform/gfx/FontImpl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace platform;

// Cuts the name to leave room for a terminator. The copy writes no terminator itself, so the name
// ends at a zero byte the new description already holds. A negative height asks for an em size, a
// positive one for a cell height.
FontDescription describe(const char* face, int32_t height, int32_t weight = FW_NORMAL)
{
    FontDescription d;
    size_t n = std::min(std::strlen(face), sizeof d.faceName - 1);
    std::memcpy(d.faceName, face, n);
    d.height = height;
    d.weight = weight;
    return d;
}

TEST(FontFaces, WindowsFacesMapToInstalledOnes)
{
    // Names match without regard to case, a misspelt "Courrier New" still finds the monospaced
    // family, and unknown or empty names fall back to Liberation Sans.
    struct Case {
        const char* face;
        const char* family;
    } cases[] = {
        {"Arial", "Liberation Sans"},
        {"arial", "Liberation Sans"},
        {"Times New Roman", "Liberation Serif"},
        {"Courier New", "Liberation Mono"},
        {"Courrier New", "Liberation Mono"},
        {"MS Sans Serif", "DejaVu Sans"},
        {"Tahoma", "DejaVu Sans"},
        {"VERDANA", "DejaVu Sans"},
        {"DejaVu Serif", "DejaVu Serif"},
        {"liberation mono", "Liberation Mono"},
        {"No Such Face", "Liberation Sans"},
        {"", "Liberation Sans"},
    };
    for (const Case& c : cases) {
        // The mapping is checked by itself and again through a created font, so a difference
        // between the two paths shows up.
        EXPECT_EQ(resolveFontFamily(c.face), c.family) << c.face;
        EXPECT_EQ(Font::create(describe(c.face, -12))->family(), c.family) << c.face;
    }
}

TEST(FontFaces, FaceNameIsReadToThirtyOneBytesAtMost)
{
    FontDescription d;
    std::memset(d.faceName, 'A', sizeof d.faceName); // no terminator at all
    auto f = Font::create(d);
    EXPECT_EQ(f->family(), "Liberation Sans");
    // The font's own copy of the description must end in a zero even though the one passed in had
    // none.
    EXPECT_EQ(f->description().faceName[31], '\0');
    // "Arial" padded to exactly 31 bytes is not "Arial".
    FontDescription padded = describe("Arial                          ", -12);
    // Guards the literal above: the name must fill the field up to its terminator for this case to
    // mean anything.
    EXPECT_EQ(std::strlen(padded.faceName), 31u);
    EXPECT_EQ(Font::create(padded)->family(), "Liberation Sans");
}

TEST(FontMetricsTest, ArialOfEmSixteenHasTheLiberationSansMetrics)
{
    auto arial = Font::create(describe("Arial", -16));
    auto liberation = Font::create(describe("Liberation Sans", -16));
    const TextMetrics& a = arial->metrics();
    const TextMetrics& l = liberation->metrics();
    // Liberation Sans: 2048 units per em, ascender 1854, descender 434.
    EXPECT_EQ(a.ascent, 14);
    // At 16 pixels per em the units come to 1854 * 16 / 2048 = 14.48 and 434 * 16 / 2048 = 3.39,
    // hence 14 and 3. The cell is then 17 high and the internal leading 1.
    EXPECT_EQ(a.descent, 3);
    EXPECT_EQ(a.height, a.ascent + a.descent);
    EXPECT_EQ(a.internalLeading, a.height - 16);
    EXPECT_GT(a.aveCharWidth, 0);
    EXPECT_GE(a.maxCharWidth, a.aveCharWidth);
    EXPECT_EQ(a.ascent, l.ascent);
    EXPECT_EQ(a.descent, l.descent);
    EXPECT_EQ(a.aveCharWidth, l.aveCharWidth);
    EXPECT_EQ(a.maxCharWidth, l.maxCharWidth);
    EXPECT_EQ(arial->extent("Hello world", 11), liberation->extent("Hello world", 11));
}

TEST(FontMetricsTest, HeightSignSelectsEmOrCell)
{
    for (int32_t cell : {10, 13, 17, 19, 24, 40}) {
        TextMetrics m = Font::create(describe("Arial", cell))->metrics();
        // A positive height limits the whole cell, ascent plus descent. Whole-pixel rounding may
        // leave it one pixel short but must not make it taller than asked.
        EXPECT_LE(m.height, cell) << cell;
        EXPECT_GE(m.height, cell - 1) << cell;
        TextMetrics em = Font::create(describe("Arial", -cell))->metrics();
        EXPECT_GT(em.height, m.height) << "an em of " << cell << " makes a larger cell";
    }
    // Height 0 is a default cell; absurd heights are limited, not drawn huge.
    EXPECT_EQ(Font::create(describe("Arial", 0))->metrics().height, Font::create(describe("Arial", 16))->metrics().height);
    // INT32_MIN has no positive counterpart in 32 bits, so a plain change of sign would overflow
    // on it.
    EXPECT_LE(Font::create(describe("Arial", INT32_MIN))->metrics().height, 1200);
}

TEST(FontMetricsTest, StyleFlagsAreReportedAndBoldIsWider)
{
    FontDescription d = describe("Arial", -16, FW_BOLD);
    d.italic = true;
    d.underline = true;
    d.strikeOut = true;
    auto bold = Font::create(d);
    EXPECT_EQ(bold->metrics().weight, FW_BOLD);
    EXPECT_TRUE(bold->metrics().italic);
    EXPECT_TRUE(bold->metrics().underlined);
    EXPECT_TRUE(bold->metrics().struckOut);
    // The same face, size and text in both fonts, so the greater width comes from the weight,
    // together with the slant and lines set above.
    EXPECT_GT(bold->extent("Hello world", 11).cx, Font::create(describe("Arial", -16))->extent("Hello world", 11).cx);
    EXPECT_EQ(Font::create(describe("Arial", -16, FW_DONTCARE))->metrics().weight, FW_NORMAL);
}

TEST(FontMetricsTest, ExtentIsTheSumOfAdvancesWithoutKerning)
{
    auto f = Font::create(describe("Times New Roman", -20));
    // Pairs such as "AV", "To" and "W." are ones that kerning usually draws together, so a kerned
    // extent would come out smaller than the sum of single characters.
    const char* text = "AVATAR To W.";
    int32_t sum = 0;
    for (size_t i = 0; i < std::strlen(text); ++i)
        sum += f->extent(text + i, 1).cx;
    EXPECT_EQ(f->extent(text, std::strlen(text)).cx, sum);
    // Empty text has no width but keeps the full line height.
    EXPECT_EQ(f->extent("", 0), (PixelSize{0, f->metrics().height}));
}

// Widths found as sums of advances, without shaping, are those shaping
// gives, in faces without layout tables for these characters and in faces
// with ligatures, marks and contextual forms, bold and italic, at several
// sizes; and plain words in the reader's faces are found so.
TEST(FontWidths, SumsOfAdvancesAreTheShapedWidths)
{
    struct Face {
        const char* face;
        int32_t height;
        int32_t weight;
        bool italic;
    } faces[] = {
        {"Arial", -24, FW_NORMAL, false},      {"Arial", -13, FW_BOLD, false},
        {"Arial", -17, FW_NORMAL, true},       {"Times New Roman", -24, FW_NORMAL, false},
        {"Courier New", 20, FW_NORMAL, false}, {"DejaVu Sans", -24, FW_NORMAL, false},
        {"DejaVu Serif", -11, FW_BOLD, true},
    };
    // Holds likely ligatures, kerning pairs, a soft hyphen, a tab, accented letters and curly
    // quotes as 1252 bytes, and no-break spaces.
    std::vector<std::string> texts = {"office", "fjord", "AVATAR", "To Wa", "ffi", "Yvonne", "x\xady", "a\tb",
                                      "caf\xe9 \x93quoted\x94", "\xa0\xa0", "1,234.56"};
    // Adds all 224 * 224 = 50176 pairs of bytes from 0x20 to 0xFF, so that an effect between two
    // neighbours cannot hide behind the choice of words.
    for (int a = 0x20; a < 0x100; ++a)
        for (int b = 0x20; b < 0x100; ++b)
            texts.push_back(std::string{char(a), char(b)});
    for (const Face& face : faces) {
        FontDescription d = describe(face.face, face.height, face.weight);
        d.italic = face.italic;
        auto font = Font::create(d);
        // The reference points into the font, so it may be used only while this font is alive.
        const QFontMetrics& shaped = *font->impl().qmetrics;
        size_t summed = 0;
        for (const std::string& text : texts) {
            int32_t width = -1;
            // A refusal is a valid answer, meaning the text has to be shaped. Only accepted sums
            // must match, which is why the count below is needed.
            if (!font->sumOfAdvances(text.data(), text.size(), width))
                continue;
            ++summed;
            ASSERT_EQ(width, shaped.horizontalAdvance(qstringFrom1252(text.data(), text.size())))
                << face.face << " " << face.height << ": \"" << text << "\"";
            EXPECT_EQ(font->extent(text.data(), text.size()).cx, width);
        }
        // Without this a font that refused every text would pass the loop with nothing compared.
        EXPECT_GT(summed, 0u) << face.face;
        int32_t width = -1;
        // Controls, soft hyphens and tabs are shaped.
        EXPECT_FALSE(font->sumOfAdvances("x\xady", 3, width)) << face.face;
        EXPECT_FALSE(font->sumOfAdvances("a\tb", 3, width)) << face.face;
        // All of these characters exist in 1252, so the sum may be accepted or refused depending
        // on the face; if accepted, it has to equal the shaped width.
        const std::u16string units = u"\u201cquoted\u201d \u00e9";
        if (font->sumOfAdvances(units.data(), units.size(), width)) {
            EXPECT_EQ(width, shaped.horizontalAdvance(qstringFromUtf16(units.data(), units.size()))) << face.face;
        }
        // Characters 1252 cannot hold are shaped.
        const std::u16string greek = u"\u03c9\u03bc";
        EXPECT_FALSE(font->sumOfAdvances(greek.data(), greek.size(), width)) << face.face;
    }
    int32_t width = -1;
    // Ordinary words in these faces must take the short way; the loop above would not notice if
    // only a few odd texts did.
    for (const char* face : {"Arial", "Times New Roman"})
        EXPECT_TRUE(Font::create(describe(face, -24))->sumOfAdvances("remarkable", 10, width)) << face;
    // The ligature starts at f.
    EXPECT_FALSE(Font::create(describe("DejaVu Sans", -24))->sumOfAdvances("fi", 2, width));
    EXPECT_FALSE(Font::create(describe(TEST_FONT_FACE, -24))->sumOfAdvances("fi", 2, width));
}

// Sums over a made-up table: a shaped byte anywhere in the text, in a run
// of four or among the bytes after the last, refuses the sum, and so does a
// sum past INT32_MAX; a sum of exactly INT32_MAX is kept.
TEST(FontWidths, TableSumsRefuseShapedBytesAndOverflow)
{
    // One advance per byte value, where a negative entry marks a byte that needs shaping. Most
    // entries equal their index, so expected sums can be read off the characters.
    int32_t advances[256];
    for (int b = 0; b < 256; ++b)
        advances[b] = b;
    advances[0x01] = -1;
    advances[0x02] = INT32_MAX / 2;
    // Together with the entry before it this makes 1073741823 + 1073741824 = INT32_MAX, the
    // largest sum kept. Twice this entry is one more and is refused.
    advances[0x03] = INT32_MAX / 2 + 1;
    advances[0x04] = INT32_MAX;
    advances[0x05] = INT32_MIN;
    // Texts of 1 to 9 bytes put the shaped byte inside a group of four, at its end and in the
    // remainder. Five times INT32_MAX would wrap in 32 bits to the harmless-looking 2147483643, so
    // a check of the final 32-bit value alone would miss it. Some literals are split because a hex
    // escape would swallow following letters such as "def".
    struct Case {
        std::string text;
        bool summed;
        int32_t width;
    } cases[] = {
        {"", true, 0},
        {"a", true, 'a'},
        {"abcd", true, 'a' + 'b' + 'c' + 'd'},
        {"abcdefghi", true, 'a' + 'b' + 'c' + 'd' + 'e' + 'f' + 'g' + 'h' + 'i'},
        {"\x01", false, 0},
        {"ab\x01" "defgh", false, 0},
        {"abcdefg\x01", false, 0},
        {"abcdefgh\x01", false, 0},
        {"\x05" "abc", false, 0},
        {"\x02\x03", true, INT32_MAX},
        {"\x03\x03", false, 0},
        {"\x04", true, INT32_MAX},
        {"\x04" "a", false, 0},
        {"\x04\x04\x04\x04\x04", false, 0},
        {"\xff\xfe", true, 0xff + 0xfe},
    };
    for (const Case& c : cases) {
        // -7 is a value no sum can give, so it shows that a refused call leaves the caller's width
        // untouched.
        int32_t width = -7;
        EXPECT_EQ(Font::sumOfAdvances(advances, c.text.data(), c.text.size(), width), c.summed) << c.text.size();
        EXPECT_EQ(width, c.summed ? c.width : -7) << c.text.size();
    }
    int32_t width = 0;
    EXPECT_FALSE(Font::sumOfAdvances(nullptr, "ab", 2, width));
    EXPECT_FALSE(Font::sumOfAdvances(advances, nullptr, 2, width));
}

// The advances of a face are made once per process and handed to later
// fonts asked for the same way: fonts that differ from the one before in
// size, weight, slant, smoothing or face each have their own, and each
// character's advance is that font's width of it.
TEST(FontWidths, EachFontHasItsOwnAdvances)
{
    // Neighbouring rows differ in one or more properties, so advances kept under too few of them
    // would be handed to the wrong font. The 24 and -24 rows differ by sign alone, a cell against
    // an em. The last row repeats the first after others came between.
    struct Face {
        const char* face;
        int32_t height;
        int32_t weight;
        bool italic;
        uint8_t quality;
    } faces[] = {
        {"Arial", -24, FW_NORMAL, false, DEFAULT_QUALITY},     {"Arial", -25, FW_NORMAL, false, DEFAULT_QUALITY},
        {"Arial", -24, FW_BOLD, false, DEFAULT_QUALITY},       {"Arial", -24, FW_NORMAL, true, DEFAULT_QUALITY},
        {"Arial", -24, FW_NORMAL, false, ANTIALIASED_QUALITY}, {"Times New Roman", -24, FW_NORMAL, false, DEFAULT_QUALITY},
        {"Arial", 24, FW_NORMAL, false, DEFAULT_QUALITY},      {"Arial", -24, FW_NORMAL, false, DEFAULT_QUALITY},
    };
    // The second round asks for the same fonts again, when their advances have already been made.
    for (int round = 0; round < 2; ++round) {
        for (const Face& face : faces) {
            FontDescription d = describe(face.face, face.height, face.weight);
            d.italic = face.italic;
            d.quality = face.quality;
            auto font = Font::create(d);
            const QFontMetrics& shaped = *font->impl().qmetrics;
            const int32_t* advances = font->advances();
            ASSERT_NE(advances, nullptr);
            int32_t own = 0;
            for (int b = 0; b < 256; ++b) {
                // A negative entry marks a byte that is shaped, so it has no advance to compare.
                if (advances[b] < 0)
                    continue;
                ++own;
                const char c = char(b);
                ASSERT_EQ(advances[b], shaped.horizontalAdvance(qstringFrom1252(&c, 1)))
                    << face.face << " " << face.height << " " << face.weight << " " << face.italic << " "
                    << int(face.quality) << " byte " << b << " round " << round;
            }
            // Shows that the comparison above ran for at least one byte of this font.
            EXPECT_GT(own, 0) << face.face;
        }
    }
}

TEST(FontMetricsTest, QualityChoosesAntialiasing)
{
    struct Case {
        uint8_t quality;
        bool smooth;
    } cases[] = {{DEFAULT_QUALITY, false}, {NONANTIALIASED_QUALITY, false}, {ANTIALIASED_QUALITY, true},
                 {CLEARTYPE_QUALITY, true}, {CLEARTYPE_NATURAL_QUALITY, true}};
    // The default quality gives unsmoothed text, like the explicit request for none; both
    // ClearType values count as smooth.
    for (const Case& c : cases) {
        FontDescription d = describe("Arial", -12);
        d.quality = c.quality;
        EXPECT_EQ(Font::create(d)->antialiased(), c.smooth) << int(c.quality);
    }
}

TEST(TestFont, BoxesOfExactSize)
{
    struct Case {
        int32_t height;
        // Here the sign of the height makes no difference, and 0 means 16. The ascent is 13/16 of
        // the cell, rounded: a cell of 8 gives 6.5 and so 7. The advance is half the cell but at
        // least 1, so a cell of 1 has ascent 1, advance 1 and descent 0.
        int32_t cell, ascent, advance;
    } cases[] = {{-16, 16, 13, 8}, {16, 16, 13, 8}, {0, 16, 13, 8}, {-32, 32, 26, 16}, {8, 8, 7, 4}, {1, 1, 1, 1}};
    for (const Case& c : cases) {
        auto f = Font::create(describe(TEST_FONT_FACE, c.height));
        ASSERT_TRUE(f->isTestFont());
        EXPECT_EQ(f->metrics().height, c.cell) << c.height;
        EXPECT_EQ(f->metrics().ascent, c.ascent) << c.height;
        EXPECT_EQ(f->metrics().descent, c.cell - c.ascent) << c.height;
        EXPECT_EQ(f->metrics().aveCharWidth, c.advance) << c.height;
        // Every character takes the same advance, narrow letters and the space included: five at
        // height 16 give 40.
        EXPECT_EQ(f->extent("Wil l", 5), (PixelSize{5 * c.advance, c.cell})) << c.height;
    }
}

TEST(TestFont, CanStandInForEveryFace)
{
    setTestFontForAll(true);
    // The switch counts when the font is created. This font is checked after the switch is off
    // again and must still be a test font.
    auto f = Font::create(describe("Times New Roman", -16, FW_BOLD));
    setTestFontForAll(false);
    EXPECT_TRUE(f->isTestFont());
    EXPECT_EQ(f->extent("abc", 3), (PixelSize{24, 16}));
    setTestFontForAll(true);
    // The default font is asked for in both states, so one kept from an earlier call must not
    // survive a change of the switch.
    EXPECT_TRUE(Font::defaultFont()->isTestFont());
    setTestFontForAll(false);
    EXPECT_FALSE(Font::defaultFont()->isTestFont());
    EXPECT_FALSE(Font::create(describe("Times New Roman", -16))->isTestFont());
}

TEST(FontEnumeration, ListsInstalledFamiliesSortedOnce)
{
    std::vector<std::string> families = enumerateFontFamilies();
    EXPECT_TRUE(std::is_sorted(families.begin(), families.end()));
    // Looking at neighbours finds all duplicates only because the list is sorted, as checked just
    // before.
    EXPECT_EQ(std::adjacent_find(families.begin(), families.end()), families.end());
    for (const char* want : {"Liberation Sans", "Liberation Serif", "Liberation Mono", "DejaVu Sans"})
        EXPECT_NE(std::find(families.begin(), families.end(), want), families.end()) << want;
}

TEST(FontText, AnsiBytesBecomeTheirCharacters)
{
    // 1252 puts the euro sign at 0x80 and a capital Y with diaeresis at 0x9F. It assigns nothing
    // to 0x81, which becomes the control character U+0081 and is not dropped or replaced.
    EXPECT_EQ(qstringFrom1252("\x80\x9f\xe9\x81 A", 6), QString::fromUtf8("\u20ac\u0178\u00e9\u0081 A"));
}

} // namespace
