/*
 * Checks what claimAnnotationStore does with a book's annotation store, depending on the identity
 * the store carries and on whether it holds annotations. The fixture gives each test a fresh
 * folder with a small book file and an open store beside it. Tests that need annotations call fill
 * first, then claim the store with some identity and look at the result, the remaining annotations
 * and the copy on disk.
 */
#include "reader/engine/layout/AnnotationIdentity.h"

#include "foundation/stores/AnnotationStore.h"

#include "support/BookFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using engine::StoreIdentity;
using namespace engine::testing;

namespace {

std::string fileBytes(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class AnnotationIdentity : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string book = folder.write("novel.pdb", Bytes{1, 2, 3});
        bookPath.assign(book.data(), uint32_t(book.size()), 1252);
        // The store's calls return a false value on success, hence ASSERT_FALSE here and in fill.
        ASSERT_FALSE(store.openOrCreate(bookPath, "novel", 5, false));
    }
    void TearDown() override { store.close(); }

    std::filesystem::path storeFile() const { return folder.path() / "novel.ktq"; }
    std::filesystem::path oldFile() const { return folder.path() / "novel.ktq.old"; }
    uint32_t annotations()
    {
        foundation::AnnotationCursor cursor;
        uint32_t n = 0;
        for (uint32_t u = store.firstAnnotation(0, 0xFFFFFFFF, cursor); u != foundation::RECORD_NONE;
             u = store.nextAnnotation(cursor))
            ++n;
        return n;
    }
    // A store of the book 0x11223344 holding two notes, saved to its file.
    void fill()
    {
        ASSERT_FALSE(store.setBookIdentity(0x11223344));
        ASSERT_NE(store.addAnnotation(10, 20, 10, 1, 0, foundation::ANNOTATION_NOTE), foundation::RECORD_NONE);
        ASSERT_NE(store.addAnnotation(30, 40, 30, 1, 0, foundation::ANNOTATION_BOOKMARK), foundation::RECORD_NONE);
        // Closed and opened again so that the file on disk holds the notes before a test reads its
        // bytes or has it copied.
        ASSERT_FALSE(store.close());
        ASSERT_FALSE(store.open(bookPath, false));
    }

    // Members are destroyed in reverse order, so the store goes before the folder that holds its
    // file.
    BookFolder folder;
    foundation::String bookPath;
    foundation::AnnotationStore store;
};

} // namespace

TEST_F(AnnotationIdentity, TheBooksOwnStoreIsKeptInEitherByteOrder)
{
    fill();
    EXPECT_EQ(engine::claimAnnotationStore(store, 0x11223344, bookPath), StoreIdentity::Kept);
    // The same four bytes as 0x11223344 in reverse order still count as this book.
    EXPECT_EQ(engine::claimAnnotationStore(store, 0x44332211, bookPath), StoreIdentity::Kept);
    EXPECT_EQ(annotations(), 2u);
    EXPECT_FALSE(std::filesystem::exists(oldFile()));
}

TEST_F(AnnotationIdentity, AnotherBooksStoreIsCopiedThenClaimed)
{
    fill();
    // Read before the claim, which empties the store, so that the copy can be compared with the
    // file as it was.
    const std::string before = fileBytes(storeFile());
    EXPECT_EQ(engine::claimAnnotationStore(store, 0x55667788, bookPath), StoreIdentity::Claimed);
    EXPECT_EQ(annotations(), 0u);
    EXPECT_EQ(store.bookIdentity(), 0x55667788u);
    ASSERT_TRUE(std::filesystem::exists(oldFile()));
    EXPECT_EQ(fileBytes(oldFile()), before);
    // Claimed once, the store is the book's from now on.
    EXPECT_EQ(engine::claimAnnotationStore(store, 0x55667788, bookPath), StoreIdentity::Kept);
}

TEST_F(AnnotationIdentity, AnEmptyStoreLeavesNoCopy)
{
    // Without fill the store has no annotations to lose: it is claimed and no copy is written.
    EXPECT_EQ(engine::claimAnnotationStore(store, 0x55667788, bookPath), StoreIdentity::Claimed);
    EXPECT_EQ(store.bookIdentity(), 0x55667788u);
    EXPECT_FALSE(std::filesystem::exists(oldFile()));
}

TEST_F(AnnotationIdentity, NotesAreNotDeletedWithoutTheirCopy)
{
    fill();
    // Without the book's path the claim must fail, and it must do so before it changes anything:
    // both annotations and the old identity are still there afterwards.
    EXPECT_EQ(engine::claimAnnotationStore(store, 0x55667788, foundation::String()), StoreIdentity::Failed);
    EXPECT_EQ(annotations(), 2u);
    EXPECT_EQ(store.bookIdentity(), 0x11223344u);
}
