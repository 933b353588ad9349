// The output code page of a document and the conversion rows of its text.
#include "reader/engine/decode/TextConversion.h"

#include <gtest/gtest.h>

#include <string>

using namespace engine;

// Runs chooseOutputCodePage and convertTextBytes over tables of inputs and expected results. A
// conversion that cannot be done, or whose output does not fit the room given, is expected to
// write zero bytes rather than a part of the text.
TEST(TextConversion, OutputCodePage)
{
    // A request is not simply obeyed: 1252 asked for 65002 gives 65002, but 932 asked for 1252
    // stays 932.
    struct Case { int32_t document, requested, output; } cases[] = {
        {1252, 65002, 65002}, {65002, 1252, 1252}, {1252, 65020, 65020}, {1252, 65001, 1252},
        {932, 1252, 932}, {65001, 65020, 65001},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chooseOutputCodePage(c.document, c.requested), c.output) << c.document << "->" << c.requested;
}

TEST(TextConversion, Rows)
{
    // Texts with zero bytes are given a length, since a string made from a bare literal ends at
    // the first zero. In the swap row the fifth byte has no partner and is copied as it is.
    struct Case { const char* name; std::string in; int32_t from, to; uint32_t room; std::string out; } cases[] = {
        {"utf-16 swap", std::string("a\0b\0c", 5), 65002, 65002, 16, std::string("\0a\0bc", 5)},
        {"utf-16 to 1252", std::string("\xE9\0\xAC\x20", 4), 65002, 1252, 16, "\xE9\x80"},
        {"utf-16 to 65020", std::string("\x90\x21\x41\0", 4), 65002, 65020, 2, "\x80" "A"},
        {"1252 to 65020", "\x80\x93x", 1252, 65020, 3, "\x9F\x84x"},
        {"1252 to utf-16", "\xE9", 1252, 65002, 4, std::string("\xE9\0", 2)},
        {"1252 to utf-8 is not supported", "x", 1252, 65001, 16, ""},
        {"no room", "abc", 1252, 65020, 2, ""},
        {"half a utf-16 unit", std::string("a", 1), 65002, 1252, 16, ""},
        {"utf-16 output too long", std::string("a\0b\0", 4), 65002, 1252, 1, ""},
        // One byte a unit: nothing composed, each half of a pair its own '?'.
        {"letter and combining mark to 1252", std::string("e\0\x01\x03", 4), 65002, 1252, 16, "e?"},
        {"letter and combining mark to 65020", std::string("e\0\x01\x03", 4), 65002, 65020, 16, "e "},
        {"surrogate pair to 1252", std::string("\x3D\xD8\x00\xDE", 4), 65002, 1252, 16, "??"},
        {"lone surrogate to 1252", std::string("\x3D\xD8" "a\0", 4), 65002, 1252, 16, "?a"},
        {"utf-16 to 1251", std::string("\x10\x04\xE9\0", 4), 65002, 1251, 16, "\xC0?"},
    };
    for (const auto& c : cases) {
        // Larger than the greatest room in the table, 16, so a correct conversion stays inside it.
        uint8_t out[32] = {};
        uint32_t n = convertTextBytes(out, c.room, (const uint8_t*)c.in.data(), uint32_t(c.in.size()), c.from, c.to);
        EXPECT_EQ(std::string((const char*)out, n), c.out) << c.name;
    }
    // Input and output are one buffer: a 0 b 0 has to become 0 a 0 b, which works only if both
    // bytes of a unit are read before either is written.
    uint8_t inPlace[4] = {'a', 0, 'b', 0};
    EXPECT_EQ(convertTextBytes(inPlace, 4, inPlace, 4, 65002, 65002), 4u);
    EXPECT_EQ(inPlace[1], 'a');
}
