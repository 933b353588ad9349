// Attribute value texts scanned by their attribute: numbers, lengths with
// units, colours, keywords, flags and relative sizes.
#include "reader/engine/markup/AttributeValue.h"
#include "reader/engine/markup/TagTable.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace engine;

// Runs attribute texts through scanAttributeValue and checks both its success result and the
// 32-bit number it packs. One table pairs accepted spellings with rejected ones for each sort of
// value, and a shared loop feeds every row through the same call. The negative relative size
// stands apart because it is checked by its sign and flag bits, not by one exact number.
TEST(AttributeValue, TableOfCases)
{
    // Colours carry red in the lowest byte: "#123456" is red 0x12, green 0x34, blue 0x56 and gives
    // 0x00563412. A unit is flag bits ORed onto the number, so "50%" is 50 | LENGTH_UNIT_PERCENT,
    // while "12pt" gives the same plain 12 as "12". The 0 in rejected rows is a filler that is
    // never compared.
    struct Case { uint16_t id; const char* text; bool ok; int32_t value; } cases[] = {
        {ATTR_COLOR, "#0f0", true, 0x0000FF00},
        {ATTR_COLOR, "#00FF00", true, 0x0000FF00},
        {ATTR_COLOR, "lime", true, 0x0000FF00},
        {ATTR_COLOR, " Navy ", true, 0x00800000},
        {ATTR_BGCOLOR, "#123456", true, 0x00563412},
        {ATTR_COLOR, "#0f", false, 0},
        {ATTR_COLOR, "#00FF0G", false, 0},
        {ATTR_COLOR, "left", false, 0},
        {ATTR_WIDTH, "50%", true, 50 | LENGTH_UNIT_PERCENT},
        {ATTR_WIDTH, "2em", true, 2 | LENGTH_UNIT_EM},
        {ATTR_WIDTH, "2 EM", true, 2 | LENGTH_UNIT_EM},
        {ATTR_WIDTH, "12pt", true, 12},
        {ATTR_WIDTH, "12", true, 12},
        {ATTR_WIDTH, "12 px", false, 0},
        {ATTR_WIDTH, "%", false, 0},
        {ATTR_FILEPOS, "XXXXXXXXXX", true, -1},
        {ATTR_FILEPOS, "", true, -1},
        {ATTR_FILEPOS, "0001234", true, 1234},
        {ATTR_FILEPOS, "12X", false, 0},
        {ATTR_SIZE, "+2", true, 2 | VALUE_RELATIVE},
        {ATTR_SIZE, "3", true, 3},
        {ATTR_SIZE, "+", false, 0},
        {ATTR_BORDER, " 7\r\n", true, 7},
        {ATTR_BORDER, "", false, 0},
        {ATTR_BORDER, "-1", false, 0},
        {TAG_SPAN, "3", true, 3},
        {ATTR_ALIGN, "justify", true, ALIGN_JUSTIFY},
        {ATTR_ALIGN, "poetry", true, ALIGN_POETRY},
        {ATTR_ALIGN, "top", false, 0},
        {ATTR_VALIGN, "baseline", true, 3},
        {ATTR_KTQ_PAGE_ROLE, "bottom", true, 2},
        {ATTR_KTQ_PAGE_ROLE, "middle", false, 0},
        {ATTR_ENCTYPE, "application/x-www-form-urlencoded", true, 1},
        {ATTR_ENCODING, "multipart/form-data", true, 2},
        {ATTR_ENCODING, "xml", true, 0},
        {ATTR_SHAPE, "poly", true, 0},
        {ATTR_SHAPE, "star", false, 0},
        {ATTR_METHOD, "get", true, 1},
        {ATTR_METHOD, "POST", true, 0},
        {ATTR_INLINE, "", true, 1},
        {ATTR_CHECKED, "anything", true, 1},
        {ATTR_ACCESSKEY, "k", true, 'k'},
        {ATTR_ACCESSKEY, "ab", false, 0},
        {ATTR_HREF, "x", false, 0},
        {0, "1", false, 0},
    };
    for (const auto& c : cases) {
        int32_t v = 0;
        bool ok = scanAttributeValue(c.id, (const uint8_t*)c.text, std::strlen(c.text), v);
        EXPECT_EQ(ok, c.ok) << tagName(c.id) << "=" << c.text;
        // After a failed scan v is not looked at, so these rows set no rule for what the scanner
        // leaves in it.
        if (ok && c.ok) {
            EXPECT_EQ(v, c.value) << tagName(c.id) << "=" << c.text;
        }
    }
}

TEST(AttributeValue, NegativeRelativeSize)
{
    int32_t v = 0;
    ASSERT_TRUE(scanAttributeValue(ATTR_SIZE, (const uint8_t*)"-1", 2, v));
    EXPECT_LT(v, 0);
    EXPECT_TRUE(v & VALUE_RELATIVE);
    // A plain -1 has all 32 bits set, the unit bits among them, and would read as a length with a
    // unit. The unit bits must therefore be clear even though the value stays negative.
    EXPECT_EQ(v & LENGTH_UNIT_MASK, 0);
}
