// Layouts made by library documents: which token source and engine each
// kind of book and plain file gets, how the source is set up, and that the
// pair reads the document's text and is taken back cleanly.
#include "support/BookFixture.h"

#include "reader/engine/Book.h"
#include "reader/engine/LibraryCallback.h"
#include "reader/engine/markup/MarkupParser.h"
#include "reader/engine/markup/PlainTextTokenSource.h"
#include "reader/engine/layout/LayoutEngine.h"
#include "reader/engine/library/DocumentLibrary.h"

#include "support/SilentCallback.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace engine;
using namespace engine::testing;
using foundation::ByteString;
using foundation::RefPtr;

namespace {

class DocumentLayoutTest : public ::testing::Test {
protected:
    void SetUp() override { library.attach(&callback, nullptr, nullptr, nullptr); }

    // Goes from a path to a document as the library does it: the path is parsed into a location
    // and looked up. The caller checks the result, which is null if nothing was opened.
    RefPtr<LibraryDocument> open(const std::string& path)
    {
        Location where;
        EXPECT_TRUE(where.parseText(ByteString(path.data(), uint32_t(path.size()))));
        return library.find(where, nullptr);
    }
    std::string book(const std::string& name, const BookSpec& spec) { return folder.write(name, buildBook(spec).file); }
    std::string file(const std::string& name, const std::string& bytes)
    {
        return folder.write(name, Bytes(bytes.begin(), bytes.end()));
    }

    // The first text token (a word) the source reads.
    static std::string firstText(TokenSource& source)
    {
        // The limit keeps a source that never reports its end from hanging the test. A source
        // without any word gives an empty string, which the picture case expects.
        for (int i = 0; i < 100; ++i) {
            const int kind = source.nextToken();
            if (kind == TOKEN_END)
                break;
            if (kind == TOKEN_TEXT)
                return std::string(source.tokenText().view());
        }
        return {};
    }

    BookFolder folder;
    SilentCallback callback;
    // Declared last and so destroyed first, while the callback attached to it and the folder with
    // its files still exist.
    DocumentLibrary library;
};

enum class Source { Markup, Plain };

} // namespace

TEST_F(DocumentLayoutTest, BooksGetABookEngineOverTheirKindOfSource)
{
    // The two PalmDOC cases differ only in their text, so there the content decides the source.
    // Types 768 and 1023 do not scan past the body while 767 does, which pins the lower edge of
    // that range.
    struct {
        const char* name;
        bool zevo;
        uint32_t headerType;
        const char* text;
        Source source;
        bool tablesRequireInline;
        bool scanPastBody;
        int32_t identity;
    } cases[] = {
        {"mark-up book", true, 2, "<html><body>Words</body></html>", Source::Markup, false, true, 77},
        {"plain-text book", true, 517, "Words", Source::Plain, false, false, 77},
        {"PalmDOC text", false, 3, "Words", Source::Plain, false, false, -1},
        {"PalmDOC with mark-up", false, 3, "<html><body>Words</body></html>", Source::Markup, true, true, -1},
        {"generated page 768", true, 768, "<html><body>Words</body></html>", Source::Markup, false, false, 77},
        {"generated page 1023", true, 1023, "<html><body>Words</body></html>", Source::Markup, false, false, 77},
        {"type 767", true, 767, "<html><body>Words</body></html>", Source::Markup, false, true, 77},
    };
    // Gives each case a file of its own, b0.prc, b1.prc and so on, so that no case can be handed
    // the document of an earlier one.
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BookSpec spec;
        spec.zevo = c.zevo;
        spec.headerType = c.headerType;
        spec.text = c.text;
        RefPtr<LibraryDocument> document = open(book("b" + std::to_string(serial++) + ".prc", spec));
        ASSERT_TRUE(document);
        std::unique_ptr<TokenSource> source;
        std::unique_ptr<LayoutEngine> layout;
        ASSERT_TRUE(document->createLayout(source, layout, 0));
        ASSERT_TRUE(source && layout);
        auto* parser = dynamic_cast<MarkupParser*>(source.get());
        // Checked both ways with the next line: the expected class must be there and the other
        // must not.
        EXPECT_EQ(parser != nullptr, c.source == Source::Markup);
        EXPECT_EQ(dynamic_cast<PlainTextTokenSource*>(source.get()) != nullptr, c.source == Source::Plain);
        if (parser) {
            // Only the mark-up parser has this setting. Of the book cases, just PalmDOC with
            // mark-up expects it to be on.
            EXPECT_EQ(parser->tablesRequireInline(), c.tablesRequireInline);
        }
        EXPECT_NE(dynamic_cast<BookLayoutEngine*>(layout.get()), nullptr);
        EXPECT_EQ(layout->scanPastBody(), c.scanPastBody);
        EXPECT_EQ(layout->identity(), c.identity);
        // For a book the source reads the book object, whereas for a plain file below it is the
        // document's own source.
        EXPECT_EQ(source->document(), document->book());
        EXPECT_EQ(layout->textLength(), document->source()->textLength());
        // Reading advances the source, so this comes after the checks of its setup. The same word
        // is expected with and without tags, since the tags must not arrive as text.
        EXPECT_EQ(firstText(*source), "Words");
        // Hands both halves back together by move, so the test holds neither when the document is
        // let go at the end of the round.
        document->releaseLayout(std::move(source), std::move(layout));
    }
}

TEST_F(DocumentLayoutTest, PlainFilesGetAPlainEngine)
{
    struct {
        const char* name;
        std::string bytes;
        Source source;
        const char* text;
    } cases[] = {
        {"page.htm", "<html><body>Hello page</body></html>", Source::Markup, "Hello"},
        {"notes.txt", "Hello notes", Source::Plain, "Hello"},
        {"picture.gif", "GIF89a", Source::Markup, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RefPtr<LibraryDocument> document = open(file(c.name, c.bytes));
        ASSERT_TRUE(document);
        std::unique_ptr<TokenSource> source;
        std::unique_ptr<LayoutEngine> layout;
        ASSERT_TRUE(document->createLayout(source, layout, 0));
        EXPECT_EQ(dynamic_cast<MarkupParser*>(source.get()) != nullptr, c.source == Source::Markup);
        EXPECT_EQ(dynamic_cast<PlainTextTokenSource*>(source.get()) != nullptr, c.source == Source::Plain);
        // The cast must fail here: a plain file has a layout engine, but not the one for books.
        EXPECT_EQ(dynamic_cast<BookLayoutEngine*>(layout.get()), nullptr);
        EXPECT_TRUE(layout->scanPastBody());
        EXPECT_EQ(layout->identity(), -1);
        EXPECT_EQ(source->document(), document->source());
        EXPECT_EQ(firstText(*source), c.text);
        // A web page's tables keep their structure, as a book's do.
        if (auto* parser = dynamic_cast<MarkupParser*>(source.get())) {
            EXPECT_FALSE(parser->tablesRequireInline());
        }
        document->releaseLayout(std::move(source), std::move(layout));
    }
}

TEST_F(DocumentLayoutTest, ALayoutOutlivesNoHolderOfTheDocument)
{
    // Two layouts over one document read independently; releasing them
    // leaves the document to its holder.
    RefPtr<LibraryDocument> document = open(file("two.txt", "First words"));
    ASSERT_TRUE(document);
    std::unique_ptr<TokenSource> s1, s2;
    std::unique_ptr<LayoutEngine> l1, l2;
    ASSERT_TRUE(document->createLayout(s1, l1, 0));
    ASSERT_TRUE(document->createLayout(s2, l2, 0));
    EXPECT_NE(s1.get(), s2.get());
    // Reading the first source must not move the second, which still starts at the same word on
    // the next line.
    EXPECT_EQ(firstText(*s1), "First");
    EXPECT_EQ(firstText(*s2), "First");
    document->releaseLayout(std::move(s1), std::move(l1));
    document->releaseLayout(std::move(s2), std::move(l2));
    // Whatever the layouts held of the document is given up with them, and the only reference left
    // is the local one.
    EXPECT_EQ(document->referenceCount(), 1);
    document.reset();
    // The library does not keep the document open by itself: once the last holder lets go, none is
    // counted.
    EXPECT_EQ(library.openDocumentCount(), 0u);
}
