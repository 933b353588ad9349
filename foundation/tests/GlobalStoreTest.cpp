// The global store: a first start's exact record, upgrades of older GPAR
// records, the accessor table, categories, and damaged or failed stores.
#include "foundation/stores/AnnotationStore.h"
#include "foundation/stores/AppFiles.h"
#include "foundation/stores/GlobalStore.h"

#include "foundation/palm/PDBFile.h"

#include "support/PdbImage.h"
#include "support/TaggedRecords.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>

using namespace foundation;
using namespace foundationtest;

namespace {


std::string bytesOf(const uint8_t* p, uint32_t n) { return p ? std::string(reinterpret_cast<const char*>(p), n) : "<none>"; }

// The all-ones word that newGpar holds at +32 to +55 and again at +64.
const uint32_t NONE = 0xFFFFFFFF;

// The 80 bytes of a new GPAR record, spelled out.
std::string newGpar()
{
    // The pieces add up to 16 + 4 + 4 + 4 + 4 + 36 + 4 + 8 = 80 bytes. The explicit length 4
    // matters: a string built from the bare literal would end at its first zero byte, and
    // "\x00\x00\x80\x00" would come out empty. The upgrade cases cut and splice this string by
    // offset, so a change of length here shifts them.
    return words({24, 24, 30, 1252}) + std::string("\xFF\xFF\xFF\x00", 4) + std::string(4, '\0') +
           std::string("\x00\x00\x80\x00", 4) + std::string("\x01\x01\x00\x00", 4) +
           words({NONE, NONE, NONE, NONE, NONE, NONE, 20, 1, NONE}) + std::string("\x01\x00\x00\x00", 4) +
           words({0, 0});
}

// Opening, closing and the setters return true on failure, so the tests expect false where such a
// call must succeed.
class GlobalStoreTest : public ::testing::Test {
protected:
    std::string path() const { return root / "KTQ_global_configuration.ktq"; }
    bool openStore(bool readOnlyAfter = false) { return store.open(ansiPath(path()), readOnlyAfter); }
    // Closes the store first, because the comparison is with what reached the file and not with
    // what is in memory. It uses EXPECT since the fatal ASSERT macros compile only in functions
    // returning void. A test that goes on using the store has to open it again.
    FileImage saved()
    {
        EXPECT_FALSE(store.close());
        return parseDatabase(readBytes(path()));
    }
    // Puts a database with a single GPAR record where the store will look, so that opening finds
    // an existing file. The data is written at the length given, which is how a shorter, older
    // record is imitated.
    void writeGpar(const std::string& data)
    {
        PdbImage img;
        img.type = "GPAR";
        img.creator = "ZEVO";
        img.uniqueIdSeed = 50;
        img.records = {{tagged("GPAR", data), 0, 1}};
        ASSERT_TRUE(writeBytes(path(), img.bytes()));
    }

    // Declared before the store, so that the store is destroyed first and its directory object
    // outlives it.
    TestRoot root;
    GlobalStore store;
};

TEST_F(GlobalStoreTest, AFirstStartMakesOneDefaultRecord)
{
    ASSERT_FALSE(openStore());
    EXPECT_EQ(store.codePage(), 1252);
    FileImage f = saved();
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.type, "GPAR");
    EXPECT_EQ(f.creator, "ZEVO");
    ASSERT_EQ(f.records.size(), 1u);
    EXPECT_EQ(f.records[0].bytes, tagged("GPAR", newGpar()));
}

// A shortened record must come back with 80 bytes: what it held is kept and the rest is filled in.
// The filled part is not simply the tail of a new record, since +68 holds 1 in a new store but 0
// after an upgrade. The shortest case adds up as 30 + 2 + 32 + 16 = 80.
TEST_F(GlobalStoreTest, OlderRecordsAreGrownToTheirNewLength)
{
    const std::string gpar = newGpar();
    struct Case {
        const char* name;
        uint32_t oldLength;
        std::string expected;
    } cases[] = {
        // 64 bytes: the options at +68 start off, +64 names no dictionary.
        {"64 bytes", 64, gpar.substr(0, 64) + words({NONE, 0, 0, 0})},
        // 56 bytes: also the vertical margin and column count of a new store.
        {"56 bytes", 56, gpar.substr(0, 56) + words({20, 1, NONE, 0, 0, 0})},
        // 30 bytes: the two byte fields held stay, the rest is new.
        {"30 bytes", 30, gpar.substr(0, 30) + std::string(2, '\0') + gpar.substr(32, 32) + words({NONE, 0, 0, 0})},
    };
    for (const Case& c : cases) {
        std::string old = gpar.substr(0, c.oldLength);
        old[0] = 9; // the old values stay
        std::string expected = c.expected;
        expected[0] = 9;
        writeGpar(old);
        ASSERT_FALSE(openStore()) << c.name;
        FileImage f = saved();
        ASSERT_EQ(f.records.size(), 1u) << c.name;
        EXPECT_EQ(f.records[0].bytes, tagged("GPAR", expected)) << c.name;
    }
}

TEST_F(GlobalStoreTest, PreferencesRoundTrip)
{
    ASSERT_FALSE(openStore());
    EXPECT_FALSE(store.setFontSize(18));
    EXPECT_FALSE(store.setBitmapFontSize(12));
    EXPECT_FALSE(store.setCodePage(1251));
    EXPECT_FALSE(store.setFontKind(0));
    EXPECT_FALSE(store.setBitmapFontEnabled(true));
    EXPECT_FALSE(store.setStartupAndTurnPage(true, false));
    EXPECT_FALSE(store.setPageLayout(false, true, 40, 25, 2));
    EXPECT_FALSE(store.setColours(0x010203, 0x040506, 0x070809, 0x0A0B0C, 0x0D0E0F));
    EXPECT_FALSE(store.setFontName("Verdana", 7));
    EXPECT_FALSE(store.setLastBook("/b/x.prc", 8));
    EXPECT_FALSE(store.setLibraryCategory(u"KTQ_news_", 9));
    ASSERT_FALSE(store.close());

    // Reopening takes the values from the file. With readOnlyAfter set the getters still answer,
    // but the setFontSize at the end must fail.
    ASSERT_FALSE(openStore(true));
    EXPECT_EQ(store.fontSize(), 18u);
    EXPECT_EQ(store.bitmapFontSize(), 12u);
    EXPECT_EQ(store.codePage(), 1251);
    EXPECT_TRUE(store.bitmapFontEnabled());
    // Both start as the opposite of the expected value, so a getter that reports success without
    // writing them is noticed.
    bool startup = false, turnPage = true;
    EXPECT_FALSE(store.startupAndTurnPage(&startup, &turnPage));
    EXPECT_TRUE(startup);
    EXPECT_FALSE(turnPage);
    bool justify = true, flag = false;
    uint32_t h = 0, v = 0, columns = 0;
    EXPECT_FALSE(store.pageLayout(&justify, &flag, &h, &v, &columns));
    EXPECT_FALSE(justify);
    EXPECT_TRUE(flag);
    EXPECT_EQ((std::vector<uint32_t>{h, v, columns}), (std::vector<uint32_t>{40, 25, 2}));
    uint32_t c[5] = {};
    EXPECT_FALSE(store.colours(&c[0], &c[1], &c[2], &c[3], &c[4]));
    EXPECT_EQ((std::vector<uint32_t>(c, c + 5)),
              (std::vector<uint32_t>{0x010203, 0x040506, 0x070809, 0x0A0B0C, 0x0D0E0F}));
    uint32_t n = 0;
    const uint8_t* font = store.fontName(&n);
    EXPECT_EQ(bytesOf(font, n), "Verdana");
    String last;
    EXPECT_FALSE(store.readString(&GlobalStore::lastBook, last));
    EXPECT_EQ(bytesOf(last.data(), last.byteLength()), "/b/x.prc");
    String none;
    EXPECT_TRUE(store.readString(&GlobalStore::imagesFile, none));
    const char16_t* category = store.libraryCategory(&n);
    ASSERT_NE(category, nullptr);
    EXPECT_EQ(std::u16string(category, n), u"KTQ_news_");
    EXPECT_EQ(store.defaultDictionary(&n), nullptr);
    EXPECT_TRUE(store.setFontSize(1)); // read-only now
}

TEST_F(GlobalStoreTest, ColoursAreStoredAsRedGreenBlueBytes)
{
    ASSERT_FALSE(openStore());
    EXPECT_FALSE(store.setColours(0x112233, 0, 0, 0, 0));
    FileImage f = saved();
    // The 8 skips the header that tagged() puts before the data, and 20 is the offset inside the
    // record. The lowest byte of 0x112233 is stored first, so 0x33 is the red part.
    EXPECT_EQ(f.records[0].bytes.substr(8 + 20, 4), std::string("\x33\x22\x11\x00", 4));
}

// The store is never opened here. The page layout getter reports failure yet still overwrites its
// outputs with fallback values (one column, margins 0), whereas the colour getter leaves the 7 in
// place and accepts null for outputs that are not wanted.
TEST_F(GlobalStoreTest, AClosedStoreAnswersTheValuesForMissingFields)
{
    EXPECT_EQ(store.fontSize(), 0u);
    EXPECT_EQ(store.codePage(), -1);
    EXPECT_FALSE(store.bitmapFontEnabled());
    bool justify = false, flag = true;
    uint32_t h = 5, v = 5, columns = 0;
    EXPECT_TRUE(store.pageLayout(&justify, &flag, &h, &v, &columns));
    EXPECT_TRUE(justify);
    EXPECT_FALSE(flag);
    EXPECT_EQ(columns, 1u);
    EXPECT_EQ(h, 0u);
    uint32_t text = 7;
    EXPECT_TRUE(store.colours(&text, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(text, 7u);
    EXPECT_TRUE(store.setFontSize(1));
}

TEST_F(GlobalStoreTest, CategoriesAreKeptInOrderAndFoundExactly)
{
    ASSERT_FALSE(openStore());
    const uint32_t a = store.addCategory(u"A", 1);
    const uint32_t b = store.addCategory(u"B", 1);
    const uint32_t novels = store.addCategory(u"Novels", 6);
    EXPECT_FALSE(store.setFontName("Arial", 5)); // a child between them changes nothing
    // The store remembers the position of this walk: firstCategory restarts it and nextCategory
    // goes on from there until RECORD_NONE.
    EXPECT_EQ(store.firstCategory(), a);
    EXPECT_EQ(store.nextCategory(), b);
    EXPECT_EQ(store.nextCategory(), novels);
    EXPECT_EQ(store.nextCategory(), RECORD_NONE);
    EXPECT_EQ(store.findCategory(u"Novels", 6), novels);
    EXPECT_EQ(store.findCategory(u"novels", 6), RECORD_NONE);
    EXPECT_EQ(store.findCategory(u"Novel", 5), RECORD_NONE);
    uint32_t n = 0;
    const char16_t* name = store.categoryName(b, &n);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::u16string(name, n), u"B");
    // The first record is the GPAR record and not a category, so it has no category name, and
    // deleting it as a category is refused below.
    EXPECT_EQ(store.categoryName(RECORD_FIRST, &n), nullptr);
    EXPECT_FALSE(store.deleteCategory(b));
    EXPECT_TRUE(store.deleteCategory(RECORD_FIRST));
    EXPECT_EQ(store.firstCategory(), a);
    EXPECT_EQ(store.nextCategory(), novels);
    FileImage f = saved();
    // Four records are left: GPAR, the font name, A and Novels. Novels is still the last one
    // although the font name was set after it was added.
    ASSERT_EQ(f.records.size(), 4u);
    EXPECT_EQ(f.records.back().bytes, tagged("CATE", std::string("\0N\0o\0v\0e\0l\0s", 12)));
}

TEST_F(GlobalStoreTest, ADamagedStoreIsKeptAndAFailedWriteBackLosesNothing)
{
    ASSERT_TRUE(writeBytes(path(), std::string(100, 'x')));
    ASSERT_FALSE(openStore());
    EXPECT_EQ(readBytes(path() + ".bad"), std::string(100, 'x'));
    EXPECT_FALSE(store.setFontSize(30));
    ASSERT_FALSE(store.close());
    const std::string good = readBytes(path());

    ASSERT_FALSE(openStore());
    EXPECT_FALSE(store.setFontSize(40));
    // The failure is switched on only around this close and off again with -1 before the next
    // open. The file must stay byte for byte as it was, so the reopened store answers 30 and not
    // the lost 40.
    foundation::testing::failPdbWritesAfter(10);
    EXPECT_TRUE(store.close());
    foundation::testing::failPdbWritesAfter(-1);
    EXPECT_EQ(readBytes(path()), good);
    ASSERT_FALSE(openStore());
    EXPECT_EQ(store.fontSize(), 30u);
}

TEST_F(GlobalStoreTest, OpensItsFileInTheApplicationData)
{
    TestRoot appRoot;
    AppFiles files(ansiPath(appRoot / "install"));
    ASSERT_FALSE(store.openIn(files, false));
    // The store is a fixture member and outlives appRoot, so it is closed while that directory
    // object still exists.
    ASSERT_FALSE(store.close());
    String expected;
    ASSERT_TRUE(files.globalStorePath(expected));
    EXPECT_TRUE(exists(std::string(reinterpret_cast<const char*>(expected.data()), expected.byteLength())));
}

} // namespace

TEST(StoreFileModes, NewStoresAreTheirOwnersAloneAndAnOldOneKeepsItsMode)
{
    // Even with an open umask: another user must not read a user's notes
    // or preferences.
    const mode_t oldMask = umask(0);
    TestRoot root;
    // A failed stat gives 0, which matches none of the modes expected below, so a missing file
    // fails the check.
    const auto modeOf = [](const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 0777) : 0u;
    };
    {
        GlobalStore global;
        ASSERT_FALSE(global.open(ansiPath(root / "global.ktq"), false));
        EXPECT_EQ(modeOf(root / "global.ktq"), 0600u);
        AnnotationStore notes;
        ASSERT_FALSE(notes.openOrCreate(ansiPath(root / "book.prc"), "Book", 4, false));
        EXPECT_FALSE(notes.close());
        EXPECT_EQ(modeOf(root / "book.ktq"), 0600u);
        EXPECT_FALSE(global.close());
        EXPECT_EQ(modeOf(root / "global.ktq"), 0600u);
    }
    ASSERT_EQ(chmod((root / "global.ktq").c_str(), 0640), 0);
    {
        GlobalStore global;
        ASSERT_FALSE(global.open(ansiPath(root / "global.ktq"), false));
        // Replaces the default 24 in the first word, so the record differs from the saved one when
        // the store closes.
        global.setU32(RECORD_FIRST, 0, 25, storetag::gpar());
        EXPECT_FALSE(global.close());
    }
    EXPECT_EQ(modeOf(root / "global.ktq"), 0640u);
    // The mask belongs to the whole process, so it is put back for the tests that run afterwards.
    umask(oldMask);
}
