// Character references: named ones case-sensitively, numeric ones in decimal
// only, with the single-byte renderings of the reference table.
#include "reader/engine/CharacterReference.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace engine;

TEST(CharacterReference, TableOfCases)
{
    const auto B = ReferenceResult::Bytes;
    const auto N = ReferenceResult::Nothing;
    const auto U = ReferenceResult::Undecodable;
    struct Case { const char* text; ReferenceResult result; const char* bytes; } cases[] = {
        {"&amp;", B, "&"},
        {"&amp", B, "&"},
        {"&AMP;", U, ""},
        {"&eacute;", B, "\xE9"},
        {"&#233;", B, "\xE9"},
        {"&#8364;", B, "\x80"},
        {"&#8482;", B, "tm"},       // trade has a row: its rendering wins over the 1252 byte
        {"&#8217;", B, "\x92"},
        {"&#x41;", U, ""},
        {"&#65;", B, "A"},
        {"&#32;", B, " "},
        {"&#10;", B, " "},
        {"&#13;", B, " "},
        {"&#8209;", B, "-"},        // no row; from the 1252 map
        {"&#916;", N, ""},          // Delta: a row that renders as nothing
        {"&#1000;", U, ""},         // no row, not in the map
        {"&shy;", N, ""},
        {"&#173;", N, ""},
        {"&hellip;", B, "..."},
        {"&#73900;", U, ""},        // above U+FFFF; its low 16 bits are euro
        {"&#99999999999999999999;", U, ""},
        {"&#;", U, ""},
        {"&;", U, ""},
        {"&a#1;", U, ""},
        {"&nosuch;", U, ""},
    };
    for (const auto& c : cases) {
        uint8_t out[3];
        uint8_t count = 9;
        ReferenceResult r = decodeReference((const uint8_t*)c.text, std::strlen(c.text), out, count);
        EXPECT_EQ(int(r), int(c.result)) << c.text;
        if (r == B) {
            EXPECT_EQ(std::string((const char*)out, count), c.bytes) << c.text;
        }
    }
}

TEST(CharacterReference, LengthStopsAtTheFirstOtherByte)
{
    struct Case { const char* text; size_t length; } cases[] = {
        {"&amp;x", 5}, {"&amp x", 4}, {"&#12;;", 5}, {"&", 1}, {"&a-b", 2}, {"x", 0},
        {"&lang_id=2", 8}, {"&a:b;c", 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(referenceLength((const uint8_t*)c.text, std::strlen(c.text)), c.length) << c.text;
}
