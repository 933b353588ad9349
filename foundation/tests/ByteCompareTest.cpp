// Byte comparisons, the collated order, the char-map look-up and index cycling.
#include "foundation/containers/ByteCompare.h"
#include "foundation/containers/CycleIndex.h"

#include <gtest/gtest.h>

#include <string>

using namespace foundation;

namespace {
// The returned pointer reaches into s and holds no length, so callers pass the size separately and
// s must stay alive and unchanged meanwhile.
const uint8_t* bytes(const std::string& s)
{
    return reinterpret_cast<const uint8_t*>(s.data());
}
} // namespace

TEST(ByteCompare, CompareBytesOrdersUnsignedThenByLength)
{
    struct Case {
        std::string a, b;
        int want;
    };
    // Each answer must be exactly -1, 0 or 1, not just have the right sign. "\x7f" sorts before
    // "\x80" only when bytes compare unsigned: as signed chars 0x80 would be -128. Length decides
    // only when one text begins with the other, so "b" comes after the longer "abc".
    const Case cases[] = {
        {"ab", "abc", -1}, {"abc", "ab", 1}, {"", "", 0},     {"", "a", -1},  {"a", "", 1},
        {"abc", "abd", -1}, {"b", "abc", 1}, {"same", "same", 0}, {"\x7f", "\x80", -1}, {"\xff", "a", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compareBytes(bytes(c.a), uint32_t(c.a.size()), bytes(c.b), uint32_t(c.b.size())), c.want)
            << '"' << c.a << "\" vs \"" << c.b << '"';
}

TEST(ByteCompare, CompareCollatedSkipsBytesMappedToZero)
{
    uint8_t table[256];
    for (int i = 0; i < 256; ++i)
        table[i] = uint8_t(i);
    // A byte mapped to 0 takes no part in the comparison, so "a-b" compares as "ab": equal to
    // "ab", and before "abc" because it runs out first.
    table[uint8_t('-')] = 0;
    for (int c = 'A'; c <= 'Z'; ++c)
        table[c] = uint8_t(c - 'A' + 'a');
    struct Case {
        std::string a, b;
        int want;
    };
    // Bytes left over at the end are skipped too: "-" equals the empty text, while "x-" still has
    // its x and comes after it.
    const Case cases[] = {
        {"a-b", "ab", 0},   {"-", "", 0},     {"--a", "a--", 0}, {"Ab", "ab", 0},
        {"a-b", "abc", -1}, {"ac", "a-b", 1}, {"", "-x", -1},    {"x-", "", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compareCollated(bytes(c.a), uint32_t(c.a.size()), bytes(c.b), uint32_t(c.b.size()), table), c.want)
            << '"' << c.a << "\" vs \"" << c.b << '"';
}

TEST(ByteCompare, LookupCharMapFindsEveryEntryAndAnswersBlankOtherwise)
{
    const CharMapEntry table[] = {{0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x2026, 0x85},
                                  {0x2020, 0x86}, {0x02C6, 0x88}, {0x2030, 0x89}};
    // The look-up needs the table sorted by code.
    CharMapEntry sorted[7];
    // The table above is in order of value, with 0x20AC first, so a copy is put in order: 0x0192,
    // 0x02C6, 0x201A, 0x2020, 0x2026, 0x2030, 0x20AC.
    std::copy(std::begin(table), std::end(table), sorted);
    std::sort(std::begin(sorted), std::end(sorted),
              [](const CharMapEntry& a, const CharMapEntry& b) { return a.code < b.code; });
    // The first n entries of a sorted table are sorted as well, so each length from 1 to 7 is a
    // valid table and the search meets odd and even counts.
    for (uint32_t n = 1; n <= 7; ++n) {
        for (uint32_t i = 0; i < n; ++i)
            EXPECT_EQ(lookupCharMap(sorted[i].code, sorted, n), sorted[i].value) << "n " << n << " i " << i;
        EXPECT_EQ(lookupCharMap(0x0001, sorted, n), 0x20);
        EXPECT_EQ(lookupCharMap(0xFFFF, sorted, n), 0x20);
        // With n up to 4 this code lies past the last entry; from n = 5 on it falls in the gap
        // between 0x2020 and 0x2026.
        EXPECT_EQ(lookupCharMap(0x2021, sorted, n), 0x20);
    }
    // The code is in the array, but a count of 0 means that no entry may be matched.
    EXPECT_EQ(lookupCharMap(0x20AC, sorted, 0), 0x20);
}

TEST(CycleIndex, StepsAndWraps)
{
    struct Case {
        const char* name;
        bool forward;
        int32_t index, count;
        bool answer;
        int32_t newIndex;
        bool changedFromValid, changed;
    };
    // An index of -1 means no current entry: going forward starts at 0, going backward at count -
    // 1, and changedFromValid stays false. A stale index such as 7 of 3 goes to the last entry, 2,
    // yet counts as a change from a valid one. With a single entry there is nowhere to go, so the
    // answer is false.
    const Case cases[] = {
        {"forward wraps at the end", true, 2, 3, true, 0, true, true},
        {"forward steps", true, 0, 3, true, 1, true, true},
        {"forward from none", true, -1, 3, true, 0, false, true},
        {"backward from none", false, -1, 3, true, 2, false, true},
        {"backward wraps below 0", false, 0, 3, true, 2, true, true},
        {"backward steps", false, 2, 3, true, 1, true, true},
        {"single entry forward", true, 0, 1, false, 0, false, false},
        {"single entry backward", false, 0, 1, false, 0, false, false},
        {"empty list", true, 0, 0, false, 0, false, false},
        {"stale index backward", false, 7, 3, true, 2, true, true},
    };
    for (const Case& c : cases) {
        int32_t newIndex = -99;
        // Both flags start as true, so the cases that want false pass only if cycleIndex writes
        // them.
        bool fromValid = true, changed = true;
        bool answer = cycleIndex(c.forward, c.index, c.count, &newIndex, &fromValid, &changed);
        EXPECT_EQ(answer, c.answer) << c.name;
        EXPECT_EQ(changed, c.changed) << c.name;
        EXPECT_EQ(fromValid, c.changedFromValid) << c.name;
        if (c.count > 0) {
            EXPECT_EQ(newIndex, c.newIndex) << c.name;
        }
    }
}
