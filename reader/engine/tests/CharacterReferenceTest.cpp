// Character references: named ones case-sensitively, numeric ones in decimal
// only, with the single-byte renderings of the reference table; in UTF-8
// text the UTF-8 bytes of their characters, hexadecimal ones too.
#include "reader/engine/markup/CharacterReference.h"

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
        uint8_t out[REFERENCE_BYTES];
        uint8_t count = 9;
        ReferenceResult r = decodeReference((const uint8_t*)c.text, std::strlen(c.text), out, count);
        EXPECT_EQ(int(r), int(c.result)) << c.text;
        if (r == B) {
            EXPECT_EQ(std::string((const char*)out, count), c.bytes) << c.text;
        }
    }
}

TEST(CharacterReference, InUtf8TextAReferenceIsItsCharactersBytes)
{
    const auto B = ReferenceResult::Bytes;
    const auto N = ReferenceResult::Nothing;
    const auto U = ReferenceResult::Undecodable;
    struct Case { const char* text; ReferenceResult result; const char* bytes; } cases[] = {
        {"&amp;", B, "&"},
        {"&nbsp;", B, "\xC2\xA0"},
        {"&eacute;", B, "\xC3\xA9"},
        {"&#233;", B, "\xC3\xA9"},
        {"&euro;", B, "\xE2\x82\xAC"},
        {"&raquo;", B, "\xC2\xBB"},
        {"&Delta;", B, "\xCE\x94"},      // single-byte text has no room for it
        {"&#916;", B, "\xCE\x94"},
        {"&OElig;", B, "\xC5\x92"},      // not the two letters of single-byte text
        {"&hellip;", B, "\xE2\x80\xA6"},
        {"&#8482;", B, "\xE2\x84\xA2"},
        {"&#150;", B, "\xE2\x80\x93"},  // 1252's en dash
        {"&#129;", B, "\xC2\x81"},       // 1252 has none there
        {"&#x3C;", B, "<"},
        {"&#X3c;", B, "<"},
        {"&#x65E5;", B, "\xE6\x97\xA5"},
        {"&#x1F600;", B, "\xF0\x9F\x98\x80"},
        {"&#128512;", B, "\xF0\x9F\x98\x80"},
        {"&#x41", B, "A"},
        {"&#32;", B, " "},
        {"&#10;", B, " "},
        {"&shy;", N, ""},
        {"&#173;", N, ""},
        {"&zwj;", N, ""},
        {"&#0;", U, ""},
        {"&#xD800;", U, ""},               // a surrogate is no character
        {"&#x110000;", U, ""},
        {"&#x;", U, ""},
        {"&#xG1;", U, ""},
        {"&#99999999999999999999;", U, ""},
        {"&AMP;", U, ""},
        {"&nosuch;", U, ""},
    };
    for (const auto& c : cases) {
        uint8_t out[REFERENCE_BYTES];
        uint8_t count = 9;
        ReferenceResult r = decodeReference((const uint8_t*)c.text, std::strlen(c.text), out, count, true);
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
