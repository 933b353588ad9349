// The file bundle byte for byte: files from the back, the table of sizes
// and negative offsets, the trailer, and the bundles that are refused.
#include "reader/app/device/FileBundle.h"

#include "platform/DialogTesting.h"
#include "platform/tests/support/TempRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace readertest {
namespace {

using namespace reader;

std::string content(size_t n, char seed)
{
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += char(seed + i);
    return s;
}

std::vector<foundation::String> pathsOf(const std::vector<std::string>& paths)
{
    std::vector<foundation::String> out;
    for (const std::string& p : paths)
        out.push_back(foundation::String::fromCString(p.c_str()));
    return out;
}

// 24-bit little-endian numbers from raw bytes.
std::string u24(int32_t v)
{
    const uint32_t u = uint32_t(v) & 0xFFFFFF;
    return std::string{char(u), char(u >> 8), char(u >> 16)};
}

struct Built {
    bool made = false;
    std::string bytes;
    uint32_t total = 0;
    uint32_t trailer = 0;
};

Built build(const std::vector<std::string>& paths)
{
    Built b;
    FileBundleBytes bundle = buildFileBundle(pathsOf(paths), b.total, b.trailer);
    b.made = bundle != nullptr;
    if (bundle)
        b.bytes.assign(reinterpret_cast<const char*>(bundle.get()), b.total);
    return b;
}

TEST(FileBundle, LayoutOfTwoFilesAndOfNone)
{
    platformtest::TempRoot root;
    const std::string one = content(10, 'a'), two = content(20, 'A');
    ASSERT_TRUE(platformtest::writeText(root / "one", one));
    ASSERT_TRUE(platformtest::writeText(root / "two", two));
    ASSERT_TRUE(platformtest::writeText(root / "empty", ""));

    const struct {
        const char* name;
        std::vector<std::string> files;
        std::string expected;
    } cases[] = {
        {"two files", {root / "one", root / "two"},
            // file 2 at 0, file 1 at 20, the table at 30, the trailer at 42
            two + one + u24(10) + u24(-22) + u24(20) + u24(-42) + u24(2) + u24(2) + u24(-12)},
        {"no files", {}, u24(0) + u24(0) + u24(0)},
        {"an empty file among others", {root / "one", root / "empty", root / "two"},
            two + one + u24(10) + u24(-28) + u24(0) + u24(-28) + u24(20) + u24(-48) + u24(3) + u24(3) +
                u24(-18)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Built b = build(c.files);
        ASSERT_TRUE(b.made);
        EXPECT_EQ(b.total, c.expected.size());
        EXPECT_EQ(b.trailer, c.expected.size() - 9);
        EXPECT_EQ(b.bytes, c.expected);
    }
}

TEST(FileBundle, AMissingFileShowsItsPathAndGivesNoBundle)
{
    platformtest::TempRoot root;
    ASSERT_TRUE(platformtest::writeText(root / "one", "0123456789"));
    platform::testing::installResponder(std::vector<platform::testing::ScriptedAnswer>{{}});
    const std::string missing = root / "help.prc";
    const Built b = build({root / "one", missing});
    const auto shown = platform::testing::recordedDialogs();
    platform::testing::removeResponder();
    EXPECT_FALSE(b.made);
    EXPECT_EQ(b.total, 0u);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, platform::testing::RecordedDialog::MessageBox);
    EXPECT_EQ(shown[0].caption, "File missing");
    EXPECT_EQ(shown[0].text, missing);
    EXPECT_EQ(shown[0].type & platform::MB_ICONMASK, platform::MB_ICONERROR);
}

// A file that reads shorter than its size would leave a hole in the bundle.
// Kernel attribute files report a page as their size and read a few bytes.
TEST(FileBundle, AShortReadGivesNoBundle)
{
    const std::string shortFile = "/sys/devices/system/cpu/online";
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(shortFile, ec);
    if (ec || platformtest::readText(shortFile).size() >= size)
        GTEST_SKIP() << "no file here reads shorter than its size";
    platformtest::TempRoot root;
    ASSERT_TRUE(platformtest::writeText(root / "one", "0123456789"));
    platform::testing::installResponder(std::vector<platform::testing::ScriptedAnswer>{});
    const Built b = build({root / "one", shortFile});
    const size_t shown = platform::testing::recordedDialogs().size();
    platform::testing::removeResponder();
    EXPECT_FALSE(b.made);
    EXPECT_EQ(shown, 0u);
}

// The last file's offset reaches back over the table and all the data; a
// bundle where that passes what a negative 24-bit number holds is refused
// rather than written with wrapped offsets.
TEST(FileBundle, OffsetsMustFitInTwentyFourBits)
{
    platformtest::TempRoot root;
    const uint32_t reach = 0x800000;
    const struct {
        const char* name;
        std::vector<uintmax_t> sizes;
        bool made;
    } cases[] = {
        {"one file reaching exactly", {reach - 6}, true},
        {"one file a byte too far", {reach - 5}, false},
        {"two files a byte too far", {reach / 2, reach / 2 - 11}, false},
        {"a file past 24 bits", {0x1000000}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> paths;
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            const std::string p = root / ("f" + std::to_string(i));
            ASSERT_TRUE(platformtest::writeText(p, "x"));
            std::filesystem::resize_file(p, c.sizes[i]);
            paths.push_back(p);
        }
        const Built b = build(paths);
        EXPECT_EQ(b.made, c.made);
        if (b.made) {
            ASSERT_EQ(b.total, reach + 9);
            EXPECT_EQ(b.bytes.substr(0, 1), "x");
            EXPECT_EQ(b.bytes.substr(b.trailer - 6, 6), u24(int32_t(reach - 6)) + u24(-int32_t(reach)));
            EXPECT_EQ(b.bytes.substr(b.trailer), u24(1) + u24(1) + u24(-6));
        }
    }
}

} // namespace
} // namespace readertest
