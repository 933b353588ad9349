// A book's indexes: opening them by kind from record 0, the look-up index
// behind metadata kinds 4 and 5, and damaged index records, which must fail
// cleanly or read as absent entries without reading outside a record.
#include "reader/engine/Book.h"
#include "reader/engine/index/BookIndex.h"
#include "reader/engine/index/DictionaryIndex.h"
#include "reader/engine/index/IndexEntryReader.h"
#include "support/IndexBook.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace engine {
namespace {

using namespace testing;

// Builds small index records in memory, places them in a book as extra records and reads them back
// through Book, BookIndex and IndexEntryReader. An IndexSpec describes the entries, buildIndex
// turns it into a master record followed by its sub-index records, and the BookSpec fields tell
// record 0 where each master lies. The damage tests alter the raw records between building and
// opening, so the readers meet the bad bytes as they would in a file. Expected record numbers and
// counts follow from entriesPerRecord, so a change there moves them.
const uint8_t* bytes(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

// Gives each key tag 1 with its own place in the list as the value, so keys "a1", "a2" carry 0 and
// 1. Tag 7 is declared in the control bytes but no entry uses it. The keys are stored in the order
// given, so callers pass them already sorted.
IndexSpec wordSpec(std::vector<std::string> keys, uint32_t perRecord)
{
    IndexSpec s;
    s.controlBytes = {{{1, 1, 0x01}, {7, 2, 0x02}}};
    for (size_t i = 0; i < keys.size(); ++i)
        s.entries.push_back(IndexEntry{keys[i], {{1, {uint32_t(i)}}}});
    s.entriesPerRecord = perRecord;
    return s;
}

TEST(BookIndex, OpensEachKindFromRecordZero)
{
    // At four entries per record each of the three indexes needs one sub-index record, so each
    // takes two records: a master and its sub-index. That puts the masters at first, first + 2 and
    // first + 4, the numbers used in the cases below.
    const std::vector<Bytes> a = buildIndex(wordSpec({"a1", "a2"}, 4));
    const std::vector<Bytes> b = buildIndex(wordSpec({"b1"}, 4));
    const std::vector<Bytes> c = buildIndex(wordSpec({"c1", "c2", "c3"}, 4));
    BookSpec spec = indexBookSpec();
    spec.extraRecords = a;
    spec.extraRecords.insert(spec.extraRecords.end(), b.begin(), b.end());
    spec.extraRecords.insert(spec.extraRecords.end(), c.begin(), c.end());
    // Kinds 0 and 1 both open from this one field, which is why their two cases expect the same
    // master and the same total.
    spec.indexRecord = extraRecord(0);
    spec.kind2Index = extraRecord(uint32_t(a.size()));
    spec.kind3Index = extraRecord(uint32_t(a.size() + b.size()));
    IndexBook book;
    ASSERT_TRUE(book.open(spec));
    const int32_t first = int32_t(book.built().firstExtra);
    struct Case {
        int32_t kind;
        int32_t master;
        uint32_t total;
    };
    const Case cases[] = {
        {0, first, 2}, {1, first, 2}, {2, first + 2, 1}, {3, first + 4, 3}, {4, -1, 0}, {-1, -1, 0},
    };
    for (const Case& k : cases) {
        // The start value is neither -1 nor a real master here, so the kinds without an index
        // prove that openIndex writes -1 and does not just leave the variable alone.
        int32_t master = 1234;
        auto index = book.book().openIndex(k.kind, master);
        EXPECT_EQ(master, k.master) << k.kind;
        EXPECT_EQ(bool(index), k.master != -1) << k.kind;
        if (index) {
            EXPECT_EQ(index->totalEntries(), k.total) << k.kind;
        }
    }
    // A sub-index record is no master; -1 and past the records give nothing.
    EXPECT_FALSE(book.book().openIndexAt(first + 1));
    EXPECT_FALSE(book.book().openIndexAt(-1));
    EXPECT_FALSE(book.book().openIndexAt(60000));
    EXPECT_TRUE(book.book().openIndexAt(first + 4));
    // A secondary index record that is no ending-rule index is not attached.
    spec.secondaryIndex = extraRecord(uint32_t(a.size()));
    IndexBook withSecondary;
    ASSERT_TRUE(withSecondary.open(spec));
    int32_t master = -1;
    auto index = withSecondary.book().openIndex(0, master);
    ASSERT_TRUE(index);
    // The index itself must still open: an unusable secondary record costs only the secondary
    // index, not the primary one.
    EXPECT_EQ(index->secondary(), nullptr);
}

TEST(BookIndex, BookWithoutIndexes)
{
    IndexBook book;
    ASSERT_TRUE(book.open(indexBookSpec()));
    // Starts at 5 so that the -1 expected below can only have been written by the call.
    int32_t master = 5;
    EXPECT_FALSE(book.book().openIndex(0, master));
    EXPECT_EQ(master, -1);
    MetadataItem item;
    EXPECT_FALSE(book.book().findMetadataItem(bytes("x"), 1, METADATA_LOOKUP, item, -1));
    // The count is -1 when there is no look-up index, which keeps that case apart from an index
    // with no entries.
    EXPECT_EQ(book.book().metadataCount(METADATA_LOOKUP), -1);
}

// Opens a book around one small look-up index and keeps the result of the last look-up in item_. A
// test calls open once for each set of records, with or without a damage function, and then lookup
// as often as it needs.
class LookupIndex : public ::testing::Test {
protected:
    // Entries: "alpha" (record 5, secondary record 7, pairs 10->100 and
    // 12->120), "beta" (record 6), "delta" (no record tag).
    void open(const std::function<void(std::vector<Bytes>&)>& damage = nullptr)
    {
        IndexSpec s;
        // The two-bit mask 0x0C gives tag 6 room for a count above one, which "alpha" needs for
        // its two pairs; tags 1 and 2 have one bit each.
        s.controlBytes = {{{1, 1, 0x01}, {2, 1, 0x02}, {6, 2, 0x0C}}};
        s.entries = {IndexEntry{"alpha", {{1, {5}}, {2, {7}}, {6, {10, 100, 12, 120}}}},
                     IndexEntry{"beta", {{1, {6}}}}, IndexEntry{"delta", {{6, {1, 2}}}}};
        // Three entries at two per record make two sub-index records: "alpha" and "beta" in the
        // first, "delta" alone in the second.
        s.entriesPerRecord = 2;
        std::vector<Bytes> records = buildIndex(s);
        if (damage)
            damage(records);
        BookSpec spec = indexBookSpec();
        spec.indexRecord = 3;
        spec.lookupIndex = extraRecord(0);
        // Record numbers in the entries count from this record, so the 5 stored for "alpha" comes
        // back as 5 + 20 = 25. The extra number of a look-up is shifted the other way: 32 becomes
        // 32 - 20 = 12, which picks the pair 12->120.
        spec.firstNonBook = 20;
        spec.extraRecords = records;
        ASSERT_TRUE(book_.open(spec));
    }
    bool lookup(const char* text, int32_t kind, int32_t extra)
    {
        // Cleared before each call so that no field left from an earlier look-up can satisfy a
        // later check.
        item_ = MetadataItem();
        return book_.book().findMetadataItem(bytes(text), uint32_t(std::strlen(text)), kind, item_, extra);
    }

    IndexBook book_;
    MetadataItem item_;
};

TEST_F(LookupIndex, FindsRecordsAndPairedNumbers)
{
    open();
    struct Case {
        const char* text;
        int32_t kind;
        int32_t extra;
        bool found;
        int32_t position;
        int32_t second;
    };
    // An extra of -1 asks for no paired number and leaves second at 0. "alz" sorts between "alpha"
    // and "beta", so it lands on "beta" and gives 6 + 20 = 26. The last row gives 3, the
    // indexRecord field itself, without the shift by 20. Where found is false, position and second
    // are not compared.
    const Case cases[] = {
        {"alpha", METADATA_LOOKUP, -1, true, 25, 0},
        {"alpha", METADATA_LOOKUP_SECONDARY, -1, true, 27, 0},
        {"beta", METADATA_LOOKUP, -1, true, 26, 0},
        // Paired numbers: extra less the first non-book record.
        {"alpha", METADATA_LOOKUP, 32, true, 25, 120},
        {"alpha", METADATA_LOOKUP, 30, true, 25, 100},
        {"alpha", METADATA_LOOKUP, 31, false, 25, -1},
        {"beta", METADATA_LOOKUP, 30, false, 26, -1},
        // Not found but not empty: the entry at the insertion position.
        {"alz", METADATA_LOOKUP, -1, true, 26, 0},
        // Past the last entry, or an entry without the tag.
        {"zz", METADATA_LOOKUP, -1, false, 0, 0},
        {"delta", METADATA_LOOKUP, -1, false, 0, 0},
        {"beta", METADATA_LOOKUP_SECONDARY, -1, false, 0, 0},
        // Empty and not found: the index record of kinds 0 and 1.
        {"", METADATA_LOOKUP, -1, true, 3, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lookup(c.text, c.kind, c.extra), c.found) << c.text << " " << c.kind << " " << c.extra;
        if (c.found) {
            // The kind comes back as METADATA_LOOKUP even when the secondary kind was asked for;
            // only the position tells the two apart, 25 against 27.
            EXPECT_EQ(item_.kind, METADATA_LOOKUP) << c.text;
            EXPECT_EQ(item_.position, c.position) << c.text;
            EXPECT_EQ(item_.second, c.second) << c.text << " " << c.extra;
        }
    }
}

TEST_F(LookupIndex, DamagedRecordsFailCleanly)
{
    // r[0] is the master and r[1] the sub-index record that holds "alpha", so damage to either
    // lies on the path of the look-up. The header numbers changed are the header length at byte 4,
    // the kind at byte 12 and the IDXT position at byte 20. The kind is 0 in a master and 1 in a
    // sub-index, and each damage writes the other's number.
    const std::vector<std::pair<const char*, std::function<void(std::vector<Bytes>&)>>> damages = {
        {"master magic", [](std::vector<Bytes>& r) { r[0][0] = 'X'; }},
        {"master kind", [](std::vector<Bytes>& r) { foundation::writeU32BE(r[0].data() + 12, 1); }},
        {"header length", [](std::vector<Bytes>& r) { foundation::writeU32BE(r[0].data() + 4, 0x10000); }},
        {"master IDXT", [](std::vector<Bytes>& r) { foundation::writeU32BE(r[0].data() + 20, 0xFFFFFFF0); }},
        {"sub-index magic", [](std::vector<Bytes>& r) { r[1][1] = 'X'; }},
        {"sub-index kind", [](std::vector<Bytes>& r) { foundation::writeU32BE(r[1].data() + 12, 0); }},
        {"truncated master", [](std::vector<Bytes>& r) { r[0].resize(30); }},
        {"missing sub-index", [](std::vector<Bytes>& r) { r.resize(1); }},
    };
    for (const auto& [name, damage] : damages) {
        // open asserts that the book itself opens, so a damaged index must not stop the book; the
        // fault may show only in the look-up.
        open(damage);
        EXPECT_FALSE(lookup("alpha", METADATA_LOOKUP, -1)) << name;
    }
}

TEST(BookIndex, BrowserLookUpsInTheKindThreeIndex)
{
    IndexData data;
    // add returns a reference into the data records. An entry stores it after the text's length,
    // so "home.html" becomes the pair {9, home} and "Where it starts" becomes {15, start}. The
    // lengths are written by hand and must follow any change of the texts.
    const uint32_t home = data.add("home.html"), start = data.add("Where it starts"), map = data.add("map.html");
    IndexSpec s;
    s.controlBytes = {{{6, 2, 0x01}, {7, 2, 0x02}}};
    s.entries = {IndexEntry{"Home", {{6, {9, home}}, {7, {15, start}}}}, IndexEntry{"Map", {{6, {8, map}}}},
                 IndexEntry{"Zed", {{6, {4, 9u << 16}}}}};
    s.dataRecords = data.records();
    BookSpec spec = indexBookSpec();
    spec.kind3Index = extraRecord(0);
    spec.extraRecords = buildIndex(s);
    IndexBook book;
    ASSERT_TRUE(book.open(spec));
    foundation::ByteString key, text;
    EXPECT_TRUE(indexEntryTexts(book.book(), 0, key, text));
    EXPECT_EQ(key.view(), "Home");
    EXPECT_EQ(text.view(), "Where it starts");
    EXPECT_TRUE(indexEntryTexts(book.book(), 1, key, text));
    EXPECT_EQ(key.view(), "Map");
    // "Map" has no tag 7, and the call must empty the text left by "Home" while still succeeding.
    EXPECT_TRUE(text.isEmpty());
    EXPECT_FALSE(indexEntryTexts(book.book(), -1, key, text));
    EXPECT_FALSE(indexEntryTexts(book.book(), 3, key, text));
    EXPECT_TRUE(key.isEmpty());

    // An entry is chosen either by its key with the number -1, or by its number with a null key,
    // as in the next call.
    EXPECT_TRUE(indexEntryData(book.book(), bytes("Map"), 3, -1, text));
    EXPECT_EQ(text.view(), "map.html");
    EXPECT_TRUE(indexEntryData(book.book(), nullptr, 0, 0, text));
    EXPECT_EQ(text.view(), "home.html");
    // Not found, a reference past the data records, no entry.
    EXPECT_FALSE(indexEntryData(book.book(), bytes("Nope"), 4, 0, text));
    EXPECT_FALSE(indexEntryData(book.book(), bytes("Zed"), 3, -1, text));
    EXPECT_FALSE(indexEntryData(book.book(), nullptr, 0, -1, text));
    EXPECT_TRUE(text.isEmpty());

    IndexBook none;
    ASSERT_TRUE(none.open(indexBookSpec()));
    EXPECT_FALSE(indexEntryTexts(none.book(), 0, key, text));
    EXPECT_FALSE(indexEntryData(none.book(), nullptr, 0, 0, text));
}

// One sub-index record (2 entries) of an index with a bad entry of each
// kind, and the records around it still readable.
TEST(DamagedIndex, BadEntriesReadAsAbsent)
{
    struct Damage {
        const char* name;
        std::function<void(std::vector<Bytes>&)> apply;
    };
    // Finds where the 16-bit offset of entry i is kept: the IDXT position is read from byte 20 of
    // the record, 4 bytes are skipped for its magic, and each offset takes 2. Entry 1 therefore
    // lies at IDXT + 6.
    auto idxtEntry = [](Bytes& r, uint32_t i) { return foundation::readU32BE(r.data() + 20) + 4 + 2 * i; };
    const Damage damages[] = {
        {"entry offset past the record",
         [&](std::vector<Bytes>& r) { foundation::writeU16BE(r[2].data() + idxtEntry(r[2], 1), 0xFFF0); }},
        {"key length past the record",
         [&](std::vector<Bytes>& r) {
             // An entry starts with its key length in one byte, so 0xFF makes a one-letter key
             // claim 255 bytes.
             const uint16_t at = foundation::readU16BE(r[2].data() + idxtEntry(r[2], 1));
             r[2][at] = 0xFF;
         }},
        {"values cut at the record end",
         [&](std::vector<Bytes>& r) {
             // Move the IDXT in front of the last entry, whose values then
             // end the record, and cut the last byte of its last varint.
             Bytes& sub = r[2];
             const uint32_t idxt = foundation::readU32BE(sub.data() + 20);
             const uint16_t last = foundation::readU16BE(sub.data() + idxt + 4 + 2);
             Bytes head(sub.begin(), sub.begin() + last);
             Bytes tail(sub.begin() + last, sub.begin() + idxt);
             const uint32_t newIdxt = uint32_t(head.size());
             head.insert(head.end(), sub.begin() + idxt, sub.end());
             const uint32_t tailAt = uint32_t(head.size());
             head.insert(head.end(), tail.begin(), tail.end() - 1);
             // Both stored positions have to follow the move, or the reader would look in the old
             // places and fail for another reason than the missing byte. The first entry has not
             // moved, so its offset stays.
             foundation::writeU32BE(head.data() + 20, newIdxt);
             foundation::writeU16BE(head.data() + newIdxt + 4 + 2, uint16_t(tailAt));
             sub = head;
         }},
    };
    for (const Damage& d : damages) {
        IndexSpec s;
        s.controlBytes = {{{1, 1, 0x03}}};
        for (int i = 0; i < 6; ++i)
            s.entries.push_back(
                IndexEntry{std::string(1, char('a' + i)), {{1, {uint32_t(100 + i), uint32_t(200 + i)}}}});
        // Six entries at two per record fill three sub-index records. The damage goes to entry 1
        // of r[2], which is "d", so there are sound records before and after it.
        s.entriesPerRecord = 2;
        std::vector<Bytes> records = buildIndex(s);
        d.apply(records);
        IndexBook book;
        ASSERT_TRUE(book.openIndexRecords(records)) << d.name;
        int32_t master = -1;
        auto index = book.book().openIndex(1, master);
        ASSERT_TRUE(index) << d.name;
        IndexEntryReader reader(*index);
        ASSERT_TRUE(reader.valid());
        uint32_t bad = 0;
        for (int32_t n = 0; n < 6; ++n) {
            const IndexPosition p = index->positionOf(n);
            uint32_t length = 0;
            const uint8_t* key = index->entryTextBytes(p, length);
            uint32_t l, per, v[2] = {};
            // select, findTag and readValues give a false result on success, hence the negations.
            // The key is tested first, so nothing is selected for an entry whose key cannot be
            // read.
            const bool readable = key && !reader.select(p) && !reader.findTag(1, l, per) && !reader.readValues(v, 2);
            if (!readable) {
                ++bad;
                continue;
            }
            EXPECT_EQ(length, 1u) << d.name;
            EXPECT_EQ(v[0], uint32_t(100 + n)) << d.name;
        }
        // Exactly one entry may be lost. "c", which shares the damaged record with "d", must still
        // give its key and both its values.
        EXPECT_EQ(bad, 1u) << d.name;
        // Finding still works around it.
        IndexPosition p;
        // "a" lies in the sub-index record before the damaged one and "f" in the one after it.
        EXPECT_TRUE(index->find(bytes("a"), 1, p, true)) << d.name;
        EXPECT_TRUE(index->find(bytes("f"), 1, p, true)) << d.name;
    }
}

TEST(DamagedIndex, MasterCountsAboveTheRecordsAreCapped)
{
    IndexSpec s;
    s.controlBytes = {{{1, 1, 0x01}}};
    for (int i = 0; i < 9; ++i)
        s.entries.push_back(IndexEntry{std::string(1, char('a' + i)), {}});
    s.entriesPerRecord = 3;
    // The master claims 3, 60000 and 2 entries and a total of 70000.
    s.masterCounts = {3, 60000, 2};
    s.totalOverride = 70000;
    IndexBook book;
    ASSERT_TRUE(book.openIndexRecords(buildIndex(s)));
    int32_t master = -1;
    auto index = book.book().openIndex(1, master);
    ASSERT_TRUE(index);
    // The second record holds only 3 entries, so its claim of 60000 counts as 3. The third is
    // taken at its lower claim of 2, though it holds 3. The total is 3 + 3 + 2 = 8, not 70000.
    EXPECT_EQ(index->totalEntries(), 8u);
    for (int32_t n = 0; n < 8; ++n) {
        const IndexPosition p = index->positionOf(n);
        uint32_t length = 0;
        ASSERT_NE(index->entryTextBytes(p, length), nullptr) << n;
        // entryNumber must undo positionOf for each entry, also across record borders.
        EXPECT_EQ(index->entryNumber(p), n);
    }
    EXPECT_TRUE(index->positionOf(8).isNone());
    // This is the last entry of the second sub-index record; records count from 1 here and entries
    // from 0. One step forward must reach {3, 0}, which it would miss if the claimed 60000 were
    // still believed.
    IndexPosition p{2, 2};
    EXPECT_EQ(index->moveBy(p, 1), 0);
    EXPECT_EQ(p, (IndexPosition{3, 0}));
    // A total below the entries caps the walk too.
    s.masterCounts.clear();
    s.totalOverride = 4;
    IndexBook small;
    ASSERT_TRUE(small.openIndexRecords(buildIndex(s)));
    auto capped = small.book().openIndex(1, master);
    ASSERT_TRUE(capped);
    EXPECT_EQ(capped->totalEntries(), 4u);
    EXPECT_TRUE(capped->positionOf(4).isNone());
    // "h" is the eighth entry and is present in the records, but it lies beyond the total of 4 and
    // must not be found.
    EXPECT_FALSE(capped->find(bytes("h"), 1, p, true));
}

} // namespace
} // namespace engine
