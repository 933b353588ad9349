/*
 * Checks how paths are taken apart, joined, converted and matched, and where the special folders
 * lie. The first tests work on strings alone and mix slashes, backslashes, drive letters and
 * server names. The later ones create real files below a TempRoot and compare the answers with
 * what is on disk. The folder answers depend on environment variables of the whole process, so the
 * tests that change these directly do so before the lookup and put them back or clear them at the
 * end.
 */
#include "platform/system/CaseFold.h"
#include "platform/system/Paths.h"
#include "platform/system/LastError.h"

#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using platformtest::TempRoot;

// A drive letter without a separator is not absolute: C:x depends on the current folder of that
// drive, so its root is empty. For a server path the root takes in server and share plus the
// separator after the share, if there is one: \\srv\share\dir\f gives \\srv\share\, while \\srv\x
// is all root.
TEST(PathSyntax, AbsoluteFormsAndRoots)
{
    struct Case { const char* path; bool absolute; const char* root; };
    const Case cases[] = {
        {"/usr/share", true, "/"},
        {"\\books\\a.prc", true, "\\"},
        {"C:\\x", true, "C:\\"},
        {"c:/x", true, "c:/"},
        {"C:x", false, ""},
        {"C:", false, ""},
        {"\\\\srv\\x", true, "\\\\srv\\x"},
        {"\\\\srv\\share\\dir\\f", true, "\\\\srv\\share\\"},
        {"\\\\srv", true, "\\\\srv"},
        {"books/a.prc", false, ""},
        {"", false, ""},
        {":\\", false, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::isAbsolutePath(c.path), c.absolute) << c.path;
        EXPECT_EQ(platform::pathRoot(c.path), c.root) << c.path;
    }
}

// An absolute name replaces the base, and a single leading backslash is enough for that. A
// separator is added only where the base lacks one: a\b/c gets a slash, and so does dir, which has
// none to copy. C: gets nothing, since C:\f would be a different file from C:f.
TEST(PathSyntax, JoinKeepsTheBaseSeparator)
{
    struct Case { const char* base; const char* name; const char* joined; };
    const Case cases[] = {
        {"C:\\Books", "a.prc", "C:\\Books\\a.prc"},
        {"C:\\Books\\", "a.prc", "C:\\Books\\a.prc"},
        {"/home/u", "a.prc", "/home/u/a.prc"},
        {"/home/u/", "x\\a.prc", "/home/u/x\\a.prc"},
        {"/home/u", "\\a.prc", "\\a.prc"},
        {"dir", "sub/f", "dir/sub/f"},
        {"", "f", "f"},
        {"/base", "/abs/f", "/abs/f"},
        {"/base", "D:\\f", "D:\\f"},
        {"C:", "f", "C:f"},
        {"a\\b/c", "f", "a\\b/c/f"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::joinPath(c.base, c.name), c.joined) << c.base << " + " << c.name;
}

TEST(PathSyntax, NameExtensionParent)
{
    struct Case { const char* path; const char* name; const char* ext; const char* parent; };
    const Case cases[] = {
        {"C:\\Books\\a.prc", "a.prc", ".prc", "C:\\Books"},
        {"C:\\a.prc", "a.prc", ".prc", "C:\\"},
        {"C:\\", "", "", "C:\\"},
        {"C:a.txt", "a.txt", ".txt", "C:"},
        {"/x/y/", "", "", "/x"},
        {"/x", "x", "", "/"},
        {"/", "", "", "/"},
        {"a.tar.gz", "a.tar.gz", ".gz", ""},
        {"dir.d/file", "file", "", "dir.d"},
        {"\\\\srv\\share\\f.txt", "f.txt", ".txt", "\\\\srv\\share\\"},
        {"mixed/sep\\f.htm", "f.htm", ".htm", "mixed/sep"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::fileNameOf(c.path), c.name) << c.path;
        EXPECT_EQ(platform::extensionOf(c.path), c.ext) << c.path;
        EXPECT_EQ(platform::parentOf(c.path), c.parent) << c.path;
    }
}

// Backslashes become slashes, but drive and server forms are refused, although isAbsolutePath
// accepts C:\x: they name nothing on this system.
TEST(PathSyntax, PathArgAcceptsOnlyWhatNamesAFileHere)
{
    EXPECT_EQ(platform::PathArg("dir\\sub/f.txt").os(), "dir/sub/f.txt");
    EXPECT_EQ(platform::PathArg(u"/tmp\\w").os(), "/tmp/w");
    EXPECT_TRUE(platform::PathArg("/x").valid());
    for (const char* bad : {"", "C:\\x", "C:x", "\\\\srv\\share\\f"})
        EXPECT_FALSE(platform::PathArg(bad).valid()) << bad;
    // The explicit length carries the NUL into the view. Without it the text would end at "a" and
    // be a valid name.
    EXPECT_FALSE(platform::PathArg(std::string_view("a\0b", 3)).valid());
    EXPECT_FALSE(platform::PathArg(u"C:\\x").valid());
}

// Narrow text is read as Windows-1252 and kept as UTF-8: the byte E9 is U+00E9 and becomes C3 A9.
// The way back can lose text, as U+4E2D has no place in that code page and its three bytes turn
// into one question mark.
TEST(PathSyntax, AnsiNamesBecomeUtf8)
{
    EXPECT_EQ(platform::PathArg("caf\xE9.txt").os(), "caf\xC3\xA9.txt");
    EXPECT_EQ(platform::osTextToAnsi("caf\xC3\xA9"), "caf\xE9");
    EXPECT_EQ(platform::PathArg("\x80\x81.txt").os(), "\xE2\x82\xAC\xC2\x81.txt"); // euro sign, and 0x81 as Windows maps it
    EXPECT_EQ(platform::PathArg(u"\u4E2D.txt").os(), "\xE4\xB8\xAD.txt");
    EXPECT_EQ(platform::osTextToAnsi("\xE4\xB8\xAD"), "?");
}

TEST(CaseFold, NamesAndPatterns)
{
    EXPECT_TRUE(platform::equalsNoCaseAnsi("Software\\INKVALE", "software\\inkvale"));
    EXPECT_TRUE(platform::equalsNoCaseAnsi("\xC9T\xC9", "\xE9t\xE9"));
    // These capitals lie 0x10 below their small letters, not 0x20 as in ASCII or for C9 and E9.
    // The next pair is 0x20 apart but holds no letters, so folding by a fixed distance fails one
    // or the other.
    EXPECT_TRUE(platform::equalsNoCaseAnsi("\x8A\x8C", "\x9A\x9C"));
    EXPECT_FALSE(platform::equalsNoCaseAnsi("\xD7", "\xF7")); // multiply and divide signs
    EXPECT_LT(platform::compareNoCaseAnsi("abc", "ABD"), 0);
    EXPECT_LT(platform::compareNoCaseAnsi("ab", "ABC"), 0);
    EXPECT_TRUE(platform::equalsNoCaseUtf8("\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89"));
    // A lone FF is not valid UTF-8. It must not be taken for U+00FF, which is spelled C3 BF.
    EXPECT_FALSE(platform::equalsNoCaseUtf8("a\xFF", "a\xC3\xBF"));

    // A pattern has to cover the whole name, so ktt*.tmp refuses ktt1.tmp.bak. As on Windows, *.*
    // also takes names without a dot. The row with many stars and no final b would take extremely
    // long in a matcher that retries every split. The literal for a?c is cut in two because the c
    // would otherwise be read as another hex digit of the escape.
    struct Case { const char* pattern; const char* name; bool match; };
    const Case cases[] = {
        {"*", "anything", true},
        {"*", ".hidden", true},
        {"*.*", "noext", true},
        {"ktt*.tmp", "ktt1A2B.tmp", true},
        {"ktt*.tmp", "KTTx.TMP", true},
        {"ktt*.tmp", "kt.tmp", false},
        {"ktt*.tmp", "ktt1.tmp.bak", false},
        {"*.prc", "book.prc", true},
        {"*.prc", "book.pdb", false},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"a?c", "a\xC3\xA9" "c", true}, // '?' is one character, not one byte
        {"*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
        {"", "", true},
        {"", "x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::matchesPatternNoCase(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
}

// Each component is matched by itself and the answer carries the spelling found on disk, accented
// letters included. The dot parts stay in the result as they were given. A file in the middle of
// the path ends the search just as a missing folder does.
TEST(CaseInsensitiveLookup, FindsEachComponent)
{
    TempRoot t;
    std::filesystem::create_directories(t / "Books/Caf\xC3\xA9");
    ASSERT_TRUE(platformtest::writeText(t / "Books/Caf\xC3\xA9/Index.HTM", "x"));

    EXPECT_EQ(platform::resolveNoCase(t / "Books/Caf\xC3\xA9/Index.HTM"), t / "Books/Caf\xC3\xA9/Index.HTM");
    EXPECT_EQ(platform::resolveNoCase(t / "books/CAF\xC3\x89/index.htm"), t / "Books/Caf\xC3\xA9/Index.HTM");
    EXPECT_EQ(platform::resolveNoCase(t / "BOOKS/./caf\xC3\xA9/../caf\xC3\xA9/INDEX.htm"),
              t / "Books/./Caf\xC3\xA9/../Caf\xC3\xA9/Index.HTM");
    EXPECT_EQ(platform::resolveNoCase(t / "books/missing/index.htm"), std::nullopt);
    EXPECT_EQ(platform::resolveNoCase(t / "books/caf\xC3\xA9/index.htm/deeper"), std::nullopt);
    EXPECT_EQ(platform::resolveNoCase(""), std::nullopt);
}

// Needs a file system that tells case apart, or the second write would replace the first file. The
// request B.txt equals neither name. b.txt is made first, yet B.TXT is expected: B is 0x42 and
// comes before b, 0x62, in byte order.
TEST(CaseInsensitiveLookup, PrefersTheFirstNameWhenSeveralMatch)
{
    TempRoot t;
    ASSERT_TRUE(platformtest::writeText(t / "b.txt", "lower"));
    ASSERT_TRUE(platformtest::writeText(t / "B.TXT", "upper"));
    EXPECT_EQ(platform::resolveNoCase(t / "B.txt"), t / "B.TXT");
}

TEST(SpecialFolders, LieBelowTheRootAndAreMade)
{
    TempRoot t(true);
    using platform::SpecialFolder;
    EXPECT_EQ(platform::specialFolderOs(SpecialFolder::Documents), t / "Documents");
    EXPECT_EQ(platform::specialFolderOs(SpecialFolder::AppData), t / "AppData");
    EXPECT_EQ(platform::specialFolderOs(SpecialFolder::Windows), t / "AppData");
    EXPECT_EQ(platform::specialFolderOs(SpecialFolder::Temp), t / "tmp");
    // The test creates none of these folders itself, so they exist only because the lookups above
    // made them.
    for (const char* sub : {"Documents", "AppData", "tmp"})
        EXPECT_TRUE(std::filesystem::is_directory(t / sub)) << sub;
    struct stat st {};
    ASSERT_EQ(stat((t / "tmp").c_str(), &st), 0);
    // The mask drops the file type bits. Only the owner may enter the temporary folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    EXPECT_EQ(platform::specialFolderForCsidl(5), SpecialFolder::Documents);
    EXPECT_EQ(platform::specialFolderForCsidl(26), SpecialFolder::AppData);
    // An unknown number gives no folder, not some default.
    EXPECT_EQ(platform::specialFolderForCsidl(999), std::nullopt);
}

TEST(SpecialFolders, ProgramFolderHoldsTheExecutable)
{
    auto dir = platform::specialFolderOs(platform::SpecialFolder::Program);
    ASSERT_TRUE(dir);
    std::string exe = platform::executablePathOs();
    // Comparing one character more than the folder's length includes the slash, so a folder whose
    // name merely begins the same way would not pass.
    EXPECT_EQ(exe.substr(0, dir->size() + 1), *dir + "/");
    EXPECT_TRUE(std::filesystem::exists(exe));
}

// A plain file already holds the name, so the directory cannot be created. Both the system form
// and the narrow form must report that by returning nothing.
TEST(SpecialFolders, FailWhenTheyCannotBeMade)
{
    TempRoot t(true);
    ASSERT_TRUE(platformtest::writeText(t / "Documents", "a file, not a folder"));
    EXPECT_EQ(platform::specialFolderOs(platform::SpecialFolder::Documents), std::nullopt);
    EXPECT_EQ(platform::specialFolder(platform::SpecialFolder::Documents), std::nullopt);
}

// The system form works with any name. The narrow form fails here instead of returning question
// marks as osTextToAnsi does, because such a path would name a different file. The error code is
// read straight after the failing call, before anything else can change it.
TEST(SpecialFolders, NarrowFormsOnlyForNamesTheAnsiPageSpells)
{
    TempRoot t;
    const std::string cyrillic = t / "\xD0\x9F\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0"; // "Папка"
    std::filesystem::create_directory(cyrillic);
    setenv("INKVALE_ROOT", cyrillic.c_str(), 1);
    EXPECT_TRUE(platform::specialFolderOs(platform::SpecialFolder::AppData));
    EXPECT_EQ(platform::specialFolder(platform::SpecialFolder::AppData), std::nullopt);
    EXPECT_EQ(platform::getLastError(), platform::ERROR_NO_UNICODE_TRANSLATION);
    unsetenv("INKVALE_ROOT");
}

TEST(SpecialFolders, WithoutRootFollowTheXdgFolders)
{
    TempRoot t;
    // The optional keeps a variable that was unset apart from one set to an empty string, and
    // holds a copy that outlives the setenv calls below.
    struct Saved {
        const char* name;
        std::optional<std::string> value;
    } saved[] = {{"HOME", {}}, {"XDG_CONFIG_HOME", {}}, {"XDG_DATA_HOME", {}}};
    for (Saved& v : saved)
        if (const char* e = getenv(v.name))
            v.value = e;
    setenv("HOME", t.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (t / "cfg").c_str(), 1);
    setenv("XDG_DATA_HOME", (t / "data").c_str(), 1);
    // The XDG folders are used only when this variable is absent.
    unsetenv("INKVALE_ROOT");
    std::filesystem::create_directories(t / "cfg");

    // No user-dirs file: ~/Documents.
    EXPECT_EQ(platform::specialFolderOs(platform::SpecialFolder::Documents), t / "Documents");
    // The file is rewritten between lookups, so each call has to read it afresh. The comment line
    // is skipped and $HOME is replaced by its value.
    ASSERT_TRUE(platformtest::writeText(t / "cfg/user-dirs.dirs",
                                        "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"));
    EXPECT_EQ(platform::specialFolderOs(platform::SpecialFolder::Documents), t / "Dokumente");
    // Set to the home itself means switched off.
    ASSERT_TRUE(platformtest::writeText(t / "cfg/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n"));
    EXPECT_EQ(platform::specialFolderOs(platform::SpecialFolder::Documents), t / "Documents");
    // A value without its closing quote is ignored, which leads back to the default folder.
    ASSERT_TRUE(platformtest::writeText(t / "cfg/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"unterminated\n"));
    EXPECT_EQ(platform::specialFolderOs(platform::SpecialFolder::Documents), t / "Documents");

    EXPECT_EQ(platform::specialFolderOs(platform::SpecialFolder::AppData), t / "data");

    for (const Saved& v : saved) {
        if (v.value)
            setenv(v.name, v.value->c_str(), 1);
        else
            unsetenv(v.name);
    }
}

} // namespace
