// The title store: its folders, listing, imports, bundles, moves and
// deletions, on real files in a private documents folder.
#include "support/DesktopFixture.h"

#include "desktop/DesktopConfigKey.h"
#include "desktop/TitleStore.h"
#include "platform/system/Files.h"
#include "platform/system/Registry.h"
#include "support/KillTests.h"

#include "platform/tests/support/FileSizeLimit.h"
#include "platform/tests/support/UserDirs.h"

#include <csignal>
#include <filesystem>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>

namespace desktoptest {
namespace {

using namespace desktop;
namespace fs = std::filesystem;

const char* const CORRUPTED_TAIL = " has been corrupted.  Please download the title from the Web again and retry.";

std::vector<std::string> titlesOf(const CQvbFile& store)
{
    std::vector<std::string> out;
    for (const auto& e : store.Titles())
        out.push_back(e.record.GetTitle());
    return out;
}

class TitleStoreTest : public DesktopTest {
protected:
    // A title file of one record in the store.
    void putTitle(const std::string& file, const std::string& name, const std::string& title,
        uint16_t type = TITLE_TYPE_DATA)
    {
        CQvb r = makeRecord(type, name, file, title, pattern(50));
        ASSERT_TRUE(writeRecords(storePath() + "/" + file, {&r}));
    }
};

TEST_F(TitleStoreTest, FoldersUnderPersonalAndTheCurrentFolderStays)
{
    const auto before = platform::currentDirectory();
    CQvbFile store;
    EXPECT_EQ(store.StorePath(), storePath());
    EXPECT_EQ(store.BackupPath(), storePath() + "/Backup");
    EXPECT_EQ(store.ReleasePath(), storePath() + "/Release");
    EXPECT_EQ(store.DataBankPath(), storePath() + "/Backup/DataBank");
    EXPECT_TRUE(fs::is_directory(store.BackupPath()));
    EXPECT_TRUE(fs::is_directory(store.ReleasePath()));
    EXPECT_TRUE(store.Titles().empty());
    // Relative names stay the caller's: the store works with whole paths.
    putTitle("a.qvb", "a", "A");
    store.Refresh();
    EXPECT_EQ(platform::currentDirectory(), before);
    ASSERT_EQ(store.Titles().size(), 1u);
    EXPECT_EQ(store.Titles()[0].file, storePath() + "/a.qvb");
}

TEST_F(TitleStoreTest, WithoutPersonalTheDocumentsFolderServes)
{
    platform::RegistryKey key;
    ASSERT_EQ(platform::RegistryKey(platform::RegistryHive::CurrentUser)
                  .openKey("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", key),
        0);
    ASSERT_EQ(key.deleteValue("Personal"), 0);
    fs::remove_all(root_ / "Documents");
    CQvbFile store;
    // INKVALE_ROOT's documents folder.
    EXPECT_EQ(store.StorePath(), storePath());
    EXPECT_TRUE(fs::is_directory(store.ReleasePath()));
}

// A documents folder named in another script holds the store as any other:
// its folders are made there, title files come in, bundles split, and the
// desktop configuration names it for the reader and the launcher.
TEST_F(TitleStoreTest, DocumentsFolderInAnotherScriptHoldsTheStore)
{
    const std::string accented = "caf\xC3\xA9.qvb"; // "café.qvb" on disk
    for (const std::string& documents : {platformtest::CYRILLIC_DOCUMENTS, platformtest::CJK_DOCUMENTS}) {
        SCOPED_TRACE(documents);
        platformtest::UserDirs dirs(root_ / ("home-" + documents), documents);
        CQvbFile store;
        const std::string folder = dirs.documents() + "/My QUILLOX Files";
        ASSERT_EQ(store.StorePath(), folder);
        EXPECT_EQ(TitleStoreFolder(), folder);
        EXPECT_EQ(store.DataBankPath(), folder + "/Backup/DataBank");
        EXPECT_TRUE(fs::is_directory(store.BackupPath()));
        EXPECT_TRUE(fs::is_directory(store.ReleasePath()));

        // A bundle from outside splits into the store and goes.
        CQvb release = makeRecord(TITLE_TYPE_RELEASE, "release", "r.qvb", "Release", pattern(20, 3));
        CQvb a = makeRecord(TITLE_TYPE_DATA, "a", "a.qvb", "Title A", pattern(40, 4));
        const std::string bundle = dirs.documents() + "/bundle.qvb";
        ASSERT_TRUE(writeRecords(bundle, {&release, &a}));
        EXPECT_TRUE(store.ImportFile(bundle));
        EXPECT_FALSE(fs::exists(bundle));
        ASSERT_EQ(titlesOf(store), std::vector<std::string>{"Title A"});
        EXPECT_EQ(store.Titles()[0].file, folder + "/a.qvb");
        EXPECT_EQ(filesIn(store.ReleasePath()), std::vector<std::string>{"r.qvb"});

        // A file named in that script moves in and is listed; a bundle
        // whose last title carries its own (1252) name takes its place.
        CQvb named = makeRecord(TITLE_TYPE_DATA, "named", "named.qvb", "Named", pattern(10));
        ASSERT_TRUE(writeRecords(dirs.documents() + "/" + documents + ".qvb", {&named}));
        store.AddFile(dirs.documents() + "/" + documents + ".qvb");
        CQvb cafe = makeRecord(TITLE_TYPE_DATA, "cafe", "caf\xE9.qvb", "Cafe", pattern(30, 6));
        ASSERT_TRUE(writeRecords(folder + "/" + accented, {&release, &cafe}));
        store.Refresh();
        EXPECT_EQ(titlesOf(store), (std::vector<std::string>{"Cafe", "Named", "Title A"}));
        EXPECT_EQ(filesIn(folder), (std::vector<std::string>{"a.qvb", accented, documents + ".qvb"}));
        store.Refresh();
        EXPECT_EQ(titlesOf(store), (std::vector<std::string>{"Cafe", "Named", "Title A"}));
        store.DeleteTitle(1);
        EXPECT_EQ(filesIn(folder), (std::vector<std::string>{"a.qvb", accented}));

        CKX7Registry().SetContentsDirectory(store.StorePath());
        platform::RegistryKey config;
        ASSERT_EQ(platform::RegistryKey(platform::RegistryHive::CurrentUser).openKey(DESKTOP_CONFIG_KEY, config), 0);
        EXPECT_EQ(config.queryPath("Contents Directory"), folder);
        EXPECT_TRUE(shown().empty());
    }
}

TEST_F(TitleStoreTest, RefreshListsPlainTitleFilesSortedByTitle)
{
    CQvbFile store;
    putTitle("b.qvb", "nb", "Beta");
    putTitle("a.qvb", "na", "alpha");
    putTitle("C.QVB", "nc", "Alpha"); // the pattern ignores case
    putTitle("x.txt", "nx", "Not listed");
    putTitle(".hidden.qvb", "nh", "Hidden");
    fs::create_directory(storePath() + "/folder.qvb");
    // A pipe is no title file: listing must neither hang nor read it.
    ASSERT_EQ(mkfifo((storePath() + "/pipe.qvb").c_str(), 0600), 0);
    store.Refresh();
    EXPECT_EQ(titlesOf(store), (std::vector<std::string>{"Alpha", "Beta", "alpha"}));
    EXPECT_TRUE(shown().empty());
    // Each entry keeps the file it came from, and no content.
    for (const auto& e : store.Titles()) {
        EXPECT_FALSE(e.record.HasContent());
        EXPECT_EQ(fs::path(e.file).parent_path(), fs::path(storePath()));
    }
}

TEST_F(TitleStoreTest, ShortAndEmptyFilesAddNothingSilently)
{
    CQvbFile store;
    CQvb r = makeRecord(TITLE_TYPE_DATA, "n", "n.qvb", "t", pattern(10));
    ASSERT_TRUE(writeRecords(root_ / "full.qvb", {&r}));
    ASSERT_TRUE(platformtest::writeText(storePath() + "/short.qvb", fileBytes(root_ / "full.qvb").substr(0, 287)));
    ASSERT_TRUE(platformtest::writeText(storePath() + "/empty.qvb", ""));
    store.Refresh();
    EXPECT_TRUE(store.Titles().empty());
    EXPECT_TRUE(shown().empty());
}

TEST_F(TitleStoreTest, SecondRecordWithABadDigestKeepsTheFirstAndTellsOnce)
{
    CQvbFile store;
    CQvb one = makeRecord(TITLE_TYPE_DATA, "one", "two.qvb", "One", pattern(30));
    CQvb two = makeRecord(TITLE_TYPE_DATA, "two", "two.qvb", "Two", pattern(30, 1));
    const std::string path = storePath() + "/two.qvb";
    ASSERT_TRUE(writeRecords(path, {&one, &two}));
    std::string bytes = fileBytes(path);
    bytes.back() ^= 1; // the second record's content
    ASSERT_TRUE(platformtest::writeText(path, bytes));
    store.Refresh();
    EXPECT_EQ(titlesOf(store), std::vector<std::string>{"One"});
    auto boxes = shown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, std::string("The file: two.qvb") + CORRUPTED_TAIL);
    EXPECT_EQ(boxes[0].caption, "QuilloxDesktop");
}

TEST_F(TitleStoreTest, ASharedNameListsTheFirstImportedOnly)
{
    CQvbFile store;
    CQvb first = makeRecord(TITLE_TYPE_DATA, "same", "first.qvb", "Zebra", pattern(10));
    CQvb second = makeRecord(TITLE_TYPE_APPLICATION, "same", "second.qvb", "Aardvark", pattern(10));
    ASSERT_TRUE(writeRecords(root_ / "first.qvb", {&first}));
    ASSERT_TRUE(writeRecords(root_ / "second.qvb", {&second}));
    store.ImportFile(root_ / "first.qvb");
    store.ImportFile(root_ / "second.qvb");
    EXPECT_EQ(titlesOf(store), std::vector<std::string>{"Zebra"});
    EXPECT_TRUE(store.HasName(second));
    CQvb other = makeRecord(TITLE_TYPE_DATA, "other", "o.qvb", "o", {});
    EXPECT_FALSE(store.HasName(other));
}

TEST_F(TitleStoreTest, BundleIsSplitIntoReleaseAndStoreAndDeleted)
{
    CQvbFile store;
    CQvb release = makeRecord(TITLE_TYPE_RELEASE, "release", "r.qvb", "Release", pattern(20, 3));
    CQvb a = makeRecord(TITLE_TYPE_DATA, "a", "a.qvb", "Title A", pattern(40, 4));
    CQvb b = makeRecord(TITLE_TYPE_APPLICATION, "b", "b.qvb", "Title B", pattern(300, 5));
    ASSERT_TRUE(writeRecords(storePath() + "/x.qvb", {&release, &a, &b}));
    store.Refresh();
    EXPECT_EQ(titlesOf(store), (std::vector<std::string>{"Title A", "Title B"}));
    EXPECT_EQ(filesIn(storePath()), (std::vector<std::string>{"a.qvb", "b.qvb"}));
    EXPECT_EQ(filesIn(store.ReleasePath()), std::vector<std::string>{"r.qvb"});
    EXPECT_TRUE(shown().empty());
    // The titles are listed from their own files now that the bundle is gone.
    ASSERT_EQ(store.Titles().size(), 2u);
    EXPECT_EQ(store.Titles()[0].file, storePath() + "/a.qvb");
    EXPECT_EQ(store.Titles()[1].file, storePath() + "/b.qvb");
    EXPECT_EQ(store.Titles()[1].offset, 0);

    // Each piece is a title file of one record.
    struct Piece {
        std::string path;
        CQvb* record;
    } pieces[] = {{store.ReleasePath() + "/r.qvb", &release}, {storePath() + "/a.qvb", &a},
        {storePath() + "/b.qvb", &b}};
    for (const Piece& p : pieces) {
        CQvb one(*p.record);
        one.SetContent(p.record->GetContent());
        ASSERT_TRUE(writeRecords(root_ / "expected.qvb", {&one}));
        EXPECT_EQ(fileBytes(p.path), fileBytes(root_ / "expected.qvb")) << p.path;
    }
    store.Refresh();
    EXPECT_EQ(titlesOf(store), (std::vector<std::string>{"Title A", "Title B"}));
}

// The last record of a bundle may carry the bundle's own name: it takes
// the file's place, and the file that was being read is never overwritten
// while it is read.
TEST_F(TitleStoreTest, BundleRecordNamedLikeItsSourceReplacesIt)
{
    CQvbFile store;
    CQvb release = makeRecord(TITLE_TYPE_RELEASE, "release", "r.qvb", "Release", pattern(20));
    CQvb x = makeRecord(TITLE_TYPE_DATA, "x", "x.qvb", "Title X", pattern(5000, 1));
    CQvb a = makeRecord(TITLE_TYPE_DATA, "a", "a.qvb", "Title A", pattern(70, 2));
    ASSERT_TRUE(writeRecords(storePath() + "/x.qvb", {&release, &x, &a, &x}));
    store.Refresh();
    EXPECT_EQ(titlesOf(store), (std::vector<std::string>{"Title A", "Title X"}));
    EXPECT_EQ(filesIn(storePath()), (std::vector<std::string>{"a.qvb", "x.qvb"}));
    CQvb back;
    platform::File f(platform::PathArg::native(storePath() + "/x.qvb"),
        platform::FILE_FLAG_READ | platform::FILE_FLAG_OPEN_EXISTING);
    ASSERT_EQ(back.Read(&f), QVB_OK);
    EXPECT_EQ(back.GetContent(), pattern(5000, 1));
    EXPECT_EQ(back.Read(&f), QVB_END_OF_FILE);
}

// On a full disk the bundle stays whole until every title in it is
// written, and the user hears of it; with room again it splits as usual.
TEST_F(TitleStoreTest, BundleOnAFullDiskIsKeptAndTold)
{
    CQvbFile store;
    CQvb release = makeRecord(TITLE_TYPE_RELEASE, "release", "r.qvb", "Release", pattern(20, 3));
    CQvb a = makeRecord(TITLE_TYPE_DATA, "a", "a.qvb", "Title A", pattern(40, 4));
    CQvb b = makeRecord(TITLE_TYPE_DATA, "b", "b.qvb", "Title B", pattern(300000, 5));
    const std::string bundle = storePath() + "/x.qvb";
    ASSERT_TRUE(writeRecords(bundle, {&release, &a, &b}));
    const std::string before = fileBytes(bundle);
    {
        platformtest::FileSizeLimit full(100000);
        store.Refresh();
    }
    EXPECT_EQ(fileBytes(bundle), before);
    EXPECT_FALSE(fs::exists(storePath() + "/b.qvb"));
    EXPECT_EQ(titlesOf(store), (std::vector<std::string>{"Title A", "Title B"}));
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, std::string("The titles in the file: x.qvb") +
                                   " could not all be saved in your title folder (is the disk full?).  The file was "
                                   "kept; free some space and open it again.");
    EXPECT_EQ(shown()[0].caption, "QuilloxDesktop");

    clearShown();
    store.Refresh();
    EXPECT_FALSE(fs::exists(bundle));
    EXPECT_EQ(filesIn(storePath()), (std::vector<std::string>{"a.qvb", "b.qvb"}));
    EXPECT_EQ(titlesOf(store), (std::vector<std::string>{"Title A", "Title B"}));
    EXPECT_TRUE(shown().empty());
}

TEST_F(TitleStoreTest, UnsafeNameInABundleWritesNothingOutside)
{
    CQvbFile store;
    CQvb release = makeRecord(TITLE_TYPE_RELEASE, "release", "r.qvb", "Release", pattern(20));
    CQvb good = makeRecord(TITLE_TYPE_DATA, "g", "g.qvb", "Good", pattern(20));
    CQvb evil = makeRecord(TITLE_TYPE_DATA, "e", "../../escape.qvb", "Evil", pattern(20));
    ASSERT_TRUE(writeRecords(root_ / "bundle.qvb", {&release, &good, &evil}));
    store.ImportFile(root_ / "bundle.qvb");
    EXPECT_EQ(titlesOf(store), std::vector<std::string>{"Good"});
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, "The file: " + (root_ / "bundle.qvb") + CORRUPTED_TAIL);
    EXPECT_FALSE(fs::exists(root_ / "escape.qvb"));
    EXPECT_FALSE(fs::exists(root_ / "Documents/escape.qvb"));
    // A failed bundle is not deleted.
    EXPECT_TRUE(fs::exists(root_ / "bundle.qvb"));
}

TEST_F(TitleStoreTest, EntriesKeepTheirOwnFile)
{
    CQvbFile store;
    // Both records name "a.qvb" as their file; one of them was renamed.
    putTitle("a.qvb", "first", "First");
    CQvb renamed = makeRecord(TITLE_TYPE_DATA, "second", "a.qvb", "Second", pattern(10));
    ASSERT_TRUE(writeRecords(storePath() + "/renamed.qvb", {&renamed}));
    store.Refresh();
    ASSERT_EQ(titlesOf(store), (std::vector<std::string>{"First", "Second"}));
    store.DeleteTitle(1);
    EXPECT_EQ(titlesOf(store), std::vector<std::string>{"First"});
    EXPECT_EQ(filesIn(storePath()), std::vector<std::string>{"a.qvb"});
}

TEST_F(TitleStoreTest, DeleteTitleByIndex)
{
    CQvbFile store;
    putTitle("a.qvb", "a", "A");
    putTitle("b.qvb", "b", "B");
    putTitle("c.qvb", "c", "C");
    store.Refresh();
    store.DeleteTitle(3); // one past the end: nothing
    EXPECT_EQ(titlesOf(store), (std::vector<std::string>{"A", "B", "C"}));
    store.DeleteTitle(0);
    EXPECT_EQ(titlesOf(store), (std::vector<std::string>{"B", "C"}));
    EXPECT_EQ(filesIn(storePath()), (std::vector<std::string>{"b.qvb", "c.qvb"}));
}

TEST_F(TitleStoreTest, AddFileMovesButNeverReplaces)
{
    CQvbFile store;
    putTitle("a.qvb", "a", "In the store");
    const std::string before = fileBytes(storePath() + "/a.qvb");
    fs::create_directory(root_ / "in");
    CQvb other = makeRecord(TITLE_TYPE_DATA, "other a", "a.qvb", "From outside", pattern(10));
    CQvb fresh = makeRecord(TITLE_TYPE_DATA, "new", "new.qvb", "New", pattern(10));
    ASSERT_TRUE(writeRecords(root_ / "in/a.qvb", {&other}));
    ASSERT_TRUE(writeRecords(root_ / "in/new.qvb", {&fresh}));

    store.AddFile(root_ / "in/a.qvb");
    EXPECT_EQ(fileBytes(storePath() + "/a.qvb"), before);
    EXPECT_TRUE(fs::exists(root_ / "in/a.qvb"));
    store.AddFile(root_ / "in/new.qvb");
    EXPECT_FALSE(fs::exists(root_ / "in/new.qvb"));
    EXPECT_EQ(titlesOf(store), (std::vector<std::string>{"In the store", "New"}));
    store.AddFile(root_ / "in/missing.qvb");
    EXPECT_EQ(store.Titles().size(), 2u);
}

TEST_F(TitleStoreTest, SaveRecordByType)
{
    CQvbFile store;
    struct Case {
        uint16_t type;
        const char* file;
        const char* folder; // "" when nothing is written (SaveRecord fails)
    } cases[] = {
        {TITLE_TYPE_APPLICATION, "t1.qvb", "store"},
        {TITLE_TYPE_LIST_ONLY, "t2.qvb", "store"},
        {TITLE_TYPE_DATA, "t3.qvb", "store"},
        {TITLE_TYPE_RELEASE, "t101.qvb", "release"},
        {0, "t0.qvb", ""},
        {4, "t4.qvb", ""},
    };
    for (const Case& c : cases) {
        CQvb r = makeRecord(c.type, c.file, c.file, "t", pattern(10));
        EXPECT_EQ(store.SaveRecord(r), *c.folder != 0) << c.file;
        const bool inStore = fs::exists(storePath() + "/" + c.file);
        const bool inRelease = fs::exists(store.ReleasePath() + "/" + c.file);
        EXPECT_EQ(inStore, std::string(c.folder) == "store") << c.file;
        EXPECT_EQ(inRelease, std::string(c.folder) == "release") << c.file;
    }
    // A folder in the way is skipped silently; a saved record replaces an old file whole.
    fs::create_directory(storePath() + "/dir.qvb");
    CQvb blocked = makeRecord(TITLE_TYPE_DATA, "d", "dir.qvb", "t", pattern(10));
    EXPECT_FALSE(store.SaveRecord(blocked));
    EXPECT_TRUE(fs::is_directory(storePath() + "/dir.qvb"));
    CQvb again = makeRecord(TITLE_TYPE_DATA, "t3", "t3.qvb", "t", pattern(3));
    EXPECT_TRUE(store.SaveRecord(again));
    EXPECT_EQ(fs::file_size(storePath() + "/t3.qvb"), 288u + 3 + 3);
    // A write that fails (a full disk) is answered, and the old file stays.
    CQvb big = makeRecord(TITLE_TYPE_DATA, "t3", "t3.qvb", "t", pattern(200000));
    {
        platformtest::FileSizeLimit full(100000);
        EXPECT_FALSE(store.SaveRecord(big));
    }
    EXPECT_EQ(fs::file_size(storePath() + "/t3.qvb"), 288u + 3 + 3);
}

TEST_F(TitleStoreTest, WritersKilledAtRandomLeaveAWholeFileAndNoTemporaryOlderThanTheRun)
{
    constexpr size_t CONTENT = 200 * 1024;
    CQvbFile folders; // makes the store's folders
    const std::string path = storePath() + "/big.qvb";
    const auto temporaries = [&] { return platformtest::replaceTemporariesOf(storePath(), "big.qvb"); };
    using platformtest::ageFile;
    // What kills of an earlier run left an hour ago.
    for (const char* name : {".big.qvb.OlD001", ".big.qvb.OlD002"}) {
        ASSERT_TRUE(writeRecords(storePath() + "/" + name, {}));
        ageFile(storePath() + "/" + name, 3600);
    }
    const time_t runStart = time(nullptr) - 1;

    std::mt19937 random(91);
    uintmax_t wholeSize = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(platformtest::killAfterFirstWrite("desktopapp_titlewriter", {std::to_string(CONTENT)}, random));
        ASSERT_TRUE(fs::exists(path)) << "the writer saved nothing";
        if (round == 0) {
            wholeSize = fs::file_size(path);
            ASSERT_GT(wholeSize, CONTENT);
        }
        EXPECT_EQ(fs::file_size(path), wholeSize);
        // Its own mode, or 0600 when the kill came between the rename and
        // the mode change: never more open than it was.
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_TRUE((st.st_mode & 0777) == 0644u || (st.st_mode & 0777) == 0600u) << std::oct << st.st_mode;
        for (const std::string& t : temporaries()) {
            ASSERT_EQ(stat(t.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u) << t;
            EXPECT_GE(st.st_mtime, runStart) << t << " is older than the run";
        }
        // Readable by others, as an older version made it: no save may
        // leave a readable copy on the way.
        ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    }
    // What this run's kills left goes at the next save once it is old.
    for (const std::string& t : temporaries())
        ageFile(t, 120);
    CQvb small = makeRecord(TITLE_TYPE_DATA, "big", "big.qvb", "A big title", pattern(10));
    folders.SaveRecord(small);
    EXPECT_EQ(temporaries(), std::vector<std::string>());
}

} // namespace
} // namespace desktoptest
