/*
 * Opens, reads, writes, shares and maps real files under a TempRoot and checks what each call
 * returns, which error it leaves and what is on the disk afterwards. A flag word joins access,
 * creation, sharing and extras such as deletion on close, and many tests walk a table of such
 * words. The sharing rules are tried first between two handles in this process, then against a
 * child process that holds the file. The last error is read straight after the call it belongs to,
 * before another platform call can replace it.
 */
#include "platform/system/Files.h"
#include "platform/system/LastError.h"

#include "support/Child.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace {

using namespace platform;
using platformtest::readText;
using platformtest::TempRoot;
using platformtest::writeText;

// Joined to every creation value below. Truncating an existing file is refused without write
// access, so the table needs both bits.
constexpr uint32_t RW = FILE_FLAG_READ | FILE_FLAG_WRITE;

// Runs the five creation values and three invalid ones (0, 24 and 28) on a missing and on an
// existing file. Success does not always leave ERROR_SUCCESS: the two "always" values open an
// existing file and report ERROR_ALREADY_EXISTS, which tells the caller that the file was there
// before. An invalid value neither creates a file nor touches the old content.
TEST(FileOpen, EachCreationValueOnExistingAndMissingFiles)
{
    struct Case {
        uint32_t creation;
        bool exists;
        bool opens;
        uint32_t error;
        // An empty string is a different result from null: the file is there with nothing in it.
        const char* contentAfter; // nullptr: no file
    };
    const Case cases[] = {
        {FILE_FLAG_CREATE_NEW, false, true, ERROR_SUCCESS, ""},
        {FILE_FLAG_CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
        {FILE_FLAG_OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {FILE_FLAG_OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
        {FILE_FLAG_OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {FILE_FLAG_OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
        {FILE_FLAG_TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {FILE_FLAG_TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
        {FILE_FLAG_CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {FILE_FLAG_CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
        {0, false, false, ERROR_INVALID_PARAMETER, nullptr},
        {0, true, false, ERROR_INVALID_PARAMETER, "old"},
        {24, false, false, ERROR_INVALID_PARAMETER, nullptr},
        {24, true, false, ERROR_INVALID_PARAMETER, "old"},
        {28, false, false, ERROR_INVALID_PARAMETER, nullptr},
        {28, true, false, ERROR_INVALID_PARAMETER, "old"},
    };
    TempRoot t;
    int i = 0;
    for (const Case& c : cases) {
        // A new name for each case, so that no case finds the file an earlier one left.
        std::string path = t / ("f" + std::to_string(i++));
        if (c.exists) {
            ASSERT_TRUE(writeText(path, "old"));
        }
        File f;
        EXPECT_EQ(f.open(PathArg::native(path), c.creation | RW), c.opens) << c.creation << " exists=" << c.exists;
        EXPECT_EQ(getLastError(), c.error) << c.creation << " exists=" << c.exists;
        // Also reached after a refused open, where there is nothing to close.
        f.close();
        if (c.contentAfter) {
            EXPECT_EQ(readText(path), c.contentAfter) << c.creation << " exists=" << c.exists;
        } else {
            EXPECT_FALSE(std::filesystem::exists(path)) << c.creation;
        }
    }
}

// The words are written as plain numbers and can be read by their differences: 11 is 9 plus 2 and
// gains writing, 41 is 9 plus 32 and gains shared reading, 151 is 23 plus 128 and gains deletion
// on close, 279 is 23 plus 256 and gains the hidden bit.
TEST(FileOpen, FlagWordsInUse)
{
    struct Case {
        uint32_t flags;
        bool exists;
        bool canRead;
        bool canWrite;
        bool existsAfterClose;
    };
    const Case cases[] = {
        {9, true, true, false, true},     // open existing, read
        {11, true, true, true, true},     // open existing, read and write
        {15, false, true, true, true},    // open always
        {23, true, true, true, true},     // create always (truncates)
        {41, true, true, false, true},    // open existing, read, shared read
        {151, false, true, true, false},  // create always, deleted on close
        {265, true, true, false, true},   // hidden bit changes nothing on an existing file
        {267, true, true, true, true},
        {279, false, true, true, true},   // create always, hidden
    };
    TempRoot t;
    for (const Case& c : cases) {
        std::string path = t / ("flags" + std::to_string(c.flags));
        if (c.exists) {
            ASSERT_TRUE(writeText(path, "data"));
        }
        File f;
        ASSERT_TRUE(f.open(PathArg::native(path), c.flags, 128)) << c.flags;
        char b[4];
        EXPECT_EQ(f.write("abcd", 4) == 4, c.canWrite) << c.flags;
        // A successful write leaves the position at 4. Back at the start, the read finds "abcd" in
        // a writable file, even one that was just created empty, and "data" in a read-only one.
        f.seek(0, SeekOrigin::Begin);
        EXPECT_EQ(f.read(b, 4) == 4, c.canRead) << c.flags;
        f.close();
        EXPECT_EQ(std::filesystem::exists(path), c.existsAfterClose) << c.flags;
    }
    // Hidden files keep their name: there is nothing else to hide them with.
    EXPECT_TRUE(std::filesystem::exists(t / "flags279"));
}

TEST(FileOpen, BadPathsFailCleanly)
{
    File f;
    // An empty name, a drive path and a network path lead nowhere here. They are passed as plain
    // strings, not as native paths, and all report the same error.
    for (const char* p : {"", "C:\\Books\\a.prc", "\\\\server\\share\\a"}) {
        EXPECT_FALSE(f.open(p, 9)) << p;
        EXPECT_EQ(getLastError(), ERROR_PATH_NOT_FOUND) << p;
    }
    TempRoot t;
    EXPECT_FALSE(f.open(PathArg::native(t / "missing/dir/f"), 23));
    EXPECT_EQ(getLastError(), ERROR_PATH_NOT_FOUND);
    // A folder does exist, so the answer is access denied and not a missing path.
    EXPECT_FALSE(f.open(PathArg::native(t.path()), 9)); // a folder
    EXPECT_EQ(getLastError(), ERROR_ACCESS_DENIED);
    // A named pipe would block the open until a writer comes: refused at once.
    ASSERT_EQ(mkfifo((t / "pipe").c_str(), 0600), 0);
    for (uint32_t flags : {9u, 11u, 15u}) {
        EXPECT_FALSE(f.open(PathArg::native(t / "pipe"), flags)) << flags;
        EXPECT_EQ(getLastError(), ERROR_ACCESS_DENIED) << flags;
    }
    // Truncating needs write access.
    ASSERT_TRUE(writeText(t / "x", "keep"));
    EXPECT_FALSE(f.open(PathArg::native(t / "x"), FILE_FLAG_TRUNCATE_EXISTING | FILE_FLAG_READ));
    // The refusal comes before the truncation, so the content is still there.
    EXPECT_EQ(readText(t / "x"), "keep");
}

TEST(FileIo, SeekPastEndWriteFillsAndTruncateKeepsThePosition)
{
    TempRoot t;
    File f(PathArg::native(t / "f"), 23);
    ASSERT_TRUE(f.isOpen());
    EXPECT_EQ(f.write("hello", 5), 5u);
    // Moving past the end changes the position only; the size grows with the next write. One byte
    // written at 10 makes the size 11 and leaves bytes 5 to 9 as zeros.
    EXPECT_EQ(f.seek(10, SeekOrigin::Begin), 10);
    EXPECT_EQ(f.size(), 5);
    EXPECT_EQ(f.write("!", 1), 1u);
    EXPECT_EQ(f.size(), 11);
    EXPECT_EQ(f.seek(-1, SeekOrigin::End), 10);
    EXPECT_EQ(f.seek(2, SeekOrigin::Current), 12);

    // Sets the size and leaves the position alone, whether the file shrinks, as here, or grows, as
    // with the 3 below.
    EXPECT_TRUE(f.truncate(0));
    EXPECT_EQ(f.position(), 12); // beyond the new end
    EXPECT_EQ(f.size(), 0);
    EXPECT_TRUE(f.truncate(3));
    EXPECT_EQ(f.position(), 12);
    EXPECT_EQ(f.size(), 3);

    // 12 - 20 would be -8. The call returns -1 and the position stays where it was.
    EXPECT_EQ(f.seek(-20, SeekOrigin::Current), -1);
    EXPECT_EQ(getLastError(), ERROR_NEGATIVE_SEEK);
    EXPECT_EQ(f.position(), 12);
    f.close();
    EXPECT_EQ(readText(t / "f"), std::string(3, '\0')); // the bytes cut off are gone

    // 23 truncates, so the three zero bytes left by the first handle are gone before this one
    // writes.
    File g(PathArg::native(t / "f"), 23);
    g.write("hello", 5);
    g.seek(10, SeekOrigin::Begin);
    g.write("!", 1);
    g.seek(0, SeekOrigin::Begin);
    char buf[16] = {};
    EXPECT_EQ(g.read(buf, sizeof buf), 11u);
    // Compared with memcmp because the expected bytes hold zeros, at which a string comparison
    // would stop.
    EXPECT_EQ(std::memcmp(buf, "hello\0\0\0\0\0!", 11), 0);
    // A read returns 0 at the end and also when it fails. Only the last error tells them apart:
    // ERROR_SUCCESS here, ERROR_ACCESS_DENIED on a handle without read access.
    EXPECT_EQ(g.read(buf, 4), 0u); // at the end
    EXPECT_EQ(getLastError(), ERROR_SUCCESS);
}

TEST(FileIo, AccessIsEnforcedAndClosedHandlesFail)
{
    TempRoot t;
    ASSERT_TRUE(writeText(t / "f", "abc"));
    // This handle stays open to the end of the test, so both it and the writer below must share
    // reading and writing, or the second open would end in a sharing violation.
    File r(PathArg::native(t / "f"), FILE_FLAG_OPEN_EXISTING | FILE_FLAG_READ | FILE_FLAG_SHARE_READ | FILE_FLAG_SHARE_WRITE);
    EXPECT_EQ(r.write("x", 1), 0u);
    EXPECT_EQ(getLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(r.truncate(0));
    File w(PathArg::native(t / "f"), FILE_FLAG_OPEN_EXISTING | FILE_FLAG_WRITE | FILE_FLAG_SHARE_READ | FILE_FLAG_SHARE_WRITE);
    char b;
    EXPECT_EQ(w.read(&b, 1), 0u);
    EXPECT_EQ(getLastError(), ERROR_ACCESS_DENIED);

    // A File that was never opened answers with its failure values: 0 bytes from a read, -1 from
    // seek and size.
    File closed;
    EXPECT_EQ(closed.read(&b, 1), 0u);
    EXPECT_EQ(getLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(closed.seek(0, SeekOrigin::Begin), -1);
    EXPECT_EQ(closed.size(), -1);
    closed.close(); // nothing happens
}

TEST(FileOpen, ReadOnlyAttributeHoldsForLaterWriters)
{
    TempRoot t;
    std::string path = t / "ro";
    {
        // The attribute is put on the file, not on this handle, which keeps the write access it
        // was opened with.
        File f(PathArg::native(path), 23, FILE_ATTRWORD_READONLY);
        ASSERT_TRUE(f.isOpen());
        EXPECT_EQ(f.write("abc", 3), 3u); // the creating handle may write
    }
    EXPECT_TRUE(isFileReadOnly(PathArg::native(path)));
    File f;
    EXPECT_FALSE(f.open(PathArg::native(path), 11));
    EXPECT_EQ(getLastError(), ERROR_ACCESS_DENIED);
    // Create always would empty the file. The read-only check has to come first, which the
    // unchanged "abc" shows.
    EXPECT_FALSE(f.open(PathArg::native(path), 23));
    EXPECT_EQ(readText(path), "abc");
    EXPECT_TRUE(f.open(PathArg::native(path), 9));
}

TEST(FileOpen, ReadingFallsBackToACaseInsensitiveMatch)
{
    TempRoot t;
    std::filesystem::create_directories(t / "Books");
    ASSERT_TRUE(writeText(t / "Books/Story.PRC", "book"));
    File f;
    // Both the folder and the file name differ in case from what is on the disk; the match is made
    // at each level.
    ASSERT_TRUE(f.open(PathArg::native(t / "books/story.prc"), 9));
    char b[4];
    EXPECT_EQ(f.read(b, 4), 4u);
    // osPath gives the spelling found on the disk, not the one asked for.
    EXPECT_EQ(f.osPath(), t / "Books/Story.PRC");
    f.close();
    // Writers name the file they mean: no fallback, and nothing is created.
    EXPECT_FALSE(f.open(PathArg::native(t / "books/story.prc"), 11));
    // The writer looked for a folder spelled exactly "books", and there is none, hence a missing
    // path and not a missing file.
    EXPECT_EQ(getLastError(), ERROR_PATH_NOT_FOUND);
    // The fallback depends on the access, not on the creation value: open always for reading finds
    // Story.PRC and does not create a second file beside it.
    EXPECT_TRUE(f.open(PathArg::native(t / "Books/story.prc"), FILE_FLAG_OPEN_ALWAYS | FILE_FLAG_READ));
    EXPECT_EQ(f.osPath(), t / "Books/Story.PRC");
}

// While the handle is open another file is renamed onto its path. Close must see that the name no
// longer leads to the file it opened; deleting by name alone would destroy the new one.
TEST(FileOpen, DeleteOnCloseSparesAFileThatReplacedIt)
{
    TempRoot t;
    std::string path = t / "tmp";
    File f(PathArg::native(path), 151);
    ASSERT_TRUE(f.isOpen());
    ASSERT_TRUE(writeText(t / "other", "new"));
    std::filesystem::rename(t / "other", path);
    f.close();
    EXPECT_EQ(readText(path), "new");
}

// The check runs both ways: the second handle's access must be shared by the first, and the
// first's access by the second. In "read, share all / read, no share" the newcomer is refused
// because it does not share the reading already under way. A handle opened with no access neither
// blocks nor is blocked.
TEST(FileShare, ModesBetweenHandles)
{
    constexpr uint32_t OE = FILE_FLAG_OPEN_EXISTING, R = FILE_FLAG_READ, W = FILE_FLAG_WRITE;
    constexpr uint32_t SR = FILE_FLAG_SHARE_READ, SW = FILE_FLAG_SHARE_WRITE;
    struct Case { const char* name; uint32_t first, second; bool secondOpens; };
    const Case cases[] = {
        {"read, no share / read", OE | R, OE | R, false},
        {"read, share read / read, share read", OE | R | SR, OE | R | SR, true},
        {"read, share read / read-write", OE | R | SR, OE | R | W | SR | SW, false},
        {"read, share all / write, share all", OE | R | SR | SW, OE | W | SR | SW, true},
        {"write, share read / read, share all", OE | W | SR, OE | R | SR | SW, true},
        {"write, share read / write, share all", OE | W | SR, OE | W | SR | SW, false},
        {"read, share all / read, no share", OE | R | SR | SW, OE | R, false},
        {"no access / read-write, no share", OE, OE | R | W, true},
        {"read-write, no share / no access", OE | R | W, OE, true},
    };
    TempRoot t;
    ASSERT_TRUE(writeText(t / "f", "x"));
    for (const Case& c : cases) {
        File a(PathArg::native(t / "f"), c.first);
        ASSERT_TRUE(a.isOpen()) << c.name;
        File b;
        EXPECT_EQ(b.open(PathArg::native(t / "f"), c.second), c.secondOpens) << c.name;
        if (!c.secondOpens) {
            EXPECT_EQ(getLastError(), ERROR_SHARING_VIOLATION) << c.name;
        }
        b.close();
        a.close();
        // Once the first handle is gone nothing stands in the way.
        EXPECT_TRUE(b.open(PathArg::native(t / "f"), c.second)) << c.name;
    }
}

TEST(FileShare, SecondProcessIsRefusedBeforeAnythingIsTruncated)
{
    TempRoot t;
    std::string path = t / "store";
    ASSERT_TRUE(writeText(path, "precious"));
    {
        platformtest::Child holder("platform_fileholder", {path, "11"}); // read-write, not shared
        ASSERT_TRUE(holder.started());
        // Waits until the child reports its handle open. Without this the opens below could run
        // first and succeed.
        ASSERT_EQ(holder.readLine(), "ok");
        for (uint32_t flags : {23u, 16u | 3u, 41u, 9u, 15u}) {
            File f;
            EXPECT_FALSE(f.open(PathArg::native(path), flags)) << flags;
            EXPECT_EQ(getLastError(), ERROR_SHARING_VIOLATION) << flags;
            // Word 23 truncates, so intact content after each refusal shows that sharing is
            // settled before the file is changed.
            EXPECT_EQ(readText(path), "precious") << flags;
        }
        // When the child has ended its hold is gone, and the same 23 now opens the file and
        // empties it.
        EXPECT_EQ(holder.finish(), 0);
    }
    File f;
    EXPECT_TRUE(f.open(PathArg::native(path), 23));
    EXPECT_EQ(f.size(), 0);
}

TEST(FileShare, SharedReadersAcrossProcesses)
{
    TempRoot t;
    std::string path = t / "book";
    ASSERT_TRUE(writeText(path, "text"));
    File mine(PathArg::native(path), 41); // read, shared read
    ASSERT_TRUE(mine.isOpen());
    platformtest::Child reader("platform_fileholder", {path, "41"});
    EXPECT_EQ(reader.readLine(), "ok");
    // Asks for write access while two handles share only reading. The child prints the error
    // number, and 32 is ERROR_SHARING_VIOLATION.
    platformtest::Child writer("platform_fileholder", {path, "11"});
    EXPECT_EQ(writer.readLine(), "fail 32");
}

// The system cannot map a length of 0, so an empty file counts as open without a view. Callers
// must ask isOpen, since a null view alone does not mean failure.
TEST(MappedFile, EmptyFileIsOpenWithANullView)
{
    TempRoot t;
    ASSERT_TRUE(writeText(t / "empty", ""));
    MappedFile m(PathArg::native(t / "empty"), 9);
    EXPECT_TRUE(m.isOpen());
    EXPECT_EQ(m.view(), nullptr);
    EXPECT_EQ(m.size(), 0u);
}

TEST(MappedFile, ViewsAndWritesThrough)
{
    TempRoot t;
    ASSERT_TRUE(writeText(t / "f", "abcdef"));
    {
        MappedFile m(PathArg::native(t / "f"), 9);
        ASSERT_TRUE(m.isOpen());
        ASSERT_EQ(m.size(), 6u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.view()), 6), "abcdef");
        EXPECT_EQ(m.writableView(), nullptr);
    }
    {
        // The block ends before the file is read back, so the mapping is closed by then and the
        // changed byte must be in the file. A read-only mapping, as above, gives no writable view
        // at all.
        MappedFile m(PathArg::native(t / "f"), 11);
        ASSERT_NE(m.writableView(), nullptr);
        m.writableView()[0] = 'X';
    }
    EXPECT_EQ(readText(t / "f"), "Xbcdef");
    MappedFile missing(PathArg::native(t / "missing"), 9);
    EXPECT_FALSE(missing.isOpen());
    EXPECT_EQ(getLastError(), ERROR_FILE_NOT_FOUND);
    // 151 creates the missing file, so this is again an empty file that is open, and closing the
    // mapping must carry out the deletion.
    MappedFile gone(PathArg::native(t / "gone"), 151);
    EXPECT_TRUE(gone.isOpen());
    gone.close();
    EXPECT_FALSE(std::filesystem::exists(t / "gone"));
}

} // namespace
