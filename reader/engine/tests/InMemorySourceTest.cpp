// The tests' in-memory document source: a block held while more blocks than
// there are keys come and go keeps its bytes and its own key.
#include "reader/engine/tests/support/InMemorySource.h"

#include <gtest/gtest.h>

#include <string>

namespace engine {
namespace {

TEST(InMemorySource, ABlockHeldAcrossTheKeysWrapKeepsItsBytesAndKey)
{
    std::string text(64, 'a');
    text[0] = '<';
    testing::InMemorySource source(text, 16);
    TextBlock first;
    ASSERT_TRUE(source.readBlock(0, first, 0));
    for (uint32_t i = 0; i < 0x10000 + 5; ++i) {
        TextBlock other;
        ASSERT_TRUE(source.readBlock(16, other, 0));
        ASSERT_NE(other.key, first.key) << i;
        source.releaseBlock(other.key);
    }
    EXPECT_EQ(first.bytes[0], '<');
    EXPECT_EQ(source.held(), 1u);
    source.releaseBlock(first.key);
    EXPECT_EQ(source.held(), 0u);
    EXPECT_EQ(source.badReleases(), 0u);
}

} // namespace
} // namespace engine
