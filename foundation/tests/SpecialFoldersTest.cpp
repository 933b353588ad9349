// The user's folders below a private INKVALE_ROOT: application data, the
// documents and "My eBooks", with the program folder as the fallback.
#include "foundation/files/SpecialFolders.h"

#include "support/StringSupport.h"
#include "support/TestRoot.h"

#include "platform/system/Paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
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

// A private program folder for one test.
struct ProgramFolder {
    explicit ProgramFolder(const std::string& folder) { platform::testing::setProgramFolder(folder); }
    ~ProgramFolder() { platform::testing::setProgramFolder(std::nullopt); }
};

TEST(SpecialFolders, MyEBooksFallsBackToTheProgramFolder)
{
    TestRoot root;
    // A file where the documents folder would be: there is no such folder.
    std::filesystem::remove_all(root / "Documents");
    ASSERT_TRUE(foundationtest::writeBytes(root / "Documents", "not a folder"));
    std::filesystem::create_directory(root / "program");
    ProgramFolder program(root / "program");

    String books;
    ASSERT_TRUE(getMyEBooksFolder(books));
    EXPECT_EQ(text(books), root / "program/My eBooks");
    EXPECT_TRUE(std::filesystem::is_directory(root / "program/My eBooks"));

    // A file in the folder's place: the folder cannot be made, so no folder
    // is answered.
    std::filesystem::remove(root / "program/My eBooks");
    ASSERT_TRUE(foundationtest::writeBytes(root / "program/My eBooks", "in the way"));
    String blocked;
    EXPECT_FALSE(getMyEBooksFolder(blocked));
}

// INKVALE_ROOT pointed at another folder for one test.
struct RootAt {
    explicit RootAt(const std::string& folder) { setenv("INKVALE_ROOT", folder.c_str(), 1); }
    ~RootAt() { unsetenv("INKVALE_ROOT"); }
};

std::u16string units(const String& s)
{
    return std::u16string(reinterpret_cast<const char16_t*>(s.data()), s.byteLength() / 2);
}

TEST(SpecialFolders, FoldersTheAnsiPageCannotSpellComeAsUtf16)
{
    TestRoot root(false);
    // "Папка" (Cyrillic) cannot be spelt in 1252; "Café" can.
    const std::string cyrillic = root / "\xD0\x9F\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0";
    const std::string latin = root / "Caf\xC3\xA9";
    std::filesystem::create_directory(cyrillic);
    std::filesystem::create_directory(latin);
    {
        RootAt at(cyrillic);
        String appData, books;
        ASSERT_TRUE(getAppDataFolder(appData));
        EXPECT_EQ(appData.kind(), KIND_UTF16);
        EXPECT_EQ(units(appData), platform::osTextToWide(cyrillic + "/AppData/"));
        ASSERT_TRUE(getMyEBooksFolder(books));
        EXPECT_EQ(books.kind(), KIND_UTF16);
        EXPECT_EQ(units(books), platform::osTextToWide(cyrillic + "/Documents/My eBooks"));
        EXPECT_TRUE(std::filesystem::is_directory(cyrillic + "/Documents/My eBooks"));
    }
    {
        RootAt at(latin);
        String appData;
        ASSERT_TRUE(getAppDataFolder(appData));
        EXPECT_EQ(appData.codePage(), ansiCodePage());
        EXPECT_EQ(text(appData), root / "Caf\xE9/AppData/");
    }
}

} // namespace
