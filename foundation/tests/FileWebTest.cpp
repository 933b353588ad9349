// What the web-content program adds to files: copying an open file in
// blocks, temporary files that vanish, wrapping a handle, and deleting a
// folder tree with and without its subfolders.
#include "foundation/files/File.h"

#include "foundation/files/FileSystem.h"
#include "platform/system/LastError.h"
#include "platform/system/Paths.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

using namespace foundation;
using foundationtest::exists;
using foundationtest::readBytes;
using foundationtest::writeBytes;

namespace {

// Exercises whole-file copies, temporary files, adopted platform handles and folder removal on
// real files. The copy tests share two flag words: READ_EXISTING opens the source, and
// CREATE_ALWAYS is handed to copyTo for the target. Failure cases look beyond the return value at
// the target and its folder, because a failed copy must neither damage an old target nor leave a
// new file behind.
constexpr uint32_t READ_EXISTING = FILE_ACCESS_READ | FILE_OPEN_EXISTING | FILE_SHARE_READ;
constexpr uint32_t CREATE_ALWAYS = FILE_CREATE_ALWAYS;

TEST(FileCopyTo, CopiesEveryByte)
{
    foundationtest::TestRoot root;
    // The sizes end just before, on and just after 4000 bytes, on twice that, and in the middle of
    // a later stretch; 0 checks that an empty source still produces a target.
    for (size_t size : {0u, 1u, 3999u, 4000u, 4001u, 8000u, 12345u}) {
        SCOPED_TRACE(size);
        std::string bytes(size, '\0');
        // i * 7 alone repeats every 256 bytes. Adding i / 251 breaks that cycle, so data misplaced
        // by a multiple of 256 shows up as well.
        for (size_t i = 0; i < size; ++i)
            bytes[i] = char(i * 7 + i / 251);
        writeBytes(root / "from", bytes);
        File from((root / "from").c_str(), READ_EXISTING, FILE_ATTRIBUTES_NONE);
        from.seek(5, FILE_BEGIN); // copying starts at 0 whatever the position
        EXPECT_TRUE(from.copyTo((root / "to").c_str(), CREATE_ALWAYS));
        EXPECT_EQ(readBytes(root / "to"), bytes);
        // The position is not put back to 5: a copy leaves the source at its end, and a caller who
        // wants to read it must seek first.
        EXPECT_EQ(from.seek(0, FILE_CURRENT), int64_t(size));
        const std::u16string wide = u"to-\u00E9t\u00E9";
        std::u16string widePath(root.path().begin(), root.path().end());
        widePath += u"/" + wide;
        // The source stands at its end now, so this second copy is complete only if copying
        // returns to the start by itself.
        EXPECT_TRUE(from.copyTo(widePath.c_str(), CREATE_ALWAYS));
        EXPECT_EQ(readBytes(root / "to-\xC3\xA9t\xC3\xA9"), bytes);
    }
}

TEST(FileCopyTo, FailsWithoutASourceOrATarget)
{
    foundationtest::TestRoot root;
    File closed;
    EXPECT_FALSE(closed.copyTo((root / "to").c_str(), CREATE_ALWAYS));
    // CREATE_ALWAYS would make the target, so its absence shows that a closed source is refused
    // without creating one.
    EXPECT_FALSE(exists(root / "to"));
    writeBytes(root / "from", "abc");
    File from((root / "from").c_str(), READ_EXISTING, FILE_ATTRIBUTES_NONE);
    EXPECT_FALSE(from.copyTo((root / "missing/to").c_str(), CREATE_ALWAYS));
    writeBytes(root / "old", "keep");
    // FILE_CREATE_NEW demands that the target does not exist yet, so the old file blocks the copy
    // and keeps its content.
    EXPECT_FALSE(from.copyTo((root / "old").c_str(), FILE_CREATE_NEW));
    EXPECT_EQ(readBytes(root / "old"), "keep");
}

TEST(FileCopyTo, AReadErrorFailsAndLeavesNoPartialTarget)
{
    // This process's memory read at offset 0 fails at once; a folder cannot
    // be read at all. Neither is an empty file.
    foundationtest::TestRoot root;
    std::filesystem::create_directory(root / "folder");
    int tried = 0;
    for (const std::string& source : {std::string("/proc/self/mem"), root / "folder"}) {
        SCOPED_TRACE(source);
        File from(source.c_str(), READ_EXISTING, FILE_ATTRIBUTES_NONE);
        // Whether such a source opens at all depends on the system, so one that does not is
        // skipped; the count in tried makes sure that at least one read error was really tested.
        if (!from.isOpen())
            continue;
        ++tried;
        EXPECT_FALSE(from.copyTo((root / "to").c_str(), CREATE_ALWAYS));
        // The false result has to come with a last error, so that a failed read is not mistaken
        // for the end of the file.
        EXPECT_NE(platform::getLastError(), platform::ERROR_SUCCESS);
        EXPECT_FALSE(exists(root / "to"));
        // An old target stays whole.
        writeBytes(root / "to", "old");
        EXPECT_FALSE(from.copyTo((root / "to").c_str(), CREATE_ALWAYS));
        EXPECT_NE(platform::getLastError(), platform::ERROR_SUCCESS);
        EXPECT_EQ(readBytes(root / "to"), "old");
        // Cleared for the next source, whose first check expects that no target exists.
        std::filesystem::remove(root / "to");
    }
    EXPECT_GT(tried, 0);
}

TEST(FileCopyTo, FailedCopyLeavesTheOldTargetWhole)
{
    foundationtest::TestRoot root;
    writeBytes(root / "from", std::string(9000, 'n'));
    writeBytes(root / "old", "keep");
    // A source that cannot be read back (write access only) ends the copy
    // before its size is reached.
    File unreadable((root / "from").c_str(), FILE_ACCESS_WRITE | FILE_OPEN_EXISTING, FILE_ATTRIBUTES_NONE);
    ASSERT_TRUE(unreadable.isOpen());
    EXPECT_FALSE(unreadable.copyTo((root / "old").c_str(), CREATE_ALWAYS));
    EXPECT_EQ(readBytes(root / "old"), "keep");
    // Nothing is left beside it.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(root.path()))
        ++entries;
    // The two entries are "from" and "old"; a third would be something the failed copy left in the
    // folder.
    EXPECT_EQ(entries, 2u);
    // This handle was opened without read sharing, so it is closed before the same file is opened
    // again as a source.
    unreadable.close();
    // Open-existing flags still need a target.
    File from((root / "from").c_str(), READ_EXISTING, FILE_ATTRIBUTES_NONE);
    EXPECT_FALSE(from.copyTo((root / "none").c_str(), FILE_OPEN_EXISTING));
    EXPECT_FALSE(exists(root / "none"));
    // Truncating needs an existing target, which "old" is; its four bytes are replaced by all
    // 9000.
    EXPECT_TRUE(from.copyTo((root / "old").c_str(), FILE_TRUNCATE_EXISTING));
    EXPECT_TRUE(readBytes(root / "old") == std::string(9000, 'n'));
}

TEST(FileTemporary, VanishesWhenClosed)
{
    foundationtest::TestRoot root;
    File t;
    ASSERT_TRUE(t.openTemporary());
    const std::string path = t.handle().osPath();
    const std::string name = std::filesystem::path(path).filename().string();
    EXPECT_EQ(name.substr(0, 3), "zqv");
    // The temporary folder's name may end in a slash, which lexically_normal keeps and parent_path
    // does not have. The expected text is therefore cut to the length of the actual one before the
    // two are compared.
    EXPECT_EQ(std::filesystem::path(path).parent_path().string(),
              std::filesystem::path(platform::specialFolderOs(platform::SpecialFolder::Temp).value_or("")).lexically_normal()
                  .string()
                  .substr(0, std::filesystem::path(path).parent_path().string().size()));
    EXPECT_EQ(t.write("body", 4), 4u);
    EXPECT_TRUE(t.flush());
    EXPECT_EQ(t.seek(0, FILE_BEGIN), 0);
    char back[4];
    EXPECT_EQ(t.read(back, 4), 4u);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // 0600 lets only the owner read and write. The mode is read while the file is open, since
    // closing removes the path.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    t.close();
    EXPECT_FALSE(exists(path));
    EXPECT_FALSE(t.flush());
}

TEST(FileWrap, ClosingTheWrapperClosesTheHandle)
{
    foundationtest::TestRoot root;
    writeBytes(root / "f", "xyz");
    platform::File raw(platform::PathArg((root / "f").c_str()), READ_EXISTING);
    ASSERT_TRUE(raw.isOpen());
    // The platform handle is moved in, so wrapped owns it from here on and raw must not be used
    // again.
    File wrapped(std::move(raw));
    EXPECT_TRUE(wrapped.isOpen());
    EXPECT_EQ(wrapped.size(), 3u);
    wrapped.close();
    EXPECT_FALSE(wrapped.isOpen());
    // Wrapping adds no deletion: READ_EXISTING does not ask for it, so the file outlives the
    // handle.
    EXPECT_TRUE(exists(root / "f"));
}

TEST(DeleteDirectoryTree, SubfoldersOnlyWithRecurse)
{
    foundationtest::TestRoot root;
    const std::string top = root / "top";
    std::filesystem::create_directories(top + "/sub/deeper");
    writeBytes(top + "/a.txt", "a");
    writeBytes(top + "/.hidden", "h");
    writeBytes(top + "/sub/b.txt", "b");
    writeBytes(top + "/sub/deeper/c.txt", "c");
    // A subfolder makes the call fail without recurse. The test fixes only that files below "sub"
    // survive, not what becomes of a.txt, and the recursive call that follows works in either
    // case.
    EXPECT_FALSE(deleteDirectoryTree(top.c_str(), false));
    EXPECT_TRUE(exists(top + "/sub/b.txt"));
    EXPECT_TRUE(deleteDirectoryTree(top.c_str(), true));
    EXPECT_FALSE(exists(top));

    const std::string flat = root / "flat";
    std::filesystem::create_directory(flat);
    writeBytes(flat + "/x", "x");
    // With no subfolders inside, false is enough to remove the files and then the folder itself.
    EXPECT_TRUE(deleteDirectoryTree(String::fromCString(flat.c_str()), false));
    EXPECT_FALSE(exists(flat));

    // A missing folder counts as a failure, while an empty one below is removed with success.
    EXPECT_FALSE(deleteDirectoryTree((root / "missing").c_str(), true));
    std::filesystem::create_directory(root / "empty");
    EXPECT_TRUE(deleteDirectoryTree((root / "empty").c_str(), false));
}

TEST(DeleteDirectoryTree, LinksAreRemovedNotFollowed)
{
    foundationtest::TestRoot root;
    std::filesystem::create_directories(root / "outside");
    writeBytes(root / "outside/keep.txt", "keep");
    std::filesystem::create_directories(root / "top");
    // One link leads to a folder and one to a file, both outside the tree. Following the folder
    // link during the recursion would delete keep.txt, which is why it is read back at the end.
    std::filesystem::create_directory_symlink(root / "outside", root / "top/link");
    std::filesystem::create_symlink(root / "outside/keep.txt", root / "top/file-link");
    EXPECT_TRUE(deleteDirectoryTree((root / "top").c_str(), true));
    EXPECT_FALSE(exists(root / "top"));
    EXPECT_EQ(readBytes(root / "outside/keep.txt"), "keep");
}

} // namespace
