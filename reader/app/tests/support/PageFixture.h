// A library with the internal pages installed over the built resource
// stores, a global store and an interaction log in a temporary root, with
// small books written into "My eBooks".
#pragma once

#include "support/AnsiText.h"

#include "foundation/files/File.h"
#include "foundation/palm/PalmDatabase.h"
#include "foundation/files/SpecialFolders.h"
#include "foundation/stores/AnnotationStore.h"
#include "foundation/stores/AppFiles.h"
#include "foundation/stores/GlobalStore.h"
#include "platform/tests/support/TempRoot.h"
#include "reader/app/pages/InternalPages.h"
#include "reader/engine/Book.h"
#include "reader/engine/library/DocumentLibrary.h"
#include "reader/engine/library/InteractionLog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace readertest {

inline const std::string BUILT_PROGRAM_FOLDER = std::string(INKVALE_TEST_HELPER_DIR) + "/../bin";

// Writes the low bytes of v, highest first: 4096 in two bytes becomes 0x10, 0x00. The string is
// not grown, so it must already reach at + bytes.
inline void putBE(std::string& r, size_t at, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        r[at + i] = char(v >> (8 * (bytes - 1 - i)));
}

// A stored version-2 book of one text record, with its database name.
inline bool writeTestBook(const std::string& path, const std::string& name, int32_t type,
                          const std::string& text = "<P>A book.")
{
    std::unique_ptr<foundation::PalmDatabase> db(
        foundation::openPalmDatabase(path.c_str(), 23, foundation::pdbTag("ZEVO"), foundation::pdbTag("BOOK")));
    if (!db)
        return false;
    db->setName(name.c_str());
    // The 224 bytes are a 16-byte head and the 208-byte book header whose length is stored at 20.
    // Fields not set below stay zero. The head declares one text record of at most 4096 bytes, so
    // the text has to fit in that.
    std::string r0(224, '\0');
    putBE(r0, 0, 1, 2);
    putBE(r0, 4, uint32_t(text.size()), 4);
    putBE(r0, 8, 1, 2);
    putBE(r0, 10, 4096, 2);
    std::memcpy(&r0[16], "ZEVO", 4);
    putBE(r0, 20, 208, 4);
    putBE(r0, 24, uint32_t(type), 4);
    putBE(r0, 28, 1252, 4);
    putBE(r0, 36, 2, 4);
    // The header goes in first, since readers take record 0 as the header and the text from record
    // 1. The cast gives both list entries the same pointer type.
    for (const std::string* r : {static_cast<const std::string*>(&r0), &text}) {
        foundation::PDBRecord* h = db->insertRecord(0xFFFF, uint32_t(r->size()));
        if (!h)
            return false;
        h->write(0, r->data(), uint32_t(r->size()));
        db->releaseRecord(h, false);
    }
    // release() hands the database to the closing call, so it is not deleted a second time; the
    // early returns above leave that to the unique_ptr.
    return foundation::closePalmDatabase(db.release());
}

// Widens char by char, which is right for ASCII only.
inline std::u16string utf16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Gives the book an annotation store holding a category.
inline bool setBookCategory(const std::string& bookPath, const std::string& category)
{
    foundation::AnnotationStore store;
    // Both store calls answer true on failure, the reverse of this function's own result.
    if (store.openOrCreate(ansi(bookPath), "b", 1, false))
        return false;
    const std::u16string units = utf16(category);
    // Kept in a variable so that the store is closed whether or not this worked.
    const bool failed = store.setCategory(units.data(), uint32_t(units.size()));
    store.close();
    return !failed;
}

// The text of a document's section 0.
inline std::string documentText(engine::LibraryDocument* document, uint32_t section = 0)
{
    std::string out;
    engine::DocumentSource* source = document ? document->source() : nullptr;
    if (!source)
        return out;
    uint32_t p = 0;
    engine::TextBlock block;
    while (source->readBlock(p, block, section)) {
        // Stops at a block that does not contain p. Testing the start first keeps the unsigned
        // subtraction from wrapping, and a block of length zero also ends here instead of looping
        // forever.
        if (block.start > p || p - block.start >= block.length) {
            source->releaseBlock(block.key);
            break;
        }
        // A block may begin before p: with p = 100 and a block of 200 bytes at 64, the last 164
        // bytes are taken and p becomes 264. The copy is made before the block is released.
        out.append(reinterpret_cast<const char*>(block.bytes) + (p - block.start), block.length - (p - block.start));
        p = block.start + block.length;
        source->releaseBlock(block.key);
    }
    return out;
}

// Tests write books under the path from book(), open them by address and compare their text with
// the built strings.
class PageFixture : public ::testing::Test {
protected:
    // EXPECT is used because ASSERT cannot return from a constructor; after a failed step the test
    // still runs.
    PageFixture() : files(ansi(BUILT_PROGRAM_FOLDER))
    {
        EXPECT_FALSE(global.openIn(files, false));
        foundation::String folder;
        EXPECT_TRUE(foundation::getMyEBooksFolder(folder));
        books = text(folder);
        library.attach(nullptr, &files, &global, nullptr);
        reader::installInternalPages(library);
    }

    std::string book(const std::string& relative) const { return books + "/" + relative; }

    // Opens an address through the library as the view does.
    foundation::RefPtr<engine::LibraryDocument> open(const std::string& address)
    {
        engine::Location location;
        if (!location.parse(foundation::ByteString::fromCString(address.c_str()), nullptr))
            return nullptr;
        // A null result can mean that the address did not parse or that nothing was found.
        return library.find(location, nullptr);
    }

    // The text of a STRI entry of the built store.
    std::string stri(uint32_t n)
    {
        uint32_t length = 0;
        const uint8_t* bytes = files.strings.stringBytes(n, &length);
        // A missing entry looks the same as an empty one.
        return bytes ? std::string(reinterpret_cast<const char*>(bytes), length) : std::string();
    }

    // STRI n with its placeholders filled in order by the values.
    std::string stri(uint32_t n, const std::vector<std::string>& values)
    {
        std::string text = stri(n);
        size_t from = 0;
        for (const std::string& v : values) {
            const size_t open = text.find("###", from);
            // Without the check, npos + 3 would wrap to 2 and the search would start again near
            // the front.
            const size_t close = open == std::string::npos ? open : text.find("###", open + 3);
            if (close == std::string::npos)
                break;
            // In "A ###x### B" the marks are at 2 and 6, so 7 characters are replaced. The search
            // goes on after the inserted value, so marks inside a value are not filled. Surplus
            // values are ignored.
            text.replace(open, close + 3 - open, v);
            from = open + v.size();
        }
        return text;
    }

    // Declaration order matters: the root is made first, and the library, which was given pointers
    // to files and global, is destroyed before them.
    platformtest::TempRoot root{true};
    foundation::AppFiles files;
    foundation::GlobalStore global;
    engine::DocumentLibrary library;
    std::string books;
};

} // namespace readertest
