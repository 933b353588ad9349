// The device package for the Pendra's older desktop manager: the file's
// layout, read back by an independent reader, the item table, the folder
// it goes to and the messages of the send.
#include "launcher/PathText.h"
#include "launcher/PendraPackage.h"
#include "launcher/Resources.h"
#include "launcher/SebPackage.h"
#include "platform/DialogTesting.h"
#include "platform/system/Process.h"
#include "platform/system/Time.h"

#include "platform/tests/support/FileSizeLimit.h"
#include "platform/tests/support/UserDirs.h"
#include "support/LauncherTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <sstream>
#include <vector>

using namespace launcher;
using namespace launchertest;
using foundation::String;
using platform::RegistryHive;
namespace pt = platform::testing;

namespace {

// Builds package files in a temporary folder and checks them two ways: byte by byte, and through a
// Python script started as a separate process, whose text output becomes a list of lines to
// compare. The helpers above the tests turn expected values into the same hexadecimal text that
// the script prints. Later tests move from the file to its surroundings: the writer's result
// codes, the target path, the registry lookup of the contents folder and finally the whole send
// with its dialog. The test clock and the dialog responder are shared by the process, so the
// fixture resets both after each of its tests.
constexpr const char* kPendra = "Software\\Corvane\\Pendra";

// Goes through a C string, so the text must hold no NUL of its own.
String ansi(const std::string& s)
{
    return String::fromCString(s.c_str());
}

// Keeps the low byte of each 16-bit unit, which is enough for the ASCII paths compared here but
// would garble other scripts.
std::string narrow(const String& s)
{
    std::string out;
    for (char16_t c : wideOf(s))
        out.push_back(char(c));
    return out;
}

// The lines of the directory reader, or the reason it failed.
std::vector<std::string> readBack(const std::string& package, const TempRoot& root)
{
    // Calls with the same root share this output path, so the lines are taken into memory before a
    // later call can replace them.
    const std::string out = root / "directory.txt";
    platform::Process p = platform::startProcess("python3",
        {INKVALE_SOURCE_DIR "/launcher/tests/read_package.py", package, out});
    // Starts as a failure, and the checks below run in order: a process that did not start is not
    // waited for, and the exit code is read only once the wait has succeeded. Any failure gives
    // the one line "reader failed", which then shows up in the failed comparison.
    uint32_t code = 1;
    if (!p.valid() || p.wait(platform::INFINITE) != platform::WAIT_OBJECT_0 || !p.exitCode(code) || code != 0)
        return {"reader failed"};
    std::vector<std::string> lines;
    std::istringstream in(readText(out));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Writes the lowest byte first, as the value lies in the file: 300 is 0x12C and becomes
// "2c010000". Eight digits and the NUL fill the nine bytes of the buffer.
std::string hex32(uint32_t v)
{
    char b[9];
    std::snprintf(b, sizeof b, "%02x%02x%02x%02x", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, v >> 24);
    return b;
}

// Adds the NUL that text items are stored with, so "prc" becomes "70726300".
std::string hexText(const std::string& s)
{
    std::string out;
    char b[3];
    // The unsigned type matters: a negative char would be widened with its sign and no longer
    // print as two digits.
    for (unsigned char c : s + std::string(1, '\0')) {
        std::snprintf(b, sizeof b, "%02x", c);
        out += b;
    }
    return out;
}

class PendraPackage : public ::testing::Test {
protected:
    TempRoot root{true};
    void SetUp() override { installResources("en"); }
    // A clock or responder left in place would reach the next test in the same process.
    void TearDown() override
    {
        platform::clearTestClock();
        pt::removeResponder();
    }
};

// The length given decides whether the NUL counts: five bytes of "_SEC" hash to 2594, four to
// 1300. A caller that passes the bare string length would get a different hash for the same key.
TEST(PackageKeyHash, CoversTheKeyWithItsNul)
{
    EXPECT_EQ(packageKeyHash(reinterpret_cast<const uint8_t*>("_SEC"), 5), 2594);
    EXPECT_EQ(packageKeyHash(reinterpret_cast<const uint8_t*>("_SEC"), 4), 1300);
    EXPECT_EQ(packageKeyHash(nullptr, 0), 0);
}

TEST_F(PendraPackage, FileIsTheDirectoryTheBookAndZerosToAWholeBlock)
{
    // The directory takes the first 4096 bytes and the book is filled up to a multiple of 4096. A
    // book of 10000 bytes needs 12288, so the file has 16384; one of 8192 fits exactly and gets no
    // filling; an empty one adds no block, and a single byte adds a whole one.
    struct Case {
        size_t book;
        size_t file;
    } cases[] = {{10000, 16384}, {8192, 12288}, {0, 4096}, {1, 8192}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.book);
        const std::string book = bookBytes(c.book);
        ASSERT_TRUE(writeText(root / "Book.prc", book));
        ASSERT_TRUE(buildPackage(ansi(root / "Book.prc"), ansi(root / "Book.seb"), true));
        const std::string file = readText(root / "Book.seb");
        // Has to stop the case on a wrong size, because substr below throws when its start lies
        // past the end. For the empty book the start equals the size, which substr allows.
        ASSERT_EQ(file.size(), c.file);
        EXPECT_EQ(file.substr(0, 16), "KPX-external-1.0");
        EXPECT_EQ(file.substr(4096, c.book), book);
        // What follows the book must be zeros up to the end: 16384 - 4096 - 10000 = 2288 of them
        // in the first case.
        EXPECT_EQ(file.substr(4096 + c.book), std::string(c.file - 4096 - c.book, '\0'));
        auto lines = readBack(root / "Book.seb", root);
        ASSERT_GE(lines.size(), 3u);
        // The reader prints three lines before the items, so the items start at index 3 and
        // "_SIZE", the second one, is at 4. It holds the book's own length without the filling:
        // 10000 reads "10270000".
        EXPECT_EQ(lines[3 + 1], "_SIZE 3 " + hex32(uint32_t(c.book)));
    }
}

TEST_F(PendraPackage, DirectoryHoldsTheItemsInOrder)
{
    // The clock counts in units of 100 ns, so seconds are multiplied by 10000000 and added to the
    // offset of the Unix epoch. "_MOD_CNT" below must read back as the plain 1234567890, which
    // shows that the package stores Unix seconds.
    platform::setTestClock(116444736000000000ull + 1234567890ull * 10000000ull);
    ASSERT_TRUE(writeText(root / "My Title[3].prc", bookBytes(300)));
    // The test clock does not set the file's own time, so it is read from the file system after
    // the book is written. Three items repeat it, cut to the 32 bits they have room for.
    struct stat st {};
    ASSERT_EQ(stat((root / "My Title[3].prc").c_str(), &st), 0);
    const uint32_t mtime = uint32_t(st.st_mtime);
    ASSERT_TRUE(buildPackage(ansi(root / "My Title[3].prc"), ansi(root / "out.seb"), true));

    // The picture is raw bytes and gets no closing NUL, so hexText would not fit here.
    std::string picture;
    for (uint8_t b : packagePicture()) {
        char h[3];
        std::snprintf(h, sizeof h, "%02x", b);
        picture += h;
    }
    // The order is part of the check, since whole lists are compared. The 300 bytes of the book
    // take one block after the directory, hence the length 8192. The third line is copied from the
    // output and so always matches here. "_NAME" and "_ITXT" keep the "[3]" of the file name,
    // although the package's own file name loses such a number.
    const std::vector<std::string> expected = {
        "length 8192",
        "count 21",
        readBack(root / "out.seb", root).at(2), // checked by the reader
        "_ICON 3 " + picture,
        "_SIZE 3 " + hex32(300),
        "_SEC 3 00",
        "_MIN_OS 3 " + hex32(0),
        "_MOD_CNT 32771 " + hex32(1234567890),
        "_MODH_CNT 32771 " + hex32(0),
        "_BKUP 32769 01",
        "_KPXVER 3 " + hex32(0),
        "_PUB_REV 3 " + hex32(mtime),
        "_CDATE 3 " + hex32(mtime),
        "_TDATE 32771 " + hex32(mtime),
        "_TSEQID 32771 " + hex32(0),
        "_TINCAR 32771 00",
        "_TZDQID 32771 " + hexText("0000-0000-0000"),
        "_PUB 3 " + hexText("Inkvale"),
        "_NAME 3 " + hexText("My Title[3]"),
        "_ITXT 1 " + hexText("My Title[3]"),
        "_PROXY 1 " + hexText("Inkvale!ZevoReader!vzp"),
        "_LCAT 32769 " + hexText("INKVALE"),
        "_EXT 3 " + hexText("prc"),
        "_PERM 3 00",
    };
    EXPECT_EQ(readBack(root / "out.seb", root), expected);
    EXPECT_EQ(packagePicture().size(), 532u);

    // Without the picture the item is one zero byte.
    ASSERT_TRUE(buildPackage(ansi(root / "My Title[3].prc"), ansi(root / "bare.seb"), false));
    // Index 3 is the first item after the reader's three opening lines; the item stays in its
    // place even without a picture.
    EXPECT_EQ(readBack(root / "bare.seb", root).at(3), "_ICON 3 00");
}

TEST_F(PendraPackage, TwoBuildsDifferOnlyInTheModificationCount)
{
    // Written once for both builds: the items taken from the file's time must agree, which leaves
    // the clock as the one thing that changes.
    ASSERT_TRUE(writeText(root / "Book.prc", bookBytes(5000)));
    platform::setTestClock(116444736000000000ull + 1000000000ull * 10000000ull);
    ASSERT_TRUE(buildPackage(ansi(root / "Book.prc"), ansi(root / "a.seb"), true));
    // One hour in units of 100 ns. The count goes from 1000000000 to 1000003600, or 0x3B9ACA00 to
    // 0x3B9AD810, so just its two low bytes differ.
    platform::advanceTestClock(3600ll * 10000000ll);
    ASSERT_TRUE(buildPackage(ansi(root / "Book.prc"), ansi(root / "b.seb"), true));
    const std::string a = readText(root / "a.seb"), b = readText(root / "b.seb");
    ASSERT_EQ(a.size(), b.size());
    std::vector<size_t> differ;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            differ.push_back(i);
    // Without this the loop below would pass on two equal files and prove nothing about the count.
    ASSERT_FALSE(differ.empty());
    // All differing bytes lie inside the 4-byte value that precedes "_MOD_CNT".
    const size_t key = a.find(std::string("_MOD_CNT\0", 9));
    ASSERT_NE(key, std::string::npos);
    for (size_t i : differ) {
        EXPECT_GE(i, key - 4);
        EXPECT_LT(i, key);
    }
}

TEST(SebPackageWriter, DirectoryFullNoItemsAndUnwritableFile)
{
    TempRoot root;
    Package empty;
    // The check for items comes before the file is made, as the next line shows: a refused package
    // leaves no file.
    EXPECT_EQ(writePackage(String::fromCString((root / "e.seb").c_str()), empty), PACKAGE_NO_ITEMS);
    EXPECT_FALSE(std::filesystem::exists(root / "e.seb"));

    auto full = Package::create("Inkvale", "T", "prc");
    ASSERT_TRUE(full);
    // setItem accepts 3900 bytes, key length 5 with the NUL. The limit shows only in writePackage,
    // where this value and the other items no longer fit the directory together.
    const std::vector<uint8_t> big(3900, 7);
    EXPECT_EQ(full->setItem(1, "_BIG", 5, big.data(), uint32_t(big.size()), 3), 0);
    EXPECT_EQ(writePackage(String::fromCString((root / "f.seb").c_str()), *full), PACKAGE_DIRECTORY_FULL);
    EXPECT_FALSE(std::filesystem::exists(root / "f.seb"));

    // The same key replaces the item; the smaller one fits.
    EXPECT_EQ(full->setItem(1, "_BIG", 5, big.data(), 100, 3), 0);
    // create brings five items of its own and "_BIG" is the sixth. A seventh would mean that the
    // second setItem had added an item instead of replacing one.
    EXPECT_EQ(full->items().size(), 6u);
    EXPECT_EQ(writePackage(String::fromCString((root / "f.seb").c_str()), *full), PACKAGE_WRITTEN);

    // The folder "missing" does not exist and the writer does not create it.
    EXPECT_EQ(writePackage(String::fromCString((root / "missing/f.seb").c_str()), *full), PACKAGE_WRITE_FAILED);

    // A write that runs out of room leaves the package already there whole.
    const std::string before = readText(root / "f.seb");
    const std::vector<uint8_t> book(200000, 9);
    full->setPayload(book);
    {
        // The payload of 200000 bytes runs into the limit of 50000 partway through the write. The
        // limit is kept to this block so that it does not touch the checks after it.
        platformtest::FileSizeLimit diskFull(50000);
        EXPECT_EQ(writePackage(String::fromCString((root / "f.seb").c_str()), *full), PACKAGE_WRITE_FAILED);
    }
    EXPECT_EQ(readText(root / "f.seb"), before);
    // One entry means that the failed write also left no partial file beside the old package.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root.path()), std::filesystem::directory_iterator()),
        1);
}

TEST_F(PendraPackage, PackagePathDropsTheCopyNumberAndTakesTheSebExtension)
{
    // Both kinds of slash end the folder part of the source, and the new name is joined with a
    // backslash even to a folder written with forward slashes.
    EXPECT_EQ(narrow(makePackagePath(ansi("/books/Title[2].prc"), ansi("/pendra/contents"))),
        "/pendra/contents\\Title.seb");
    EXPECT_EQ(narrow(makePackagePath(ansi("C:\\x\\A book.pdb"), ansi("/c"))), "/c\\A book.seb");
}

// The steps build on one another: no key is removed between them, so each lookup sees all the
// versions added so far.
TEST_F(PendraPackage, ContentsFolderComesFromTheLastVersionWithConfig)
{
    String contents, installed;
    EXPECT_FALSE(findPendraContentsDirectory(contents, installed));

    setValue(RegistryHive::CurrentUser, std::string(kPendra) + "\\1.0\\Config", "Contents Directory", "/old");
    setValue(RegistryHive::CurrentUser, std::string(kPendra) + "\\1.0\\Config", "Installed Directory", "/old-inst");
    setValue(RegistryHive::CurrentUser, std::string(kPendra) + "\\2.0\\Config", "Contents Directory", "/new");
    setValue(RegistryHive::CurrentUser, std::string(kPendra) + "\\2.0\\Config", "Installed Directory", "/new-inst");
    ASSERT_TRUE(findPendraContentsDirectory(contents, installed));
    EXPECT_EQ(narrow(contents), "/new");
    EXPECT_EQ(narrow(installed), "/new-inst");

    // A newest version without "Config" is passed over for the one before.
    setValue(RegistryHive::CurrentUser, std::string(kPendra) + "\\3.0", "x", "y");
    ASSERT_TRUE(findPendraContentsDirectory(contents, installed));
    EXPECT_EQ(narrow(contents), "/new");

    // Only the last two are looked at.
    setValue(RegistryHive::CurrentUser, std::string(kPendra) + "\\4.0", "x", "y");
    // 4.0 and 3.0 both lack "Config", so the search ends there and does not reach 2.0, which still
    // has a folder.
    EXPECT_FALSE(findPendraContentsDirectory(contents, installed));
}

TEST_F(PendraPackage, SendTellsTheUserHowItWent)
{
    // The folder has a default, so just the last case names its own.
    struct Case {
        bool configured;
        bool readable;
        std::string text;
        bool written;
        // The contents folder below the root; a name in another script is
        // stored in UTF-8.
        std::string folder = "contents";
    } cases[] = {
        {false, true, "Please connect your Pendra and run the Pendra Desktop Manager first.", false},
        {true, true, "The file was successfully sent to your Pendra, you can now synchronize it.", true},
        {true, false, "Some error happened while copying the file.", false},
        {true, true, "The file was successfully sent to your Pendra, you can now synchronize it.", true,
            platformtest::CYRILLIC_DOCUMENTS + "/contents"},
    };
    ASSERT_TRUE(writeText(root / "Good[2].prc", bookBytes(100)));
    std::filesystem::create_directories(root / "Bad.prc"); // found, but not readable as a file
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " in " + c.folder);
        const std::string contents = root / c.folder;
        // Each case starts without the settings and files of the one before. A "Good.seb" left by
        // the second case would fail the third, which expects none.
        platform::RegistryKey(RegistryHive::CurrentUser).deleteKey(kPendra, true);
        std::filesystem::remove_all(contents);
        std::filesystem::create_directories(contents);
        if (c.configured) {
            platform::RegistryKey config;
            ASSERT_EQ(platform::RegistryKey(RegistryHive::CurrentUser)
                          .createKey(std::string(kPendra) + "\\1.0\\Config", config),
                0);
            // Goes through setPath instead of the plain text helper because the last case has a
            // Cyrillic folder name.
            ASSERT_EQ(config.setPath("Contents Directory", contents), 0);
            setValue(RegistryHive::CurrentUser, std::string(kPendra) + "\\1.0\\Config", "Installed Directory", "/x");
        }
        // Set anew in each case, before the send, so that the dialog finds its answer. Exactly one
        // dialog is expected whichever way the send ends.
        pt::installResponder({pt::ScriptedAnswer{platform::IDOK, {}, ""}});
        sendToPendra(ansi(root / (c.readable ? "Good[2].prc" : "Bad.prc")));
        auto rec = pt::recordedDialogs();
        ASSERT_EQ(rec.size(), 1u);
        EXPECT_EQ(rec[0].caption, "Inkvale Reader");
        EXPECT_EQ(rec[0].text, c.text);
        // "Good[2].prc" arrives as "Good.seb", without its copy number.
        EXPECT_EQ(std::filesystem::exists(contents + "/Good.seb"), c.written);
        EXPECT_FALSE(std::filesystem::exists(contents + "/Bad.seb"));
    }
}

} // namespace
