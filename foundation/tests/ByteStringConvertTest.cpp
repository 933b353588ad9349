// ByteString to and from String: the ANSI code page on both ways.
#include "foundation/text/ByteString.h"
#include "foundation/text/String.h"

#include <gtest/gtest.h>

#include <string>

using foundation::ByteString;
using foundation::String;

TEST(ByteStringConvert, ToStringMarksTheBytesAsAnsi)
{
    // 0xE9 is é in code page 1252 and must come through as that one byte. The length stays 4,
    // where UTF-8 would need 5.
    ByteString b("caf\xE9", 4);
    String s;
    ASSERT_TRUE(b.toString(s));
    EXPECT_EQ(s.codePage(), 1252);
    EXPECT_EQ(s.kind(), foundation::KIND_SINGLE_BYTE);
    ASSERT_EQ(s.byteLength(), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.data()), 4), "caf\xE9");

    ByteString empty;
    String e;
    EXPECT_TRUE(empty.toString(e));
    EXPECT_TRUE(e.isEmpty());
}

TEST(ByteStringConvert, FromStringConvertsTheSelectionToAnsi)
{
    // "é€x" as UTF-16 little-endian.
    const uint8_t wide[] = {0xE9, 0x00, 0xAC, 0x20, 'x', 0x00};
    String utf16;
    utf16.assign(wide, sizeof wide, 65002);
    ByteString b;
    ASSERT_TRUE(b.fromString(utf16));
    // U+20AC becomes the single byte 0x80, its place in code page 1252, so three UTF-16 units give
    // three bytes.
    EXPECT_EQ(b.view(), "\xE9\x80x");

    String ansi;
    ansi.assign("abcd", 4, 1252);
    // The range runs from 1 up to but not including 3, so only "bc" is converted. Taken as a
    // length, 3 would give "bcd".
    ansi.setRange(1, 3);
    ASSERT_TRUE(b.fromString(ansi));
    EXPECT_EQ(b.view(), "bc");

    String empty;
    // An empty source drops the buffer that held "bc" instead of keeping it with length 0.
    EXPECT_TRUE(b.fromString(empty));
    EXPECT_TRUE(b.isEmpty());
    EXPECT_EQ(b.buffer(), nullptr);
}
