// Reading Palm databases: a file laid out by the test's own writer reads the
// same through the mapped reader and the file-backed one in both storage
// modes; damaged headers and record tables fail cleanly; a text database
// made by an outside tool opens.
#include "foundation/files/File.h"
#include "foundation/files/FileSystem.h"
#include "foundation/palm/MappedPDB.h"
#include "foundation/palm/PDBFile.h"

#include "support/PdbImage.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <set>

using namespace foundation;
using foundationtest::patch32;
using foundationtest::pdbEntryOffset;
using foundationtest::PdbImage;
using foundationtest::readBytes;
using foundationtest::recordBytes;
using foundationtest::TestRoot;
using foundationtest::writeBytes;

namespace {

// Writes small Palm database images to a temporary directory and opens each one through the mapped
// reader and through PDBFile in its in-memory and on-demand modes. The table of readers pairs a
// label with an opening function, so a test loops over it and makes the same checks on whatever
// database comes back. Expected values come from the image that was written, not from another
// reader, so an error shared by all the readers still shows. The damage table edits a copy of the
// intact bytes and states the outcome for each reader. Its three flags follow the order of the
// reader table, so the two must change together.
struct Reader {
    const char* name;
    std::function<PalmDatabase*(const std::string&)> open;
};

// Returns null both when the file cannot be opened and when its contents are refused, so a test
// sees one kind of failure from each reader. A non-null result belongs to the caller, which here
// wraps it in a DbPtr.
PalmDatabase* openFileBacked(const std::string& path, int32_t mode)
{
    File file(path.c_str(), FILE_ACCESS_READ | FILE_OPEN_EXISTING, FILE_ATTRIBUTES_NONE);
    if (!file.isOpen())
        return nullptr;
    auto* db = new PDBFile(std::move(file), mode);
    // The object exists before its contents have been checked, so a failed load has to delete it
    // here; the caller gets only null and could not.
    if (!db->load()) {
        delete db;
        return nullptr;
    }
    return db;
}

// The order matters: the damage test uses one index for this table and for its array of expected
// results, which lists mapped, mode 0 and mode 1.
const Reader readers[] = {
    {"mapped", [](const std::string& p) -> PalmDatabase* { return openMappedPDB(p.c_str(), 41); }},
    {"file mode 0", [](const std::string& p) { return openFileBacked(p, PDB_MODE_IN_MEMORY); }},
    {"file mode 1", [](const std::string& p) { return openFileBacked(p, PDB_MODE_ON_DEMAND); }},
};

using DbPtr = std::unique_ptr<PalmDatabase>;

// The records are 8, 0, 8 and 3 bytes long. The empty one in the middle gives two records the same
// start, and tests whether reads across records step over it.
PdbImage sampleImage()
{
    PdbImage img;
    img.name = "Sample book";
    img.attributes = 0x0008;
    img.version = 3;
    img.created = 0xB0000001;
    img.modified = 0xB0000002;
    img.backedUp = 0xB0000003;
    img.modificationNumber = 77;
    img.appInfoOffset = 0x01020304;
    img.sortInfoOffset = 0;
    img.type = "BOOK";
    img.creator = "ZEVO";
    img.uniqueIdSeed = 0x123456;
    // The last record is built with an explicit length of 3, because a string made from the bare
    // literal would stop at the zero byte and hold only "q".
    img.records = {{"abcdefgh", 0x40, 0x000101},
                   {"", 0x00, 0x000102},
                   {"ijklmnop", 0x21, 0xABCDEF},
                   {std::string("q\0r", 3), 0x00, 0x000104}};
    return img;
}

// The data offset in entry i of a file image.
uint32_t recordStartValue(const std::string& bytes, size_t i)
{
    // Goes through unsigned bytes, since a plain char above 0x7F may widen to a negative number
    // and spoil the others. With four records the first entry's bytes are 00 00 00 70, which gives
    // 112.
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + pdbEntryOffset(i));
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

TEST(PalmDatabaseRead, AllReadersAgreeOnAnIndependentlyWrittenFile)
{
    TestRoot root;
    const std::string path = root / "sample.pdb";
    const PdbImage img = sampleImage();
    ASSERT_TRUE(writeBytes(path, img.bytes()));

    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.name);
        DbPtr db(reader.open(path));
        ASSERT_TRUE(db);
        EXPECT_STREQ(db->name(), "Sample book");
        uint16_t attributes = 0, version = 0;
        uint32_t modNumber = 0, type = 0, creator = 0;
        ASSERT_TRUE(db->headerInfo(&attributes, &version, &modNumber, &type, &creator));
        EXPECT_EQ(attributes, 0x0008);
        EXPECT_EQ(version, 3);
        EXPECT_EQ(modNumber, 77u);
        EXPECT_EQ(type, pdbTag("BOOK"));
        EXPECT_EQ(creator, pdbTag("ZEVO"));
        EXPECT_EQ(db->header().uniqueIdSeed, 0x123456u);
        uint32_t c = 0, m = 0, b = 0;
        ASSERT_TRUE(db->dates(&c, &m, &b));
        EXPECT_EQ(c, 0xB0000001u);
        EXPECT_EQ(m, 0xB0000002u);
        EXPECT_EQ(b, 0xB0000003u);

        ASSERT_EQ(db->recordCount(), 4);
        for (uint16_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(recordBytes(*db, i), img.records[i].data);
            // Starts at a size no record has, so the empty record's 0 must really have been
            // written by the call.
            uint32_t size = 99;
            ASSERT_TRUE(db->recordSize(i, &size));
            EXPECT_EQ(size, img.records[i].data.size());
            uint8_t attr = 0;
            uint32_t uid = 0;
            ASSERT_TRUE(db->recordInfo(i, &attr, &uid));
            EXPECT_EQ(attr, img.records[i].attributes);
            EXPECT_EQ(uid, img.records[i].uniqueId);
            uint16_t found = 0;
            ASSERT_TRUE(db->findUniqueId(img.records[i].uniqueId, &found));
            EXPECT_EQ(found, i);
        }
        // Index 4 is one past the last record, the first index that must be refused.
        EXPECT_EQ(recordBytes(*db, 4), "<none>");
        uint32_t dummy = 0;
        EXPECT_FALSE(db->recordSize(4, &dummy));
        EXPECT_FALSE(db->recordInfo(4, nullptr, nullptr));
        EXPECT_FALSE(db->findUniqueId(0x999999, nullptr));

        // Offset 10 into records 0 (8 bytes) and 1 (0) and 2: bytes 2..6 of record 2.
        char buf[16] = {};
        ASSERT_TRUE(db->readBytes(0, 10, 5, buf));
        EXPECT_EQ(std::string(buf, 5), "klmno");
        // The range crosses all three records: "gh" ends record 0, record 1 adds nothing and
        // "ijkl" begins record 2.
        ASSERT_TRUE(db->readBytes(0, 6, 6, buf));
        EXPECT_EQ(std::string(buf, 6), "ghijkl");
        // From record 2 on there are only 8 + 3 = 11 bytes, so 20 cannot be met, and a short read
        // does not count as success.
        EXPECT_FALSE(db->readBytes(2, 0, 20, buf)); // runs past the last record

        uint32_t sizes[4] = {};
        ASSERT_TRUE(db->recordSizes(0, 4, sizes));
        EXPECT_EQ(sizes[0], 8u);
        EXPECT_EQ(sizes[1], 0u);
        EXPECT_EQ(sizes[2], 8u);
        EXPECT_EQ(sizes[3], 3u);
        // Asks for records 2, 3 and 4 of a database that ends at 3; a range that is only partly
        // there fails.
        EXPECT_FALSE(db->recordSizes(2, 3, sizes));
        uint32_t sum = 0;
        // Records 1 to 3 hold 0 + 8 + 3 = 11 bytes.
        ASSERT_TRUE(db->totalSize(1, 3, &sum));
        EXPECT_EQ(sum, 11u);
        // An empty range is valid and must overwrite the 11 left in sum with 0.
        ASSERT_TRUE(db->totalSize(0, 0, &sum));
        EXPECT_EQ(sum, 0u);

        PDBRecord* handles[3] = {};
        ASSERT_TRUE(db->getRecords(1, 3, false, handles));
        // The handles follow the range, so index 2 is record 1 + 2 = 3, the one with three bytes.
        EXPECT_EQ(handles[2]->size(), 3u);
        for (PDBRecord* h : handles)
            db->releaseRecord(h, false);
        EXPECT_FALSE(db->getRecords(2, 3, false, handles));
    }
}

// Whether a volume has an identifier depends on the machine, so the test asks the file system
// first and requires the same answer from each reader, comparing the values only if there are
// some.
TEST(PalmDatabaseRead, VolumeOfTheBackingFile)
{
    TestRoot root;
    const std::string path = root / "sample.pdb";
    ASSERT_TRUE(writeBytes(path, sampleImage().bytes()));
    char expected[16] = {};
    uint32_t expectedKind = 0;
    const bool known = getVolumeId(String::fromCString(path.c_str()), expected, sizeof expected, expectedKind);
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.name);
        DbPtr db(reader.open(path));
        ASSERT_TRUE(db);
        char id[16] = {};
        uint32_t kind = 0;
        ASSERT_EQ(db->volumeId(id, sizeof id, &kind), known);
        if (known) {
            EXPECT_STREQ(id, expected);
            EXPECT_EQ(kind, expectedKind);
        }
        // A buffer of 11 bytes is refused whether or not the volume is known, while the 16 used
        // above are enough.
        EXPECT_FALSE(db->volumeId(id, 11, &kind));
    }
}

TEST(PalmDatabaseRead, MappedRecordsAreViewsThatRefuseWrites)
{
    TestRoot root;
    const std::string path = root / "sample.pdb";
    const PdbImage img = sampleImage();
    ASSERT_TRUE(writeBytes(path, img.bytes()));
    DbPtr db(openMappedPDB(path.c_str(), 41));
    ASSERT_TRUE(db);
    EXPECT_TRUE(db->isMapped());
    EXPECT_FALSE(db->supportsWrite());
    EXPECT_FALSE(db->isFileBacked());
    uint32_t size = 0;
    const uint8_t* p = db->recordPointer(2, &size);
    ASSERT_TRUE(p);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), size), "ijklmnop");
    PDBRecord* r = db->lockRecord(2);
    ASSERT_TRUE(r);
    // The locked record and the direct pointer give the same address, so locking makes no copy of
    // the data.
    EXPECT_EQ(r->data(), p);
    EXPECT_EQ(r->writableData(), nullptr);
    EXPECT_EQ(r->write(0, "X", 1), 0u);
    db->releaseRecord(r, false);
    EXPECT_EQ(db->insertRecord(0, 4), nullptr);
    EXPECT_FALSE(db->deleteRecord(0));
    EXPECT_FALSE(db->resizeRecord(0, 2));
    const uint8_t a = 1;
    EXPECT_FALSE(db->setRecordInfo(0, &a, nullptr));
    EXPECT_FALSE(db->setDates(nullptr, nullptr, nullptr));
    // The call gives no result to check here, so the name is read back to show that it was
    // ignored.
    db->setName("changed");
    EXPECT_STREQ(db->name(), "Sample book");
    // The database is closed before the comparison, so that anything written on closing would show
    // as well.
    db.reset();
    EXPECT_EQ(readBytes(path), img.bytes());
}

TEST(PalmDatabaseRead, EmptyDatabaseAndLastRecordRunningToTheEnd)
{
    TestRoot root;
    PdbImage img;
    const std::string empty = root / "empty.pdb";
    ASSERT_TRUE(writeBytes(empty, img.bytes()));
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.name);
        DbPtr db(reader.open(empty));
        ASSERT_TRUE(db);
        EXPECT_EQ(db->recordCount(), 0);
        EXPECT_EQ(db->getRecord(0, false), nullptr);
        EXPECT_FALSE(db->findUniqueId(0, nullptr));
    }
    // Bytes appended after the table make up the last record.
    img.records = {{"one", 0, 1}, {"two", 0, 2}};
    const std::string tail = root / "tail.pdb";
    // An entry holds a start but no length, so the last record's size follows from the file's: 3
    // bytes of "two" and 5 of "+tail" make 8.
    ASSERT_TRUE(writeBytes(tail, img.bytes() + "+tail"));
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.name);
        DbPtr db(reader.open(tail));
        ASSERT_TRUE(db);
        EXPECT_EQ(recordBytes(*db, 1), "two+tail");
    }
    // A block between the table and the first record (an app-info block)
    // belongs to no record: each one is read from its own offset.
    img.records = {{"one", 0, 1}, {"", 0, 2}, {"three", 0, 3}};
    std::string spaced = img.bytes();
    // The table has 3 entries of 8 bytes from byte 78 and is followed by 2 more bytes, so the data
    // starts at 78 + 24 + 2 = 104.
    const size_t firstRecord = pdbEntryOffset(img.records.size()) + 2;
    spaced.insert(firstRecord, "APPINFO");
    // Inserting 7 bytes at 104 leaves the table in place but moves the data, so each start grows
    // by 7: 104, 107, 107 become 111, 114, 114.
    for (size_t i = 0; i < img.records.size(); ++i)
        patch32(spaced, pdbEntryOffset(i), recordStartValue(spaced, i) + 7);
    const std::string block = root / "block.pdb";
    ASSERT_TRUE(writeBytes(block, spaced));
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.name);
        DbPtr db(reader.open(block));
        ASSERT_TRUE(db);
        for (uint16_t i = 0; i < 3; ++i)
            EXPECT_EQ(recordBytes(*db, i), img.records[i].data) << i;
    }
}

// A damaged file and what each reader makes of it: whether it opens, and
// which records can then be read.
struct DamageCase {
    const char* name;
    // Edits the bytes in place; the test hands it a fresh copy of the intact image for each case.
    std::function<void(std::string&)> damage;
    bool mappedOpens;
    // The strictest reader: one record whose bounds do not fit is enough for it to refuse the
    // whole file.
    bool mode0Loads;
    // The most lenient reader: it opens once the header and table fit in the file, and a bad start
    // then costs only the records that use it.
    bool mode1Loads;
    std::set<int> readable; // for the readers that open
};

// The intact image has 131 bytes, with records starting at 112, 120, 120 and 128. A record ends
// where the next one starts, so one bad start can spoil two records: with entry 3 set to 132,
// record 3 starts past the end and record 2 would end there, leaving 0 and 1. With entry 2 set to
// 80, record 1 would run from 120 back to 80 and fails, while record 2 runs from 80 to 128 and can
// be read.
const DamageCase damageCases[] = {
    {"intact", [](std::string&) {}, true, true, true, {0, 1, 2, 3}},
    {"cut to 77 bytes", [](std::string& b) { b.resize(77); }, false, false, false, {}},
    {"cut inside the header", [](std::string& b) { b.resize(40); }, false, false, false, {}},
    {"empty file", [](std::string& b) { b.clear(); }, false, false, false, {}},
    // A record table the file cannot hold is refused by every reader (it
    // would cost a read per stated entry and find garbage).
    {"count beyond the table", [](std::string& b) { b[77] = char(200); }, false, false, false, {}},
    {"count 0xFFFF", [](std::string& b) { b[76] = char(0xFF); b[77] = char(0xFF); }, false, false, false, {}},
    {"table cut short", [](std::string& b) { b.resize(pdbEntryOffset(2) + 3); }, false, false, false, {}},
    {"offset past the end", [](std::string& b) { patch32(b, pdbEntryOffset(2), 0x7FFFFFF0); }, false, false, true,
     {0, 3}},
    {"last offset past the end", [](std::string& b) { patch32(b, pdbEntryOffset(3), uint32_t(b.size()) + 1); },
     false, false, true, {0, 1}},
    // Record 1 would end before it starts; record 2 then starts in the table.
    {"offsets decreasing", [](std::string& b) { patch32(b, pdbEntryOffset(2), 80); }, true, false, true,
     {0, 2, 3}},
    {"offset at 0xFFFFFFFF", [](std::string& b) { patch32(b, pdbEntryOffset(0), 0xFFFFFFFF); }, false, false, true,
     {1, 2, 3}},
    {"data cut before the last record", [](std::string& b) { b.resize(b.size() - 5); }, false, false, true,
     {0, 1}},
    {"data cut inside the last record", [](std::string& b) { b.resize(b.size() - 1); }, true, true, true,
     {0, 1, 2, 3}},
};

TEST(PalmDatabaseRead, DamagedHeadersAndRecordTablesFailCleanly)
{
    TestRoot root;
    const PdbImage img = sampleImage();
    for (const DamageCase& c : damageCases) {
        SCOPED_TRACE(c.name);
        std::string bytes = img.bytes();
        c.damage(bytes);
        const std::string path = root / "damaged.pdb";
        ASSERT_TRUE(writeBytes(path, bytes));
        const bool opens[] = {c.mappedOpens, c.mode0Loads, c.mode1Loads};
        for (size_t r = 0; r < 3; ++r) {
            SCOPED_TRACE(readers[r].name);
            DbPtr db(readers[r].open(path));
            ASSERT_EQ(bool(db), opens[r]);
            if (!db)
                continue;
            // The cap of 8 keeps the loop short, and the lookups in the damaged bytes near the
            // table, should a reader wrongly accept a huge count.
            for (uint16_t i = 0; i < db->recordCount() && i < 8; ++i) {
                SCOPED_TRACE(i);
                PDBRecord* rec = db->getRecord(i, false);
                EXPECT_EQ(rec != nullptr, c.readable.count(i) == 1);
                uint32_t size = 0;
                EXPECT_EQ(db->recordSize(i, &size), rec != nullptr);
                if (rec) {
                    // The start is widened before the addition, so that a start near 0xFFFFFFFF
                    // does not wrap round in 32 bits and pass the check.
                    EXPECT_LE(size_t(recordStartValue(bytes, i)) + size, bytes.size());
                    db->releaseRecord(rec, false);
                }
                char buf[4];
                if (!rec) {
                    // An unreadable record must not be skipped in favour of the bytes of the one
                    // after it.
                    EXPECT_FALSE(db->readBytes(i, 0, 1, buf));
                }
            }
        }
        // Opening for reading falls back from the mapping to the file; for
        // writing a file that does not load is refused and left alone.
        DbPtr viaOpen(openPalmDatabase(path.c_str(), 41, pdbTag("ZEVO"), pdbTag("BOOK")));
        EXPECT_EQ(bool(viaOpen), c.mappedOpens || c.mode1Loads);
        viaOpen.reset(); // it shares reading only
        DbPtr writable(openPalmDatabase(path.c_str(), 11, pdbTag("ZEVO"), pdbTag("BOOK")));
        // Opening for writing is as strict as the in-memory mode: a file with "offsets decreasing"
        // can be opened for reading but not for writing.
        EXPECT_EQ(bool(writable), c.mode0Loads);
        writable.reset();
        // Compared after the writable database is closed, so opening and closing without a change
        // must leave the file as it was, including where the open succeeded.
        EXPECT_EQ(readBytes(path), bytes);
    }
}

} // namespace
