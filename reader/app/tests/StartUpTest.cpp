// The start before any window: the send-to-device switch, the quote rule
// and the import of a book into "My eBooks".
#include "reader/app/window/ReaderApplication.h"
#include "reader/app/window/StartUp.h"

#include "foundation/text/CodePage.h"
#include "platform/tests/support/TempRoot.h"
#include "reader/engine/tests/support/BookBuilder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

using foundation::String;

namespace {

String ansi(const std::string& text)
{
    String s;
    s.assign(text.data(), uint32_t(text.size()), foundation::ansiCodePage());
    s.selectAll();
    return s;
}

std::string bytes(const String& s) { return std::string(reinterpret_cast<const char*>(s.data()), s.byteLength()); }

TEST(StartUpCommandLine, RolesSwitchesAndQuotes)
{
    struct Case {
        const char* line;
        bool send, silent;
        const char* rest;
    };
    const Case cases[] = {
        {"/sendtopda=quillox", true, false, ""},
        {"/SendToPDA=Quillox /silent /books/a.prc", true, true, "/books/a.prc"},
        {"/sendtopda=quillox /books/a.prc /silent", true, false, "/books/a.prc /silent"},
        {"/sendtopda=quillox /SILENT", true, true, ""},
        {"\"/books/My Book.prc\"", false, false, "/books/My Book.prc"},
        {"\"/books/My Book.prc", false, false, "/books/My Book.pr"},
        {"\"", false, false, ""},
        {"/books/a.prc", false, false, "/books/a.prc"},
        {"Install", false, false, "Install"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        String line = reader::programCommandLine(c.line);
        bool silent = true;
        EXPECT_EQ(reader::takeSendSwitch(line, silent), c.send);
        EXPECT_EQ(silent, c.silent);
        EXPECT_EQ(bytes(line), c.rest);
    }
}

// The arguments become one line: each that holds a blank is quoted (and
// loses its quotes again at the start), so that a path stays one argument.
TEST(StartUpCommandLine, ArgumentsStayWhole)
{
    struct Case {
        std::vector<std::string> arguments;
        const char* line;  // UTF-8
        const char* taken; // after the start's quote rule
    };
    const Case cases[] = {
        {{}, "", ""},
        {{"/books/a.prc"}, "/books/a.prc", "/books/a.prc"},
        {{"/books/My Book.prc"}, "\"/books/My Book.prc\"", "/books/My Book.prc"},
        {{"/books/a.prc", "/books/b c.prc"}, "/books/a.prc \"/books/b c.prc\"", "/books/a.prc \"/books/b c.prc\""},
        {{"/b\u00fccher/caf\u00e9.prc"}, "/b\u00fccher/caf\u00e9.prc", "/b\u00fccher/caf\u00e9.prc"},
        {{"/\u043a\u043d\u0438\u0433\u0438/\u043a\u043d\u0438\u0433\u0430 1.prc"},
         "\"/\u043a\u043d\u0438\u0433\u0438/\u043a\u043d\u0438\u0433\u0430 1.prc\"",
         "/\u043a\u043d\u0438\u0433\u0438/\u043a\u043d\u0438\u0433\u0430 1.prc"},
    };
    auto utf8 = [](String s) {
        EXPECT_TRUE(s.convert(foundation::KIND_MULTI_BYTE, foundation::CODE_PAGE_UTF8));
        return bytes(s);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const String line = reader::commandLineOf(c.arguments);
        EXPECT_EQ(utf8(line), c.line);
        EXPECT_EQ(utf8(reader::programCommandLine(line)), c.taken);
    }
    // A name the ANSI page spells stays in it.
    EXPECT_EQ(reader::commandLineOf({"/b\u00fccher/caf\u00e9.prc"}).kind(), foundation::KIND_SINGLE_BYTE);
}

// Linux hands each path over apart: a normal run opens the first and
// names the others as not opened; the send switch keeps its whole list.
TEST(StartUpCommandLine, EachArgumentIsOnePath)
{
    struct Case {
        std::vector<std::string> arguments;
        bool help;
        const char* taken; // the line after the start's quote rule
        std::vector<std::string> notOpened;
    };
    const Case cases[] = {
        {{}, false, "", {}},
        {{"/books/a.prc"}, false, "/books/a.prc", {}},
        {{"/books/a.prc", "/books/b.prc"}, false, "/books/a.prc", {"/books/b.prc"}},
        {{"/books/My Book.prc", "/books/b c.prc", "/x.txt"}, false, "/books/My Book.prc", {"/books/b c.prc", "/x.txt"}},
        {{"uninstall"}, false, "uninstall", {}},
        {{"/SendToPDA=Quillox", "/silent", "/books/a.prc", "/books/b c.prc"},
         false,
         "/SendToPDA=Quillox /silent /books/a.prc \"/books/b c.prc\"",
         {}},
        {{"--help"}, true, "", {}},
        {{"-h"}, true, "", {}},
        {{"/books/a.prc", "--help"}, true, "", {}},
        {{"-help"}, false, "-help", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.empty() ? "" : c.arguments[0]);
        const reader::StartArguments start = reader::startArgumentsOf(c.arguments);
        EXPECT_EQ(start.help, c.help);
        String line = reader::programCommandLine(start.line);
        EXPECT_TRUE(line.convert(foundation::KIND_MULTI_BYTE, foundation::CODE_PAGE_UTF8));
        EXPECT_EQ(bytes(line), c.taken);
        EXPECT_EQ(start.notOpened, c.notOpened);
    }
}

class ImportBook : public ::testing::Test {
protected:
    // A small book of that type and creator.
    std::string book(const std::string& path, const char* type = "BOOK", const char* creator = "ZEVO")
    {
        engine::testing::BookSpec spec;
        spec.text = "<html><body><p>Words.</p></body></html>";
        engine::testing::Bytes file = engine::testing::buildBook(spec).file;
        std::copy(type, type + 4, file.begin() + 60);
        std::copy(creator, creator + 4, file.begin() + 64);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        EXPECT_TRUE(engine::testing::writeFile(path, file));
        return path;
    }
    std::string import(const std::string& path, bool expected = true)
    {
        String line = ansi(path);
        EXPECT_EQ(reader::importBook(line), expected);
        return bytes(line);
    }
    std::string myEBooks(const std::string& name) { return root / ("Documents/My eBooks/" + name); }

    platformtest::TempRoot root{true};
};

TEST_F(ImportBook, BooksOnAFixedDiskAreCopiedIntoMyEBooks)
{
    EXPECT_EQ(import(book(root / "outside/Novel.PRC")), myEBooks("Novel.PRC"));
    EXPECT_TRUE(std::filesystem::exists(myEBooks("Novel.PRC")));
    EXPECT_EQ(import(book(root / "outside/Plain.prc", "TEXt", "REAd")), myEBooks("Plain.prc"));

    // A copy number goes.
    EXPECT_EQ(import(book(root / "outside/name[3].prc")), myEBooks("name.prc"));
    EXPECT_FALSE(std::filesystem::exists(myEBooks("name[3].prc")));
}

// Importing never loses a book: another file of the name stays and the copy
// takes the next free "name (n).prc"; a file with the same bytes is the copy
// already.
TEST_F(ImportBook, AnotherBookOfTheSameNameIsKept)
{
    const std::string older = book(myEBooks("name.prc"));
    std::filesystem::resize_file(older, 100);
    const auto oldSize = std::filesystem::file_size(older);
    const std::string first = book(root / "outside/name.prc");
    EXPECT_EQ(import(first), myEBooks("name (2).prc"));
    EXPECT_EQ(std::filesystem::file_size(older), oldSize);
    EXPECT_EQ(std::filesystem::file_size(myEBooks("name (2).prc")), std::filesystem::file_size(first));

    // The same book again, even under a copy number: no new copy.
    EXPECT_EQ(import(first), myEBooks("name (2).prc"));
    std::filesystem::copy_file(first, root / "outside/name[4].prc");
    EXPECT_EQ(import(root / "outside/name[4].prc"), myEBooks("name (2).prc"));
    EXPECT_FALSE(std::filesystem::exists(myEBooks("name (3).prc")));

    // A third, different book of that name.
    engine::testing::BookSpec spec;
    spec.text = "<html><body><p>Other words altogether.</p></body></html>";
    std::filesystem::create_directories(root / "elsewhere");
    ASSERT_TRUE(engine::testing::writeFile(root / "elsewhere/name.prc", engine::testing::buildBook(spec).file));
    EXPECT_EQ(import(root / "elsewhere/name.prc"), myEBooks("name (3).prc"));
}

TEST_F(ImportBook, OnlyABookThatOpensIsCopied)
{
    auto recordZero = [](const engine::testing::Bytes& f) {
        return size_t(f[78]) << 24 | size_t(f[79]) << 16 | size_t(f[80]) << 8 | f[81];
    };
    struct Case {
        const char* name;
        void (*damage)(engine::testing::Bytes& file, size_t recordZero);
    };
    const Case cases[] = {
        {"first record cut short.prc", [](engine::testing::Bytes& f, size_t r0) { f.resize(r0 + 4); }},
        {"first record past the end.prc", [](engine::testing::Bytes& f, size_t) { f[78] = 0x7F; }},
        // The book's own header lost its mark: type and creator alone say "book".
        {"first record without its mark.prc", [](engine::testing::Bytes& f, size_t r0) { f[r0 + 16] = 'X'; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine::testing::BookSpec spec;
        spec.text = "<html><body><p>Words.</p></body></html>";
        engine::testing::Bytes file = engine::testing::buildBook(spec).file;
        c.damage(file, recordZero(file));
        const std::string path = root / (std::string("outside/") + c.name);
        std::filesystem::create_directories(root / "outside");
        ASSERT_TRUE(engine::testing::writeFile(path, file));
        EXPECT_EQ(import(path, false), path);
        EXPECT_FALSE(std::filesystem::exists(myEBooks(c.name)));
    }
}

// A name the ANSI page cannot spell travels as UTF-16 and is copied under
// its own name.
TEST_F(ImportBook, NamesBeyondTheAnsiPageKeepTheirLetters)
{
    const std::string outside = book(root / "outside/\u043a\u043d\u0438\u0433\u0430.prc");
    String line = reader::commandLineOf({outside});
    EXPECT_EQ(line.kind(), foundation::KIND_UTF16);
    EXPECT_TRUE(reader::importBook(line));
    String copy(line);
    ASSERT_TRUE(copy.convert(foundation::KIND_MULTI_BYTE, foundation::CODE_PAGE_UTF8));
    EXPECT_EQ(bytes(copy), myEBooks("\u043a\u043d\u0438\u0433\u0430.prc"));
    EXPECT_TRUE(std::filesystem::exists(myEBooks("\u043a\u043d\u0438\u0433\u0430.prc")));
}

TEST_F(ImportBook, OtherFilesAndPlacesOpenWhereTheyLie)
{
    // Already below "My eBooks".
    const std::string inside = book(myEBooks("shelf/Kept.prc"));
    EXPECT_EQ(import(inside), inside);
    // A neighbour whose name only starts like it is not below it.
    const std::string neighbour = book(root / "Documents/My eBooks2/Other.prc");
    EXPECT_EQ(import(neighbour), myEBooks("Other.prc"));
    // Other types are never copied.
    const std::string pdb = book(root / "outside/Doc.pdb");
    EXPECT_EQ(import(pdb), pdb);
    const std::string html = root / "outside/page.html";
    EXPECT_EQ(import(html), html);
    // A ".prc" of another kind, or one that does not read, is refused.
    const std::string other = book(root / "outside/Game.prc", "appl", "GAME");
    EXPECT_EQ(import(other, false), other);
    const std::string missing = root / "outside/missing.prc";
    EXPECT_EQ(import(missing, false), missing);
    EXPECT_FALSE(std::filesystem::exists(myEBooks("Game.prc")));
}

TEST_F(ImportBook, ABookOnARamDriveOpensInPlace)
{
    if (!std::filesystem::is_directory("/dev/shm"))
        GTEST_SKIP() << "no RAM drive here";
    const std::string folder = "/dev/shm/inkvale-import-" + std::to_string(::getpid());
    const std::string path = book(folder + "/Fast.prc");
    EXPECT_EQ(import(path), path);
    EXPECT_FALSE(std::filesystem::exists(myEBooks("Fast.prc")));
    std::filesystem::remove_all(folder);
}

} // namespace
