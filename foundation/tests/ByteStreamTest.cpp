// ByteStream: the stored byte layout, round trips, and every read that runs
// short on a damaged blob.
#include "foundation/containers/ByteStream.h"

#include "foundation/core/Endian.h"
#include "support/AllocationFailure.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using foundation::ByteStream;
using foundation::hostToBE32;

namespace {

std::vector<uint8_t> bytesOf(const ByteStream& s)
{
    // Reading through bytes() leaves the stream's own position alone, so tests can look at the
    // contents between reads. An empty stream skips the read, as an empty vector has no storage to
    // point at.
    std::vector<uint8_t> out(s.size());
    if (!out.empty()) {
        EXPECT_TRUE(s.bytes().readRange(0, out.data(), s.size()));
    }
    return out;
}

ByteStream streamOf(const std::vector<uint8_t>& bytes)
{
    ByteStream s;
    // Writing appends at the end and does not move the read position, so the returned stream reads
    // from byte 0.
    EXPECT_TRUE(s.writeBytes(bytes.data(), uint32_t(bytes.size())));
    return s;
}

ByteStream streamOf(const std::string& text)
{
    return streamOf(std::vector<uint8_t>(text.begin(), text.end()));
}

void writeWord(ByteStream& s, uint32_t v)
{
    // writeWords stores the words just as they lie in memory, so the value has to be put into
    // big-endian order first.
    uint32_t be = hostToBE32(v);
    EXPECT_TRUE(s.writeWords(&be, 1));
}

} // namespace

TEST(ByteStream, WordsAreBigEndianAndCountedBytesArePadded)
{
    ByteStream s;
    writeWord(s, 0x01020304);
    ByteStream five = streamOf(std::string("abcde"));
    ASSERT_TRUE(s.writeCountedBytes(five));
    // The counted part is a length word of 5, the five bytes and three zeros that fill up to a
    // multiple of 4. The length word gives the length without the padding.
    EXPECT_EQ(bytesOf(s), (std::vector<uint8_t>{1, 2, 3, 4, 0, 0, 0, 5, 'a', 'b', 'c', 'd', 'e', 0, 0, 0}));
    EXPECT_TRUE(s.ok());
}

TEST(ByteStream, CountedBytesOfLengthFiveTakeTwelveBytes)
{
    ByteStream s;
    ASSERT_TRUE(s.writeCountedBytes(streamOf(std::string("hello"))));
    // 4 bytes of length, 5 of text and 3 of padding.
    EXPECT_EQ(s.size(), 12u);
    ByteStream out;
    ASSERT_TRUE(s.readCountedBytes(out));
    EXPECT_EQ(bytesOf(out), (std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}));
    EXPECT_EQ(out.size(), 5u);
    EXPECT_EQ(out.position(), 0u);
    // The source moves past the padding as well, from 0 to 12, while the stream read into gets
    // only the 5 real bytes and starts at position 0.
    EXPECT_EQ(s.position(), 12u);
    EXPECT_TRUE(s.ok());
}

TEST(ByteStream, RoundTripsAMixedBlobAcrossBlocks)
{
    ByteStream s;
    std::vector<std::vector<uint8_t>> runs;
    // The lengths lie around the two boundaries that matter: multiples of 4 for the padding and 32
    // for the stream's blocks. 0 checks a counted part with no body.
    for (uint32_t length : {0u, 1u, 3u, 4u, 5u, 31u, 32u, 33u, 100u}) {
        std::vector<uint8_t> run(length);
        // The bytes depend on the length as well as the index, so a run read from the wrong place
        // does not match by chance.
        for (uint32_t i = 0; i < length; ++i)
            run[i] = uint8_t(length * 7 + i);
        runs.push_back(run);
        // The tag carries the run's length, for example 0xA0000005 for 5, which shows at once when
        // an earlier read stopped at the wrong offset.
        writeWord(s, 0xA0000000u + length);
        ASSERT_TRUE(s.writeCountedBytes(streamOf(run)));
    }
    const uint8_t tail[3] = {9, 8, 7};
    ASSERT_TRUE(s.writeBytes(tail, 3));
    // Every run before the tail ends on a multiple of 4, so three bytes leave exactly one zero to
    // add. The last read below expects it after 9, 8, 7.
    ASSERT_TRUE(s.alignTo(4));
    EXPECT_EQ(s.size() % 4, 0u);

    for (const auto& run : runs) {
        uint32_t tag = 0;
        ASSERT_TRUE(s.readWords(&tag, 1));
        EXPECT_EQ(tag, 0xA0000000u + run.size());
        ByteStream out;
        ASSERT_TRUE(s.readCountedBytes(out));
        EXPECT_EQ(bytesOf(out), run);
        EXPECT_EQ(s.position() % 4, 0u);
    }
    uint8_t back[4];
    ASSERT_TRUE(s.readBytes(back, 4));
    EXPECT_EQ(std::vector<uint8_t>(back, back + 4), (std::vector<uint8_t>{9, 8, 7, 0}));
    EXPECT_EQ(s.remaining(), 0u);
    EXPECT_TRUE(s.ok());

    // Raw words come back as stored; the swapped reads as host values.
    s.setPosition(0);
    uint32_t raw = 0, swapped = 0;
    ASSERT_TRUE(s.readWordsRaw(&raw, 1));
    s.setPosition(0);
    ASSERT_TRUE(s.readWordsSwapped(&swapped, 1));
    // The first run has length 0, so the first word is 0xA0000000. On a little-endian host the raw
    // read gives 0x000000A0.
    EXPECT_EQ(raw, hostToBE32(0xA0000000u));
    EXPECT_EQ(swapped, 0xA0000000u);
}

// Each read on a 12-byte stream that wants more than is there.
TEST(ByteStream, ShortReadsClearOkAndReadNothing)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> blob;
        uint32_t start;
        bool (*read)(ByteStream&);
    };
    // The reads are plain function pointers, which a lambda converts to only when it captures
    // nothing. The buffers are static so that the lambdas can still reach them.
    static uint8_t sink[64];
    static uint32_t words[8];
    const std::vector<uint8_t> twelve(12, 0x11);
    // Builds a blob whose length word claims one size while bodyBytes bytes really follow, so
    // counted(9, 8) is 12 bytes long and one short of its claim.
    auto counted = [](uint32_t length, uint32_t bodyBytes) {
        std::vector<uint8_t> b(4 + bodyBytes, 0x22);
        foundation::writeU32BE(b.data(), length);
        return b;
    };
    // A counted read has to check the length before and after rounding it up to 4. With counted(5,
    // 5) the body is all there, but the padded 8 bytes are not. For 0xFFFFFFFD, adding 3 gives
    // 2^32, which is 0 in 32 bits, so a check of the rounded length alone would pass.
    const Case cases[] = {
        {"readBytes 13 of 12", twelve, 0, [](ByteStream& s) { return s.readBytes(sink, 13); }},
        {"readBytes 5 from 8", twelve, 8, [](ByteStream& s) { return s.readBytes(sink, 5); }},
        {"readWords 4 of 12", twelve, 0, [](ByteStream& s) { return s.readWords(words, 4); }},
        {"readWordsRaw 4 of 12", twelve, 0, [](ByteStream& s) { return s.readWordsRaw(words, 4); }},
        {"readWordsSwapped 1 at 10", twelve, 10, [](ByteStream& s) { return s.readWordsSwapped(words, 1); }},
        {"readBytesUnchecked 13", twelve, 0, [](ByteStream& s) { return s.readBytesUnchecked(sink, 13); }},
        {"readBytes past a position beyond the end", twelve, 20,
         [](ByteStream& s) { return s.readBytes(sink, 1); }},
        {"counted: length word cut", {0, 0, 0}, 0,
         [](ByteStream& s) {
             ByteStream out;
             return s.readCountedBytes(out);
         }},
        {"counted: body shorter than length", counted(9, 8), 0,
         [](ByteStream& s) {
             ByteStream out;
             return s.readCountedBytes(out);
         }},
        {"counted: padding missing", counted(5, 5), 0,
         [](ByteStream& s) {
             ByteStream out;
             return s.readCountedBytes(out);
         }},
        {"counted: length near 2^32 would round to 0", counted(0xFFFFFFFDu, 8), 0,
         [](ByteStream& s) {
             ByteStream out;
             return s.readCountedBytes(out);
         }},
        {"counted: length 2^32 - 1", counted(0xFFFFFFFFu, 8), 0,
         [](ByteStream& s) {
             ByteStream out;
             return s.readCountedBytes(out);
         }},
        {"readInto past the end", twelve, 4,
         [](ByteStream& s) {
             // This callback accepts every piece, so the failure can only come from the range: 4 +
             // 9 is 13, one more than the 12 bytes there.
             auto keep = [](void*, uint32_t, const uint8_t*, uint32_t) { return true; };
             return s.readInto(keep, nullptr, 0, 9);
         }},
    };
    for (const Case& c : cases) {
        ByteStream s = streamOf(c.blob);
        // A position past the end is accepted here, as with 20 of 12; it is the read after it that
        // fails.
        s.setPosition(c.start);
        // 0x5A occurs in none of the blobs, so a single byte copied before the failure shows in
        // the checks below.
        std::memset(sink, 0x5A, sizeof sink);
        std::memset(words, 0x5A, sizeof words);
        EXPECT_FALSE(c.read(s)) << c.name;
        EXPECT_FALSE(s.ok()) << c.name;
        // A counted read that fails on its body must also go back over the length word it has
        // already read.
        EXPECT_EQ(s.position(), c.start) << c.name;
        for (uint8_t b : sink)
            ASSERT_EQ(b, 0x5A) << c.name;
        for (uint32_t w : words)
            ASSERT_EQ(w, 0x5A5A5A5Au) << c.name;
    }
}

TEST(ByteStream, OkStaysClearedUntilClearOrCopy)
{
    ByteStream s = streamOf(std::string("abcdefgh"));
    uint8_t b[16];
    EXPECT_FALSE(s.readBytes(b, 9));
    EXPECT_TRUE(s.readBytes(b, 4)); // the read itself works ...
    EXPECT_FALSE(s.ok());           // ... the flag stays down
    EXPECT_EQ(s.position(), 4u);

    // Four bytes are left, so 5 is one too many. A refused skip does not go as far as it can but
    // stays put; skipping 4 then ends exactly at the end.
    EXPECT_FALSE(s.skip(5));
    EXPECT_EQ(s.position(), 4u);
    EXPECT_TRUE(s.skip(4));

    ByteStream good;
    // Assigning from a fresh stream raises the flag again. It also empties s, which is why reading
    // one byte next runs short and lowers the flag for the check of clear().
    s.assign(good);
    EXPECT_TRUE(s.ok());
    EXPECT_FALSE(s.readBytes(b, 1));
    s.clear();
    EXPECT_TRUE(s.ok());
    EXPECT_EQ(s.size(), 0u);
}

TEST(ByteStream, ReadCountedBytesIntoItselfIsRefused)
{
    ByteStream s;
    ASSERT_TRUE(s.writeCountedBytes(streamOf(std::string("abc"))));
    // The stream would be source and target at once. The refusal counts as a failed read and
    // leaves all 8 bytes: 4 of length, 3 of text, 1 of padding.
    EXPECT_FALSE(s.readCountedBytes(s));
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(s.size(), 8u);
}

TEST(ByteStream, WritesCountedBytesOfItself)
{
    // Forty bytes spread over two blocks, and the stream grows while it is being copied. The copy
    // must stop at the size it had at the start, which gives 40 + 4 + 40 with no padding needed.
    ByteStream s = streamOf(std::string("0123456789012345678901234567890123456789"));
    ASSERT_TRUE(s.writeCountedBytes(s));
    EXPECT_EQ(s.size(), 40u + 4 + 40);
    s.setPosition(40);
    ByteStream out;
    ASSERT_TRUE(s.readCountedBytes(out));
    std::vector<uint8_t> all = bytesOf(s);
    EXPECT_EQ(bytesOf(out), std::vector<uint8_t>(all.begin(), all.begin() + 40));
}

TEST(ByteStream, ResizeZeroesEveryNewByte)
{
    ByteStream s = streamOf(std::string("xy"));
    // Leave stale bytes in the reserved room beyond the size.
    s.resize(0);
    // These bytes stay behind in the block when the size goes back to 1. Growing to 40 must clear
    // offsets 1 to 29, which still hold 'z', as well as the room never written.
    s.writeBytes("zzzzzzzzzzzzzzzzzzzzzzzzzzzzzz", 30);
    s.resize(1);
    ASSERT_TRUE(s.resize(40));
    std::vector<uint8_t> want(40, 0);
    want[0] = 'z';
    EXPECT_EQ(bytesOf(s), want);
    ASSERT_TRUE(s.resize(3));
    EXPECT_EQ(s.size(), 3u);
}

TEST(ByteStream, ReadIntoPassesBlockPiecesWithTheirOffsets)
{
    std::vector<uint8_t> blob(100);
    for (uint32_t i = 0; i < blob.size(); ++i)
        blob[i] = uint8_t(i);
    ByteStream s = streamOf(blob);
    s.setPosition(10);

    struct Record {
        // The filler 0xEE lies on both sides of the target range, so a write outside 50 to 109
        // shows.
        std::vector<uint8_t> bytes = std::vector<uint8_t>(200, 0xEE);
        std::vector<uint32_t> pieces;
        void write(uint32_t offset, const uint8_t* data, uint32_t length)
        {
            pieces.push_back(length);
            std::memcpy(bytes.data() + offset, data, length);
        }
    } record;
    // The first number is the offset in the target, the second the length. The offset passed on
    // counts from 50, not from the stream position of 10.
    ASSERT_TRUE(s.readInto(record, 50, 60));
    EXPECT_EQ(s.position(), 70u);
    EXPECT_EQ(record.pieces, (std::vector<uint32_t>{22, 32, 6})); // 10-31, 32-63, 64-69
    for (uint32_t i = 0; i < 60; ++i)
        ASSERT_EQ(record.bytes[50 + i], uint8_t(10 + i));
    EXPECT_EQ(record.bytes[49], 0xEE);
    EXPECT_EQ(record.bytes[110], 0xEE);

    // From position 70 the last 30 bytes lie in two blocks, 70-95 and 96-99. This target refuses
    // the second piece, and a refusal makes the whole read fail. Record's write returns nothing
    // and cannot refuse.
    struct Refusing {
        int calls = 0;
        bool write(uint32_t, const uint8_t*, uint32_t) { return ++calls < 2; }
    } refusing;
    EXPECT_FALSE(s.readInto(refusing, 0, 30));
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(refusing.calls, 2);
}

TEST(ByteStream, CopyAndTakeOver)
{
    ByteStream s = streamOf(std::string("some bytes"));
    s.setPosition(5);
    ByteStream copy;
    // A copy takes the read position along with the bytes. It also serves as the reference below,
    // since takeFrom empties s.
    ASSERT_TRUE(copy.assign(s));
    EXPECT_EQ(bytesOf(copy), bytesOf(s));
    EXPECT_EQ(copy.position(), 5u);

    ByteStream taker;
    taker.takeFrom(s);
    EXPECT_EQ(bytesOf(taker), bytesOf(copy));
    EXPECT_EQ(taker.position(), 5u);
    EXPECT_EQ(s.size(), 0u);
    EXPECT_EQ(s.position(), 0u);
    EXPECT_TRUE(s.ok());
    EXPECT_TRUE(s.writeBytes("again", 5)); // the emptied stream still works
    EXPECT_EQ(s.size(), 5u);
}

TEST(ByteStream, FailedWritesClearOk)
{
    ByteStream s = streamOf(std::string("0123456789012345678901234567890")); // 31 of 32
    // Set up only after the stream is built, since building it needs memory as well.
    AllocationFailure fail(0);
    EXPECT_TRUE(s.writeBytes("x", 1)); // fits the block already there
    // The size is now 32 and the block is full, so one more byte needs a new block. The failed
    // write must leave the size as it was.
    EXPECT_FALSE(s.writeBytes("y", 1));
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(s.size(), 32u);
    EXPECT_FALSE(s.alignTo(3)); // not a power of two
}
