// The tagged-record store: fields checked against record and data length,
// child records made, replaced and deleted, the sizes and padding of what
// is written, and growing old records. Fixtures are laid out by hand.
#include "foundation/stores/RecordStore.h"

#include "foundation/files/File.h"

#include "support/PdbImage.h"
#include "support/TaggedRecords.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <string>

using namespace foundation;
using namespace foundationtest;

namespace {

// The smallest concrete store: it adds only an open for one creator and type. As in the other
// store calls that change or fetch data, true means failure.
class TestStore final : public RecordStore {
public:
    bool open(const String& path, bool readOnly) override
    {
        // Lets go of any earlier database first, so one store object can be opened several times
        // in a test.
        close();
        PalmDatabase* db = nullptr;
        const uint32_t flags = readOnly ? FILE_ACCESS_READ | FILE_OPEN_EXISTING
                                        : FILE_ACCESS_READ | FILE_ACCESS_WRITE | FILE_OPEN_EXISTING;
        // The creator and type must match those in parmImage, or the open is refused. Until it
        // succeeds nothing is adopted, and the store stays closed.
        if (openDatabase(path, flags, pdbTag("ZEVO"), pdbTag("TEST"), &db) != StoreOpenResult::Opened)
            return true;
        adopt(db, readOnly);
        return false;
    }
};


const uint32_t PARM = pdbTag("PARM");
const uint32_t DATA = pdbTag("DATA");

// Record 0 "PARM" with 20 data bytes: +0 7, +4 a reference to record id 5,
// +8 -1 (no child), +12 and +16 zero. Record 1 is the DATA child "hello".
PdbImage parmImage()
{
    PdbImage img;
    img.type = "TEST";
    img.creator = "ZEVO";
    // The seed lies above the ids in use, 3 and 5, so an id handed out for a new record does not
    // collide with them.
    img.uniqueIdSeed = 10;
    // The last number of each record is its unique id. The 5 in the second word of PARM is what
    // links it to the DATA record.
    img.records = {{tagged("PARM", words({7, 5, 0xFFFFFFFF, 0, 0})), 0, 3}, {tagged("DATA", "hello"), 0, 5}};
    return img;
}

class RecordStoreTest : public ::testing::Test {
protected:
    // Every test starts from a freshly written file. A test that needs another image overwrites it
    // before calling openStore.
    void SetUp() override { ASSERT_TRUE(writeBytes(path(), parmImage().bytes())); }
    std::string path() const { return root / "store.pdb"; }
    bool openStore(bool readOnly = false) { return store.open(ansiPath(path()), readOnly); }
    // Closes the store first, so that the changes are in the file, then parses the raw bytes
    // without using the store. Afterwards the store must be opened again before further use.
    FileImage saved()
    {
        EXPECT_FALSE(store.close());
        return parseDatabase(readBytes(path()));
    }

    // Declared before the store because members are destroyed in reverse order: the store goes
    // first, while its folder still exists.
    TestRoot root;
    TestStore store;
};

TEST_F(RecordStoreTest, FieldsAreCheckedAgainstTheDataLength)
{
    ASSERT_FALSE(openStore());
    // A field needs four bytes within the 20 of data, so 16 is the last good offset and 18 would
    // end at 22. Offset 24 still lies inside the whole 28-byte record with its 8-byte header,
    // which must not count as data. The low 24 bits of 0x1000003 are 3, so cutting the id down
    // would wrongly find record 0.
    struct Case {
        const char* name;
        uint32_t uid;
        uint32_t offset;
        uint32_t tag;
        bool fails;
        uint32_t value;
    } cases[] = {
        {"first record by the sentinel id", RECORD_FIRST, 0, PARM, false, 7},
        {"the same record by its own id", 3, 0, PARM, false, 7},
        {"last whole field", RECORD_FIRST, 16, PARM, false, 0},
        {"field past the data length", RECORD_FIRST, 20, PARM, true, 0},
        {"field straddling the end", RECORD_FIRST, 18, PARM, true, 0},
        {"offset 24 of a 20-byte record", RECORD_FIRST, 24, PARM, true, 0},
        {"wrong tag", RECORD_FIRST, 0, DATA, true, 0},
        {"unknown id", 77, 0, PARM, true, 0},
        {"no record", RECORD_NONE, 0, PARM, true, 0},
        {"id wider than 24 bits", 0x1000003, 0, PARM, true, 0},
    };
    for (const Case& c : cases) {
        // The filler shows that a failing call leaves the caller's variable untouched.
        uint32_t out = 0xAAAAAAAA;
        EXPECT_EQ(store.getU32(c.uid, c.offset, &out, c.tag), c.fails) << c.name;
        EXPECT_EQ(out, c.fails ? 0xAAAAAAAA : c.value) << c.name;
    }
}

TEST_F(RecordStoreTest, ARecordShorterThanItsLengthFieldIsNotUsed)
{
    PdbImage img = parmImage();
    // The length field claims 40 bytes but only eight follow. Trusting it would allow reads past
    // the end of the record.
    img.records[0].data = "PARM" + be32(40) + words({1, 2});
    ASSERT_TRUE(writeBytes(path(), img.bytes()));
    ASSERT_FALSE(openStore());
    uint32_t out = 9;
    EXPECT_TRUE(store.getU32(RECORD_FIRST, 0, &out, PARM));
    EXPECT_EQ(out, 9u);
    uint32_t length = 1;
    EXPECT_EQ(store.recordAt(0, &length, PARM), nullptr);
    // Unlike getU32, recordAt does change its output on failure: the length becomes 0 along with
    // the null pointer.
    EXPECT_EQ(length, 0u);
}

TEST_F(RecordStoreTest, ChildRecordsAreMadeReplacedAndDeleted)
{
    ASSERT_FALSE(openStore());
    // A new 5-byte child: a record of 16 bytes whose length field says 5.
    EXPECT_FALSE(store.setBytesField(RECORD_FIRST, 8, "abcde", 5, PARM, DATA));
    uint32_t child = 0;
    ASSERT_FALSE(store.getU32(RECORD_FIRST, 8, &child, PARM));
    // The field held -1, so a new record was made and its id stored in the parent.
    EXPECT_NE(child, RECORD_NONE);
    uint32_t length = 0;
    const uint8_t* bytes = store.getBytesField(RECORD_FIRST, &length, 8, PARM, DATA);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), length), "abcde");

    // Replacing the existing child at +4 keeps its id.
    EXPECT_FALSE(store.setBytesField(RECORD_FIRST, 4, "a longer text", 13, PARM, DATA));
    uint32_t replaced = 0;
    ASSERT_FALSE(store.getU32(RECORD_FIRST, 4, &replaced, PARM));
    EXPECT_EQ(replaced, 5u);

    // Length 0 deletes the child and stores -1.
    EXPECT_FALSE(store.setBytesField(RECORD_FIRST, 4, nullptr, 0, PARM, DATA));
    ASSERT_FALSE(store.getU32(RECORD_FIRST, 4, &replaced, PARM));
    EXPECT_EQ(replaced, RECORD_NONE);

    FileImage f = saved();
    ASSERT_TRUE(f.ok);
    // The old child with id 5 is gone from the file and the new one was added, so the count is two
    // again.
    ASSERT_EQ(f.records.size(), 2u);
    EXPECT_EQ(f.records[0].tag(), "PARM");
    EXPECT_EQ(f.records[1].bytes, "DATA" + be32(5) + "abcde" + std::string(3, '\0'));
    EXPECT_EQ(f.records[1].bytes.size(), 16u);
    EXPECT_EQ(f.records[1].uniqueId, child);
    EXPECT_EQ(f.records[0].field(8), child);
}

TEST_F(RecordStoreTest, ShrinkingAChildZeroesItsPadding)
{
    ASSERT_FALSE(openStore());
    EXPECT_FALSE(store.setBytesField(RECORD_FIRST, 4, "abcdefg", 7, PARM, DATA));
    // With 7 bytes the record takes 16, with 2 it takes 12. The two padding bytes now lie where
    // "cd" was, so they have to be cleared or old text would stay in the file.
    EXPECT_FALSE(store.setBytesField(RECORD_FIRST, 4, "xy", 2, PARM, DATA));
    FileImage f = saved();
    ASSERT_EQ(f.records.size(), 2u);
    EXPECT_EQ(f.records[1].bytes, "DATA" + be32(2) + "xy" + std::string(2, '\0'));
}

TEST_F(RecordStoreTest, AFailedChildWriteLeavesTheReference)
{
    // The reference at +4 names a record that is not DATA.
    PdbImage img = parmImage();
    img.records[1].data = tagged("CATE", "name");
    ASSERT_TRUE(writeBytes(path(), img.bytes()));
    ASSERT_FALSE(openStore());
    // The call expects a DATA child but finds CATE. It must neither overwrite the foreign record
    // nor make a new child and redirect the reference.
    EXPECT_TRUE(store.setBytesField(RECORD_FIRST, 4, "abc", 3, PARM, DATA));
    uint32_t reference = 0;
    ASSERT_FALSE(store.getU32(RECORD_FIRST, 4, &reference, PARM));
    EXPECT_EQ(reference, 5u);
    FileImage f = saved();
    ASSERT_EQ(f.records.size(), 2u);
    EXPECT_EQ(f.records[1].bytes, tagged("CATE", "name"));
}

TEST_F(RecordStoreTest, NewRecordsGoToTheIndexAsked)
{
    // An index of -1 means right after record 0, not the end: with two records present the new one
    // lands at 1. Only an explicit index of 2 or more appends.
    struct Case {
        const char* name;
        bool empty;
        int32_t index;
        size_t expected;
    } cases[] = {
        {"default index in an empty database", true, -1, 0},
        {"default index after record 0", false, -1, 1},
        {"explicit index at the end", false, 2, 2},
        {"index past the end is the end", false, 9, 2},
        {"explicit index 0", false, 0, 0},
    };
    for (const Case& c : cases) {
        PdbImage img = parmImage();
        if (c.empty)
            img.records.clear();
        ASSERT_TRUE(writeBytes(path(), img.bytes()));
        ASSERT_FALSE(openStore()) << c.name;
        // RECORD_NONE asks for a new record, and the call stores the id it was given in this
        // variable.
        uint32_t uid = RECORD_NONE;
        EXPECT_FALSE(store.writeRecord(uid, "n", 1, DATA, c.index)) << c.name;
        FileImage f = saved();
        // Checked before the lookups below, which would otherwise index past the end.
        ASSERT_GT(f.records.size(), c.expected) << c.name;
        EXPECT_EQ(f.records[c.expected].bytes, tagged("DATA", "n")) << c.name;
        EXPECT_EQ(f.records[c.expected].uniqueId, uid) << c.name;
    }
}

TEST_F(RecordStoreTest, TheFirstRecordIsMadeWhenTheDatabaseIsEmpty)
{
    PdbImage img = parmImage();
    img.records.clear();
    ASSERT_TRUE(writeBytes(path(), img.bytes()));
    ASSERT_FALSE(openStore());
    // The sentinel names no existing record here. In an empty database the write creates it, where
    // a lookup of a missing id would fail.
    uint32_t uid = RECORD_FIRST;
    EXPECT_FALSE(store.writeRecord(uid, "12345678", 8, PARM, 0));
    FileImage f = saved();
    ASSERT_EQ(f.records.size(), 1u);
    EXPECT_EQ(f.records[0].bytes, tagged("PARM", "12345678"));
}

TEST_F(RecordStoreTest, TextsAreStoredBigEndianAndReadInHostOrder)
{
    ASSERT_FALSE(openStore());
    const char16_t name[] = {u'N', 0x00E9, 0x4E2D};
    // The count is in 16-bit units: three units become the six data bytes checked below.
    EXPECT_FALSE(store.setTextField(RECORD_FIRST, 8, name, 3, PARM, DATA));
    uint32_t count = 0;
    const char16_t* back = store.getTextField(RECORD_FIRST, &count, 8, PARM, DATA);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::u16string(back, count), std::u16string(name, 3));
    FileImage f = saved();
    // Field +8 had no child, so one was added directly after record 0. The old DATA child moved to
    // index 2.
    ASSERT_EQ(f.records.size(), 3u);
    // The explicit length of 6 is needed because the text begins with a zero byte, which would
    // otherwise end it.
    EXPECT_EQ(f.records[1].bytes, tagged("DATA", std::string("\x00N\x00\xE9\x4E\x2D", 6)));
}

TEST_F(RecordStoreTest, StreamsAreCopiedFromTheirStart)
{
    ASSERT_FALSE(openStore());
    ByteStream stream;
    const std::string blob(100, 'z');
    ASSERT_TRUE(stream.writeBytes(blob.data(), uint32_t(blob.size())));
    // Only 40 bytes lie after this position. Getting all 100 back shows that the copy does not
    // start at the current position.
    stream.setPosition(60);
    EXPECT_FALSE(store.setStreamField(RECORD_FIRST, 8, stream, PARM, DATA));
    uint32_t length = 0;
    const uint8_t* bytes = store.getBytesField(RECORD_FIRST, &length, 8, PARM, DATA);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), length), blob);
}

TEST_F(RecordStoreTest, DeletingChecksTheTag)
{
    ASSERT_FALSE(openStore());
    // Having nothing to delete counts as success, so a caller can pass on an unset reference
    // without checking it.
    EXPECT_FALSE(store.deleteRecord(RECORD_NONE, DATA));
    // Record 5 exists but is DATA. The tag check keeps a wrong reference from deleting a record of
    // another kind.
    EXPECT_TRUE(store.deleteRecord(5, PARM));
    EXPECT_TRUE(store.deleteRecord(99, DATA));
    EXPECT_FALSE(store.deleteRecord(5, DATA));
    EXPECT_EQ(saved().records.size(), 1u);
}

TEST_F(RecordStoreTest, ExtendingGrowsOnlyShorterRecords)
{
    ASSERT_FALSE(openStore());
    uint32_t old = 0;
    // Here true does not mean failure but that the record was grown. A record already long enough
    // gives false and reports its length.
    EXPECT_FALSE(store.extendRecord(0, 20, &old, PARM));
    EXPECT_EQ(old, 20u);
    // A record with another tag is left as it is, even though it is shorter than the 40 bytes
    // asked for.
    EXPECT_FALSE(store.extendRecord(0, 40, &old, DATA));
    // The old length is reported, not the new one, so a caller can tell which fields were missing.
    // With its header the record needs 38 bytes and is padded to 40.
    EXPECT_TRUE(store.extendRecord(0, 30, &old, PARM));
    EXPECT_EQ(old, 20u);
    uint32_t out = 1;
    // Offset 24 was refused before the growth. The added bytes must read as zero.
    EXPECT_FALSE(store.getU32(RECORD_FIRST, 24, &out, PARM));
    EXPECT_EQ(out, 0u);
    FileImage f = saved();
    ASSERT_EQ(f.records.size(), 2u);
    EXPECT_EQ(f.records[0].bytes, tagged("PARM", words({7, 5, 0xFFFFFFFF, 0, 0}) + std::string(10, '\0')));
}

TEST_F(RecordStoreTest, AReadOnlyStoreRefusesEveryChange)
{
    ASSERT_FALSE(openStore(true));
    uint32_t uid = RECORD_NONE;
    EXPECT_TRUE(store.setU32(RECORD_FIRST, 0, 1, PARM));
    EXPECT_TRUE(store.writeRecord(uid, "x", 1, DATA, -1));
    EXPECT_TRUE(store.deleteRecord(5, DATA));
    uint32_t out = 0;
    EXPECT_FALSE(store.getU32(RECORD_FIRST, 0, &out, PARM));
    EXPECT_EQ(out, 7u);
    store.close();
    // Compares the whole file, so even a change to the database header during open or close would
    // be noticed.
    EXPECT_EQ(readBytes(path()), parmImage().bytes());
}

TEST(RecordStoreReadString, EmptyOrMissingFieldsGiveNoString)
{
    String out;
    EXPECT_TRUE(RecordStore::readStringFrom(nullptr, 0, out));
    const uint8_t bytes[] = {'A', 'r', 'i', 'a', 'l'};
    // A valid pointer with length 0 is treated like a missing field: true means that no string was
    // given.
    EXPECT_TRUE(RecordStore::readStringFrom(bytes, 0, out));
    EXPECT_FALSE(RecordStore::readStringFrom(bytes, 5, out));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), out.byteLength()), "Arial");
    // The stored bytes carry no code page, so the string gets the current ANSI one.
    EXPECT_EQ(out.codePage(), ansiCodePage());
}

TEST(TaggedRecordSize, PadsToFourBytes)
{
    // Eight bytes of tag and length are added and the sum is rounded up to a multiple of four: 5
    // gives 13, then 16.
    EXPECT_EQ(taggedRecordSize(5), 16u);
    EXPECT_EQ(taggedRecordSize(8), 16u);
    EXPECT_EQ(taggedRecordSize(48), 56u);
    // Adding the header to this length would overflow 32 bits and give a tiny size, so 0 is
    // returned to mark it as impossible.
    EXPECT_EQ(taggedRecordSize(0xFFFFFFFF), 0u);
}

} // namespace
