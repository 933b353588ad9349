// ByteStringArena: copies hold their bytes however the arena goes on, and
// a write to one copy never shows in another.
#include "foundation/text/ByteStringArena.h"

#include "support/AllocationFailure.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using foundation::ByteString;
using foundation::ByteStringArena;

namespace {

std::string textOf(const ByteString& s)
{
    return std::string(s.view());
}

} // namespace

TEST(ByteStringArena, CopiesKeepTheirBytesAcrossChunksAndOutliveTheArena)
{
    std::vector<std::string> texts;
    // Lengths that end chunks exactly, leave a gap and need their own buffer.
    const uint32_t lengths[] = {1, 7, 255, 256, 257, 4000, 95, 1, ByteStringArena::CHUNK - 1, 3};
    for (int round = 0; round < 40; ++round) {
        for (uint32_t n : lengths)
            texts.push_back(std::string(n, char('a' + (texts.size() % 26))));
    }
    std::vector<ByteString> copies(texts.size());
    {
        ByteStringArena arena;
        for (size_t i = 0; i < texts.size(); ++i)
            ASSERT_TRUE(arena.copy(texts[i].data(), uint32_t(texts[i].size()), copies[i])) << i;
        for (size_t i = 0; i < texts.size(); ++i)
            EXPECT_EQ(textOf(copies[i]), texts[i]) << i;
    }
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(textOf(copies[i]), texts[i]) << i;

    ByteString empty("x", 1);
    ByteStringArena arena;
    ASSERT_TRUE(arena.copy("", 0, empty));
    EXPECT_TRUE(empty.isEmpty());
}

TEST(ByteStringArena, AWriteToOneCopyLeavesItsNeighboursAlone)
{
    ByteStringArena arena;
    ByteString first, second, third;
    ASSERT_TRUE(arena.copy("alpha", 5, first));
    ASSERT_TRUE(arena.copy("beta", 4, second));
    ASSERT_TRUE(first.appendBytes("XYZ", 3));
    uint8_t* at = nullptr;
    ASSERT_TRUE(second.writableRange(&at, 0, 1));
    *at = 'B';
    ASSERT_TRUE(arena.copy("gamma", 5, third));
    EXPECT_EQ(textOf(first), "alphaXYZ");
    EXPECT_EQ(textOf(second), "Beta");
    EXPECT_EQ(textOf(third), "gamma");

    // The last holder of a chunk the arena has left may grow in place:
    // nothing else sees those bytes.
    ByteString last;
    {
        ByteStringArena other;
        ASSERT_TRUE(other.copy("lone", 4, last));
    }
    ASSERT_TRUE(last.appendBytes("ly", 2));
    EXPECT_EQ(textOf(last), "lonely");
}

TEST(ByteStringArena, ShortMemoryFailsTheCopyAndLeavesTheTarget)
{
    ByteStringArena arena;
    ByteString out("kept", 4);
    {
        AllocationFailure failing(0);
        EXPECT_FALSE(arena.copy("new", 3, out));
        const std::string longText(ByteStringArena::LONGEST + 1, 'q');
        EXPECT_FALSE(arena.copy(longText.data(), uint32_t(longText.size()), out));
    }
    EXPECT_EQ(textOf(out), "kept");
    ASSERT_TRUE(arena.copy("new", 3, out));
    EXPECT_EQ(textOf(out), "new");
}
