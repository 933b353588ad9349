// The text arena: room that stays put while chunks are added, texts longer
// than a chunk, a reset that keeps only the first chunk, and no room when
// memory runs out.
#include "foundation/text/TextArena.h"

#include "support/AllocationFailure.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using foundation::TextArena;

TEST(TextArena, RoomStaysWhileChunksAreAddedAndAfterAReset)
{
    TextArena arena;
    struct Taken {
        uint8_t* at;
        uint32_t size;
    };
    std::vector<Taken> taken;
    // Short texts over several chunks, with texts of a chunk's size and more
    // among them.
    for (uint32_t i = 0; i < 3000; ++i) {
        const uint32_t size = i % 500 == 7 ? 300000 : i % 97 == 3 ? 5000 : 1 + i % 37;
        uint8_t* p = arena.take(size);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 2, 0u);
        std::memset(p, int(i & 0xFF), size);
        taken.push_back({p, size});
    }
    for (size_t i = 0; i < taken.size(); ++i)
        for (uint32_t k = 0; k < taken[i].size; ++k)
            ASSERT_EQ(taken[i].at[k], uint8_t(i & 0xFF)) << i;

    // The first chunk is the one kept: the first text lands where it did.
    arena.reset();
    EXPECT_EQ(arena.take(1), taken[0].at);
    arena.release();

    AllocationFailure fail(0);
    EXPECT_EQ(arena.take(10), nullptr);
}
