// Operations on files by name: the absolute-path test, sizes, read-only,
// pattern deletion, moving into a folder and the volume of a path.
#include "foundation/files/FileSystem.h"

#include "support/StringSupport.h"
#include "support/TestRoot.h"

#include "platform/system/Volume.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

using namespace foundation;
using foundationtest::exists;
using foundationtest::readBytes;
using foundationtest::TestRoot;
using foundationtest::writeBytes;

namespace {

// Runs the by-name file operations and compares their return values with what is left on disk.
// Tests that create files do so under a TestRoot of their own, and many calls are made twice, with
// a plain C string and with a String built by stringtest::narrow. Two table-driven tests, for path
// forms and volume kinds, need no files. The volume test works on the source folder, because it
// needs a path that is there on any machine building the tests.
TEST(FileSystem, IsAbsolutePath)
{
    // A drive form needs a separator as its third character: "C:\" passes at length 3, while "C:x"
    // and "C:" do not. The character before the colon need not be a letter, as "1:\x" shows. One
    // leading slash is enough, one leading backslash is not.
    struct Case {
        const char* text;
        uint32_t length;
        bool absolute;
    } cases[] = {
        {"\\\\srv\\x", 7, true}, {"C:\\x", 4, true},  {"C:x", 3, false},  {"C:\\", 3, true},
        {"C:", 2, false},        {"c:/books", 8, true}, {"/home/a", 7, true}, {"\\x", 2, false},
        {"books/a.prc", 11, false}, {"a", 1, false},  {"", 0, false},     {"C:\\x", 2, false}, // length counts
        {"1:\\x", 4, true},     {"//srv/x", 7, true}, {"\\", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isAbsolutePath(c.text, c.length), c.absolute);
    }
    // A null text must be refused before the claimed length of 5 leads to a read through it.
    EXPECT_FALSE(isAbsolutePath(nullptr, 5));
}

TEST(FileSystem, SizeAndReadOnly)
{
    TestRoot root;
    const std::string file = root / "five";
    ASSERT_TRUE(writeBytes(file, "12345"));
    uint32_t size = 77;
    EXPECT_TRUE(getFileSize(file.c_str(), size));
    EXPECT_EQ(size, 5u);
    EXPECT_TRUE(getFileSize(stringtest::narrow(file), size));
    // Back to a marker value: neither of the two failing calls below may overwrite the caller's
    // size.
    size = 77;
    EXPECT_FALSE(getFileSize((root / "missing").c_str(), size));
    EXPECT_FALSE(getFileSize(root.path().c_str(), size)); // a folder is no file
    EXPECT_EQ(size, 77u);

    EXPECT_FALSE(isFileReadOnly(file.c_str()));
    // The call replaces the whole mode by default, so owner_read alone also takes the write
    // permission away.
    std::filesystem::permissions(file, std::filesystem::perms::owner_read);
    EXPECT_TRUE(isFileReadOnly(file.c_str()));
    EXPECT_TRUE(isFileReadOnly(stringtest::narrow(file)));
    // A missing file gives false as well, so false does not prove that the file exists or can be
    // written.
    EXPECT_FALSE(isFileReadOnly((root / "missing").c_str()));
    EXPECT_FALSE(deleteFile(file.c_str())); // read-only files stay, as there
}

TEST(FileSystem, CreateAndDelete)
{
    TestRoot root;
    const std::string dir = root / "d";
    EXPECT_TRUE(createDirectory(dir.c_str()));
    // The folder exists by now, so true means that the call created it, not merely that it is
    // there.
    EXPECT_FALSE(createDirectory(dir.c_str()));
    // Only the last component is created; the parent "no" is missing, so the call fails.
    EXPECT_FALSE(createDirectory((root / "no/such").c_str()));
    const std::string file = dir + "/f";
    ASSERT_TRUE(writeBytes(file, "x"));
    EXPECT_TRUE(deleteFile(stringtest::narrow(file)));
    EXPECT_FALSE(deleteFile(file.c_str()));
    // The folder is empty at this point, so it is refused for being a folder and not for its
    // contents.
    EXPECT_FALSE(deleteFile(dir.c_str()));
}

TEST(FileSystem, DeleteMatchingFilesTouchesOnlyMatchingFiles)
{
    TestRoot root;
    const std::string dir = root / "pages";
    // A folder whose name fits the pattern, to show that the name alone does not qualify an entry
    // for deletion.
    std::filesystem::create_directories(dir + "/InkvaleAutogenDir.ktg");
    // Other.ktg lacks the prefix and the .ktq file has the wrong extension, so each misses the
    // pattern in one way. The last name holds a two-byte UTF-8 letter that the * has to span.
    for (const char* name : {"InkvaleAutogenLibrary.ktg", "inkvaleautogencart.KTG", "Other.ktg",
                             "InkvaleAutogenLibrary.ktq", "InkvaleAutogen\xC3\xA9.ktg"})
        ASSERT_TRUE(writeBytes(dir + "/" + name, "x"));
    ASSERT_TRUE(writeBytes(root / "InkvaleAutogenOutside.ktg", "x"));

    deleteMatchingFiles(dir.c_str(), "InkvaleAutogen*.ktg");
    EXPECT_FALSE(exists(dir + "/InkvaleAutogenLibrary.ktg"));
    EXPECT_FALSE(exists(dir + "/inkvaleautogencart.KTG")); // names match without regard to case
    EXPECT_FALSE(exists(dir + "/InkvaleAutogen\xC3\xA9.ktg"));
    EXPECT_TRUE(exists(dir + "/Other.ktg"));
    EXPECT_TRUE(exists(dir + "/InkvaleAutogenLibrary.ktq"));
    EXPECT_TRUE(exists(dir + "/InkvaleAutogenDir.ktg"));  // folders stay
    EXPECT_TRUE(exists(root / "InkvaleAutogenOutside.ktg"));

    // The String form, with a backslash before the pattern.
    deleteMatchingFilesIn(stringtest::narrow(dir + "\\"), stringtest::narrow("*.ktq"));
    EXPECT_FALSE(exists(dir + "/InkvaleAutogenLibrary.ktq"));
}

TEST(FileSystem, DeleteMatchingFilesLimits)
{
    TestRoot root;
    // A folder over 518 characters deletes nothing.
    std::string deep = root.path();
    // Each round adds 61 characters, so the loop stops between 519 and 579, just over the limit,
    // with components short enough for the file system.
    while (deep.size() <= 518)
        deep += "/" + std::string(60, 'd');
    std::filesystem::create_directories(deep);
    ASSERT_TRUE(writeBytes(deep + "/a.tmp", "x"));
    deleteMatchingFiles(deep.c_str(), "*.tmp");
    EXPECT_TRUE(exists(deep + "/a.tmp"));

    // A match whose full path passes 519 characters stays, rather than a
    // cut-short path naming something else.
    std::string folder = root.path();
    // Stops between 400 and 440 characters, which leaves 79 to 119 for the file name, still short
    // enough for a single path component.
    while (folder.size() < 400)
        folder += "/" + std::string(40, 'f');
    std::filesystem::create_directories(folder);
    // With a folder of 410 characters longName gets 109, and 410 + 1 + 109 = 520 is one too many.
    // shortName is one character less, so its path has 519 and is the longest that is still
    // deleted.
    const std::string longName(519 - folder.size(), 'n');
    const std::string shortName = longName.substr(0, longName.size() - 1);
    ASSERT_TRUE(writeBytes(folder + "/" + longName, "x"));   // folder + '/' + name = 520
    ASSERT_TRUE(writeBytes(folder + "/" + shortName, "x"));  // = 519
    deleteMatchingFiles(folder.c_str(), "n*");
    EXPECT_TRUE(exists(folder + "/" + longName));
    EXPECT_FALSE(exists(folder + "/" + shortName));
}

TEST(FileSystem, MoveFileToFolder)
{
    TestRoot root;
    std::filesystem::create_directories(root / "to");
    ASSERT_TRUE(writeBytes(root / "book.prc", "book"));
    // An empty folder name is refused and must leave the source in place, because the next move
    // uses the same file.
    EXPECT_FALSE(moveFileToFolder(stringtest::narrow(root / "book.prc"), stringtest::narrow("")));
    EXPECT_TRUE(moveFileToFolder(stringtest::narrow(root / "book.prc"), stringtest::narrow(root / "to")));
    EXPECT_EQ(readBytes(root / "to/book.prc"), "book");
    EXPECT_FALSE(exists(root / "book.prc"));

    // A file of that name in the folder is not replaced.
    ASSERT_TRUE(writeBytes(root / "book.prc", "second"));
    EXPECT_FALSE(moveFileToFolder(stringtest::narrow(root / "book.prc"), stringtest::narrow(root / "to\\")));
    EXPECT_EQ(readBytes(root / "to/book.prc"), "book");
    EXPECT_FALSE(moveFileToFolder(stringtest::narrow(root / "none.prc"), stringtest::narrow(root / "to")));
}

TEST(FileSystem, VolumeKindsKeepTheCallersNumbers)
{
    // DRIVE_UNKNOWN and DRIVE_NO_ROOT_DIR both give 0, so a kind of 0 cannot tell them apart.
    struct Case {
        uint32_t system;
        uint32_t kind;
    } cases[] = {
        {platform::DRIVE_CDROM, 1},   {platform::DRIVE_REMOVABLE, 2}, {platform::DRIVE_FIXED, 3},
        {platform::DRIVE_RAMDISK, 4}, {platform::DRIVE_REMOTE, 5},    {platform::DRIVE_UNKNOWN, 0},
        {platform::DRIVE_NO_ROOT_DIR, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(volumeKindOf(c.system), c.kind) << c.system;
}

TEST(FileSystem, VolumeIdOfLocalPaths)
{
    const std::string source = INKVALE_SOURCE_DIR;
    char id[12], other[16];
    uint32_t kind = 0, otherKind = 0;
    ASSERT_TRUE(getVolumeId(stringtest::narrow(source + "/CMakeLists.txt"), id, sizeof id, kind));
    EXPECT_EQ(std::strlen(id), 9u);
    // A file that is not there yet lies on its folder's volume.
    ASSERT_TRUE(getVolumeId(stringtest::narrow(source + "/no-such-file"), other, sizeof other, otherKind));
    EXPECT_STREQ(id, other);
    EXPECT_EQ(kind, otherKind);
    // The kind depends on the machine running the test, so its value is checked only where the
    // platform reports a fixed drive.
    if (platform::driveType(platform::PathArg(source)) == platform::DRIVE_FIXED) {
        EXPECT_EQ(kind, VOLUME_FIXED);
    }

    // The id has nine characters, yet 11 bytes are refused where 12 were accepted: the size
    // required is more than the text and its terminator fill.
    char small[11];
    EXPECT_FALSE(getVolumeId(stringtest::narrow(source), small, sizeof small, kind));
    EXPECT_FALSE(getVolumeId(stringtest::narrow(source), id, 0, kind));
    EXPECT_FALSE(getVolumeId(stringtest::narrow("relative/path"), id, sizeof id, kind));
    // A drive form counts as absolute in the table above, but that alone does not yield a volume
    // here.
    EXPECT_FALSE(getVolumeId(stringtest::narrow("Q:\\books\\a.prc"), id, sizeof id, kind));
}

} // namespace
