// The three-valued settings of the configuration file as text.
#include "feedloom/core/TriState.h"

#include <gtest/gtest.h>

#include <string>

namespace feedloom {
namespace {

std::string textOf(const foundation::String& s)
{
    return s.data() ? std::string(reinterpret_cast<const char*>(s.data()), s.byteLength()) : std::string();
}

TEST(TriState, ReadsAndWritesItsWords)
{
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {{"yes", 0}, {"YES", 0}, {"No", 1}, {"y", 2}, {"yes ", 2}, {"", 2}, {"unknown", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TriState t;
        EXPECT_EQ(t.fromText(foundation::String::fromCString(c.text)), c.value);
        EXPECT_EQ(t.value, c.value);
    }
    for (int32_t v : {0, 1, 2, 7}) {
        TriState t{v};
        foundation::String out;
        t.toText(out);
        EXPECT_EQ(textOf(out), v == 0 ? "yes" : v == 1 ? "no" : "unknown");
    }
    // Only the selection counts.
    foundation::String word = foundation::String::fromCString("[no]");
    word.setRange(1, 3);
    EXPECT_EQ(TriState().fromText(word), 1);
}

} // namespace
} // namespace feedloom
