// The DATP position table: locating positions through groups and blocks,
// and tables whose offsets or counts do not fit their records.
#include "reader/engine/decode/Datp.h"
#include "support/HuffCdicWriter.h"

#include "foundation/core/Endian.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace engine {
namespace {

using testing::Bytes;
using testing::spansOf;
using testing::datpRecords;

// Checks every position against the lengths laid end to end.
void expectEveryPosition(const DatpTable& table, const std::vector<uint32_t>& lengths)
{
    // `start` is the sum of the lengths before record `r`. A record of length zero has no position
    // of its own, so the inner loop passes over it: with lengths 4, 0, 4, position 4 must be
    // answered as record 3, start 4, length 4.
    uint32_t start = 0;
    for (uint32_t r = 0; r < lengths.size(); ++r) {
        for (uint32_t p = start; p < start + lengths[r]; ++p) {
            uint32_t record = 0, s = 0, l = 0;
            ASSERT_TRUE(table.locate(p, record, s, l)) << p;
            // Located record numbers count from one, while `r` counts from zero.
            EXPECT_EQ(record, r + 1) << p;
            EXPECT_EQ(s, start);
            EXPECT_EQ(l, lengths[r]);
        }
        start += lengths[r];
    }
    // `start` is now the total of all lengths, the first position that belongs to no record. It
    // and the largest 32-bit value must both be refused.
    uint32_t record, s, l;
    EXPECT_FALSE(table.locate(start, record, s, l));
    EXPECT_FALSE(table.locate(0xFFFFFFFFu, record, s, l));
}

TEST(DatpTest, LocatesEveryPosition)
{
    // The shift gives the records per block as a power of two, and `perRecord` the lengths held by
    // each DATP record. Eleven lengths at four per record make groups of 4, 4 and 3, the last one
    // short; a shift of 16 makes a block far larger than the three records it covers.
    struct Case {
        const char* name;
        std::vector<uint32_t> lengths;
        uint32_t shift, perRecord;
    } cases[] = {
        {"blocks of four, one record", {5, 7, 3, 9, 4, 4, 6, 2, 8, 5}, 2, 10},
        {"three groups", {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5}, 1, 4},
        {"a record of length zero", {4, 0, 4, 0, 0, 3}, 0, 6},
        {"one block holds all", {10, 20, 30}, 16, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Bytes> records = datpRecords(c.lengths, c.shift, c.perRecord);
        // The first record alone must tell how long the run of DATP records is, before the table
        // is loaded.
        uint32_t k = 0;
        ASSERT_TRUE(DatpTable::recordCount(records[0], k));
        EXPECT_EQ(k, records.size());
        DatpTable table;
        ASSERT_TRUE(table.load(spansOf(records)));
        expectEveryPosition(table, c.lengths);
    }
}

TEST(DatpTest, TenRecordsInBlocksOfFourHaveThreeBlockStarts)
{
    std::vector<uint32_t> lengths(10, 100);
    std::vector<Bytes> records = datpRecords(lengths, 2, 10);
    // 12 header bytes, one group end, 3 block starts, 10 lengths.
    EXPECT_EQ(records[0].size(), 12u + 4 + 3 * 4 + 10 * 2);
    DatpTable table;
    ASSERT_TRUE(table.load(spansOf(records)));
    uint32_t record, start, length;
    // Ten records of 100 bytes put position 950 in the tenth, which covers 900 to 999 and lies in
    // the third block, the one only partly filled.
    ASSERT_TRUE(table.locate(950, record, start, length));
    EXPECT_EQ(record, 10u);
    EXPECT_EQ(start, 900u);
}

TEST(DatpTest, TablesThatDoNotFitAreRefused)
{
    // Seven lengths at three per record give groups of 3, 3 and 1, so the cases can damage a
    // first, a middle and a last record.
    const std::vector<Bytes> good = datpRecords({3, 1, 4, 1, 5, 9, 2}, 1, 3);
    ASSERT_EQ(good.size(), 3u);
    struct Case {
        const char* name;
        std::function<void(std::vector<Bytes>&)> damage;
    } cases[] = {
        {"short first record", [](std::vector<Bytes>& r) { r[0].resize(11); }},
        {"magic", [](std::vector<Bytes>& r) { r[0][0] = 'X'; }},
        {"a record of the run missing", [](std::vector<Bytes>& r) { r.pop_back(); }},
        {"tables cut", [](std::vector<Bytes>& r) { r[0].pop_back(); }},
        {"later record cut", [](std::vector<Bytes>& r) { r[2].resize(r[2].size() - 2); }},
        {"later record without header", [](std::vector<Bytes>& r) { r[1].resize(8); }},
        {"offset past the record", [](std::vector<Bytes>& r) { foundation::writeU32BE(r[1].data() + 4, 0xFFFFFFF0u); }},
        {"count larger than the record", [](std::vector<Bytes>& r) { foundation::writeU16BE(r[0].data() + 10, 0xFFFF); }},
        {"more records announced", [](std::vector<Bytes>& r) { r[0][8] = 200; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case damages its own copy, so one kind of damage cannot hide another.
        std::vector<Bytes> records = good;
        c.damage(records);
        DatpTable table;
        EXPECT_FALSE(table.load(spansOf(records)));
        // After a refused load the table must answer nothing, not even for position 0, which the
        // undamaged records cover.
        uint32_t record, start, length;
        EXPECT_FALSE(table.locate(0, record, start, length));
    }
}

TEST(DatpTest, NoGroupsLocateNothing)
{
    // A bare header whose counts are all zero has nothing that fails to fit, so it loads, unlike
    // the damaged tables above. It covers no position, so even 0 is not found.
    Bytes header = {'D', 'A', 'T', 'P', 0, 0, 0, 12, 0, 0, 0, 0};
    std::vector<Bytes> records = {header};
    DatpTable table;
    ASSERT_TRUE(table.load(spansOf(records)));
    uint32_t record, start, length;
    EXPECT_FALSE(table.locate(0, record, start, length));
}

} // namespace
} // namespace engine
