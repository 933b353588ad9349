// The case-sensitive pass over a block against std::search: patterns of the
// lengths the 16- and 32-byte steps treat differently, placed at every
// offset of texts around those steps, among decoys that share the first
// and the last byte.
#include "reader/engine/search/PatternFind.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace engine {
namespace {

const uint8_t* u8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The offset findPattern answers, or -1, beside std::search's.
void expectSameAsSearch(const std::string& text, const std::string& pattern)
{
    const uint8_t* at = findPattern(u8(text), text.size(), u8(pattern), pattern.size());
    const auto expected = std::search(text.begin(), text.end(), pattern.begin(), pattern.end());
    const long want = expected == text.end() && !pattern.empty() ? -1 : long(expected - text.begin());
    ASSERT_EQ(at ? long(at - u8(text)) : -1, want) << "text of " << text.size() << ", pattern of " << pattern.size();
}

TEST(PatternFind, EveryOffsetAmongDecoys)
{
    // Decoys: the first and last bytes right with the middle wrong, and the
    // pattern cut short; bytes above 0x7F so signed compares would show.
    const std::string patterns[] = {"q", "qe", "q\xE9z", "quietude", "\xC0\x80\xFF\x01\xC0", "abcdefghijklmnopq",
                                    std::string(40, 'x') + "y"};
    for (const std::string& p : patterns) {
        std::string decoy = p;
        decoy[decoy.size() > 2 ? decoy.size() / 2 : decoy.size() - 1] ^= 1;
        const std::string shortened = p.substr(0, p.size() - 1);
        for (size_t length : {0, 1, 15, 16, 17, 31, 32, 33, 47, 64, 65, 100}) {
            std::string filler;
            while (filler.size() < length + p.size())
                filler += decoy + "." + shortened;
            for (size_t at = 0; at + p.size() <= length; ++at) {
                std::string text = filler.substr(0, length);
                text.replace(at, p.size(), p);
                expectSameAsSearch(text, p);
            }
            expectSameAsSearch(filler.substr(0, length), p);
        }
    }
}

TEST(PatternFind, RepeatsAndEdges)
{
    const struct {
        std::string text, pattern;
    } cases[] = {
        {"", ""},
        {"abc", ""},
        {"", "a"},
        {"ab", "abc"},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "aab"},
        {std::string(70, 'a'), std::string(35, 'a')},
        {std::string(70, 'a') + "b", std::string(34, 'a') + "b"},
        {"abababababababababababababababababababac", "ababac"},
        {std::string(50, '\0') + "x", std::string(3, '\0') + "x"},
    };
    for (const auto& c : cases)
        expectSameAsSearch(c.text, c.pattern);
}

TEST(PatternFind, RandomTextOfFewLetters)
{
    std::mt19937 random(48);
    for (int round = 0; round < 2000; ++round) {
        std::string text(random() % 300, 'a');
        for (char& c : text)
            c = char('a' + random() % 3);
        std::string pattern(1 + random() % 6, 'a');
        for (char& c : pattern)
            c = char('a' + random() % 3);
        expectSameAsSearch(text, pattern);
    }
}

} // namespace
} // namespace engine
