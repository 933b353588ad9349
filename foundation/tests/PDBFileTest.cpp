// The file-backed database: edits written back and read again by the mapped
// reader, the exact bytes of what it writes, write-backs that fail and leave
// the old file whole, the flag words of the opener and the storage modes.
#include "foundation/core/Endian.h"
#include "foundation/files/File.h"
#include "foundation/palm/MappedPDB.h"
#include "foundation/palm/PDBFile.h"
#include "platform/system/FileFind.h"

#include "support/AllocationFailure.h"
#include "support/PdbImage.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

using namespace foundation;
using foundationtest::exists;
using foundationtest::PdbImage;
using foundationtest::PdbImageRecord;
using foundationtest::readBytes;
using foundationtest::recordBytes;
using foundationtest::TestRoot;
using foundationtest::writeBytes;

namespace {

using DbPtr = std::unique_ptr<PalmDatabase>;
namespace fs = std::filesystem;

const uint32_t ZEVO = pdbTag("ZEVO");
const uint32_t BPAR = pdbTag("BPAR");

// Sorted because a directory iterator promises no order, so that the result can be compared with a
// fixed list. Folders inside are named too, but not entered.
std::vector<std::string> filesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Four records with ids 0x100 to 0x103. The seed lies above them, so the ids given to inserted
// records, 0x200 and up, do not clash. The table of 4 times 8 bytes follows the 78-byte header,
// then 2 bytes of padding, so the first record starts at 112 and the file is 126 bytes long.
// Several tests below count on these numbers.
PdbImage storeImage()
{
    PdbImage img;
    img.name = "Annotations";
    img.type = "BPAR";
    img.creator = "ZEVO";
    img.version = 1;
    img.created = 1000;
    img.modified = 2000;
    img.appInfoOffset = 0xA1B2C3D4; // carried as it stands
    img.uniqueIdSeed = 0x200;
    img.records = {{"r0data", 0, 0x100}, {"r1", 0x10, 0x101}, {"r2xx", 0, 0x102}, {"r3", 0, 0x103}};
    return img;
}

// The profile is one setting for the whole program. The destructor puts back the reader profile
// and not whatever was set before, so scopes must not be nested.
struct ProfileScope {
    explicit ProfileScope(const PalmDatabaseProfile& p) { setPalmDatabaseProfile(p); }
    ~ProfileScope() { setPalmDatabaseProfile(PalmDatabaseProfile::reader()); }
};

// The diagnostic callback takes only the line and no user pointer, so the lines are gathered in a
// global. A test has to clear it before each run it examines.
std::vector<std::string> diagnosticLines;
void collectLine(const char* line)
{
    diagnosticLines.push_back(line);
}

// Edits, closes, and compares the whole file with an image put together by the test. Fields that
// no edit touched must come back as they were: the modification date stays 2000, so a write-back
// does not stamp it.
TEST(PDBFile, EditsAreWrittenBackAndReadByTheMappedReader)
{
    TestRoot root;
    const std::string path = root / "store.ktq";
    ASSERT_TRUE(writeBytes(path, storeImage().bytes()));

    PalmDatabase* db = openPalmDatabase(path.c_str(), 11, ZEVO, BPAR);
    ASSERT_TRUE(db);
    EXPECT_TRUE(db->isFileBacked());
    EXPECT_TRUE(db->supportsWrite());
    EXPECT_FALSE(db->isMapped());
    EXPECT_EQ(db->recordPointer(0, nullptr), nullptr);

    // The new record takes its id from the seed, which then moves on: 0x200 here, 0x201 for the
    // appended one, leaving 0x202.
    PDBRecord* inserted = db->insertRecord(1, 4);
    ASSERT_TRUE(inserted);
    EXPECT_EQ(inserted->index(), 1);
    EXPECT_EQ(inserted->write(0, "NEW!", 4), 4u);
    EXPECT_EQ(inserted->write(2, "xyz", 3), 0u); // would run past the record
    db->releaseRecord(inserted, false);
    PDBRecord* appended = db->insertRecord(500, 3); // past the end: appended
    ASSERT_TRUE(appended);
    EXPECT_EQ(appended->index(), 5);
    std::memcpy(appended->writableData(), "END", 3);
    db->releaseRecord(appended, false);
    EXPECT_EQ(db->header().uniqueIdSeed, 0x202u);

    // Now r0data, NEW!, r1, r2xx, r3, END.
    EXPECT_TRUE(db->resizeRecord(0, 2));
    // Index 3 is r2xx, which grows from 4 to 6 bytes; the added bytes must be zero. Asking again
    // for the size it already has succeeds and changes nothing.
    EXPECT_TRUE(db->resizeRecord(3, 6));
    EXPECT_TRUE(db->resizeRecord(3, 6));
    EXPECT_TRUE(db->deleteRecord(4));
    EXPECT_FALSE(db->deleteRecord(5));
    const uint8_t attr = 0x40;
    const uint32_t uid = 0xFEDCBA;
    // A null argument leaves that field alone: record 0 gets the id but keeps its attribute.
    // Records 0 and 2 now share an id, which is allowed. setDates and setHeaderInfo treat null the
    // same way.
    EXPECT_TRUE(db->setRecordInfo(2, &attr, &uid));
    EXPECT_TRUE(db->setRecordInfo(0, nullptr, &uid));
    db->setName("Edited store");
    const uint32_t backup = 3000;
    EXPECT_TRUE(db->setDates(nullptr, nullptr, &backup));
    const uint16_t version = 4;
    const uint32_t modNumber = 9;
    EXPECT_TRUE(db->setHeaderInfo(nullptr, &version, &modNumber, nullptr, nullptr));
    uint16_t at = 0;
    // 0x201 is the id of END, which moved from 5 to 4 when r3 was deleted, so the look-up must not
    // answer from an old index.
    ASSERT_TRUE(db->findUniqueId(0x201, &at));
    EXPECT_EQ(at, 4);
    EXPECT_TRUE(closePalmDatabase(db));

    PdbImage expected = storeImage();
    expected.name = "Edited store";
    expected.version = 4;
    expected.modificationNumber = 9;
    expected.backedUp = 3000;
    expected.uniqueIdSeed = 0x202;
    expected.records = {{"r0", 0, 0xFEDCBA},
                        {"NEW!", 0, 0x200},
                        {"r1", 0x40, 0xFEDCBA},
                        {std::string("r2xx\0\0", 6), 0, 0x102},
                        {"END", 0, 0x201}};
    EXPECT_EQ(readBytes(path), expected.bytes());

    DbPtr mapped(openMappedPDB(path.c_str(), 41));
    ASSERT_TRUE(mapped);
    ASSERT_EQ(mapped->recordCount(), 5);
    for (uint16_t i = 0; i < 5; ++i)
        EXPECT_EQ(recordBytes(*mapped, i), expected.records[i].data);
    EXPECT_STREQ(mapped->name(), "Edited store");
}

// An empty record sorts first.
int16_t byFirstByte(const uint8_t* a, uint32_t aSize, const uint8_t* b, uint32_t bSize, const uint8_t*,
                    const uint8_t*, void*)
{
    // The size is tested before the byte is read, because an empty record has none. Standing in as
    // -1 it sorts below every byte value, and the difference stays within -256 to 256, well inside
    // an int16_t.
    return int16_t((aSize ? int(a[0]) : -1) - (bSize ? int(b[0]) : -1));
}

// Makes a random run of edits, and after each one holds the look-up by id against a plain scan of
// the table. Ids may repeat, so the rule under test is that the first holder wins, whatever was
// inserted, deleted, renumbered or sorted before.
TEST(PDBFile, UniqueIdLookUpsAgreeWithAScanThroughEveryKindOfEdit)
{
    TestRoot root;
    const std::string path = root / "store.ktq";
    ASSERT_TRUE(writeBytes(path, storeImage().bytes()));
    DbPtr db(openPalmDatabase(path.c_str(), 11, ZEVO, BPAR));
    ASSERT_TRUE(db);
    // What a look-up must answer: the first record holding the id.
    const auto scan = [&](uint32_t id) -> int {
        for (uint16_t i = 0; i < db->recordCount(); ++i) {
            uint32_t at = 0;
            if (db->recordInfo(i, nullptr, &at) && at == id)
                return i;
        }
        return -1;
    };
    // Seeding with a constant repeats the same edits on each run with the same library, so the
    // step number in a failure message leads back to the fault.
    std::srand(47);
    std::vector<uint32_t> ids;
    for (int step = 0; step < 3000; ++step) {
        const int what = std::rand() % 10;
        const uint16_t count = db->recordCount();
        // Half the steps insert and fewer delete, so the table grows. With fewer than two records
        // an insertion is forced, so a deletion leaves at least one record behind.
        if (what < 5 || count < 2) {
            PDBRecord* r = db->insertRecord(uint16_t(std::rand() % (count + 1)), 4);
            ASSERT_TRUE(r);
            db->releaseRecord(r, false);
        } else if (what < 8) {
            ASSERT_TRUE(db->deleteRecord(uint16_t(std::rand() % count)));
        } else if (what < 9) {
            // A new id, sometimes one another record holds already.
            const uint32_t id = std::rand() % 4 ? 0x100000u + uint32_t(std::rand() % 4096) : uint32_t(std::rand() % 64);
            // Three times in four the id comes from 4096 values starting at 0x100000, otherwise
            // from 0 to 63. Both ranges are small enough for the same id to turn up on several
            // records.
            ASSERT_TRUE(db->setRecordInfo(uint16_t(std::rand() % count), nullptr, &id));
        } else {
            // Orders by the last of the four info bytes handed over with each record, not by its
            // data. Ties may fall either way in a quick sort; that does not matter here, since the
            // scan reads the order that resulted.
            ASSERT_TRUE(db->sortRecordsQuick(
                [](const uint8_t*, uint32_t, const uint8_t*, uint32_t, const uint8_t* a, const uint8_t* b, void*) {
                    return int16_t(a[3] < b[3] ? -1 : a[3] > b[3] ? 1 : 0);
                },
                nullptr));
        }
        // Every id in the table and a few that are not.
        for (uint16_t i = 0; i < db->recordCount(); i += 1 + uint16_t(std::rand() % 7)) {
            uint32_t id = 0;
            ASSERT_TRUE(db->recordInfo(i, nullptr, &id));
            uint16_t found = 0xFFFF;
            ASSERT_TRUE(db->findUniqueId(id, &found)) << step;
            ASSERT_EQ(int(found), scan(id)) << step;
        }
        // The first two lie outside the ranges that ids are drawn from. 63 may well be in use, so
        // the expected answer comes from the scan and is not assumed to be a miss.
        for (uint32_t id : {0x7FFFFFu, 0x0FFFFFu, 63u}) {
            uint16_t found = 0xFFFF;
            const bool there = db->findUniqueId(id, &found);
            ASSERT_EQ(there ? int(found) : -1, scan(id)) << step;
        }
    }
    db->discardChanges();
}

// Edits that come back to one place (the stores' pattern: a child just
// after the first record, annotations appended at the end or deleted in
// order), mixed with edits elsewhere: every record keeps its bytes, its id
// and its place, in memory and once written back.
TEST(PDBFile, RecordsKeepTheirPlacesThroughRunsOfEditsAtOnePlace)
{
    TestRoot root;
    const std::string path = root / "runs.ktq";
    ASSERT_TRUE(writeBytes(path, storeImage().bytes()));
    DbPtr db(openPalmDatabase(path.c_str(), 11, ZEVO, BPAR));
    ASSERT_TRUE(db);
    // One entry for each record the database should hold, in the same order: the number written as
    // its four data bytes and the id it was given. Each edit below is made in both places.
    struct Kept {
        uint32_t serial, id;
    };
    std::vector<Kept> model;
    for (uint16_t i = 0; i < db->recordCount(); ++i) {
        uint32_t id = 0;
        ASSERT_TRUE(db->recordInfo(i, nullptr, &id));
        // The records from the file are numbered down from 0xFFFFFFFF and inserted ones up from 1,
        // so no two serials meet and sorting by serial leaves no ties.
        model.push_back({0xFFFFFFFFu - i, id});
        ASSERT_TRUE(db->resizeRecord(i, 4));
        PDBRecord* r = db->getRecord(i, true);
        ASSERT_TRUE(r);
        uint8_t bytes[4];
        writeU32BE(bytes, model.back().serial);
        ASSERT_EQ(r->write(0, bytes, 4), 4u);
        db->releaseRecord(r, false);
    }
    // A fatal assertion in here returns from the lambda only, and the test goes on. The look-up
    // may demand the record's own index because this test leaves ids as they were given, so none
    // is shared.
    const auto check = [&](const char* when, int step) {
        ASSERT_EQ(db->recordCount(), model.size()) << when << step;
        for (uint16_t i = 0; i < model.size(); ++i) {
            uint32_t id = 0;
            ASSERT_TRUE(db->recordInfo(i, nullptr, &id)) << when << step;
            EXPECT_EQ(id, model[i].id) << when << step << " at " << i;
            uint8_t bytes[4] = {};
            ASSERT_TRUE(db->readBytes(i, 0, 4, bytes)) << when << step;
            ASSERT_EQ(readU32BE(bytes), model[i].serial) << when << step << " at " << i;
            uint16_t found = 0xFFFF;
            ASSERT_TRUE(db->findUniqueId(id, &found)) << when << step;
            ASSERT_EQ(found, i) << when << step;
        }
    };
    std::srand(91);
    uint32_t serial = 0;
    for (int step = 0; step < 4000; ++step) {
        // Of the 17 values, 0 to 5 insert at index 1, 6 to 9 append, 10 and 11 insert anywhere, 12
        // to 14 delete in the middle, 15 deletes the last record and 16 sorts. Insertions
        // outnumber deletions about three to one, so the table grows over the run.
        const int what = std::rand() % 17;
        const uint16_t count = uint16_t(model.size());
        if (what == 16) {
            // Sorted by the bytes: every record moves.
            ASSERT_TRUE(db->sortRecordsQuick(
                [](const uint8_t* a, uint32_t, const uint8_t* b, uint32_t, const uint8_t*, const uint8_t*, void*) {
                    return int16_t(readU32BE(a) < readU32BE(b) ? -1 : readU32BE(a) > readU32BE(b) ? 1 : 0);
                },
                nullptr));
            // The database sorts the big-endian bytes by value, as this sorts the numbers. Because
            // serials are unique, even an unstable sort can give only one order, and the two must
            // match.
            std::sort(model.begin(), model.end(), [](const Kept& a, const Kept& b) { return a.serial < b.serial; });
            continue;
        }
        const uint16_t at = what < 6 ? uint16_t(count ? 1 : 0)          // the child's place
                            : what < 10 ? count                            // appended
                            : what < 12 ? uint16_t(std::rand() % (count + 1)) // anywhere
                                        : uint16_t(count / 2);            // deleted at one place
        // With fewer than three records a step that would delete inserts instead, so the table
        // does not run empty.
        if (what < 12 || count < 3) {
            PDBRecord* r = db->insertRecord(std::min(at, count), 4);
            ASSERT_TRUE(r);
            uint8_t bytes[4];
            writeU32BE(bytes, ++serial);
            ASSERT_EQ(r->write(0, bytes, 4), 4u);
            uint32_t id = 0;
            ASSERT_TRUE(db->recordInfo(r->index(), nullptr, &id));
            model.insert(model.begin() + r->index(), Kept{serial, id});
            db->releaseRecord(r, false);
        } else {
            const uint16_t gone = what == 15 ? uint16_t(count - 1) : at;
            ASSERT_TRUE(db->deleteRecord(gone));
            model.erase(model.begin() + gone);
        }
        if (step % 97 == 0)
            check("step ", step);
    }
    check("end ", 0);
    ASSERT_TRUE(db->close());
    // The new database is opened before reset destroys the old object. That works only because
    // close has already let go of the file.
    db.reset(openPalmDatabase(path.c_str(), 11, ZEVO, BPAR));
    ASSERT_TRUE(db);
    check("reopened ", 0);
    db->discardChanges();
}

// The first sort must be stable: a1 stood before a2 and b1 before b2 in the file, and they stay
// so, each with its own id. The sorted file is then searched by the mapped reader and the
// in-memory one, which must agree on each key.
TEST(PDBFile, SortsAndBothReadersSearchTheSortedFileAlike)
{
    TestRoot root;
    const std::string path = root / "sorted.pdb";
    PdbImage img;
    img.records = {{"b1", 0, 1}, {"a1", 0, 2}, {"c1", 0, 3}, {"a2", 0, 4}, {"b2", 0, 5}, {"e1", 0, 6}};
    ASSERT_TRUE(writeBytes(path, img.bytes()));

    PalmDatabase* db = openPalmDatabase(path.c_str(), 11, ZEVO, BPAR);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->sortRecords(byFirstByte, nullptr));
    const char* stable[] = {"a1", "a2", "b1", "b2", "c1", "e1"};
    for (uint16_t i = 0; i < 6; ++i) {
        EXPECT_EQ(recordBytes(*db, i), stable[i]);
        uint32_t uid = 0;
        ASSERT_TRUE(db->recordInfo(i, nullptr, &uid));
        EXPECT_EQ(uid, uint32_t(stable[i][0] == 'a' ? (stable[i][1] == '1' ? 2 : 4)
                                : stable[i][0] == 'b' ? (stable[i][1] == '1' ? 1 : 5)
                                : stable[i][0] == 'c' ? 3 : 6));
    }
    ASSERT_TRUE(closePalmDatabase(db));

    DbPtr mapped(openMappedPDB(path.c_str(), 41));
    ASSERT_TRUE(mapped);
    // Only the first byte is compared, so "a" may be answered by either of two records. A key that
    // is absent gets the place where it would go: "d" falls between c1 at 4 and e1 at 5, giving 5,
    // and "z" gives 6, the record count.
    struct Key {
        const char* key;
        bool found;
        std::vector<uint16_t> positions; // acceptable answers
    } keys[] = {{"a", true, {0, 1}}, {"b", true, {2, 3}}, {"e", true, {5}}, {"0", false, {0}},
                {"d", false, {5}},   {"z", false, {6}}};
    const uint8_t info[4] = {};
    for (const Key& k : keys) {
        SCOPED_TRACE(k.key);
        uint16_t mappedIndex = 99, fileIndex = 98;
        EXPECT_EQ(mapped->searchSorted(byFirstByte, k.key, 1, info, &mappedIndex, nullptr), k.found);
        PDBFile file(File(path.c_str(), 41, FILE_ATTRIBUTES_NONE), PDB_MODE_IN_MEMORY);
        ASSERT_TRUE(file.load());
        EXPECT_EQ(file.searchSorted(byFirstByte, k.key, 1, info, &fileIndex, nullptr), k.found);
        EXPECT_EQ(mappedIndex, fileIndex);
        EXPECT_NE(std::find(k.positions.begin(), k.positions.end(), mappedIndex), k.positions.end());
    }

    mapped.reset(); // it shares reading only
    // The quick sort orders too (not necessarily stably).
    PalmDatabase* again = openPalmDatabase(path.c_str(), 11, ZEVO, BPAR);
    ASSERT_TRUE(again);
    uint8_t ids[6] = {6, 5, 4, 3, 2, 1};
    for (uint16_t i = 0; i < 6; ++i) {
        uint32_t id = ids[i];
        PDBRecord* r = again->getRecord(i, true);
        r->write(0, i % 2 ? "z" : "m", 1);
        again->releaseRecord(r, false);
        again->setRecordInfo(i, nullptr, &id);
    }
    ASSERT_TRUE(again->sortRecordsQuick(byFirstByte, nullptr));
    for (uint16_t i = 1; i < 6; ++i)
        EXPECT_LE(recordBytes(*again, i - 1)[0], recordBytes(*again, i)[0]);
    again->discardChanges();
    EXPECT_TRUE(closePalmDatabase(again));
}

// Records the sizes the callback is handed, and reads only what they allow.
struct SeenSizes {
    // For a search each pair is the size of a record and the size of the key; for a sort it is the
    // sizes of two records.
    std::vector<std::pair<uint32_t, uint32_t>> calls;
};

int16_t byFirstByteNoting(const uint8_t* a, uint32_t aSize, const uint8_t* b, uint32_t bSize, const uint8_t* ia,
                          const uint8_t* ib, void* user)
{
    static_cast<SeenSizes*>(user)->calls.emplace_back(aSize, bSize);
    return byFirstByte(a, aSize, b, bSize, ia, ib, nullptr);
}

TEST(PDBFile, CallbacksAreToldRecordSizesAndNeverMeetUnreadableRecords)
{
    TestRoot root;
    const std::string path = root / "sizes.pdb";
    PdbImage img;
    img.records = {{"", 0, 1}, {"a", 0, 2}, {"bbbb", 0, 3}, {"c", 0, 4}};
    const std::string bytes = img.bytes();
    ASSERT_TRUE(writeBytes(path, bytes));

    const uint8_t info[4] = {};
    DbPtr mapped(openMappedPDB(path.c_str(), 41));
    ASSERT_TRUE(mapped);
    PDBFile file(File(path.c_str(), 41, FILE_ATTRIBUTES_NONE), PDB_MODE_IN_MEMORY);
    ASSERT_TRUE(file.load());
    for (PalmDatabase* db : {mapped.get(), static_cast<PalmDatabase*>(&file)}) {
        SeenSizes seen;
        uint16_t at = 9;
        // Finds "bbbb", because only the first byte counts. The key is 2 bytes long, a size no
        // record has, so swapped arguments would show in the sizes noted.
        EXPECT_TRUE(db->searchSorted(byFirstByteNoting, "bb", 2, info, &at, &seen));
        EXPECT_EQ(at, 2);
        for (const auto& [record, key] : seen.calls) {
            EXPECT_EQ(key, 2u);
            EXPECT_TRUE(record == 0 || record == 1 || record == 4);
        }
    }
    SeenSizes sorting;
    ASSERT_TRUE(file.sortRecordsQuick(byFirstByteNoting, &sorting));
    EXPECT_FALSE(sorting.calls.empty());
    for (const auto& [a, b] : sorting.calls) {
        EXPECT_TRUE(a == 0 || a == 1 || a == 4);
        EXPECT_TRUE(b == 0 || b == 1 || b == 4);
    }

    // Record 2 ends before it starts (its successor points back): the search
    // that meets it stops without calling back about it.
    std::string broken = bytes;
    // Entry 3 of the table starts at 78 + 24 = 102, and its fourth byte is the low end of a
    // big-endian offset. Changing that from 117 to 81 makes record 2, which starts at 113, end
    // before its own start.
    const size_t third = 78 + 3 * 8;
    broken[third + 3] = char(81);
    ASSERT_TRUE(writeBytes(path, broken));
    DbPtr damaged(openMappedPDB(path.c_str(), 41));
    ASSERT_TRUE(damaged);
    ASSERT_EQ(damaged->getRecord(2, false), nullptr);
    SeenSizes seen;
    uint16_t at = 0;
    EXPECT_FALSE(damaged->searchSorted(byFirstByteNoting, "bb", 2, info, &at, &seen));
    for (const auto& [record, key] : seen.calls)
        EXPECT_TRUE(record <= 1 || record == 4);
}

TEST(PDBFile, WrittenBytesFollowTheLayout)
{
    TestRoot root;
    // A new database with no records: header, 4 zero bytes, count 0, 2 zero bytes.
    const std::string empty = root / "empty.pdb";
    PalmDatabase* db = openPalmDatabase(empty.c_str(), 23, ZEVO, BPAR);
    ASSERT_TRUE(db);
    uint32_t created = 0, modified = 0, backup = 1;
    ASSERT_TRUE(db->dates(&created, &modified, &backup));
    // Both dates of a new database are this fixed value and not the clock's time, which is what
    // lets the files be compared byte for byte.
    EXPECT_EQ(created, 0x7C25B080u);
    EXPECT_EQ(modified, 0x7C25B080u);
    EXPECT_EQ(backup, 0u);
    EXPECT_EQ(db->recordCount(), 0);
    ASSERT_TRUE(closePalmDatabase(db));
    PdbImage expected;
    expected.name = "";
    expected.type = "BPAR";
    expected.creator = "ZEVO";
    expected.created = expected.modified = 0x7C25B080;
    EXPECT_EQ(readBytes(empty), expected.bytes());
    EXPECT_EQ(readBytes(empty).size(), 80u);

    // Records of 3, 0 and 5 bytes: offsets 104, 107, 107, 112 bytes in all.
    const std::string three = root / "three.pdb";
    db = openPalmDatabase(three.c_str(), 23, ZEVO, BPAR);
    ASSERT_TRUE(db);
    // The empty record in the middle takes no space: it shares offset 107 with the one after it,
    // and only the table tells them apart. The first offset is 78 + 3 * 8 + 2 = 104.
    for (uint32_t size : {3u, 0u, 5u}) {
        PDBRecord* r = db->insertRecord(db->recordCount(), size);
        ASSERT_TRUE(r);
        r->write(0, "abcde", size);
        db->releaseRecord(r, false);
    }
    ASSERT_TRUE(closePalmDatabase(db));
    const std::string bytes = readBytes(three);
    ASSERT_EQ(bytes.size(), 112u);
    const auto offset = [&](size_t i) { return uint8_t(bytes[78 + 8 * i + 3]); };
    EXPECT_EQ(offset(0), 104);
    EXPECT_EQ(offset(1), 107);
    EXPECT_EQ(offset(2), 107);
    expected.uniqueIdSeed = 3;
    expected.records = {{"abc", 0, 0}, {"", 0, 1}, {"abcde", 0, 2}};
    EXPECT_EQ(bytes, expected.bytes());

    // A name is cut to 31 characters.
    db = openPalmDatabase(three.c_str(), 11, ZEVO, BPAR);
    ASSERT_TRUE(db);
    db->setName("0123456789012345678901234567890123456789");
    // The cut happens in setName itself, before anything is saved. The 32-byte name field keeps 31
    // characters and a closing zero.
    EXPECT_STREQ(db->name(), "0123456789012345678901234567890");
    ASSERT_TRUE(closePalmDatabase(db));
    DbPtr mapped(openMappedPDB(three.c_str(), 41));
    EXPECT_STREQ(mapped->name(), "0123456789012345678901234567890");
}

// Ways a write-back can fail; each must leave the old file byte for byte.
struct FailureCase {
    const char* name;
    std::function<void(const std::string& folder, const std::string& file)> arrange;
    std::string movedFolder; // where the old file is found afterwards ("" = where it was)
    bool byPermission = false; // shows nothing to a user whom permissions do not bind
};

TEST(PDBFile, FailedWriteBackIsReportedAndLeavesTheOldFile)
{
    std::vector<FailureCase> cases;
    // With the inserted 20-byte record the file would be 78 + 5 * 8 + 2 + 34 = 154 bytes. Each
    // number is how many bytes may be written first, so the failures fall in the header, the
    // record table and the record data. The closure copies n, since it runs after this loop.
    for (int64_t n : {0, 40, 72, 100, 130, 140}) {
        cases.push_back({"disk full", [n](const std::string&, const std::string&) { foundation::testing::failPdbWritesAfter(n); },
                         ""});
    }
    // Not marked byPermission: this case is expected to fail for a user whom permissions do not
    // bind as well.
    cases.push_back({"file made read-only",
                     [](const std::string&, const std::string& file) {
                         fs::permissions(file, fs::perms::owner_read | fs::perms::group_read);
                     },
                     ""});
    cases.push_back({"folder made read-only",
                     [](const std::string& folder, const std::string&) {
                         fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
                     },
                     "", true});
    // An ordinary file now has the folder's name, so nothing can be made under the old path. The
    // old store went along with the renamed folder, which is why it is looked for under ".moved".
    cases.push_back({"folder replaced by a file",
                     [](const std::string& folder, const std::string&) {
                         fs::rename(folder, folder + ".moved");
                         ASSERT_TRUE(writeBytes(folder, "not a folder"));
                     },
                     ".moved"});

    const std::string original = storeImage().bytes();
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestRoot root;
        const std::string folder = root / "books";
        fs::create_directory(folder);
        const std::string path = folder + "/store.ktq";
        ASSERT_TRUE(writeBytes(path, original));

        auto* db = static_cast<PDBFile*>(openPalmDatabase(path.c_str(), 11, ZEVO, BPAR));
        ASSERT_TRUE(db);
        PDBRecord* r = db->insertRecord(0, 20);
        ASSERT_TRUE(r);
        db->releaseRecord(r, false);
        c.arrange(folder, path);
        // The stream closes at the end of the condition, before the probe is removed. Where it
        // could be opened, the folder's missing write permission has no effect and the case would
        // not fail.
        if (c.byPermission && std::ofstream(folder + "/probe").is_open()) {
            // Permissions do not bind this user (root): nothing to show.
            fs::remove(folder + "/probe");
            db->discardChanges();
            delete db;
            continue;
        }
        EXPECT_FALSE(db->close());
        foundation::testing::failPdbWritesAfter(-1);
        EXPECT_EQ(db->errors.errorCode, PDB_ERROR_WRITE);
        EXPECT_TRUE(db->close()); // closed once; nothing more to report
        delete db;

        // Gives the owner full rights again; without write permission on the folder the test could
        // not clean up after itself.
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
        const std::string oldFolder = folder + c.movedFolder;
        EXPECT_EQ(readBytes(oldFolder + "/store.ktq"), original);
        EXPECT_EQ(filesIn(oldFolder), std::vector<std::string>{"store.ktq"}); // no temporary file left
    }
}

TEST(PDBFile, WebContentProfileReadsThroughTheFileAndPrintsWriteFailures)
{
    TestRoot root;
    const std::string path = root / "usage.log";
    const std::string original = storeImage().bytes();
    ASSERT_TRUE(writeBytes(path, original));
    // The profile has to be in force before the opens below. Under it flag word 9 reads each
    // record from the file, where the reader profile maps the file for the same word.
    PalmDatabaseProfile profile = PalmDatabaseProfile::webContent();
    profile.writeDiagnostic = collectLine;
    ProfileScope scope(profile);

    DbPtr reading(openPalmDatabase(path.c_str(), 9, ZEVO, BPAR));
    ASSERT_TRUE(reading);
    EXPECT_FALSE(reading->isMapped());
    EXPECT_EQ(static_cast<PDBFile*>(reading.get())->storageMode(), PDB_MODE_ON_DEMAND);
    EXPECT_EQ(recordBytes(*reading, 2), "r2xx");
    reading.reset();

    // The budget is the number of bytes that may be written. 89 ends inside entry 1 of the table,
    // bytes 86 to 94; 111 inside the padding before 112; 114 inside record 0, bytes 112 to 118.
    // Where two lines come, the first names the place and the second the whole file.
    struct LineCase {
        int64_t budget;
        std::vector<std::string> lines;
    } lineCases[] = {
        {10, {"Error(PDBFile): could not write header.\n"}},
        {75, {"Error(PDBFile): could not write header of record 0.\n", "Error(PDBFile): could not write full file.\n"}},
        {89, {"Error(PDBFile): could not write header of record 1.\n", "Error(PDBFile): could not write full file.\n"}},
        {111, {"Error(PDBFile): could not write full file.\n"}}, // the padding after the table
        {114, {"Error(PDBFile): could not write record 0.\n", "Error(PDBFile): could not write full file.\n"}},
        {124, {"Error(PDBFile): could not write full file.\n"}},
    };
    for (const LineCase& c : lineCases) {
        SCOPED_TRACE(c.budget);
        diagnosticLines.clear();
        auto* db = static_cast<PDBFile*>(openPalmDatabase(path.c_str(), 11, ZEVO, BPAR));
        ASSERT_TRUE(db);
        foundation::testing::failPdbWritesAfter(c.budget);
        EXPECT_FALSE(db->write());
        foundation::testing::failPdbWritesAfter(-1);
        EXPECT_EQ(diagnosticLines, c.lines);
        // write was called directly, so the object still has to be kept from writing at its end,
        // when the limit is off again.
        db->discardChanges();
        delete db;
        EXPECT_EQ(readBytes(path), original);
    }

    diagnosticLines.clear();
    File file(path.c_str(), 11, FILE_ATTRIBUTES_NONE);
    // 2 is passed straight to the constructor: a storage mode that load accepts, though no record
    // shows up, and that write refuses with a line of its own.
    PDBFile odd(std::move(file), 2);
    EXPECT_TRUE(odd.load());
    EXPECT_EQ(odd.recordCount(), 0);
    EXPECT_EQ(odd.getRecord(0, false), nullptr);
    EXPECT_FALSE(odd.write());
    EXPECT_EQ(diagnosticLines, std::vector<std::string>{"Error(PDBFile): memory management kind is corrupted.\n"});
}

TEST(PDBFile, WebContentEntryPoints)
{
    TestRoot root;
    const std::string original = storeImage().bytes();
    const std::string path = root / "usage.log";
    const std::string missing = root / "missing.log";
    const uint32_t LogF = pdbTag("LogF");
    ASSERT_TRUE(writeBytes(path, original));

    // Refused or failed opens: no object, and no file made or changed.
    std::string damaged = original;
    // The last record starts at 124 of 126 bytes. Cutting 4 leaves 122, so its start lies past the
    // end and the load fails.
    damaged.resize(damaged.size() - 4);
    const std::string damagedPath = root / "damaged.log";
    ASSERT_TRUE(writeBytes(damagedPath, damaged));
    struct Refused {
        const char* name;
        std::function<PDBFile*()> open;
    } refused[] = {
        {"openFile, missing file", [&] { return PDBFile::openFile(missing.c_str(), 3, 0); }},
        {"openFile, missing file, reading", [&] { return PDBFile::openFile(missing.c_str(), 1, 3); }},
        {"openFile, mode 1 with write access", [&] { return PDBFile::openFile(path.c_str(), 3, 1); }},
        {"openFile, mode above 3", [&] { return PDBFile::openFile(path.c_str(), 1, 4); }},
        {"openFile, load fails", [&] { return PDBFile::openFile(damagedPath.c_str(), 3, 0); }},
        {"create, mode 1", [&] { return PDBFile::create(missing.c_str(), 20, ZEVO, LogF, 1); }},
        {"create, mode above 3", [&] { return PDBFile::create(missing.c_str(), 20, ZEVO, LogF, 7); }},
    };
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<PDBFile> db(c.open());
        EXPECT_FALSE(db);
        EXPECT_FALSE(exists(missing));
        EXPECT_EQ(readBytes(path), original);
        EXPECT_EQ(readBytes(damagedPath), damaged);
    }

    // Read with flag word 1: loaded, edited in memory, never written back.
    PDBFile* db = PDBFile::openFile(path.c_str(), 1, 0);
    ASSERT_TRUE(db);
    EXPECT_EQ(db->storageMode(), PDB_MODE_IN_MEMORY);
    // Flag word 1 does not forbid edits in memory; the close drops them and still answers true.
    PDBRecord* r = db->insertRecord(0, 2);
    ASSERT_TRUE(r);
    db->releaseRecord(r, false);
    EXPECT_TRUE(db->deleteRecord(3));
    EXPECT_TRUE(closePalmDatabase(db));
    EXPECT_EQ(readBytes(path), original);

    // Mode 1 answers each record from the file, which keeps changing under it.
    db = PDBFile::openFile(path.c_str(), 1, 3);
    ASSERT_TRUE(db);
    // Request 3 leaves the choice to the opener, which takes reading on demand for a flag word
    // without write access and memory for one with it; create below asks for the same and gets
    // memory.
    EXPECT_EQ(db->storageMode(), PDB_MODE_ON_DEMAND);
    EXPECT_EQ(recordBytes(*db, 0), "r0data");
    {
        // Opening for both reading and writing keeps the old contents. The inner scope closes the
        // stream, so the new bytes are in the file before the record is read again. Record 0
        // starts at 80 + 4 * 8 = 112.
        std::fstream over(path, std::ios::in | std::ios::out | std::ios::binary);
        over.seekp(80 + 4 * 8);
        over.write("R0", 2);
        ASSERT_TRUE(over.good());
    }
    EXPECT_EQ(recordBytes(*db, 0), "R0data");
    EXPECT_TRUE(closePalmDatabase(db));
    ASSERT_TRUE(writeBytes(path, original));

    // Read and write: the edit reaches the file.
    db = PDBFile::openFile(path.c_str(), 3, 0);
    ASSERT_TRUE(db);
    EXPECT_TRUE(db->deleteRecord(0));
    EXPECT_TRUE(closePalmDatabase(db));
    PdbImage edited = storeImage();
    edited.records.erase(edited.records.begin());
    EXPECT_EQ(readBytes(path), edited.bytes());

    // create over an existing file: empty, and the file replaced only at close.
    db = PDBFile::create(path.c_str(), 20, ZEVO, LogF, 3);
    ASSERT_TRUE(db);
    EXPECT_EQ(db->storageMode(), PDB_MODE_IN_MEMORY);
    EXPECT_EQ(db->recordCount(), 0);
    EXPECT_EQ(readBytes(path), edited.bytes());
    EXPECT_TRUE(closePalmDatabase(db));
    PdbImage fresh;
    fresh.name = "";
    fresh.type = "LogF";
    fresh.creator = "ZEVO";
    fresh.created = fresh.modified = 0x7C25B080;
    EXPECT_EQ(readBytes(path), fresh.bytes());

    // create on a missing file makes it.
    db = PDBFile::create(missing.c_str(), 20, ZEVO, LogF, 0);
    ASSERT_TRUE(db);
    r = db->insertRecord(0, 3);
    ASSERT_TRUE(r);
    r->write(0, "log", 3);
    db->releaseRecord(r, false);
    EXPECT_TRUE(closePalmDatabase(db));
    DbPtr mapped(openMappedPDB(missing.c_str(), 41));
    ASSERT_TRUE(mapped);
    EXPECT_EQ(recordBytes(*mapped, 0), "log");
}

TEST(PDBFile, FlagWordsOfTheOpener)
{
    TestRoot root;
    const std::string original = storeImage().bytes();
    const std::string existing = root / "existing.pdb";
    const std::string missing = root / "missing.pdb";

    // Open existing, on a missing file: nothing, and no file made.
    EXPECT_EQ(openPalmDatabase(missing.c_str(), 11, ZEVO, BPAR), nullptr);
    EXPECT_EQ(openPalmDatabase(missing.c_str(), 41, ZEVO, BPAR), nullptr);
    EXPECT_FALSE(exists(missing));

    // Read-only flags map the file; write access reads it into memory.
    ASSERT_TRUE(writeBytes(existing, original));
    for (uint32_t flags : {9u, 41u, 265u}) {
        DbPtr db(openPalmDatabase(existing.c_str(), flags, ZEVO, BPAR));
        ASSERT_TRUE(db);
        EXPECT_TRUE(db->isMapped());
    }
    for (uint32_t flags : {11u, 15u, 267u}) {
        DbPtr db(openPalmDatabase(existing.c_str(), flags, ZEVO, BPAR));
        ASSERT_TRUE(db);
        EXPECT_EQ(static_cast<PDBFile*>(db.get())->storageMode(), PDB_MODE_IN_MEMORY);
        EXPECT_EQ(db->recordCount(), 4);
    }
    EXPECT_EQ(readBytes(existing), original); // written back unchanged

    // Create always starts empty, but the old file stays until the write-back.
    for (uint32_t flags : {23u, 279u}) {
        SCOPED_TRACE(flags);
        PalmDatabase* db = openPalmDatabase(existing.c_str(), flags, ZEVO, BPAR);
        ASSERT_TRUE(db);
        EXPECT_EQ(db->recordCount(), 0);
        EXPECT_EQ(readBytes(existing), original);
        // Discarding first makes the close keep the old file. Without it, as below, even an
        // untouched new database replaces the file with its 80 bytes.
        db->discardChanges();
        EXPECT_TRUE(closePalmDatabase(db));
        EXPECT_EQ(readBytes(existing), original);
    }
    PalmDatabase* db = openPalmDatabase(existing.c_str(), 23, ZEVO, BPAR);
    ASSERT_TRUE(closePalmDatabase(db));
    EXPECT_EQ(readBytes(existing).size(), 80u);

    // Open always makes a missing file.
    db = openPalmDatabase(missing.c_str(), 15, ZEVO, pdbTag("LogF"));
    ASSERT_TRUE(db);
    uint32_t type = 0;
    db->headerInfo(nullptr, nullptr, nullptr, &type, nullptr);
    EXPECT_EQ(type, pdbTag("LogF"));
    ASSERT_TRUE(closePalmDatabase(db));
    EXPECT_EQ(readBytes(missing).size(), 80u);

    // A hidden store stays hidden through its write-backs.
    const std::string hidden = root / "hidden.ktq";
    const auto isHidden = [&] {
        return (platform::getFileAttributes(platform::PathArg::native(hidden)) & platform::FILE_ATTRIBUTE_HIDDEN) != 0;
    };
    // 279 has to come first, since it makes the file that 267 then opens. The mark is compared
    // with what it was after the open and not with true.
    for (uint32_t flags : {279u, 267u}) {
        SCOPED_TRACE(flags);
        db = openPalmDatabase(hidden.c_str(), flags, ZEVO, BPAR);
        ASSERT_TRUE(db);
        const bool marked = isHidden(); // false where the file system keeps no mark
        PDBRecord* added = db->insertRecord(0, 4);
        ASSERT_TRUE(added);
        db->releaseRecord(added, false);
        ASSERT_TRUE(closePalmDatabase(db));
        EXPECT_EQ(isHidden(), marked);
    }

    // A scratch database deleted on close is never written and leaves nothing.
    const std::string scratch = root / "scratch.tmp";
    db = openPalmDatabase(scratch.c_str(), 151, ZEVO, pdbTag("TEMP"));
    ASSERT_TRUE(db);
    EXPECT_TRUE(exists(scratch));
    PDBRecord* r = db->insertRecord(0, 100);
    db->releaseRecord(r, false);
    EXPECT_TRUE(closePalmDatabase(db));
    EXPECT_FALSE(exists(scratch));

    // A 77-byte file opens neither way.
    const std::string shortFile = root / "short.pdb";
    ASSERT_TRUE(writeBytes(shortFile, original.substr(0, 77)));
    EXPECT_EQ(openPalmDatabase(shortFile.c_str(), 41, ZEVO, BPAR), nullptr);
    EXPECT_EQ(openPalmDatabase(shortFile.c_str(), 11, ZEVO, BPAR), nullptr);
    EXPECT_EQ(readBytes(shortFile), original.substr(0, 77));
}

TEST(PDBFile, DamagedFileIsKeptAsBadBeforeANewDatabaseIsWritten)
{
    TestRoot root;
    const std::string path = root / "log.ktl";
    const std::string intact = storeImage().bytes();
    // The count is the big-endian number in bytes 76 and 77, so 0xFAFA is 64250; a table with 8
    // bytes for each would need 514000 bytes.
    std::string tooMany = intact.substr(0, 100);
    tooMany[76] = char(0xFA); // 64 250 records stated in 100 bytes
    tooMany[77] = char(0xFA);
    const struct {
        const char* what;
        std::string bytes;
    } damaged[] = {
        {"last record starts past the end", intact.substr(0, intact.size() - 4)},
        {"shorter than a header", intact.substr(0, 77)},
        {"ten bytes", intact.substr(0, 10)},
        {"record table past the end", tooMany},
    };
    for (const auto& d : damaged) {
        SCOPED_TRACE(d.what);
        ASSERT_TRUE(writeBytes(path, d.bytes));

        // Open existing: refused as damaged, the file untouched.
        int32_t status = 0;
        EXPECT_EQ(openPalmDatabase(path.c_str(), 11, ZEVO, BPAR, &status), nullptr);
        EXPECT_EQ(status, PDB_DAMAGED);
        EXPECT_EQ(readBytes(path), d.bytes);

        // Open always: the old bytes move to ".bad", then a new database
        // is made and saved in their place, and the caller is told.
        PalmDatabase* db = openPalmDatabase(path.c_str(), 15, ZEVO, pdbTag("LogF"), &status);
        ASSERT_TRUE(db);
        // Success and the damage are told together: the database is usable, while status and its
        // error code both say that the old contents were set aside. A caller has to look at status
        // even when it gets an object.
        EXPECT_EQ(status, PDB_DAMAGED);
        EXPECT_EQ(db->errors.errorCode, PDB_DAMAGED);
        EXPECT_EQ(db->recordCount(), 0);
        EXPECT_EQ(readBytes(path + ".bad"), d.bytes);
        PDBRecord* r = db->insertRecord(0, 3);
        ASSERT_TRUE(r);
        r->write(0, "new", 3);
        db->releaseRecord(r, false);
        EXPECT_TRUE(closePalmDatabase(db));
        DbPtr saved(openMappedPDB(path.c_str(), 41));
        ASSERT_TRUE(saved);
        ASSERT_EQ(saved->recordCount(), 1);
        EXPECT_EQ(recordBytes(*saved, 0), "new");
        saved.reset();

        // A second damaged file never replaces the first one kept.
        ASSERT_TRUE(writeBytes(path, "second"));
        // The new database was just overwritten with 6 bytes, too short for a header, so the same
        // path meets damage again while the name ending in ".bad" is taken.
        db = openPalmDatabase(path.c_str(), 15, ZEVO, pdbTag("LogF"), &status);
        ASSERT_TRUE(db);
        EXPECT_TRUE(closePalmDatabase(db));
        EXPECT_EQ(readBytes(path + ".bad"), d.bytes);
        EXPECT_EQ(readBytes(path + ".bad2"), "second");
        fs::remove(path + ".bad");
        fs::remove(path + ".bad2");
    }

    // An empty file holds nothing: it simply becomes the new database.
    ASSERT_TRUE(writeBytes(path, ""));
    int32_t status = -1;
    PalmDatabase* db = openPalmDatabase(path.c_str(), 15, ZEVO, pdbTag("LogF"), &status);
    ASSERT_TRUE(db);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(db->errors.isOk());
    EXPECT_TRUE(closePalmDatabase(db));
    EXPECT_EQ(readBytes(path).size(), 80u);
    EXPECT_FALSE(exists(path + ".bad"));

    // Why an open failed: a missing file, one held elsewhere (left alone).
    EXPECT_EQ(openPalmDatabase((root / "missing.pdb").c_str(), 11, ZEVO, BPAR, &status), nullptr);
    EXPECT_EQ(status, 2);
    ASSERT_TRUE(writeBytes(path, "held"));
    {
        // The holder keeps the file open, so the opener cannot read it and does not judge it: four
        // bytes would count as damaged, but the answer is 32 and nothing is moved aside. The scope
        // ends the hold before the file is read.
        File holder(path.c_str(), 11, FILE_ATTRIBUTES_NONE);
        ASSERT_TRUE(holder.isOpen());
        EXPECT_EQ(openPalmDatabase(path.c_str(), 15, ZEVO, BPAR, &status), nullptr);
        EXPECT_EQ(status, 32);
    }
    EXPECT_EQ(readBytes(path), "held");
    EXPECT_FALSE(exists(path + ".bad"));

    // The store layer's own use: moved aside by name, the name answered.
    String name;
    name.assign(path.data(), uint32_t(path.size()), CODE_PAGE_UTF8);
    String kept;
    ASSERT_TRUE(keepDamagedDatabase(name, &kept));
    EXPECT_FALSE(exists(path));
    EXPECT_EQ(readBytes(path + ".bad"), "held");
    ASSERT_TRUE(kept.convert(KIND_UTF16, CODE_PAGE_UTF16));
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(kept.data()), kept.byteLength() / 2),
              platform::osTextToWide(path + ".bad"));
    EXPECT_FALSE(keepDamagedDatabase(name)); // nothing left to move
}

// Handles stay valid while edits go on around them: each follows its own record, not the index it
// was fetched by.
TEST(PDBFile, HandlesFollowTheirRecordsThroughEdits)
{
    TestRoot root;
    const std::string path = root / "store.ktq";
    ASSERT_TRUE(writeBytes(path, storeImage().bytes()));
    DbPtr db(openPalmDatabase(path.c_str(), 11, ZEVO, BPAR));
    ASSERT_TRUE(db);
    PDBRecord* grown = db->getRecord(1, true);   // "r1"
    PDBRecord* deleted = db->getRecord(2, true); // "r2xx"
    PDBRecord* later = db->getRecord(3, true);   // "r3"
    ASSERT_TRUE(grown && deleted && later);

    // Resized: the handle holds the new bytes, and writes reach the record.
    ASSERT_TRUE(db->resizeRecord(1, 300));
    EXPECT_EQ(grown->size(), 300u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(grown->data()), 2), "r1");
    EXPECT_EQ(grown->write(296, "tail", 4), 4u);
    ASSERT_TRUE(db->resizeRecord(1, 2));
    EXPECT_EQ(grown->write(0, "R1", 2), 2u);
    EXPECT_EQ(grown->write(1, "xx", 2), 0u); // past the new end

    // Deleted: no bytes left, writes refused; later records move down.
    ASSERT_TRUE(db->deleteRecord(2));
    // A handle to a deleted record stays usable as an object of size 0 and still has to be
    // released, as it is at the end.
    EXPECT_EQ(deleted->size(), 0u);
    EXPECT_EQ(deleted->write(0, "z", 1), 0u);
    EXPECT_EQ(later->index(), 2);
    PDBRecord* inserted = db->insertRecord(0, 1);
    ASSERT_TRUE(inserted);
    EXPECT_EQ(grown->index(), 2);
    EXPECT_EQ(later->index(), 3);

    // Sorted: the index follows the bytes.
    inserted->write(0, "z", 1);
    // "R" is 0x52 and "r" is 0x72, so R1 comes first. r0data and r3 compare equal and the stable
    // sort keeps their order, which puts later at 2.
    ASSERT_TRUE(db->sortRecords(byFirstByte, nullptr)); // R1, r0data, r3, z
    EXPECT_EQ(grown->index(), 0);
    EXPECT_EQ(later->index(), 2);
    EXPECT_EQ(inserted->index(), 3);
    EXPECT_EQ(recordBytes(*db, 0), "R1");
    for (PDBRecord* h : {grown, deleted, later, inserted})
        db->releaseRecord(h, false);
    db->discardChanges();
}

TEST(PDBFile, LoadThatFailsIsNeverWrittenBackNorReportedSaved)
{
    TestRoot root;
    const std::string path = root / "log.ktl";
    const std::string intact = storeImage().bytes();
    ASSERT_TRUE(writeBytes(path, intact));
    // Memory that runs out while the records are read: nothing written,
    // and the close says so.
    for (int32_t after : {0, 1, 2, 4}) {
        SCOPED_TRACE(after);
        File file(path.c_str(), 11, FILE_ATTRIBUTES_NONE);
        auto* pdb = new PDBFile(std::move(file), PDB_MODE_IN_MEMORY);
        // Writing is allowed on purpose: the refusal to write must come from the failed load
        // alone.
        pdb->setReadOnly(false);
        {
            // The scope limits the shortage to load, after as many allocations as the number says;
            // insertRecord and close below run with memory to spare.
            AllocationFailure failing(after);
            EXPECT_FALSE(pdb->load());
        }
        EXPECT_EQ(pdb->recordCount(), 0);
        // Lack of memory says nothing about the file, so it does not count as damage, which could
        // get an intact file moved aside.
        EXPECT_FALSE(pdb->isDamaged());
        PDBRecord* added = pdb->insertRecord(0, 2);
        pdb->releaseRecord(added, false);
        EXPECT_FALSE(pdb->close());
        delete pdb;
        EXPECT_EQ(readBytes(path), intact);
    }

    // A record that cannot be allocated is not inserted.
    PalmDatabase* db = openPalmDatabase(path.c_str(), 11, ZEVO, BPAR);
    ASSERT_TRUE(db);
    {
        AllocationFailure failing(0);
        EXPECT_EQ(db->insertRecord(0, 10), nullptr);
    }
    EXPECT_EQ(db->recordCount(), 4);
    // A failed insertion uses up no id: the seed goes on only once the record is in the table.
    EXPECT_EQ(db->header().uniqueIdSeed, 0x200u);
    // Nor one for which the record table cannot grow (4 records fill it).
    {
        // One allocation succeeds, so the failure falls on the second, where the table has to grow
        // past its four entries. The record already allocated must not show in the count.
        AllocationFailure failing(1);
        EXPECT_EQ(db->insertRecord(4, 10), nullptr);
    }
    EXPECT_EQ(db->errors.errorCode, 12);
    EXPECT_EQ(db->recordCount(), 4);
    EXPECT_EQ(db->header().uniqueIdSeed, 0x200u);
    db->discardChanges();
    delete db;
}

TEST(PDBFile, StorageModeOneReadsOnDemandAndChangesNothing)
{
    TestRoot root;
    const std::string path = root / "book.pdb";
    const std::string original = storeImage().bytes();
    ASSERT_TRUE(writeBytes(path, original));
    File file(path.c_str(), 9, FILE_ATTRIBUTES_NONE);
    PDBFile db(std::move(file), PDB_MODE_ON_DEMAND);
    ASSERT_TRUE(db.load());
    db.setReadOnly(false); // even so, mode 1 never writes

    PDBRecord* r = db.lockRecord(0);
    ASSERT_TRUE(r);
    // The write succeeds because the handle holds its own copy of the bytes; nothing carries it
    // back to the file.
    EXPECT_EQ(r->write(0, "XY", 2), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r->data()), 2), "XY");
    db.releaseRecord(r, false);
    EXPECT_EQ(recordBytes(db, 0), "r0data"); // the change went with the copy
    EXPECT_EQ(db.getRecord(4, false), nullptr);

    // The records are not kept in memory, so there is nothing to edit or reorder, and the sorted
    // search is refused as well. findUniqueId still answers.
    EXPECT_EQ(db.insertRecord(0, 4), nullptr);
    EXPECT_FALSE(db.deleteRecord(0));
    EXPECT_FALSE(db.resizeRecord(0, 1));
    const uint8_t attr = 1;
    EXPECT_FALSE(db.setRecordInfo(0, &attr, nullptr));
    EXPECT_FALSE(db.sortRecords(byFirstByte, nullptr));
    EXPECT_FALSE(db.sortRecordsQuick(byFirstByte, nullptr));
    uint16_t index = 0;
    EXPECT_FALSE(db.searchSorted(byFirstByte, "r", 1, "\0\0\0\0", &index, nullptr));
    EXPECT_EQ(db.recordPointer(0, nullptr), nullptr);
    ASSERT_TRUE(db.findUniqueId(0x103, &index));
    EXPECT_EQ(index, 3);
    EXPECT_TRUE(db.close());
    EXPECT_EQ(readBytes(path), original);
}

TEST(PDBFile, StorageModeChoice)
{
    // Requests 0 and 2 are taken as they are, 1 is refused with write access, and 3 picks 1 for
    // reading and 0 with write access. Larger requests answer true but leave mode at -1, so a
    // caller has to check the mode as well.
    struct Case {
        uint32_t flags;
        int32_t request;
        bool ok;
        int32_t mode; // -1: left as it was
    } cases[] = {
        {1, 0, true, 0}, {3, 0, true, 0}, {1, 2, true, 2}, {3, 2, true, 2}, {1, 1, true, 1},
        {2, 1, false, 3}, {2, 3, true, 0}, {1, 3, true, 1}, {41, 3, true, 1}, {23, 3, true, 0},
        {3, 4, true, -1}, {1, 9, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.flags << "/" << c.request);
        int32_t mode = -1;
        EXPECT_EQ(choosePdbStorageMode(c.flags, c.request, &mode), c.ok);
        EXPECT_EQ(mode, c.mode);
    }
}

// Checks the readers against a file that this code did not write. It needs a shell and the tool
// itself; without the tool the test is skipped, not failed.
TEST(PDBFile, OpensATextDatabaseMadeByAnOutsideTool)
{
    if (std::system("command -v txt2pdbdoc >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "txt2pdbdoc is not installed";
    TestRoot root;
    const std::string text = root / "story.txt";
    const std::string pdb = root / "story.pdb";
    std::string body;
    for (int i = 0; i < 900; ++i)
        body += "Line " + std::to_string(i) + " of a story told in plain text.\n";
    ASSERT_TRUE(writeBytes(text, body));
    const std::string command = "txt2pdbdoc -c 'A Story' '" + text + "' '" + pdb + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);

    for (uint32_t flags : {41u, 11u}) {
        SCOPED_TRACE(flags);
        DbPtr db(openPalmDatabase(pdb.c_str(), flags, ZEVO, BPAR));
        ASSERT_TRUE(db);
        EXPECT_STREQ(db->name(), "A Story");
        uint32_t type = 0, creator = 0;
        db->headerInfo(nullptr, nullptr, nullptr, &type, &creator);
        EXPECT_EQ(type, pdbTag("TEXt"));
        EXPECT_EQ(creator, pdbTag("REAd"));
        ASSERT_GE(db->recordCount(), 2);
        // Uncompressed: record 0 is the 16-byte header, the rest is the text.
        uint32_t size0 = 0, textSize = 0;
        ASSERT_TRUE(db->recordSize(0, &size0));
        EXPECT_EQ(size0, 16u);
        ASSERT_TRUE(db->totalSize(1, uint16_t(db->recordCount() - 1), &textSize));
        ASSERT_EQ(textSize, body.size());
        std::string read(textSize, '\0');
        // Starts in record 1 and runs on across the records after it, so the text comes back as
        // one piece.
        ASSERT_TRUE(db->readBytes(1, 0, textSize, read.data()));
        EXPECT_EQ(read, body);
        db->discardChanges();
    }
}

} // namespace
