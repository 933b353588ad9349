// Search engines made by library documents: mark-up books, HTML pages and
// pictures get the mark-up engine, plain-text books and text files the plain
// one, each attached to the document's source.
#include "support/BookFixture.h"

#include "foundation/text/CodePage.h"
#include "foundation/text/String.h"
#include "foundation/stores/AppFiles.h"
#include "reader/engine/LibraryCallback.h"
#include "reader/engine/library/DocumentLibrary.h"
#include "reader/engine/library/LibraryDocument.h"
#include "reader/engine/search/MarkupSearchEngine.h"
#include "reader/engine/search/PlainTextSearchEngine.h"

#include "support/SilentCallback.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace engine;
using namespace engine::testing;

// Writes one small page to disk under several file kinds, finds each file through the library and
// asks the resulting document for a search engine. The class of the engine is checked first, then
// where it finds a word that stands both in a tag and in the shown text. The mark-up engine must
// skip the tag, while the plain one takes the first match in the raw bytes. Folder, callback and
// application files are declared before the library that is attached to them, so they outlive it.
TEST(LibrarySearch, EachDocumentKindGetsItsEngine)
{
    BookFolder folder;
    std::filesystem::create_directories(folder.path() / "install");
    foundation::String install;
    std::string installPath = (folder.path() / "install").string();
    install.assign(installPath.data(), uint32_t(installPath.size()), foundation::ansiCodePage());
    foundation::AppFiles files(install);
    SilentCallback callback;
    DocumentLibrary library;
    library.attach(&callback, &files, nullptr, nullptr);

    // "cat" stands in an attribute first, then in the shown text.
    const std::string page = "<html><body><p class=cat>a cat</p></body></html>";
    // In this page the attribute's "cat" lies at offset 21 and the shown one at 27, so the hit
    // alone tells which engine searched.
    const uint32_t inAttribute = uint32_t(page.find("cat")), inText = uint32_t(page.rfind("cat"));
    // Both books hold the same text and differ only in the header type, which therefore decides
    // between the engines.
    auto bookFile = [&](const std::string& name, uint32_t headerType) {
        BookSpec spec;
        spec.text = page;
        spec.headerType = headerType;
        return folder.write(name, buildBook(spec).file);
    };
    struct Case {
        const char* name;
        std::string path;
        bool markup;
        // Signed 64 bits leave room for -1 beside any 32-bit offset.
        int64_t hit; // -1: no search
    };
    const Case cases[] = {
        {"mark-up book", bookFile("markup.prc", 2), true, inText},
        {"plain-text book", bookFile("plain.prc", 517), false, inAttribute},
        {"HTML page", folder.write("page.htm", Bytes(page.begin(), page.end())), true, inText},
        {"text file", folder.write("page.txt", Bytes(page.begin(), page.end())), false, inAttribute},
        {"picture", folder.write("picture.bmp", Bytes{'B', 'M', 0, 0}), true, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Location where;
        ASSERT_TRUE(where.parseText(foundation::ByteString(c.path.data(), uint32_t(c.path.size()))));
        foundation::RefPtr<LibraryDocument> document = library.find(where, nullptr);
        ASSERT_TRUE(document);
        std::unique_ptr<TextSearchEngine> engine = document->createSearchEngine();
        ASSERT_TRUE(engine);
        // Hits are offsets into the document's source, so the engine has to search that same
        // object and not another one.
        EXPECT_EQ(engine->document(), document->source());
        EXPECT_EQ(dynamic_cast<MarkupSearchEngine*>(engine.get()) != nullptr, c.markup);
        EXPECT_EQ(dynamic_cast<PlainTextSearchEngine*>(engine.get()) != nullptr, !c.markup);
        // The picture has only four bytes and no text; it is enough that an engine is made for it.
        if (c.hit < 0)
            continue;
        // These are set afresh for each case, so no search starts from where the last one ended.
        uint32_t start = 0, limit = SEARCH_NO_LIMIT, hit = 0;
        int32_t direction = SEARCH_FROM_START;
        ASSERT_TRUE(engine->find(foundation::ByteString("cat", 3), start, limit, hit, false, false, direction));
        EXPECT_EQ(hit, uint32_t(c.hit));
    }
}
