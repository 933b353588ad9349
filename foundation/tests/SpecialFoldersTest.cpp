// The user's folders below a private INKVALE_ROOT: application data, the
// documents and "My eBooks", with the program folder as the fallback.
#include "foundation/SpecialFolders.h"

#include "support/StringSupport.h"
#include "support/TestRoot.h"

#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace foundation;
using foundationtest::TestRoot;

namespace {

std::string text(String s)
{
    return std::string(s.cStr() ? s.cStr() : "");
}

TEST(SpecialFolders, FoldersEndInASeparatorAndExist)
{
    TestRoot root;
    std::filesystem::remove_all(root / "AppData");
    String appData, documents, unknown;
    ASSERT_TRUE(getAppDataFolder(appData));
    EXPECT_EQ(appData.codePage(), ansiCodePage());
    EXPECT_EQ(text(appData), root / "AppData/");
    EXPECT_TRUE(std::filesystem::is_directory(root / "AppData"));
    ASSERT_TRUE(getSpecialFolder(CSIDL_PERSONAL, documents));
    EXPECT_EQ(text(documents), root / "Documents/");
    EXPECT_FALSE(getSpecialFolder(36, unknown));
}

TEST(SpecialFolders, MyEBooksIsMadeBelowTheDocuments)
{
    TestRoot root;
    String books;
    ASSERT_TRUE(getMyEBooksFolder(books));
    EXPECT_EQ(text(books), root / "Documents/My eBooks");
    EXPECT_TRUE(std::filesystem::is_directory(root / "Documents/My eBooks"));
    // Asked again, the folder that is there is used.
    String again;
    ASSERT_TRUE(getMyEBooksFolder(again));
    EXPECT_EQ(text(again), text(books));
}

TEST(SpecialFolders, MyEBooksFallsBackToTheProgramFolder)
{
    TestRoot root;
    // A file where the documents folder would be: there is no such folder.
    std::filesystem::remove_all(root / "Documents");
    ASSERT_TRUE(foundationtest::writeBytes(root / "Documents", "not a folder"));
    const std::string program(platform::parentOf(platform::executablePathOs()));
    const std::string expected = program + "/My eBooks";
    const bool existedBefore = std::filesystem::exists(expected);

    String books;
    ASSERT_TRUE(getMyEBooksFolder(books));
    EXPECT_EQ(text(books), expected);
    EXPECT_TRUE(std::filesystem::is_directory(expected));
    if (!existedBefore)
        std::filesystem::remove(expected);
}

} // namespace
