#include "foundation/ui/WordWidthTable.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>

using namespace foundation;

namespace {

// Two buckets: words share them all the time.
using SmallTable = WordWidthTable<6, 1>;

// What a table must answer: a width it gives is the last one kept for
// the same serial, kind and bytes.
struct Model {
    std::map<std::tuple<uint64_t, bool, std::string>, int32_t> widths;
};

} // namespace

TEST(WordWidthTable, FindsOnlyWhatWasKeptForTheSameFontKindAndBytes)
{
    SmallTable table;
    int32_t width = -1;
    EXPECT_FALSE(table.find(1, "ab", 2, false, width)) << "nothing kept yet";
    ASSERT_TRUE(table.keep(1, "ab", 2, false, 17));
    EXPECT_TRUE(table.find(1, "ab", 2, false, width));
    EXPECT_EQ(width, 17);
    struct Case {
        uint64_t serial;
        const char* text;
        size_t length;
        bool utf8;
    };
    const Case others[] = {
        {2, "ab", 2, false}, // another font
        {1, "ab", 2, true},  // the same bytes as 65001 text
        {1, "abc", 3, false}, // a longer word starting alike
        {1, "ab\0", 3, false}, // a longer word of the same bytes and a zero
        {1, "a", 1, false},   // a shorter one
        {1, "ba", 2, false},
    };
    for (const Case& c : others)
        EXPECT_FALSE(table.find(c.serial, c.text, c.length, c.utf8, width))
            << c.serial << " '" << std::string(c.text, c.length) << "' " << c.utf8;
    // Beyond the longest word kept: never kept, never found.
    EXPECT_FALSE(table.keep(1, "abcdefg", 7, false, 5));
    EXPECT_FALSE(table.find(1, "abcdefg", 7, false, width));
    EXPECT_TRUE(table.keep(1, "abcdef", 6, false, 5));
    EXPECT_TRUE(table.find(1, "abcdef", 6, false, width));
    EXPECT_EQ(width, 5);
    // Serial 0 names no font.
    EXPECT_FALSE(table.keep(0, "xy", 2, false, 3));
    EXPECT_FALSE(table.find(0, "xy", 2, false, width));
}

// Random words of 2 to the table's longest, in a few fonts and both kinds,
// most of them alike but for a byte or two, looked up and kept.
template <class Table>
void checkAgainstTheModel(uint32_t seed)
{
    Table table;
    Model model;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    uint32_t found = 0;
    for (int i = 0; i < 20000; ++i) {
        const uint64_t serial = 1 + next(3);
        const bool utf8 = next(4) == 0;
        std::string word;
        for (uint32_t n = 2 + next(Table::MAX_BYTES - 1); word.size() < n;)
            word += next(8) == 0 ? "ab\xC3"[next(3)] : 'a';
        int32_t width = -1;
        const auto key = std::make_tuple(serial, utf8, word);
        if (table.find(serial, word.data(), word.size(), utf8, width)) {
            ASSERT_EQ(model.widths.count(key), 1u) << "found a word never kept: '" << word << "'";
            ASSERT_EQ(width, model.widths[key]) << "'" << word << "'";
            ++found;
        } else {
            // A changed width (as if the font were new) must replace the kept one.
            width = int32_t(next(1000));
            ASSERT_TRUE(table.keep(serial, word.data(), word.size(), utf8, width));
            model.widths[key] = width;
            int32_t again = -1;
            ASSERT_TRUE(table.find(serial, word.data(), word.size(), utf8, again)) << "just kept";
            ASSERT_EQ(again, width);
        }
    }
    EXPECT_GT(found, 0u);
}

TEST(WordWidthTable, AWordFoundIsTheLastWidthKeptForItAndRecentWordsStay)
{
    // Short words (read as one piece) and longer ones (as overlapping pieces).
    checkAgainstTheModel<SmallTable>(3);
    checkAgainstTheModel<WordWidthTable<30, 2>>(4);
    // A bucket keeps its last WAYS words, whatever came before them.
    WordWidthTable<4, 0> one;
    const char* words[] = {"aa", "ab", "ac", "ad", "ae"};
    for (int32_t i = 0; i < 5; ++i)
        ASSERT_TRUE(one.keep(9, words[i], 2, false, i));
    int32_t width = -1;
    EXPECT_FALSE(one.find(9, "aa", 2, false, width)) << "the oldest went";
    for (int32_t i = 1; i < 5; ++i) {
        ASSERT_TRUE(one.find(9, words[i], 2, false, width)) << words[i];
        EXPECT_EQ(width, i);
    }
}
