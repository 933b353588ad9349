// The start before any window: the send-to-device switch, the quote rule
// and the import of a book into "My eBooks".
#include "reader/app/ReaderApplication.h"
#include "reader/app/StartUp.h"

#include "foundation/CodePage.h"
#include "platform/tests/support/TempRoot.h"
#include "reader/engine/tests/support/BookBuilder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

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

    // A copy number goes and the older copy is replaced.
    const std::string older = book(myEBooks("name.prc"));
    std::filesystem::resize_file(older, 100);
    EXPECT_EQ(import(book(root / "outside/name[3].prc")), myEBooks("name.prc"));
    EXPECT_GT(std::filesystem::file_size(myEBooks("name.prc")), 100u);
    EXPECT_FALSE(std::filesystem::exists(myEBooks("name[3].prc")));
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
