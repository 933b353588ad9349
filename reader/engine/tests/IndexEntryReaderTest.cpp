// Tagged values of index entries: one-bit and multi-bit TAGX fields over two
// control bytes, lengths from the length varints, multi-byte varints, the
// bisecting search of a sorted value list and entry links.
#include "reader/engine/index/DictionaryIndex.h"
#include "reader/engine/index/IndexEntryReader.h"
#include "support/IndexBook.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace engine {
namespace {

using namespace testing;

// Control byte 1: tag 5 (two bits, one value each), tag 6 (two bits, two
// values each), tag 8 (one bit, one value), tag 9 (one bit, two values).
// Control byte 2: tag 12 (one bit), tag 13 (three bits, one value each).
IndexSpec taggedSpec(std::vector<IndexEntry> entries)
{
    IndexSpec s;
    s.controlBytes = {{{5, 1, 0x03}, {6, 2, 0x0C}, {8, 1, 0x10}, {9, 2, 0x20}}, {{12, 1, 0x01}, {13, 1, 0x0E}}};
    s.entries = std::move(entries);
    s.entriesPerRecord = 2;
    return s;
}

class EntryReader : public ::testing::Test {
protected:
    void open(const IndexSpec& spec)
    {
        ASSERT_TRUE(book_.openIndexRecords(buildIndex(spec)));
        int32_t master = -1;
        index_ = book_.book().openIndex(1, master);
        ASSERT_TRUE(index_);
    }
    // All values of a tag, or nullopt-like {-1} when the tag is absent.
    std::vector<int64_t> values(IndexEntryReader& r, uint8_t tag)
    {
        uint32_t length = 0, per = 0;
        if (r.findTag(tag, length, per))
            return {-1};
        std::vector<int64_t> out;
        uint32_t v;
        while (!r.readValues(&v, 1))
            out.push_back(v);
        return out;
    }

    IndexBook book_;
    std::unique_ptr<DictionaryIndex> index_;
};

TEST_F(EntryReader, FieldsOfEveryWidth)
{
    open(taggedSpec({
        // Tag 5 with four values: all ones, its length from a length varint.
        {"a", {{5, {10, 20, 30, 40}}, {8, {99}}}},
        // Tag 6 field value 2 with two values per entry: four varints.
        {"b", {{6, {1, 2, 3, 4}}, {8, {7}}, {12, {5}}}},
        // Tag 13: seven or more values take the length form of three bits.
        {"c", {{13, {1, 2, 3, 4, 5, 6, 7, 8}}, {5, {3}}, {9, {128, 16384}}}},
        // Multi-byte values and the largest 32-bit value.
        {"d", {{5, {127, 128}}, {12, {0xFFFFFFFF}}, {13, {2097152}}}},
        {"e", {}},
    }));
    struct Case {
        int entry;
        uint8_t tag;
        std::vector<int64_t> values;
    };
    const Case cases[] = {
        {0, 5, {10, 20, 30, 40}}, {0, 8, {99}},  {0, 6, {-1}},        {0, 12, {-1}},
        {1, 6, {1, 2, 3, 4}},     {1, 8, {7}},   {1, 12, {5}},        {1, 5, {-1}},
        {2, 13, {1, 2, 3, 4, 5, 6, 7, 8}},       {2, 5, {3}},         {2, 9, {128, 16384}},
        {3, 5, {127, 128}},       {3, 12, {0xFFFFFFFF}},              {3, 13, {2097152}},
        {4, 5, {-1}},             {4, 13, {-1}},
        // Tags the TAGX does not know.
        {0, 7, {-1}},             {1, 0, {-1}},
    };
    IndexEntryReader r(*index_);
    ASSERT_TRUE(r.valid());
    for (const Case& c : cases) {
        ASSERT_FALSE(r.select(index_->positionOf(c.entry))) << c.entry;
        EXPECT_EQ(values(r, c.tag), c.values) << "entry " << c.entry << " tag " << int(c.tag);
    }
}

TEST_F(EntryReader, LengthsAndGroups)
{
    open(taggedSpec({{"a", {{5, {10, 200, 30, 40}}, {6, {1, 2, 3, 4}}}}}));
    IndexEntryReader r(*index_);
    ASSERT_FALSE(r.select(IndexPosition{1, 0}));
    uint32_t length = 0, per = 0;
    ASSERT_FALSE(r.findTag(5, length, per));
    EXPECT_EQ(length, 5u); // 200 takes two bytes
    EXPECT_EQ(per, 1u);
    EXPECT_EQ(r.valueGroups(length, per), 4u);
    uint32_t v[4];
    EXPECT_FALSE(r.readValues(v, 4));
    EXPECT_EQ(v[1], 200u);
    EXPECT_TRUE(r.readValues(v, 1));
    ASSERT_FALSE(r.findTag(6, length, per));
    EXPECT_EQ(per, 2u);
    EXPECT_EQ(r.valueGroups(length, per), 2u);
    EXPECT_TRUE(r.readValues(v, 5));
    // Not selected: nothing to find.
    IndexEntryReader fresh(*index_);
    EXPECT_TRUE(fresh.findTag(5, length, per));
    EXPECT_TRUE(fresh.select(IndexPosition{1, 1}));
    EXPECT_TRUE(fresh.select(IndexPosition()));
}

TEST_F(EntryReader, ValuesAroundAKeyBisectingLongLists)
{
    std::mt19937 random(5);
    std::vector<uint32_t> sorted;
    uint32_t v = 0;
    for (int i = 0; i < 300; ++i) {
        v += 1 + random() % (i % 3 == 0 ? 5 : 3000);
        sorted.push_back(v);
    }
    const std::vector<uint32_t> small = {3, 9, 27};
    open(taggedSpec({{"a", {{13, sorted}}}, {"b", {{13, small}}}}));
    IndexEntryReader r(*index_);
    for (const std::vector<uint32_t>* list : {&std::as_const(sorted), &small}) {
        ASSERT_FALSE(r.select(IndexPosition{1, list == &sorted ? 0u : 1u}));
        std::vector<uint32_t> keys = {0, 1, list->back(), list->back() + 1, 0xFFFFFFFF};
        for (uint32_t x : *list) {
            keys.push_back(x);
            keys.push_back(x - 1);
            keys.push_back(x + 1);
        }
        for (uint32_t key : keys)
            for (int32_t offset : {0, 1, -1, -3, 5, -1000, 1000}) {
                const int64_t at = std::lower_bound(list->begin(), list->end(), key) - list->begin();
                const int64_t from = std::clamp<int64_t>(at + offset, 0, int64_t(list->size()));
                const int64_t expected = std::min<int64_t>(4, int64_t(list->size()) - from);
                uint32_t got[4] = {};
                ASSERT_EQ(r.readValuesAround(key, 13, got, 4, offset), uint32_t(expected))
                    << key << " " << offset;
                for (int64_t i = 0; i < expected; ++i)
                    EXPECT_EQ(got[i], (*list)[size_t(from + i)]) << key << " " << offset;
            }
        uint32_t got[1];
        EXPECT_EQ(r.readValuesAround(0, 5, got, 1, 0), 0u);
    }
}

TEST_F(EntryReader, FollowsLinksInsideTheIndex)
{
    open(taggedSpec({{"a", {{8, {2}}}}, {"b", {{8, {3}}}}, {"c", {}}}));
    IndexEntryReader r(*index_);
    IndexPosition p{1, 0};
    EXPECT_TRUE(r.followEntryLink(p, 8));
    EXPECT_EQ(index_->entryNumber(p), 2);
    // Entry 3 does not exist: the position stays.
    p = IndexPosition{1, 1};
    EXPECT_FALSE(r.followEntryLink(p, 8));
    EXPECT_EQ(p, (IndexPosition{1, 1}));
    p = IndexPosition{2, 0};
    EXPECT_FALSE(r.followEntryLink(p, 8));
}

TEST_F(EntryReader, TagTableWithWrongEndFlagsIsIgnored)
{
    IndexSpec s = taggedSpec({{"a", {{8, {1}}}}});
    std::vector<Bytes> records = buildIndex(s);
    // The control byte count (offset 8 of the TAGX) says three.
    foundation::writeU32BE(records[0].data() + s.headerLength + 8, 3);
    ASSERT_TRUE(book_.openIndexRecords(records));
    int32_t master = -1;
    index_ = book_.book().openIndex(1, master);
    ASSERT_TRUE(index_);
    IndexEntryReader r(*index_);
    EXPECT_FALSE(r.valid());
    EXPECT_TRUE(r.select(IndexPosition{1, 0}));
    // The keys still read.
    IndexPosition p;
    EXPECT_TRUE(index_->find(reinterpret_cast<const uint8_t*>("a"), 1, p, true));
}

} // namespace
} // namespace engine
