// The two programs agree on the title file: what the reader writes, the
// desktop manager reads back field by field, digests and bundle included.
#include "reader/app/device/FileBundle.h"
#include "reader/app/device/TitleFile.h"

#include "desktop/TitleRecord.h"
#include "platform/system/FileHandle.h"
#include "platform/tests/support/TempRoot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace readertest {
namespace {

// Round trip through both programs' code: buildFileBundle packs two files, writeTitleFile puts
// header and bundle on disk, and CQvb parses the result. A field that moves on one side alone
// comes back as a wrong value from its getter.
TEST(TitleFileDesktop, TheDesktopManagerReadsWhatTheReaderWrites)
{
    platformtest::TempRoot root;
    ASSERT_TRUE(platformtest::writeText(root / "help.prc", std::string(300, 'h')));
    ASSERT_TRUE(platformtest::writeText(root / "book.prc", std::string(4000, 'b')));
    std::vector<foundation::String> files{foundation::String::fromCString((root / "help.prc").c_str()),
        foundation::String::fromCString((root / "book.prc").c_str())};
    uint32_t total = 0, trailer = 0;
    reader::FileBundleBytes bundle = reader::buildFileBundle(files, total, trailer);
    ASSERT_TRUE(bundle);
    // The last part has 26 characters and so fits the 32-byte file name field with its NUL. It
    // must come back without the folder.
    const std::string path = root / "m_tmpInkvale Reader Bo.qvb";
    const std::string description = "Inkvale 07/03/2002";
    const std::string text2 = "Books (A Book)";
    // The date goes in as the numbers 2002, 3, 7 and is stored with month and day padded to two
    // digits, hence 20020307 below.
    ASSERT_TRUE(reader::writeTitleFile(bundle.get(), total, foundation::String::fromCString(path.c_str()),
        description.c_str(), 2002, 3, 7, text2.c_str()));

    platform::File file(platform::PathArg::native(path), platform::FILE_FLAG_READ | platform::FILE_FLAG_OPEN_EXISTING);
    desktop::CQvb back;
    ASSERT_EQ(back.Read(&file), desktop::QVB_OK);
    EXPECT_EQ(back.GetType(), desktop::TITLE_TYPE_DATA);
    EXPECT_EQ(back.GetName(), "ZevoNews");
    EXPECT_EQ(back.GetFileName(), "m_tmpInkvale Reader Bo.qvb");
    EXPECT_EQ(back.GetDate(), "20020307");
    EXPECT_EQ(back.GetFlag(), 0);
    EXPECT_EQ(back.GetTitle(), description);
    EXPECT_EQ(back.GetPublisher(), text2);
    // A version reads back as a little-endian word, tenths in the low byte and the integer part in
    // the high one: 1.0 is 0x0100 and 1.1 is 0x0101.
    EXPECT_EQ(back.GetVersion1(), 0x0100);
    EXPECT_EQ(back.GetVersion2(), 0x0100);
    EXPECT_EQ(back.GetVersion3(), 0x0101);
    EXPECT_EQ(back.GetKindBytes(), (std::array<uint8_t, 3>{6, 5, 2}));
    // The fixed part is 288 bytes and each text adds a closing NUL: 288 + 18 + 14 + 2 = 322, of
    // which the strings take 34.
    EXPECT_EQ(back.GetHeaderLength(), 288 + description.size() + text2.size() + 2);
    EXPECT_EQ(back.GetStringsLength(), description.size() + text2.size() + 2);
    ASSERT_EQ(back.GetContentLength(), total);
    EXPECT_EQ(back.GetContent(), std::vector<uint8_t>(bundle.get(), bundle.get() + total));

    // Read checked both digests; the desktop manager's own layout of the
    // record it read is the reader's header byte for byte.
    const std::vector<uint8_t> rebuilt = back.BuildHeader();
    const std::string written = platformtest::readText(path);
    EXPECT_EQ(std::string(rebuilt.begin(), rebuilt.end()), written.substr(0, back.GetHeaderLength()));
}

} // namespace
} // namespace readertest
