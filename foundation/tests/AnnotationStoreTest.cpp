// The annotation store: a new store's exact record, the order of BKMK
// records under random adds and deletes, range iteration against a plain
// overlap scan, children of deleted annotations, upgrades of short records,
// and what happens to stores that are damaged, held elsewhere or fail to be
// written back.
#include "foundation/stores/AnnotationStore.h"

#include "foundation/files/File.h"
#include "foundation/palm/PDBFile.h"

#include "support/PdbImage.h"
#include "support/TaggedRecords.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace foundation;
using namespace foundationtest;

namespace {



// Drives an AnnotationStore through its public calls and compares the answers, and often the bytes
// of the file it leaves, with expected values. create() opens the store through the book's path,
// saved() closes it and parses the file, and writeStore() lays out a file by hand for older or odd
// contents. Most store calls return true on failure, hence the many ASSERT_FALSE and EXPECT_FALSE,
// whereas annotationStorePath() and the ByteStream writes return true on success. NEW_BPAR holds
// the words of a fresh BPAR record.
const std::string NEW_BPAR = words({0xFFFFFFFF, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, 15, 0xFFFFFFFF, 0});

class AnnotationStoreTest : public ::testing::Test {
protected:
    std::string bookPath() const { return root / "My Book.prc"; }
    std::string storePath() const { return root / "My Book.ktq"; }
    bool create(bool readOnlyAfter = false)
    {
        // 41 is the length of the name without its terminator, more than a Palm database name can
        // hold, so the stored name has to be shortened.
        return store.openOrCreate(ansiPath(bookPath()), "A very long book name of forty characters", 41, readOnlyAfter);
    }
    FileImage saved()
    {
        // The store must be closed before the file is read, because closing writes the changes
        // back. EXPECT is used since ASSERT cannot stand in a function that returns a value.
        EXPECT_FALSE(store.close());
        return parseDatabase(readBytes(storePath()));
    }
    // A store file laid out by hand: BPAR then the given records.
    void writeStore(const std::vector<std::string>& records, const std::string& bpar = tagged("BPAR", NEW_BPAR))
    {
        PdbImage img;
        img.type = "BPAR";
        img.creator = "ZEVO";
        // The seed lies above the ids given out below, which start at 1.
        img.uniqueIdSeed = 100;
        img.records.push_back({bpar, 0, 1});
        // BPAR has id 1, so the given records get 2, 3, 4 and so on in order. Tests that compare
        // ids count on this.
        uint32_t id = 2;
        for (const std::string& r : records)
            img.records.push_back({r, 0, id++});
        ASSERT_TRUE(writeBytes(storePath(), img.bytes()));
    }
    std::vector<uint32_t> starts()
    {
        std::vector<uint32_t> out;
        // Walks the records in file order. recordAt() yields null for a record that is not BKMK,
        // so BPAR and child records drop out. The start is the first big-endian word.
        for (uint32_t i = 0; i < store.recordCount(); ++i) {
            uint32_t length = 0;
            if (const uint8_t* d = store.recordAt(uint16_t(i), &length, storetag::bkmk()))
                out.push_back(uint32_t(d[0]) << 24 | d[1] << 16 | d[2] << 8 | d[3]);
        }
        return out;
    }

    // store is declared after root and so is destroyed first, before the folder object its file
    // belongs to.
    TestRoot root;
    AnnotationStore store;
};

TEST(AnnotationStorePath, ReplacesTheExtension)
{
    struct Case {
        const char* book;
        const char* store;
    } cases[] = {
        {"C:\\Books\\a.prc", "C:\\Books\\a.ktq"},
        {"/home/u/My eBooks/story.pdb", "/home/u/My eBooks/story.ktq"},
        {"C:\\Books\\My.Book.prc", "C:\\Books\\My.Book.ktq"},
        {"name.with.dots.prc", "name.with.dots.ktq"},
    };
    for (const Case& c : cases) {
        String out;
        ASSERT_TRUE(annotationStorePath(ansiPath(c.book), out)) << c.book;
        EXPECT_EQ(textOf(out), c.store) << c.book;
    }
    String out;
    // A path that ends in a separator has no file name to work on.
    EXPECT_FALSE(annotationStorePath(ansiPath("/books/"), out));
    // A file name without an extension has no store, whatever its folder.
    EXPECT_FALSE(annotationStorePath(ansiPath("/books/plain"), out));
    EXPECT_FALSE(annotationStorePath(ansiPath("/books.d/plain"), out));
    EXPECT_FALSE(annotationStorePath(String(), out));

    // A UTF-16 path keeps its encoding.
    String wide;
    const char16_t units[] = {u'/', 0x0416, u'.', u'p', u'r', u'c'};
    // assign() is given bytes, not units: the six units are 12 bytes. The comparison below halves
    // byteLength() for the same reason.
    wide.assign(units, sizeof units, CODE_PAGE_UTF16);
    ASSERT_TRUE(annotationStorePath(wide, out));
    ASSERT_EQ(out.kind(), KIND_UTF16);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(out.data()), out.byteLength() / 2),
              std::u16string(u"/\u0416.ktq"));
}

TEST_F(AnnotationStoreTest, ANewStoreHoldsOneDefaultRecord)
{
    ASSERT_FALSE(create());
    FileImage f = saved();
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.type, "BPAR");
    EXPECT_EQ(f.creator, "ZEVO");
    // The first 27 characters of the name and "_PAR" make 31, the most a Palm database name holds
    // beside its terminator.
    EXPECT_EQ(f.name, "A very long book name of fo_PAR");
    ASSERT_EQ(f.records.size(), 1u);
    EXPECT_EQ(f.records[0].bytes, tagged("BPAR", NEW_BPAR));
}

// The store is closed and opened again between setting and reading, so the values must come from
// the file and not from memory.
TEST_F(AnnotationStoreTest, BookParametersRoundTrip)
{
    ASSERT_FALSE(create());
    ByteStream blob;
    ASSERT_TRUE(blob.writeBytes("EBVS....", 8));
    EXPECT_FALSE(store.setReadingState(1234, 7, blob));
    const char16_t name[] = u"Novels";
    // The count is in UTF-16 units without the terminator.
    EXPECT_FALSE(store.setCategory(name, 6));
    EXPECT_FALSE(store.setListFilter(4));
    EXPECT_FALSE(store.setBookIdentity(0x12345678));
    ASSERT_FALSE(store.close());

    ASSERT_FALSE(store.open(ansiPath(bookPath()), false));
    uint32_t position = 0, page = 0, length = 0;
    const uint8_t* state = store.readingState(&position, &page, &length);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(state), length), "EBVS....");
    EXPECT_EQ(position, 1234u);
    EXPECT_EQ(page, 7u);
    uint32_t count = 0;
    const char16_t* category = store.category(&count);
    ASSERT_NE(category, nullptr);
    EXPECT_EQ(std::u16string(category, count), u"Novels");
    EXPECT_EQ(store.listFilter(), 4u);
    EXPECT_EQ(store.bookIdentity(), 0x12345678u);

    EXPECT_FALSE(store.clearCategory());
    EXPECT_EQ(store.category(&count), nullptr);
    ByteStream empty;
    // An empty stream removes the saved state, so readingState() answers null afterwards.
    EXPECT_FALSE(store.setReadingState(0, 0, empty));
    EXPECT_EQ(store.readingState(&position, &page, &length), nullptr);
    FileImage f = saved();
    ASSERT_EQ(f.records.size(), 1u); // both children went with their fields
    // The two references are back at RECORD_NONE, as in NEW_BPAR, and do not point at deleted
    // records.
    EXPECT_EQ(f.records[0].field(12), RECORD_NONE);
    EXPECT_EQ(f.records[0].field(16), RECORD_NONE);
}

TEST_F(AnnotationStoreTest, AnnotationsStaySortedByStart)
{
    ASSERT_FALSE(create());
    // Added out of order on purpose: 30 has to be inserted between two records that are already
    // there.
    for (uint32_t start : {50u, 10u, 30u})
        EXPECT_NE(store.addAnnotation(start, start + 5, 0, 0, 0, ANNOTATION_BOOKMARK), RECORD_NONE);
    EXPECT_EQ(starts(), (std::vector<uint32_t>{10, 30, 50}));
    FileImage f = saved();
    ASSERT_EQ(f.records.size(), 4u);
    EXPECT_EQ(f.records[0].tag(), "BPAR");
    // Record 1 is the annotation with the lowest start: 10 to 15, the three zero arguments, kind
    // 1, then six references that are all absent.
    EXPECT_EQ(f.records[1].bytes,
              tagged("BKMK", words({10, 15, 0, 0, 0, 1, RECORD_NONE, RECORD_NONE, RECORD_NONE, RECORD_NONE,
                                    RECORD_NONE, RECORD_NONE})));
}

// Brute force: every BKMK overlapping the range, in record order.
std::vector<uint32_t> overlapScan(const std::vector<std::pair<uint32_t, uint32_t>>& spans,
                                  const std::vector<uint32_t>& ids, uint32_t from, uint32_t to)
{
    std::vector<uint32_t> out;
    for (size_t i = 0; i < spans.size(); ++i) {
        const auto [s, e] = spans[i];
        // Ranges exclude their end. The s >= from term keeps empty annotations: one at 5 to 5 lies
        // in the range 5 to 6, though its end is not above 5.
        if (s < to && (s >= from || e > from))
            out.push_back(ids[i]);
    }
    return out;
}

// Collects the unique ids in the order the store yields them. The cursor carries the search from
// firstAnnotation() to nextAnnotation(), and RECORD_NONE ends it.
std::vector<uint32_t> iterate(AnnotationStore& store, uint32_t from, uint32_t to)
{
    std::vector<uint32_t> out;
    AnnotationCursor cursor;
    for (uint32_t u = store.firstAnnotation(from, to, cursor); u != RECORD_NONE; u = store.nextAnnotation(cursor))
        out.push_back(u);
    return out;
}

TEST_F(AnnotationStoreTest, RangeIterationFindsEveryOverlappingAnnotation)
{
    ASSERT_FALSE(create());
    const uint32_t a = store.addAnnotation(10, 25, 0, 0, 0, 1);
    const uint32_t b = store.addAnnotation(30, 35, 0, 0, 0, 1);
    const uint32_t c = store.addAnnotation(50, 60, 0, 0, 0, 1);
    // a starts before 20 but ends at 25, so it reaches into the range.
    EXPECT_EQ(iterate(store, 20, 40), (std::vector<uint32_t>{a, b}));
    EXPECT_EQ(iterate(store, 0, 0xFFFFFFFF), (std::vector<uint32_t>{a, b, c}));
    // c ends at 60 and is no longer in a range that begins there. In the next line the range fits
    // exactly between the end of a and the start of b.
    EXPECT_EQ(iterate(store, 60, 100), std::vector<uint32_t>{});
    EXPECT_EQ(iterate(store, 25, 30), std::vector<uint32_t>{});

    // A long annotation is found past a short one that lies between.
    const uint32_t longOne = store.addAnnotation(0, 100, 0, 0, 0, 4);
    const uint32_t shortOne = store.addAnnotation(5, 6, 0, 0, 0, 4);
    EXPECT_EQ(iterate(store, 20, 21), (std::vector<uint32_t>{longOne, a}));
    // a starts at 10, past the end of this range, so just the two new annotations are found.
    EXPECT_EQ(iterate(store, 5, 6), (std::vector<uint32_t>{longOne, shortOne}));
}

TEST_F(AnnotationStoreTest, ARecordOfAnotherKindAmongAnnotationsHidesNone)
{
    auto mark = [](uint32_t start, uint32_t end) {
        return tagged("BKMK", words({start, end, 0, 0, 0, 1, RECORD_NONE, RECORD_NONE, RECORD_NONE, RECORD_NONE,
                                     RECORD_NONE, RECORD_NONE}));
    };
    writeStore({mark(0, 100), tagged("DATA", "stray"), mark(45, 50), mark(95, 99)});
    ASSERT_FALSE(store.open(ansiPath(bookPath()), false));
    // The ids follow writeStore(): the marks are 2, 4 and 5, and the stray DATA record is 3. Mark
    // 5 starts at 95, beyond the range. Mark 4 must be found although a foreign record lies
    // between it and mark 2.
    EXPECT_EQ(iterate(store, 40, 90), (std::vector<uint32_t>{2, 4}));
    EXPECT_EQ(iterate(store, 0, 0xFFFFFFFF), (std::vector<uint32_t>{2, 4, 5}));
}

TEST_F(AnnotationStoreTest, RandomEditsKeepOrderAndIterationMatchesAScan)
{
    ASSERT_FALSE(create());
    // The seed is fixed, so the same edits and queries run each time and a failure can be
    // repeated.
    std::mt19937 random(17);
    std::vector<uint32_t> live;
    for (int step = 0; step < 300; ++step) {
        // About two steps in three add. An empty list forces an add, because the other branch
        // takes a remainder by its size.
        if (live.empty() || random() % 3 != 0) {
            const uint32_t start = random() % 200;
            const uint32_t end = start + random() % 40; // empty ones too
            // The kind is one of 1, 2, 4 and 8.
            const uint32_t u = store.addAnnotation(start, end, 0, 0, 0, 1 << (random() % 4));
            ASSERT_NE(u, RECORD_NONE);
            live.push_back(u);
        } else {
            const size_t k = random() % live.size();
            ASSERT_FALSE(store.deleteAnnotation(live[k]));
            live.erase(live.begin() + long(k));
        }
    }
    const std::vector<uint32_t> s = starts();
    EXPECT_TRUE(std::is_sorted(s.begin(), s.end()));
    ASSERT_EQ(s.size(), live.size());

    std::vector<std::pair<uint32_t, uint32_t>> spans;
    std::vector<uint32_t> ids;
    // The spans are read back from the store in record order, so overlapScan() gives its ids in
    // the order iteration should. Records that are not BKMK are skipped.
    for (uint32_t i = 0; i < store.recordCount(); ++i) {
        uint32_t length = 0, uid = 0;
        if (!store.recordAt(uint16_t(i), &length, storetag::bkmk()))
            continue;
        // recordInfo() returns true on success, unlike annotationPlace() below.
        ASSERT_TRUE(store.database()->recordInfo(uint16_t(i), nullptr, &uid));
        uint32_t start = 0, end = 0;
        ASSERT_FALSE(store.annotationPlace(uid, &start, &end, nullptr, nullptr, nullptr));
        spans.push_back({start, end});
        ids.push_back(uid);
    }
    for (int q = 0; q < 200; ++q) {
        // No annotation ends after 238 (199 + 39), so queries up to 259 also cover the space
        // behind the last one. A length of 0 gives empty ranges too.
        const uint32_t from = random() % 260;
        const uint32_t to = from + random() % 30;
        EXPECT_EQ(iterate(store, from, to), overlapScan(spans, ids, from, to)) << "[" << from << ", " << to << ")";
    }
}

TEST_F(AnnotationStoreTest, DeletingAnAnnotationTakesItsChildren)
{
    ASSERT_FALSE(create());
    const uint32_t keep = store.addAnnotation(1, 2, 0, 0, 0, 1);
    const uint32_t u = store.addAnnotation(5, 9, 0, 0, 0, 8);
    EXPECT_FALSE(store.setAnnotationTitle(u, u"Sketch", 6));
    ByteStream strokes;
    ASSERT_TRUE(strokes.writeBytes("strokes", 7));
    EXPECT_FALSE(store.setDrawing(u, strokes));
    EXPECT_FALSE(store.setLinkedAnnotation(u, keep)); // a link is no child
    // The five are BPAR, the two annotations, the title and the drawing. Deleting u leaves BPAR
    // and keep, because the link to keep does not make it a child.
    EXPECT_EQ(store.recordCount(), 5u);
    EXPECT_FALSE(store.deleteAnnotation(u));
    EXPECT_EQ(store.recordCount(), 2u);
    EXPECT_EQ(store.annotationKind(keep), 1u);
    // The id is gone after the first delete, so a second one reports failure.
    EXPECT_TRUE(store.deleteAnnotation(u));
    EXPECT_TRUE(store.deleteAnnotation(RECORD_FIRST)); // the BPAR record is no annotation
}

TEST_F(AnnotationStoreTest, AnnotationFieldsRoundTrip)
{
    ASSERT_FALSE(create());
    const uint32_t u = store.addAnnotation(3, 8, 100, 2, 5, ANNOTATION_NOTE);
    EXPECT_FALSE(store.setAnnotationText(u, u"note", 4));
    EXPECT_FALSE(store.setAnnotationLinkTarget(u, u"oeb:library", 11));
    // Replaces the 5 given to addAnnotation(), which is why 9 is expected below.
    EXPECT_FALSE(store.setAnnotationStyle(u, 9));
    ByteStream state;
    ASSERT_TRUE(state.writeBytes("EBVS", 4));
    EXPECT_FALSE(store.setAnnotationReadingState(u, state));
    uint32_t start = 0, end = 0, position = 0, page = 0, style = 0, count = 0, length = 0;
    EXPECT_FALSE(store.annotationPlace(u, &start, &end, &position, &page, &style));
    EXPECT_EQ((std::vector<uint32_t>{start, end, position, page, style}), (std::vector<uint32_t>{3, 8, 100, 2, 9}));
    EXPECT_EQ(store.annotationKind(u), uint32_t(ANNOTATION_NOTE));
    const char16_t* t = store.annotationText(u, &count);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::u16string(t, count), u"note");
    t = store.annotationLinkTarget(u, &count);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::u16string(t, count), u"oeb:library");
    // No title was set, so the answer is null even though the text and the link target exist.
    EXPECT_EQ(store.annotationTitle(u, &count), nullptr);
    EXPECT_NE(store.annotationReadingState(u, &length), nullptr);
    EXPECT_EQ(store.linkedAnnotation(u), RECORD_NONE);
    // An id that is not in the store gets the neutral answers RECORD_NONE and 0.
    EXPECT_EQ(store.linkedAnnotation(9999), RECORD_NONE);
    EXPECT_EQ(store.annotationKind(9999), 0u);
}

TEST_F(AnnotationStoreTest, DeleteAllLeavesOnlyTheBookParameters)
{
    ASSERT_FALSE(create());
    for (uint32_t s = 0; s < 10; ++s) {
        const uint32_t u = store.addAnnotation(s * 3, s * 3 + 50, 0, 0, 0, 2);
        EXPECT_FALSE(store.setAnnotationText(u, u"x", 1));
    }
    ByteStream blob;
    ASSERT_TRUE(blob.writeBytes("state", 5));
    EXPECT_FALSE(store.setReadingState(9, 9, blob));
    EXPECT_FALSE(store.deleteAllAnnotations());
    FileImage f = saved();
    // The single record shows that the annotation texts and the saved reading state went along
    // with the annotations. The reading position is back at 0 as well.
    ASSERT_EQ(f.records.size(), 1u);
    EXPECT_EQ(f.records[0].field(4), 0u);
    EXPECT_EQ(f.records[0].field(12), RECORD_NONE);
}

TEST_F(AnnotationStoreTest, ShortRecordsAreGrownWithNoReferences)
{
    // A 36-byte BKMK record of an older version (its +24 .. +32 children
    // are none) and a 20-byte BPAR record.
    const std::string oldMark = tagged("BKMK", words({4, 9, 0, 1, 0, 2, RECORD_NONE, RECORD_NONE, RECORD_NONE}));
    const std::string shorterMark = tagged("BKMK", words({12, 14, 0, 1, 0, 1}));
    // This BPAR has five words. The upgrade has to append 15, 0xFFFFFFFF and 0, the last three
    // words of NEW_BPAR, and keep the stored 77 and 3.
    writeStore({oldMark, shorterMark}, tagged("BPAR", words({0xFFFFFFFF, 77, 3, 0xFFFFFFFF, 0xFFFFFFFF})));
    // openOrCreate() finds the file and opens it, and the longer records are written when saved()
    // closes the store.
    ASSERT_FALSE(create());
    FileImage f = saved();
    ASSERT_EQ(f.records.size(), 3u);
    EXPECT_EQ(f.records[0].bytes, tagged("BPAR", words({0xFFFFFFFF, 77, 3, 0xFFFFFFFF, 0xFFFFFFFF, 15, 0xFFFFFFFF, 0})));
    const std::string none = words({RECORD_NONE, RECORD_NONE, RECORD_NONE});
    EXPECT_EQ(f.records[1].bytes,
              tagged("BKMK", words({4, 9, 0, 1, 0, 2, RECORD_NONE, RECORD_NONE, RECORD_NONE}) + none));
    // A full BKMK has twelve words: the mark with nine gains three absent references, the one with
    // six gains six.
    EXPECT_EQ(f.records[2].bytes, tagged("BKMK", words({12, 14, 0, 1, 0, 1}) + none + none));
}

TEST_F(AnnotationStoreTest, OpenWantsABparFirst)
{
    PdbImage img;
    img.type = "BPAR";
    img.creator = "ZEVO";
    // A well-formed database of the right type whose record 0 is BKMK, so the refusal must come
    // from looking at that record.
    img.records = {{tagged("BKMK", words({1, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0})), 0, 1}};
    ASSERT_TRUE(writeBytes(storePath(), img.bytes()));
    EXPECT_TRUE(store.open(ansiPath(bookPath()), false));
    EXPECT_FALSE(store.isOpen());
    // Plain open() leaves the refused file byte for byte as it was and makes no ".bad" copy; that
    // is done by openOrCreate(), as the next test shows.
    EXPECT_EQ(readBytes(storePath()), img.bytes());
    EXPECT_FALSE(exists(storePath() + ".bad"));
    EXPECT_TRUE(store.open(ansiPath(root / "Other.prc"), false)); // no store: nothing is made
    EXPECT_FALSE(exists(root / "Other.ktq"));
}

// Covers a file that is no database and a readable database with the wrong first record. In both
// cases the old bytes must survive under ".bad" while a default store takes the old name.
TEST_F(AnnotationStoreTest, AStoreThatIsNoStoreIsKeptBeforeANewOneIsMade)
{
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"not a database", std::string("garbage that is no Palm database at all") + std::string(60, '\x7F')},
        {"record 0 is no BPAR",
         [] {
             PdbImage img;
             img.records = {{tagged("GPAR", words({1})), 0, 1}};
             return img.bytes();
         }()},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(writeBytes(storePath(), c.bytes)) << c.name;
        // Removes the copy left by the case before, so the comparison below sees the one made now.
        // Removing a file that does not exist is no error.
        std::filesystem::remove(storePath() + ".bad");
        ASSERT_FALSE(create()) << c.name;
        EXPECT_EQ(readBytes(storePath() + ".bad"), c.bytes) << c.name;
        // Also closes the store, which leaves the file free for the next case to overwrite.
        FileImage f = saved();
        ASSERT_EQ(f.records.size(), 1u) << c.name;
        EXPECT_EQ(f.records[0].bytes, tagged("BPAR", NEW_BPAR)) << c.name;
    }
}

// An empty file holds nothing worth keeping, so it is filled in place and no ".bad" copy appears.
TEST_F(AnnotationStoreTest, AnEmptyFileBecomesTheStore)
{
    ASSERT_TRUE(writeBytes(storePath(), ""));
    ASSERT_FALSE(create());
    FileImage f = saved();
    ASSERT_EQ(f.records.size(), 1u);
    EXPECT_EQ(f.records[0].bytes, tagged("BPAR", NEW_BPAR));
    EXPECT_FALSE(exists(storePath() + ".bad"));
}

TEST_F(AnnotationStoreTest, AStoreHeldElsewhereIsLeftAlone)
{
    writeStore({tagged("BKMK", words({1, 2, 0, 0, 0, 1, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                                      0xFFFFFFFF, 0xFFFFFFFF}))});
    const std::string before = readBytes(storePath());
    // Opened without a share flag, so the store cannot open the file while this handle lives.
    File other(storePath().c_str(), FILE_ACCESS_READ | FILE_ACCESS_WRITE | FILE_OPEN_EXISTING, FILE_ATTRIBUTES_NONE);
    ASSERT_TRUE(other.isOpen());
    // A file in use must not be taken for a damaged one: the call fails, nothing is moved to
    // ".bad" and no new store replaces it.
    EXPECT_TRUE(create());
    EXPECT_FALSE(store.isOpen());
    // The handle is given up before the bytes are read back for the comparison.
    other.close();
    EXPECT_EQ(readBytes(storePath()), before);
    EXPECT_FALSE(exists(storePath() + ".bad"));
}

TEST_F(AnnotationStoreTest, AFailedWriteBackLeavesTheOldStore)
{
    // The first round leaves a good file with one annotation, the state that has to survive the
    // failed write.
    ASSERT_FALSE(create());
    store.addAnnotation(1, 2, 0, 0, 0, 1);
    ASSERT_FALSE(store.close());
    const std::string before = readBytes(storePath());

    ASSERT_FALSE(create());
    store.addAnnotation(5, 6, 0, 0, 0, 1);
    foundation::testing::failPdbWritesAfter(40);
    // EXPECT and not ASSERT, so the next line still runs when this check fails. The setting lives
    // outside the store and would otherwise reach later tests.
    EXPECT_TRUE(store.close());
    foundation::testing::failPdbWritesAfter(-1);
    EXPECT_EQ(readBytes(storePath()), before);
    ASSERT_FALSE(store.open(ansiPath(bookPath()), false));
    // The annotation at 5 is lost with the failed write, and the one at 1 is still readable from
    // the old file.
    EXPECT_EQ(starts(), (std::vector<uint32_t>{1}));
}

TEST_F(AnnotationStoreTest, ReadOnlyAfterOpeningRefusesChanges)
{
    // The store is created first and becomes read-only afterwards, so its default record exists
    // and listFilter() can answer 15.
    ASSERT_FALSE(create(true));
    EXPECT_TRUE(store.isReadOnly());
    EXPECT_EQ(store.listFilter(), 15u);
    // Refusal shows in each call's own way: true from the setter, RECORD_NONE in place of a new
    // id.
    EXPECT_TRUE(store.setListFilter(1));
    EXPECT_EQ(store.addAnnotation(1, 2, 0, 0, 0, 1), RECORD_NONE);
    store.close();

    ASSERT_FALSE(store.openForReading(ansiPath(bookPath())));
    EXPECT_TRUE(store.isReadOnly());
    // Still 15, so the refused change did not reach the file.
    EXPECT_EQ(store.listFilter(), 15u);
}

} // namespace
