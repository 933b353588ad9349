#include "reader/engine/layout/CharMetrics.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using engine::CharMetricsList;

namespace {

// Every character 10 pixels wide.
CharMetricsList wordOf(const char* word)
{
    CharMetricsList list;
    EXPECT_TRUE(list.addText(word, static_cast<uint32_t>(std::strlen(word)), 1252,
                             [](const char*, uint32_t) { return 10; }));
    return list;
}

// The word with a "-" after every flagged character.
std::string cuts(const CharMetricsList& list)
{
    std::string out;
    for (uint32_t i = 0; i < list.size(); ++i) {
        out += static_cast<char>(list[i].value);
        if (list[i].breakAfter)
            out += '-';
    }
    return out;
}

} // namespace

TEST(Hyphenation, SyllableCutsOfWords)
{
    struct Case {
        const char* word;
        bool cut;
        const char* expected;
    } cases[] = {
        {"remarkable", true, "remar-ka-ble"},
        // Two syllables are never cut, whatever their letters.
        {"garden", false, "garden"},
        {"paper", false, "paper"},
        {"table", false, "table"},
        {"children", false, "children"},
        {"strengths", false, "strengths"},
        // Clusters stay with the following vowel; cuts among the first
        // two characters are dropped.
        {"establishment", true, "esta-blish-ment"},
        {"magnificent", true, "magni-fi-cent"},
        {"abstraction", true, "abs-trac-tion"},
        {"motherhood", true, "mother-hood"},
        {"eschatology", true, "escha-to-lo-gy"},
        {"telephone", true, "tele-pho-ne"},
        {"fishmonger", true, "fish-mon-ger"},
        {"nowhere", true, "nowhe-re"},
        {"REMARKABLE", true, "REMAR-KA-BLE"},
        // A quote or comma on one side asks for four syllables (and keeps the
        // last two syllables before a closing one together), on both sides
        // for five.
        {"\"remarkable", true, "\"re-mar-ka-ble"},
        {"remarkable,", false, "remarkable,"},
        {"incomprehensible,", true, "incom-pre-hensible,"},
        {"\"remarkable\"", false, "\"remarkable\""},
        {"\"remarkable\",", false, "\"remarkable\","},
        {"\"garden", false, "\"garden"},
        {"\"establishment\"", false, "\"establishment\""},
        {"\"incomprehensible\"", true, "\"in-com-pre-hensible\""},
    };
    for (const Case& c : cases) {
        CharMetricsList list = wordOf(c.word);
        EXPECT_EQ(list.markSyllables(1), c.cut) << c.word;
        EXPECT_EQ(cuts(list), c.expected) << c.word;
    }
}

TEST(Hyphenation, NoCutLeavesFewerThanThreeCharactersBefore)
{
    for (const char* word : {"abandonment", "elephantine", "aeronautical", "opinionated", "ununderstandable"}) {
        CharMetricsList list = wordOf(word);
        list.markSyllables(2);
        EXPECT_FALSE(list[0].breakAfter) << word;
        EXPECT_FALSE(list[1].breakAfter) << word;
    }
}

TEST(Hyphenation, OnlyModesOneAndTwoCut)
{
    for (int32_t mode : {0, 3, 4, -1}) {
        CharMetricsList list = wordOf("remarkable");
        EXPECT_FALSE(list.markSyllables(mode)) << mode;
        EXPECT_EQ(cuts(list), "remarkable");
    }
}

TEST(Hyphenation, PreviousBoundaryWithoutVowelFails)
{
    uint32_t boundary = 99;
    CharMetricsList consonants = wordOf("bcdfg");
    EXPECT_FALSE(consonants.previousBoundary(5, true, boundary));
    EXPECT_EQ(boundary, 99u);
    // From the end of "paper": the boundary before the second p.
    CharMetricsList paper = wordOf("paper");
    ASSERT_TRUE(paper.previousBoundary(5, true, boundary));
    EXPECT_EQ(boundary, 2u);
    EXPECT_TRUE(paper[1].breakAfter);
    ASSERT_TRUE(paper.previousBoundary(2, false, boundary));
    EXPECT_EQ(boundary, 0u);
}

TEST(Hyphenation, ExplicitHyphenWithinTheWidth)
{
    CharMetricsList list = wordOf("well-known");
    EXPECT_EQ(list.findExplicitHyphen(1000), 4);
    EXPECT_TRUE(list[4].breakAfter);
    // The hyphen's right edge is 50: it must lie below the width.
    EXPECT_EQ(wordOf("well-known").findExplicitHyphen(50), -1);
    EXPECT_EQ(wordOf("well-known").findExplicitHyphen(51), 4);
    // A hyphen as the first character is no cut.
    EXPECT_EQ(wordOf("-known").findExplicitHyphen(1000), -1);
    EXPECT_EQ(wordOf("plain").findExplicitHyphen(1000), -1);
}

TEST(Hyphenation, LastCutThatFitsWithItsHyphen)
{
    CharMetricsList list = wordOf("remarkable"); // cuts after 50 and 70 pixels
    ASSERT_TRUE(list.markSyllables(1));
    EXPECT_EQ(list.lastCutWithin(1000, 10), 6);
    EXPECT_EQ(list.lastCutWithin(81, 10), 6);
    EXPECT_EQ(list.lastCutWithin(80, 10), 4);
    EXPECT_EQ(list.lastCutWithin(60, 10), -1);
}

TEST(Hyphenation, CharactersAreMeasuredThroughTheCodePage)
{
    CharMetricsList list;
    std::string seen;
    auto measure = [&](const char*, uint32_t length) {
        seen += std::to_string(length);
        return static_cast<int32_t>(length) * 7;
    };
    // Shift-JIS: one double-byte character between two single bytes.
    const char text[] = {'a', '\x82', '\xa0', 'b'};
    ASSERT_TRUE(list.addText(text, 4, 932, measure));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(seen, "121");
    EXPECT_EQ(list[1].value, 0x82a0);
    EXPECT_EQ(list[1].x, 7);
    EXPECT_EQ(list[2].x, 21);
    // A lead byte at the end has no trail byte.
    CharMetricsList cut;
    EXPECT_FALSE(cut.addText(text, 2, 932, measure));
    // Single-byte pages take every byte alone, whatever it is.
    CharMetricsList single;
    ASSERT_TRUE(single.addText(text, 4, 1252, measure));
    EXPECT_EQ(single.size(), 4u);
}

TEST(Hyphenation, AFlagSetBeforeMarkingGoesWhenTheWordHasTooFewSyllables)
{
    // Flags given through the list's entries or by an explicit hyphen are
    // cleared with the ones marking sets, also when marking set none.
    struct Case {
        const char* name;
        const char* word;
        void (*flag)(CharMetricsList&);
    } cases[] = {
        {"through an entry", "garden", [](CharMetricsList& l) { l[2].breakAfter = 1; }},
        {"by a hyphen", "bb-cc", [](CharMetricsList& l) { EXPECT_EQ(l.findExplicitHyphen(1000), 2); }},
        {"after a clear", "aaaa", [](CharMetricsList& l) {
             l.clearFlags();
             l[1].breakAfter = 1;
         }},
    };
    for (const Case& c : cases) {
        CharMetricsList list = wordOf(c.word);
        c.flag(list);
        EXPECT_FALSE(list.markSyllables(1)) << c.name;
        EXPECT_EQ(cuts(list), c.word) << c.name;
    }
}

TEST(Hyphenation, BytesAreCollectedAsCharactersOneByOne)
{
    // Runs longer than the blocks bytes are taken in, with rooms that stop
    // the list before, at and past a block's end, after entries already
    // there, against characters added one at a time.
    auto width = [](const char* byte, uint32_t) { return int32_t(static_cast<uint8_t>(*byte) % 5); };
    for (uint32_t before : {0u, 3u, 300u}) {
        for (uint32_t length : {1u, 256u, 257u, 511u, 512u, 513u, 1100u}) {
            for (int32_t room : {0, 1, 250, 500, 1000, 1030, 2000, INT32_MAX}) {
                std::string text;
                for (uint32_t i = 0; i < before + length; ++i)
                    text += static_cast<char>('a' + (i * 7 + i / 13) % 26);
                CharMetricsList expected, collected;
                engine::ByteWidths widths;
                for (CharMetricsList* list : {&expected, &collected}) {
                    for (uint32_t i = 0; i < before; ++i)
                        list->add(width(&text[i], 1), static_cast<uint8_t>(text[i]));
                }
                for (uint32_t i = before; i < text.size() && !expected.isPastRoom(room); ++i)
                    expected.add(width(&text[i], 1), static_cast<uint8_t>(text[i]));
                collected.addBytes(text.data() + before, length, widths, width, room);
                const std::string what = std::to_string(before) + "+" + std::to_string(length) + " room " +
                                         std::to_string(room);
                ASSERT_EQ(collected.size(), expected.size()) << what;
                for (uint32_t i = 0; i < expected.size(); ++i) {
                    ASSERT_EQ(collected[i].x, expected[i].x) << what << " at " << i;
                    ASSERT_EQ(collected[i].width, expected[i].width) << what << " at " << i;
                    ASSERT_EQ(collected[i].value, expected[i].value) << what << " at " << i;
                    ASSERT_EQ(collected[i].breakAfter, 0) << what << " at " << i;
                }
            }
        }
    }
}

TEST(Hyphenation, EdgesBelowALimitAsReadOneByOne)
{
    // Searches for the entries below a width give what reading the entries
    // from the first gives, also where widths are nothing or below nothing
    // (right edges that do not only grow) or were changed afterwards.
    struct Case {
        const char* name;
        std::vector<int32_t> widths;
        bool changed;
    } cases[] = {
        {"even", {10, 10, 10, 10, 10, 10, 10}, false},
        {"some nothing", {0, 7, 0, 0, 12, 0, 3, 0}, false},
        {"all nothing", {0, 0, 0, 0}, false},
        {"one below nothing", {10, -15, 10, 10, 10, 10}, false},
        {"changed", {10, 10, 10, 10, 10, 10}, true},
        {"empty", {}, false},
    };
    for (const Case& c : cases) {
        CharMetricsList list;
        for (size_t i = 0; i < c.widths.size(); ++i)
            list.add(c.widths[i], static_cast<uint16_t>(i % 2 ? '-' : 'a'));
        if (c.changed)
            list[2].x = 100; // right edges now 10, 20, 110, 40, ...
        for (uint32_t i = 0; i < list.size(); i += 2)
            list[i].breakAfter = 1;
        const CharMetricsList& read = list;
        for (int32_t limit = -20; limit <= 120; ++limit) {
            uint32_t below = 0;
            while (below < read.size() && read[below].x + read[below].width < limit)
                ++below;
            EXPECT_EQ(read.countBelow(limit), below) << c.name << " " << limit;
            int32_t last = -1;
            for (uint32_t i = 0; i < read.size(); ++i) {
                if (read[i].breakAfter && read[i].x + read[i].width + 4 < limit)
                    last = int32_t(i);
            }
            EXPECT_EQ(read.lastCutWithin(limit, 4), last) << c.name << " " << limit;
            int32_t hyphen = -1;
            for (uint32_t i = 1; i < below && hyphen < 0; ++i) {
                if (read[i].value == '-')
                    hyphen = int32_t(i);
            }
            CharMetricsList copy;
            for (uint32_t i = 0; i < read.size(); ++i)
                copy.add(read[i].width, read[i].value);
            if (!c.changed) {
                EXPECT_EQ(copy.findExplicitHyphen(limit), hyphen) << c.name << " " << limit;
            }
        }
    }
}
