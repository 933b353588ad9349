// The application files: every path accessor in both path styles, the
// application-data folder and its fallback, the generated pages deleted
// where they are written, and resource files that are missing.
#include "foundation/stores/AppFiles.h"

#include "platform/system/Paths.h"

#include "support/TaggedRecords.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace foundation;
using namespace foundationtest;

namespace {



using Accessor = bool (AppFiles::*)(String&) const;

TEST(AppFiles, PathsInTheInstallAndApplicationDataFolders)
{
    // The root must exist before either AppFiles is built: their application-data folder is
    // expected beneath it, although no constructor argument names it.
    TestRoot root;
    struct Case {
        Accessor accessor;
        // True for files expected beside the install folder, false for those expected in the
        // application-data folder.
        bool install;
        const char* file;
    } cases[] = {
        {&AppFiles::commonRezPath, true, "InkvaleCommonRez.prc"},
        {&AppFiles::commonImagesPath, true, "InkvaleCommonImages.prc"},
        {&AppFiles::dropCapsFontPath, true, "lettrines.prc"},
        {&AppFiles::bitmapFontPath, true, "zevotype.prc"},
        {&AppFiles::helpBookPath, true, "zevohelp.prc"},
        {&AppFiles::interactionLogPath, false, "zevobook.ktl"},
        {&AppFiles::globalStorePath, false, "KTQ_global_configuration.ktq"},
        {&AppFiles::libraryPagePath, false, "InkvaleAutogenLibrary.ktg"},
        {&AppFiles::bookmarkListPagePath, false, "InkvaleAutogenBookmarkList.ktg"},
        {&AppFiles::aboutPagePath, false, "InkvaleAutogenAboutBox.ktg"},
        {&AppFiles::cartPagePath, false, "InkvaleAutogenCart.ktg"},
        {&AppFiles::interactionsPagePath, false, "InkvaleAutogenInteract.ktg"},
    };
    AppFiles windowsStyle(ansiPath("C:\\R"));
    AppFiles native(ansiPath(root / "install"));
    const std::string appData = root / "AppData/Inkvale Reader/";
    EXPECT_EQ(textOf(windowsStyle.installFolder), "C:\\R\\");
    EXPECT_EQ(textOf(native.installFolder), root / "install/");
    EXPECT_EQ(textOf(native.appDataFolder), appData);
    // Building the object must leave the folder on disk, not just its name in a field. The
    // deletion test below writes files there without creating it first.
    EXPECT_TRUE(std::filesystem::is_directory(appData));
    for (const Case& c : cases) {
        String out;
        ASSERT_TRUE((windowsStyle.*c.accessor)(out)) << c.file;
        // For the Windows-style object only the install paths are compared. Its data paths are
        // merely required to succeed, and the native object below checks their full text.
        if (c.install) {
            EXPECT_EQ(textOf(out), std::string("C:\\R\\") + c.file);
        }
        // The same string is filled a second time, so an accessor has to replace the old contents
        // rather than append to them.
        ASSERT_TRUE((native.*c.accessor)(out)) << c.file;
        EXPECT_EQ(textOf(out), (c.install ? root / "install/" : appData) + c.file);
    }
}

TEST(AppFiles, JoiningKeepsTheFoldersSeparatorAndEncoding)
{
    // A folder that already ends in a separator gains none. Otherwise the folder's own style
    // decides: C:\R gets a backslash, /home/u a slash, and "plain", which contains neither, falls
    // back to a slash.
    struct Case {
        const char* folder;
        const char* joined;
    } cases[] = {
        {"C:\\U\\AppData\\", "C:\\U\\AppData\\x.ktq"},
        {"C:\\R", "C:\\R\\x.ktq"},
        {"/home/u/", "/home/u/x.ktq"},
        {"/home/u", "/home/u/x.ktq"},
        {"\\\\server\\share", "\\\\server\\share\\x.ktq"},
        {"plain", "plain/x.ktq"},
    };
    for (const Case& c : cases) {
        String out;
        ASSERT_TRUE(AppFiles::joinPath(ansiPath(c.folder), out, "x.ktq")) << c.folder;
        EXPECT_EQ(textOf(out), c.joined);
    }
    String folder;
    String appData;
    // The function takes a pointer so that null can mean there is no per-user folder. Here the
    // string is assigned and its address passed in one expression.
    ASSERT_TRUE(AppFiles::appDataFolderFrom(&(folder = ansiPath("C:\\U\\AppData\\")), appData));
    String store;
    ASSERT_TRUE(AppFiles::joinPath(appData, store, "KTQ_global_configuration.ktq"));
    EXPECT_EQ(textOf(store), "C:\\U\\AppData\\Inkvale Reader\\KTQ_global_configuration.ktq");

    // A folder the ANSI page cannot spell stays UTF-16.
    String wide;
    // The array has no terminator, so sizeof gives exactly the three units, 6 bytes, which is the
    // byte count that assign expects.
    const char16_t units[] = {u'/', 0x0416, u'/'};
    wide.assign(units, sizeof units, CODE_PAGE_UTF16);
    String out;
    ASSERT_TRUE(AppFiles::joinPath(wide, out, "a.prc"));
    // This has to stop the test on failure, because the next check reads the bytes as 16-bit
    // units. The joined path is 8 units long, hence a byteLength of 16.
    ASSERT_EQ(out.kind(), KIND_UTF16);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(out.data()), out.byteLength() / 2),
              std::u16string(u"/\u0416/a.prc"));
}

TEST(AppFiles, WithoutAPerUserFolderTheWindowsFolderIsUsed)
{
    TestRoot root;
    String out;
    ASSERT_TRUE(AppFiles::appDataFolderFrom(nullptr, out));
    auto windows = platform::specialFolder(platform::SpecialFolder::Windows);
    ASSERT_TRUE(windows);
    // The fallback appends the same subfolder as the normal case, and the result again ends in a
    // separator so that file names can be joined directly.
    EXPECT_EQ(textOf(out), *windows + "/Inkvale Reader/");
}

TEST(AppFiles, MissingResourceFilesStayClosed)
{
    TestRoot root;
    // Nothing in this test creates the folder, so construction has to survive missing resource
    // files. Lookups on the closed files then answer false or null.
    AppFiles files(ansiPath(root / "empty"));
    EXPECT_FALSE(files.strings.isOpen());
    EXPECT_FALSE(files.images.isOpen());
    String out;
    EXPECT_FALSE(files.strings.loadString(out, 0));
    uint32_t size = 0;
    EXPECT_EQ(files.images.entry(3, &size, REZ_ANY_TYPE), nullptr);
}

TEST(AppFiles, GeneratedPagesAreDeletedWhereTheyAreWritten)
{
    TestRoot root;
    std::filesystem::create_directories(root / "install");
    // Built before any file is written, since the loop below relies on the data folder being there
    // already.
    AppFiles files(ansiPath(root / "install"));
    const std::string appData = textOf(files.appDataFolder);
    // Two generated pages that must go and two neighbours that must stay: the global store, and a
    // file that shares a page's stem but not its extension.
    for (const char* name : {"InkvaleAutogenLibrary.ktg", "InkvaleAutogenCart.ktg", "KTQ_global_configuration.ktq",
                             "InkvaleAutogenLibrary.txt"})
        ASSERT_TRUE(writeBytes(appData + name, "x"));
    // A page of the same name in the install folder shows that deletion is confined to the data
    // folder.
    ASSERT_TRUE(writeBytes(root / "install/InkvaleAutogenLibrary.ktg", "x"));
    files.deleteGeneratedPages();
    EXPECT_FALSE(exists(appData + "InkvaleAutogenLibrary.ktg"));
    EXPECT_FALSE(exists(appData + "InkvaleAutogenCart.ktg"));
    EXPECT_TRUE(exists(appData + "KTQ_global_configuration.ktq"));
    EXPECT_TRUE(exists(appData + "InkvaleAutogenLibrary.txt"));
    EXPECT_TRUE(exists(root / "install/InkvaleAutogenLibrary.ktg"));
}

TEST(AppFiles, TheDefaultFontIsArial)
{
    String out;
    ASSERT_TRUE(AppFiles::defaultFontName(out));
    EXPECT_EQ(textOf(out), "Arial");
    // The name must also carry the system's ANSI code page as its tag, not just the right letters.
    EXPECT_EQ(out.codePage(), ansiCodePage());
}

} // namespace
