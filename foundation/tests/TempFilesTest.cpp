// Temporary files: their names and folder, the short-buffer rule, and the
// start-up sweep that touches only our own "ktt*.tmp" files.
#include "foundation/files/File.h"
#include "foundation/files/TempFiles.h"
#include "platform/system/LastError.h"
#include "platform/system/Paths.h"

#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace foundation;
using foundationtest::exists;
using foundationtest::TestRoot;
using foundationtest::writeBytes;

namespace {

// Exercises the making and sweeping of temporary files on a real folder tree, whose root holds a
// "tmp" folder. Making a name also creates an empty file, so the tests look at the disk as well as
// at the returned text. The size argument goes in as the buffer's room and comes back as the need
// when that is too small. Two tests point INKVALE_ROOT at a folder with Cyrillic letters; they set
// it before the first call that looks up the temporary folder and unset it afterwards.
TEST(TempFiles, NamesLieInThePrivateTemporaryFolder)
{
    TestRoot root;
    char a[512], b[512];
    uint32_t sizeA = sizeof a, sizeB = sizeof b;
    ASSERT_TRUE(makeTempFileName(a, sizeA));
    ASSERT_TRUE(makeTempFileName(b, sizeB));
    const std::filesystem::path pa(a), pb(b);
    EXPECT_NE(pa, pb);
    EXPECT_EQ(pa.parent_path(), std::filesystem::path(root / "tmp"));
    EXPECT_EQ(pa.filename().string().substr(0, 3), "ktt");
    EXPECT_EQ(pa.extension(), ".tmp");
    EXPECT_TRUE(std::filesystem::is_regular_file(pa)); // made by the call
    EXPECT_EQ(std::filesystem::file_size(pa), 0u);
    // Masking with perms::all drops the set-id and sticky bits, leaving the nine access bits to
    // compare: full access for the owner and none for others.
    EXPECT_EQ(std::filesystem::status(pa.parent_path()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
}

TEST(TempFiles, ShortBufferFailsLeavesNoFileAndTellsTheSize)
{
    TestRoot root;
    // Filled to the last byte without a terminator, so the check below has to pass the length 4
    // explicitly.
    char tiny[4] = {'k', 'e', 'e', 'p'};
    uint32_t size = sizeof tiny;
    EXPECT_FALSE(makeTempFileName(tiny, size));
    // Only the length matters: the X's hold the place of the six characters that vary.
    const std::string expectedName = root / "tmp/kttXXXXXX.tmp";
    // The size asked for is the name plus 9, which is 8 more than the name and terminator that
    // prove enough below.
    EXPECT_EQ(size, expectedName.size() + 9);
    EXPECT_EQ(std::string(tiny, 4), "keep");
    // The folder itself must exist, since is_empty throws on a missing path; only the file may be
    // absent.
    EXPECT_TRUE(std::filesystem::is_empty(root / "tmp"));

    // Exactly the name and its terminator is enough.
    std::string exact(expectedName.size() + 1, '\0');
    // The size is set anew because the failed call overwrote it.
    size = static_cast<uint32_t>(exact.size());
    EXPECT_TRUE(makeTempFileName(exact.data(), size));
}

TEST(TempFiles, ATemporaryFolderTheAnsiPageCannotSpell)
{
    TestRoot root(false);
    const std::string cyrillic = root / "\xD0\x9F\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0"; // "Папка"
    std::filesystem::create_directory(cyrillic);
    setenv("INKVALE_ROOT", cyrillic.c_str(), 1);
    // A destructor does the unsetting so that it also happens when an ASSERT leaves the test
    // early.
    struct Unset {
        ~Unset() { unsetenv("INKVALE_ROOT"); }
    } unset;

    // The ANSI form has no true name to give: it fails and leaves no file.
    char name[512];
    uint32_t size = sizeof name;
    EXPECT_FALSE(makeTempFileName(name, size));
    // Read straight after the failed call, before another one can replace the error.
    EXPECT_EQ(platform::getLastError(), platform::ERROR_NO_UNICODE_TRANSLATION);
    EXPECT_TRUE(std::filesystem::is_empty(cyrillic + "/tmp"));

    // The String form names a file that is there and opens.
    String wide;
    // Stops the test on failure, because the lines below need a name to open and convert.
    ASSERT_TRUE(makeTempFileName(wide));
    EXPECT_EQ(wide.kind(), KIND_UTF16);
    File file(wide, FILE_ACCESS_READ | FILE_OPEN_EXISTING, FILE_ATTRIBUTES_NONE);
    EXPECT_TRUE(file.isOpen());
    // byteLength() counts bytes and a UTF-16 unit takes two, so it is halved for the unit count.
    const std::u16string units(reinterpret_cast<const char16_t*>(wide.data()), wide.byteLength() / 2);
    const std::filesystem::path made(platform::wideToOsText(units));
    EXPECT_EQ(made.parent_path().string(), cyrillic + "/tmp");
    EXPECT_TRUE(std::filesystem::is_regular_file(made));
}

TEST(TempFiles, SweepDeletesOnlyOurTemporaryFiles)
{
    TestRoot root;
    char ours[512];
    uint32_t size = sizeof ours;
    // A name from the real maker, so the test fails if its pattern and the sweep's ever drift
    // apart.
    ASSERT_TRUE(makeTempFileName(ours, size));
    const std::string tmp = root / "tmp";
    ASSERT_TRUE(writeBytes(tmp + "/KTT1.TMP", "x"));      // ours, any case
    ASSERT_TRUE(writeBytes(tmp + "/abc1.tmp", "x"));      // another prefix
    ASSERT_TRUE(writeBytes(tmp + "/ktt1.txt", "x"));      // another extension
    // Its name matches both prefix and extension, so only its being a folder keeps it from the
    // sweep.
    std::filesystem::create_directory(tmp + "/kttdir.tmp"); // a folder
    // Another user's temporary folder and a user folder beside ours.
    std::filesystem::create_directories(root / "other-user/tmp");
    ASSERT_TRUE(writeBytes(root / "other-user/tmp/ktt2.tmp", "x"));
    ASSERT_TRUE(writeBytes(root / "Documents-ktt3.tmp", "x"));

    deleteTempFiles();
    EXPECT_FALSE(exists(ours));
    EXPECT_FALSE(exists(tmp + "/KTT1.TMP"));
    EXPECT_TRUE(exists(tmp + "/abc1.tmp"));
    EXPECT_TRUE(exists(tmp + "/ktt1.txt"));
    EXPECT_TRUE(exists(tmp + "/kttdir.tmp"));
    EXPECT_TRUE(exists(root / "other-user/tmp/ktt2.tmp"));
    EXPECT_TRUE(exists(root / "Documents-ktt3.tmp"));
}

TEST(TempFiles, SweepFindsAFolderTheAnsiPageCannotSpell)
{
    TestRoot base(false);
    const std::string root = base / "\xD0\x96root"; // Cyrillic Zhe, not in 1252
    std::filesystem::create_directories(root);
    setenv("INKVALE_ROOT", root.c_str(), 1);
    // Asked for after setenv, so that the path lies under the Cyrillic root.
    auto tmp = platform::specialFolderOs(platform::SpecialFolder::Temp);
    ASSERT_TRUE(tmp);
    ASSERT_TRUE(writeBytes(*tmp + "/ktt1.tmp", "x"));
    // The ANSI name maker fails under such a root, but the sweep must still find and delete the
    // file.
    deleteTempFiles();
    EXPECT_FALSE(exists(*tmp + "/ktt1.tmp"));
    unsetenv("INKVALE_ROOT");
}

} // namespace
