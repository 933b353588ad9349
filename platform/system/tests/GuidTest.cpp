/*
 * Fixes the text form of a Guid with known field values, then draws 64 new ones and tests their
 * shape and that no two are equal.
 */
#include "platform/system/Guid.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(Guid, TextIsBracedUpperCaseWithFieldsInOrder)
{
    platform::Guid g;
    g.data1 = 0x0123ABCD;
    g.data2 = 0x4E5F;
    g.data3 = 0x0A0b;
    const uint8_t tail[8] = {0x8C, 0x01, 0xFF, 0x00, 0x12, 0x34, 0xAB, 0xCD};
    for (int i = 0; i < 8; ++i)
        g.data4[i] = tail[i];
    EXPECT_EQ(platform::guidText(g), "{0123ABCD-4E5F-0A0B-8C01-FF001234ABCD}");
}

TEST(Guid, NewOnesAreRandomVersionFour)
{
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        platform::Guid g;
        ASSERT_TRUE(platform::createGuid(g));
        const std::string text = platform::guidText(g);
        // Two braces, four hyphens and 32 hex digits make 38; the indexing below relies on it,
        // hence the assert. Index 15 starts the third group, index 20 the fourth.
        ASSERT_EQ(text.size(), 38u);
        EXPECT_EQ(text[15], '4') << text;              // version
        EXPECT_NE(std::string("89AB").find(text[20]), std::string::npos) << text; // variant
        EXPECT_EQ(text.find_first_not_of("{}-0123456789ABCDEF"), std::string::npos) << text;
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 64u);
}

} // namespace
