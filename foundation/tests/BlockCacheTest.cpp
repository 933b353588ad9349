// The block cache: blocks come back last kept first, up to its limit, and
// a full cache leaves the block to its caller.
#include "foundation/containers/BlockCache.h"

#include <gtest/gtest.h>

#include <vector>

using foundation::BlockCache;

TEST(BlockCache, KeepsBlocksUpToItsLimitAndHandsThemBackLastFirst)
{
    BlockCache cache(64, 3 * 64 + 63);
    EXPECT_EQ(cache.take(), nullptr);
    std::vector<std::vector<char>> blocks(4, std::vector<char>(64));
    EXPECT_FALSE(cache.keep(nullptr));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(cache.keep(blocks[size_t(i)].data())) << i;
    EXPECT_FALSE(cache.keep(blocks[3].data()));
    EXPECT_EQ(cache.keptCount(), 3u);
    // The block is whole again when it comes back.
    char* last = static_cast<char*>(cache.take());
    EXPECT_EQ(last, blocks[2].data());
    last[63] = 'x';
    EXPECT_TRUE(cache.keep(blocks[3].data()));
    EXPECT_EQ(cache.take(), blocks[3].data());
    EXPECT_EQ(cache.take(), blocks[1].data());
    EXPECT_EQ(cache.take(), blocks[0].data());
    EXPECT_EQ(cache.take(), nullptr);
}
