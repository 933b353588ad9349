// The disk search: what the walk enters and takes in a generated tree below
// "My eBooks", the title index it fills, and the category filter.
#include "reader/app/pages/DiskSearch.h"

#include "support/PageFixture.h"

#include "reader/engine/library/DocumentLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

namespace reader {
namespace {

using namespace readertest;

class DiskSearchTest : public PageFixture {
protected:
    std::set<std::string> found(uint32_t lowest, uint32_t highest, const std::string* category = nullptr)
    {
        FoundBooks out;
        foundation::String filter = ansi(category ? *category : "");
        EXPECT_FALSE(diskSearchBooks(&files, out, lowest, highest, category ? &filter : nullptr, nullptr));
        EXPECT_EQ(out.paths.size(), out.titles.size());
        EXPECT_EQ(out.paths.size(), out.kinds.size());
        std::set<std::string> names;
        for (const foundation::String& p : out.paths) {
            foundation::String copy(p);
            copy.convertToAnsi();
            names.insert(text(copy).substr(books.size() + 1));
        }
        return names;
    }
};

TEST_F(DiskSearchTest, TheWalkSkipsSystemAndHiddenFoldersAndTakesBookExtensions)
{
    namespace fs = std::filesystem;
    for (const char* folder : {"sub/deeper", "Windows", "a/b/Program Files/c", "a/PROGRAM FILES", ".hidden", "loop"})
        fs::create_directories(book(folder));
    const struct {
        const char* path;
        bool found;
    } files_[] = {
        {"top.prc", true},
        {"A.PRC", true},
        {".A.PRC", true}, // a hidden file
        {"sub/deeper/b.pdb", true},
        {"a/b/c.Pdb", true},
        {"a.prc.bak", false},
        {"noext", false},
        {"Windows/w.prc", false},
        {"a/b/Program Files/c/p.prc", false},
        {"a/PROGRAM FILES/q.prc", false},
        {".hidden/h.prc", false},
    };
    for (const auto& f : files_)
        ASSERT_TRUE(writeTestBook(book(f.path), "name", 1)) << f.path;
    // A link back up the tree is not followed, so the walk ends.
    fs::create_directory_symlink(books, book("loop/up"));

    std::set<std::string> expected;
    for (const auto& f : files_)
        if (f.found)
            expected.insert(f.path);
    EXPECT_EQ(found(0, 0xFFFFFFFF), expected);
}

TEST_F(DiskSearchTest, TypesCategoriesAndTheTitleIndex)
{
    ASSERT_TRUE(writeTestBook(book("book.prc"), "Book", 1));
    ASSERT_TRUE(writeTestBook(book("news.prc"), "News", 300));
    ASSERT_TRUE(writeTestBook(book("odd.prc"), "Odd", 800));
    ASSERT_TRUE(writeTestBook(book("lower.prc"), "Lower", 2));
    ASSERT_TRUE(setBookCategory(book("book.prc"), "Fiction"));
    ASSERT_TRUE(setBookCategory(book("lower.prc"), "fiction"));
    // Damaged files are passed over.
    std::ofstream(book("broken.prc")) << "not a database";

    EXPECT_EQ(found(1, 255), (std::set<std::string>{"book.prc", "lower.prc"}));
    EXPECT_EQ(found(256, 511), (std::set<std::string>{"news.prc"}));
    // Unsigned: a type of 800 lies in 0..0xFFFFFFFF.
    EXPECT_EQ(found(700, 0xFFFFFFFF), (std::set<std::string>{"odd.prc"}));
    const std::string fiction = "Fiction";
    EXPECT_EQ(found(0, 767, &fiction), (std::set<std::string>{"book.prc"}));
    const std::string longer = "Fiction ";
    EXPECT_EQ(found(0, 767, &longer), std::set<std::string>{});

    // The library's title index: books below 768 only, built all the same.
    engine::TitleIndex& index = library.titleIndex();
    EXPECT_TRUE(index.built);
    EXPECT_EQ(index.count(), 3u);
    foundation::ByteString path;
    EXPECT_TRUE(index.findPath(foundation::ByteString::fromCString("News"), path));
    EXPECT_EQ(std::string(path.view()), book("news.prc"));
    EXPECT_FALSE(index.findPath(foundation::ByteString::fromCString("Odd"), path));

    // With nothing to list the index is still marked built.
    engine::TitleIndex empty;
    FoundBooks none;
    std::filesystem::remove_all(books);
    std::filesystem::create_directory(books);
    ASSERT_TRUE(writeTestBook(book("odd.prc"), "Odd", 800));
    EXPECT_FALSE(diskSearchBooks(&files, none, 1024, 1024, nullptr, &empty));
    EXPECT_TRUE(empty.built);
    EXPECT_EQ(empty.count(), 0u);
    EXPECT_TRUE(none.paths.empty());
}

} // namespace
} // namespace reader
