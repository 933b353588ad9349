// The byte-order helpers against known byte images.
#include "foundation/core/Endian.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace foundation;

// Checks the byte-order readers and writers against byte images spelled out by hand, so a wrong
// order cannot cancel out between a write and the read that follows it.
TEST(Endian, ReadsAndWritesKnownImages)
{
    // The last byte has its top bit set, so a byte widened as signed would smear ones over the
    // higher bits of a result.
    const uint8_t image[4] = {0x12, 0x34, 0x56, 0xF8};
    EXPECT_EQ(readU32BE(image), 0x123456F8u);
    EXPECT_EQ(readU32LE(image), 0xF8563412u);
    EXPECT_EQ(readU16BE(image + 2), 0x56F8u);
    EXPECT_EQ(readU16LE(image + 2), 0xF856u);

    // The fifth byte is a guard: comparing five bytes after each 32-bit write shows that exactly
    // four were stored.
    uint8_t out[5] = {0, 0, 0, 0, 0xAA};
    writeU32BE(out, 0x89ABCDEFu);
    EXPECT_EQ(std::memcmp(out, "\x89\xAB\xCD\xEF\xAA", 5), 0);
    writeU32LE(out, 0x89ABCDEFu);
    EXPECT_EQ(std::memcmp(out, "\xEF\xCD\xAB\x89\xAA", 5), 0);
    writeU16BE(out, 0xFE01);
    EXPECT_EQ(std::memcmp(out, "\xFE\x01", 2), 0);
    writeU16LE(out, 0xFE01);
    EXPECT_EQ(std::memcmp(out, "\x01\xFE", 2), 0);

    // Unaligned addresses are fine.
    uint8_t buffer[7] = {};
    writeU32BE(buffer + 1, 0xDEADBEEFu);
    EXPECT_EQ(readU32BE(buffer + 1), 0xDEADBEEFu);

    // The in-memory big-endian image of a word, whatever the host order.
    uint32_t be = hostToBE32(0x01020304u);
    uint8_t bytes[4];
    std::memcpy(bytes, &be, 4);
    EXPECT_EQ(readU32BE(bytes), 0x01020304u);
    EXPECT_EQ(be32ToHost(be), 0x01020304u);
}
