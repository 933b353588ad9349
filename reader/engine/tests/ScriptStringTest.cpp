// Quoted script arguments: escaping for a script text and reading back.
#include "reader/engine/render/PageHotspots.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Passes strings through the script escaping functions and compares the results as std::string.
// This helper and text convert between std::string and the engine's ByteString, with the length
// given explicitly.
foundation::ByteString bytes(const std::string& s)
{
    return foundation::ByteString(s.data(), uint32_t(s.size()));
}

std::string text(const foundation::ByteString& b)
{
    return std::string(b.view());
}

} // namespace

TEST(ScriptStrings, UnescapingDropsEveryBackslashAndKeepsWhatFollows)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // No escape has a meaning of its own: a backslash before n leaves the letter n, not a line
    // end, and one at the very end vanishes.
    const Case cases[] = {
        {"plain", "plain"},         {"it\\'s", "it's"},   {"say \\\"hi\\\"", "say \"hi\""},
        {"c:\\\\books", "c:\\books"}, {"a\\nb", "anb"},     {"end\\", "end"},
        {"\\\\\\'", "\\'"},         {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(engine::unescapeScriptString(bytes(c.in))), c.out) << c.in;
}

TEST(ScriptStrings, EscapedTextReadsBackUnchanged)
{
    for (const std::string s : {"o'clock", "c:\\books\\\"x\"", "\\\\'\"", "nothing special"})
        EXPECT_EQ(text(engine::unescapeScriptString(engine::escapeScriptString(bytes(s)))), s);
}
