// The file handle: each flag word in use against an existing and a missing
// file, the invalid creation values, delete-on-close, truncation keeping the
// position, and the three path forms naming the same file.
#include "foundation/files/File.h"
#include "foundation/files/MappedFile.h"

#include "support/StringSupport.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace foundation;
using foundationtest::exists;
using foundationtest::readBytes;
using foundationtest::TestRoot;
using foundationtest::writeBytes;

namespace {

// Drives File and MappedFile over real files and compares what the calls return with what is on
// disk afterwards. The flagCases table pairs a flag word with the behaviour expected for an
// existing and a missing path, and the later tests use such words to look at one property at a
// time, such as position, path encoding, moving or mapped views. The inner blocks matter: a handle
// closes at the end of its scope, and the checks after the block depend on that.
struct FlagCase {
    uint32_t flags;
    bool opensExisting;
    bool opensMissing; // and so creates it
    bool truncates;
    bool writes;
    bool deletedOnClose;
};

// The words are sums: 151 is 128 + 23, where 128 adds deletion on close, and 41 is 32 + 9, where
// 32 adds read sharing. 265, 267 and 279 are 256 added to 9, 11 and 23 and expect the same results
// as those.
const FlagCase flagCases[] = {
    {9, true, false, false, false, false},   // read, open existing
    {11, true, false, false, true, false},   // read-write, open existing
    {15, true, true, false, true, false},    // read-write, open always
    {23, true, true, true, true, false},     // read-write, create always
    {41, true, false, false, false, false},  // read shared, open existing
    {151, true, true, true, true, true},     // create always, delete on close
    {265, true, false, false, false, false}, // hidden variants of the above
    {267, true, false, false, true, false},
    {279, true, true, true, true, false},
};

TEST(File, FlagWordsInUseAgainstExistingAndMissingFiles)
{
    TestRoot root;
    for (const FlagCase& c : flagCases) {
        SCOPED_TRACE(c.flags);
        // The flag word is part of the name, so no case meets a file left behind by an earlier
        // one.
        const std::string existing = root / ("old" + std::to_string(c.flags));
        const std::string missing = root / ("new" + std::to_string(c.flags));
        ASSERT_TRUE(writeBytes(existing, "hello"));
        {
            File f(existing.c_str(), c.flags, 128);
            EXPECT_EQ(f.isOpen(), c.opensExisting);
            EXPECT_EQ(f.size(), c.truncates ? 0u : 5u);
            char buf[8] = {};
            // After truncation there is nothing to read; otherwise asking for 8 bytes returns the
            // 5 there are.
            if (!c.truncates) {
                EXPECT_EQ(f.read(buf, 8), 5u);
            }
            // Comes after the read, so that the two new bytes cannot change the count checked
            // there.
            EXPECT_EQ(f.write("xy", 2), c.writes ? 2u : 0u);
        }
        // Deletion happens when f is closed, so it can be checked only after the block.
        EXPECT_EQ(exists(existing), !c.deletedOnClose);
        {
            File f(missing.c_str(), c.flags, 128);
            EXPECT_EQ(f.isOpen(), c.opensMissing);
            EXPECT_EQ(exists(missing), c.opensMissing);
        }
        EXPECT_EQ(exists(missing), c.opensMissing && !c.deletedOnClose);
    }
}

TEST(File, CreationValuesWithoutMeaningFail)
{
    TestRoot root;
    const std::string path = root / "f";
    ASSERT_TRUE(writeBytes(path, "abc"));
    // The creation value sits above the two access bits: 9 is 8 | 1 and 23 is 20 | 3. The three
    // values here select no creation mode, so the open must fail even with valid access bits.
    for (uint32_t creation : {0u, 24u, 28u}) {
        SCOPED_TRACE(creation);
        File f;
        EXPECT_FALSE(f.open(path.c_str(), creation | 3, 128));
        EXPECT_FALSE(f.isOpen());
        EXPECT_EQ(f.read(nullptr, 0), 0u);
        EXPECT_EQ(f.seek(0, FILE_END), -1);
    }
    // The refused opens asked for write access, so unchanged bytes show that none of them
    // truncated the file.
    EXPECT_EQ(readBytes(path), "abc");
}

TEST(File, SeekTruncateAndPositionBeyondTheEnd)
{
    TestRoot root;
    File f((root / "t").c_str(), 23, 128);
    ASSERT_TRUE(f.isOpen());
    EXPECT_EQ(f.write("0123456789", 10), 10u);
    EXPECT_EQ(f.seek(-4, FILE_END), 6);
    EXPECT_EQ(f.seek(1, FILE_CURRENT), 7);
    // The write left the position at 10, then 10 - 4 = 6 and 6 + 1 = 7. Truncating cuts the file
    // but does not pull that 7 back.
    EXPECT_TRUE(f.truncate(0));
    EXPECT_EQ(f.size(), 0u);
    EXPECT_EQ(f.seek(0, FILE_CURRENT), 7); // still past the new end
    // A target before the start and an unknown origin both fail, and must leave the position at 7
    // for the write below.
    EXPECT_EQ(f.seek(-1, FILE_BEGIN), -1);
    EXPECT_EQ(f.seek(0, 3), -1);
    // Written at 7 in an empty file, the byte makes the size 8 and the gap reads back as seven
    // zeros.
    EXPECT_EQ(f.write("z", 1), 1u);
    EXPECT_EQ(f.size(), 8u);
    f.close();
    EXPECT_EQ(readBytes(root / "t"), std::string(7, '\0') + "z");
}

TEST(File, ReadOnlyAttributeAndReopen)
{
    TestRoot root;
    const std::string path = root / "ro";
    {
        File f(path.c_str(), 23, FILE_ATTRIBUTES_READONLY);
        ASSERT_TRUE(f.isOpen());
        EXPECT_EQ(f.write("abc", 3), 3u); // the creating handle may still write
    }
    File again;
    EXPECT_FALSE(again.open(path.c_str(), 11, 128));
    EXPECT_TRUE(again.open(path.c_str(), 9, 128));
}

TEST(File, NarrowWideAndStringPathsNameTheSameFile)
{
    TestRoot root;
    const std::string osName = root / "caf\xC3\xA9.txt"; // UTF-8 on disk
    ASSERT_TRUE(writeBytes(osName, "data"));
    const std::string narrow = root.path() + "/caf\xE9.txt"; // the same name in 1252
    std::u16string wide;
    // Each byte becomes one UTF-16 unit, which is right only while the root path is ASCII; the
    // accented letter is therefore added separately.
    for (char c : root.path() + "/caf")
        wide.push_back(static_cast<unsigned char>(c));
    wide += u"\u00E9.txt";

    // Shared read (41), so that all handles stay open together.
    File a(narrow.c_str(), 41, 128);
    EXPECT_TRUE(a.isOpen());
    File b;
    EXPECT_TRUE(b.openWide(wide.c_str(), 41, 128));
    File c(stringtest::wide(wide), 41, 128);
    EXPECT_TRUE(c.isOpen());
    File d(stringtest::narrow(narrow), 41, 128);
    EXPECT_TRUE(d.isOpen());
    // 65001 is the UTF-8 code page, under which the two bytes C3 A9 are the same letter as the
    // single byte E9 in 1252.
    File e(stringtest::narrow(root.path() + "/caf\xC3\xA9.txt", 65001), 41, 128);
    EXPECT_TRUE(e.isOpen());
    EXPECT_FALSE(File(static_cast<const char*>(nullptr), 9, 128).isOpen());
}

TEST(File, MovedHandleKeepsDeleteOnClose)
{
    TestRoot root;
    const std::string path = root / "moved";
    File outer;
    {
        File inner(path.c_str(), 151, 128);
        ASSERT_TRUE(inner.isOpen());
        // The move hands over the open file together with the duty to delete it, so the end of
        // inner's scope must not remove the file.
        outer = std::move(inner);
    }
    EXPECT_TRUE(exists(path));
    outer.close();
    EXPECT_FALSE(exists(path));
}

TEST(MappedFile, ViewsFollowTheAccessOfTheFlagWord)
{
    TestRoot root;
    const std::string path = root / "m";
    ASSERT_TRUE(writeBytes(path, "mapped bytes"));
    {
        MappedFile m(path.c_str(), 41, 128);
        ASSERT_TRUE(m.isOpen());
        ASSERT_EQ(m.size(), 12u);
        EXPECT_EQ(std::memcmp(m.view(), "mapped bytes", 12), 0);
        EXPECT_EQ(m.writableView(), nullptr);
    }
    {
        MappedFile m(stringtest::narrow(path), 11, 128);
        ASSERT_TRUE(m.isOpen());
        ASSERT_NE(m.writableView(), nullptr);
        m.writableView()[0] = 'M';
    }
    // Read after m is gone, which shows that the change made through the view reached the file.
    EXPECT_EQ(readBytes(path), "Mapped bytes");
}

TEST(MappedFile, EmptyMissingAndDeleteOnClose)
{
    TestRoot root;
    const std::string empty = root / "empty";
    ASSERT_TRUE(writeBytes(empty, ""));
    MappedFile e(empty.c_str(), 9, 128);
    EXPECT_TRUE(e.isOpen());
    EXPECT_EQ(e.size(), 0u);
    // An empty file has no byte to map, so a null view does not mean the open failed; isOpen tells
    // the two apart.
    EXPECT_EQ(e.view(), nullptr);

    MappedFile missing((root / "none").c_str(), 9, 128);
    EXPECT_FALSE(missing.isOpen());
    EXPECT_EQ(missing.view(), nullptr);

    const std::string temp = root / "temp";
    ASSERT_TRUE(writeBytes(temp, "x"));
    {
        // 128 adds deletion on close to a plain read of an existing file, so no write access is
        // needed for it.
        MappedFile t(temp.c_str(), 128 | 9, 128);
        EXPECT_TRUE(t.isOpen());
    }
    EXPECT_FALSE(exists(temp));
}

} // namespace
