// Pages laid out and painted by the layout engine from mark-up, in the test
// font: a page of headings, styles, a list, a justified paragraph and links
// equals its committed picture, with and without the reader's highlights,
// notes and bookmark over it, as do a bordered table and a wide table with
// its strips scrolled to its start, middle and end; the keyboard focus drawn on each
// link and taken away again restores every pixel.
#include "reader/engine/render/PageHotspots.h"
#include "reader/engine/render/PagePainter.h"

#include "foundation/text/CodePage.h"
#include "foundation/text/String.h"
#include "foundation/stores/AnnotationStore.h"

#include "foundation/stores/AppFiles.h"
#include "reader/engine/library/DocumentLibrary.h"

#include "support/BookFixture.h"
#include "support/GoldenImage.h"
#include "support/SilentCallback.h"
#include "support/PagedBook.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

using namespace engine;
using engine::testing::PagedBook;
using engine::testing::PageSetup;

namespace {

// Lays out short mark-up texts as pages in a test window, paints them and compares the window with
// committed pictures or with its own earlier pixels. PagedBook joins the mark-up, the engine and
// the canvas, and a page has to be refreshed before its window is compared. The same MARKUP serves
// the plain page, the focus and the annotation tests, which find places in it by searching for
// words. A change to that text or to the page setup therefore changes several pictures at once.
const char* const MARKUP =
    "<html><head><title>A page</title></head><body>"
    "<h2>A heading</h2>"
    "<p>Plain, <b>bold</b>, <i>italic</i>, <u>underlined</u> and <font color=\"#C00000\">red</font> words "
    "with <a href=\"#one\">a first link</a> among them.</p>"
    "<ul><li>one item</li><li>another item of the list</li></ul>"
    "<p align=\"justify\">A justified paragraph spreads its words over the whole width of its lines, except "
    "the last line, which <a href=\"#two\">keeps to the left</a>.</p>"
    "</body></html>";

// The size, font size and margin fix where lines break, so the committed pictures hold only for
// these numbers. The narrow width is also what makes the wide table overflow its page.
PageSetup smallPage()
{
    PageSetup s;
    s.width = 320;
    s.height = 260;
    s.fontSize = 14;
    s.margin = 10;
    return s;
}

// The text position of the first place of a word in the mark-up.
uint32_t at(const char* word)
{
    // The byte offset in MARKUP is used directly as the text position, tags included. Only the
    // first match counts, so a word must not occur earlier in a tag: "justified" is usable because
    // the align attribute says "justify".
    const size_t p = std::string(MARKUP).find(word);
    EXPECT_NE(p, std::string::npos) << word;
    return uint32_t(p);
}

// Reads the window row by row into one flat list, so two pictures compare with a plain ==. The
// list is empty when the window gives no picture.
std::vector<uint32_t> pixels(platform::HWND window)
{
    std::shared_ptr<platform::Bitmap> p = engine::testing::windowPicture(window);
    std::vector<uint32_t> all;
    if (!p)
        return all;
    for (int32_t y = 0; y < p->height(); ++y)
        for (int32_t x = 0; x < p->width(); ++x)
            all.push_back(p->pixelWord(x, y));
    return all;
}

} // namespace

TEST(BookPage, AMarkupPageEqualsItsPicture)
{
    PagedBook book(MARKUP, smallPage());
    ASSERT_TRUE(book.started);
    ASSERT_TRUE(book.engine.refreshPage(0));
    EXPECT_TRUE(engine::testing::windowMatchesGolden(book.kit.window(), "markup-page"));
}

TEST(BookPage, FocusOnEachLinkDrawnAndUndrawnRestoresEveryPixel)
{
    PagedBook book(MARKUP, smallPage());
    ASSERT_TRUE(book.started);
    ASSERT_TRUE(book.engine.refreshPage(0));
    PageSlot* slot = book.engine.currentSlot();
    ASSERT_NE(slot, nullptr);
    const std::vector<uint32_t> page = pixels(book.kit.window());
    // Without this check two failed captures would both be empty and would compare as equal.
    ASSERT_FALSE(page.empty());

    PaintSettings settings;
    settings.fontSizeOffset = 14;
    // This painter is separate from the engine's own but draws on the same canvas, so the focus
    // appears over the page already painted in the window.
    PagePainter painter(book.kit.canvas, settings);
    PageHotspots hotspots(painter);
    // Has to come before the count and the focus calls, which work on the slot's list of hotspots.
    ASSERT_TRUE(hotspots.ensureHotspots(*slot));
    ASSERT_GE(slot->hotspots.count(), 2u) << "both links";
    for (int32_t i = 0; i < int32_t(slot->hotspots.count()); ++i) {
        SCOPED_TRACE(i);
        hotspots.focusHotspot(*slot, i);
        EXPECT_NE(pixels(book.kit.window()), page) << "the focus shows";
        // An index of -1 means no link has the focus; the page is not refreshed, so undrawing
        // alone must bring the old pixels back.
        hotspots.focusHotspot(*slot, -1);
        EXPECT_EQ(pixels(book.kit.window()), page);
    }
    // Moves straight from one link to the other with no -1 between, so the second call has to
    // undraw the first link's focus itself.
    hotspots.focusHotspot(*slot, 0);
    hotspots.focusHotspot(*slot, 1);
    hotspots.focusHotspot(*slot, -1);
    EXPECT_EQ(pixels(book.kit.window()), page) << "moved from one link to the other and away";
}

TEST(BookPage, HighlightsNotesAndTheBookmarkOverAPageEqualTheirPicture)
{
    PagedBook book(MARKUP, smallPage());
    ASSERT_TRUE(book.started);
    engine::testing::BookFolder folder;
    const std::string path = (folder.path() / "page.prc").string();
    foundation::String bookPath;
    bookPath.assign(path.data(), uint32_t(path.size()), foundation::ansiCodePage());
    foundation::AnnotationStore store;
    // openOrCreate gives a false result on success, so this asserts that the store did open.
    ASSERT_FALSE(store.openOrCreate(bookPath, "page", 4, false));
    book.engine.attachAnnotationStore(&store, bookPath);
    ASSERT_TRUE(store.isOpen());
    struct {
        uint32_t kind;
        const char* from;
        const char* to;
        uint32_t style;
    } annotations[] = {
        {foundation::ANNOTATION_HIGHLIGHT, "italic", "red", 0x06},      // a yellow background
        {foundation::ANNOTATION_HIGHLIGHT, "another", "list", 0x83},    // underlined
        {foundation::ANNOTATION_NOTE, "justified", "whole", 0x20},      // a zigzag in the margin
        {foundation::ANNOTATION_NOTE, "except", "except", 0x10},        // a square at its start
        {foundation::ANNOTATION_BOOKMARK, "A heading", "A heading", 0}, // the red square of the page
    };
    // The range runs from the start of the first word to just past the end of the last. With
    // "except" given twice it covers that one word, 6 characters long.
    for (const auto& a : annotations)
        ASSERT_NE(store.addAnnotation(at(a.from), at(a.to) + uint32_t(std::strlen(a.to)), 0, 0, a.style, a.kind),
                  foundation::RECORD_NONE)
            << a.from;
    ASSERT_TRUE(book.engine.refreshPage(0));
    EXPECT_TRUE(engine::testing::windowMatchesGolden(book.kit.window(), "annotated-page"));
    // The store is declared after the book and is destroyed before it, so the engine is parted
    // from it first and keeps no pointer to a closed store.
    book.engine.attachAnnotationStore(nullptr, bookPath);
    store.close();
}

TEST(BookPage, TablesLaidOutFromMarkupEqualTheirPictures)
{
    // The cell with its own background colour and the header cells put the borders, padding and
    // cell fill into one picture.
    const char* const bordered =
        "<html><body><p>Before the table.</p>"
        "<table inline border=\"1\" cellpadding=\"2\"><tr><th>name</th><th>value</th></tr>"
        "<tr><td>width</td><td>two hundred</td></tr><tr><td bgcolor=\"#D0E0F0\">colour</td><td>light blue</td></tr>"
        "</table><p>After the table.</p></body></html>";
    PagedBook book(bordered, smallPage());
    ASSERT_TRUE(book.started);
    ASSERT_TRUE(book.engine.refreshPage(0));
    EXPECT_TRUE(engine::testing::windowMatchesGolden(book.kit.window(), "markup-bordered-table"));
}

TEST(BookPage, AWideTableScrolledToItsStartMiddleAndEnd)
{
    // The non-breaking spaces keep each cell's text on one line, so the columns cannot shrink by
    // wrapping and six of them exceed the 320-pixel page.
    std::string row;
    for (int i = 0; i < 6; ++i)
        row += "<td>column" + std::to_string(i) + "&nbsp;with&nbsp;long&nbsp;words</td>";
    const std::string wide = "<html><body><p>A wide table:</p><table inline border=\"1\"><tr>" + row + "</tr><tr>" +
                             row + "</tr></table></body></html>";
    // The strips' pictures come from the common images the build makes.
    const std::string bin = INKVALE_TOOLS_DIR;
    foundation::String install;
    install.assign(bin.data(), uint32_t(bin.size()), foundation::ansiCodePage());
    foundation::AppFiles files(install);
    engine::testing::SilentCallback callback;
    DocumentLibrary library;
    // The library is attached to the files before the book is made, because the page setup hands
    // it to PagedBook at construction.
    library.attach(&callback, &files, nullptr, nullptr);
    PageSetup setup = smallPage();
    setup.library = &library;
    PagedBook book(wide, setup);
    ASSERT_TRUE(book.started);
    ASSERT_TRUE(book.engine.refreshPage(0));
    PageSlot* slot = book.engine.currentSlot();
    ASSERT_NE(slot, nullptr);
    ASSERT_EQ(slot->record->tableOffsets.count(), 1u) << "the table does not fit the page";
    // The largest offset is read from the laid-out table and not written as a number, so the
    // middle and end cases follow the real width.
    const int32_t maximum = slot->record->tableOffsets.elementAt(0)->maximumX;
    ASSERT_GT(maximum, 0);
    struct {
        const char* golden;
        int32_t offset;
    } cases[] = {{"markup-wide-table-start", 0}, {"markup-wide-table-middle", maximum / 2},
                 {"markup-wide-table-end", maximum}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        // The offset is kept with the page's record, and the refresh that follows paints the table
        // and its strips from it.
        book.engine.currentSlot()->record->tableOffsets.elementAt(0)->offsetX = c.offset;
        ASSERT_TRUE(book.engine.refreshPage(0));
        EXPECT_TRUE(engine::testing::windowMatchesGolden(book.kit.window(), c.golden));
    }
}
