// Pictures of a page laid out through the engine over an opened document:
// an IMG with RECINDEX shows the book's own record at its size, and the
// BODY BACKGROUND picture and the internal page band are painted behind
// the page.
#include "foundation/tests/support/ImageFiles.h"
#include "reader/engine/PictureObject.h"
#include "reader/engine/markup/TokenSource.h"
#include "reader/engine/layout/LayoutEngine.h"
#include "reader/engine/library/DocumentLibrary.h"
#include "reader/engine/library/LibraryDocument.h"
#include "reader/engine/render/PagePainter.h"
#include "foundation/tests/support/TestWindow.h"
#include "reader/engine/tests/support/BookFixture.h"
#include "reader/engine/tests/support/LayoutCanvas.h"
#include "reader/engine/tests/support/SilentCallback.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace engine {
namespace {

using foundation::RefPtr;
using testing::Bytes;

// Opens documents through DocumentLibrary, lays them out with a LayoutEngine and checks what
// reaches the page. The first test reads the display list to see that a picture record became an
// object of the right size; the second reads single pixels from a window to tell the band, the
// page colour and the background picture apart. In both, the document creates the layout, which
// gets its documents, canvas, view and settings before it is started and is handed back to the
// document at the end.
constexpr int32_t PICTURE_WIDTH = 24, PICTURE_HEIGHT = 12;

// An 8-bit BMP of two greys in stripes.
Bytes stripes()
{
    // Each stripe is 4 pixels wide: columns 0 to 3 get index 0, columns 4 to 7 index 1, and so on.
    // The width of 24 is a multiple of 4, so the rows of this 8-bit bitmap need no padding.
    Bytes pixels;
    for (int32_t y = 0; y < PICTURE_HEIGHT; ++y)
        for (int32_t x = 0; x < PICTURE_WIDTH; ++x)
            pixels.push_back(uint8_t((x / 4) & 1));
    return foundationtest::bmpFile(PICTURE_WIDTH, PICTURE_HEIGHT, 8, 0, 1, foundationtest::greyPalette(2), pixels);
}

// Copies out what the checks need, so the result does not depend on the display list after the
// walk.
struct ShownObject {
    int32_t width, height;
    bool picture;
};

// Walks the current page's display list from start to end and keeps only the object items. The
// result is also empty when there is no current page, so callers check the count before they use
// an element.
std::vector<ShownObject> objectsOnPage(LayoutEngine& layout)
{
    std::vector<ShownObject> shown;
    PageSlot* slot = layout.currentSlot();
    if (!slot)
        return shown;
    for (DisplayListCursor c = DisplayListCursor::atStart(slot->list); !c.isAtEnd(); c.advance()) {
        if (c.kind() != ITEM_OBJECT)
            continue;
        // The kind is checked first because the record index is used here to look up an object,
        // which is meaningful only for an object item.
        const InlineObjectItem& item = slot->list.object(c.recordIndex());
        shown.push_back({item.width, item.height, dynamic_cast<PictureObject*>(item.object.get()) != nullptr});
    }
    return shown;
}

TEST(BookPictureTest, ARecordPictureShowsAtItsSizeOnItsPage)
{
    testing::BookFolder folder;
    testing::BookSpec spec;
    spec.text = "<html><body><p>Before the picture.</p><p><img recindex=\"00001\"></p><p>After.</p></body></html>";
    spec.pictures = 1;
    testing::BuiltBook built = testing::buildBook(spec);
    // The built book already has a record for its one picture. Its bytes are replaced before the
    // file is written, so the size of 24 by 12 can only come from this bitmap.
    built.records[built.firstPicture] = stripes();
    const std::string path = folder.write(
        "pictured.prc", testing::palmDatabaseImage("Pictured", "BOOK", "ZEVO", built.records));

    testing::SilentCallback callback;
    DocumentLibrary library;
    library.attach(&callback, nullptr, nullptr, nullptr);
    Location where;
    ASSERT_TRUE(where.parseText(foundation::ByteString(path.data(), uint32_t(path.size()))));
    RefPtr<LibraryDocument> document = library.find(where, nullptr);
    ASSERT_TRUE(document);
    {
        // The canvas, source and layout live in an inner block, so they are gone before the
        // document and the library they depend on.
        testing::LayoutCanvas kit(400, 300);
        std::unique_ptr<TokenSource> source;
        std::unique_ptr<LayoutEngine> layout;
        ASSERT_TRUE(document->createLayout(source, layout, 0));
        layout->setDocuments(&library, document.get());
        layout->setCanvas(&kit.canvas);
        layout->setViewRect({0, 0, 400, 300});
        layout->setMargins(20, 20, 20, 20, true);
        ViewSettings view;
        view.fontSize = 16;
        view.fontNames = &kit.fonts;
        layout->applyViewSettings(view);
        ASSERT_TRUE(layout->start());
        ASSERT_TRUE(layout->goToPage(1));
        ASSERT_TRUE(layout->refreshPage(0));
        const std::vector<ShownObject> shown = objectsOnPage(*layout);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_TRUE(shown[0].picture);
        EXPECT_EQ(shown[0].width, PICTURE_WIDTH);
        EXPECT_EQ(shown[0].height, PICTURE_HEIGHT);
        // Ownership of both goes back to the document by move, while the canvas the layout draws
        // on still exists.
        document->releaseLayout(std::move(source), std::move(layout));
    }
}

Location pathLocation(const std::string& path)
{
    Location where;
    where.parseText(foundation::ByteString(path.data(), uint32_t(path.size())));
    return where;
}

TEST(BookPictureTest, InternalPagesPaintTheirBandAndTheBodyBackgroundPicture)
{
    constexpr int32_t W = 200, H = 120, PW = 10, PH = 8;
    const uint32_t red = foundation::Color::rgb(200, 0, 0).value;
    const uint32_t white = foundation::Color::rgb(255, 255, 255).value;
    const uint32_t paper = foundation::Color::rgb(251, 251, 249).value;
    const uint32_t band = foundation::Color::rgb(238, 238, 227).value;
    testing::BookFolder folder;
    // A row of 10 pixels is padded to (10 + 3) & ~3 = 12 bytes, so 8 rows take 96 bytes. All of
    // them are index 0, the only palette entry.
    const Bytes solid(size_t((PW + 3) & ~3) * PH, 0); // rows padded to 4 bytes
    // Palette entries are stored blue, green, red, so {0, 0, 200, 0} is the same colour as
    // rgb(200, 0, 0) above.
    const std::string wall = folder.write(
        "wall.bmp", foundationtest::bmpFile(PW, PH, 8, 0, 1, {foundationtest::RgbQuad{0, 0, 200, 0}}, solid));
    const std::string markup = "<html><body background=\"" + wall + "\"><p>x</p></body></html>";
    const std::string page = folder.write("page.htm", Bytes(markup.begin(), markup.end()));

    struct Case {
        int32_t kind, id;
        bool band, picture;
    };
    // All cases show the same file, so any difference in the pixels comes from the location's kind
    // and id. Page 5 has the picture without the band, and page 3 has neither although its mark-up
    // names the picture.
    const Case cases[] = {
        {LOCATION_FILE, LOCATION_FILE_ID, false, false}, // a book or file: the page colour throughout
        {LOCATION_INTERNAL, 2, true, true},
        {LOCATION_INTERNAL, 5, false, true}, // no band on page 5
        {LOCATION_INTERNAL, 3, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        testing::SilentCallback callback;
        DocumentLibrary library;
        library.attach(&callback, nullptr, nullptr, nullptr);
        RefPtr<LibraryDocument> document = library.find(pathLocation(page), nullptr);
        ASSERT_TRUE(document);
        // The document is opened as an ordinary file and then relabelled, which lets one file
        // stand in for each internal page. This comes before the layout is created, so the whole
        // layout and painting see the new location.
        document->location.kind = c.kind;
        document->location.id = c.id;
        testsupport::TestWindow window("Book Picture Test Window", W, H);
        testing::TestFontTable fonts;
        foundation::Canvas canvas(&fonts);
        canvas.setWindow(window.handle);
        std::unique_ptr<TokenSource> source;
        std::unique_ptr<LayoutEngine> layout;
        ASSERT_TRUE(document->createLayout(source, layout, 0));
        layout->setDocuments(&library, document.get());
        layout->setCanvas(&canvas);
        layout->setViewRect({0, 0, W, H});
        layout->setMargins(80, 10, 10, 10, true);
        ViewSettings view;
        view.fontSize = 16;
        view.fontNames = &fonts;
        layout->applyViewSettings(view);
        ASSERT_TRUE(layout->start());
        ASSERT_TRUE(layout->goToPage(1));
        ASSERT_TRUE(layout->refreshPage(0));
        // Lets the window handle its waiting messages before its pixels are read.
        testsupport::TestWindow::pump();
        // The band's width grows with the font size setting, so it is worked out from the layout's
        // own settings. The next probe then stays 2 pixels past the band's width whatever that
        // setting is.
        const int32_t bandWidth = layout->paintSettings().fontSizeOffset * 2 + 29;
        // Internal pages 2 and 5 have the off-white paper colour; page 3 and the plain file stay
        // white.
        const uint32_t inside = c.kind == LOCATION_INTERNAL && (c.id == 2 || c.id == 5) ? paper : white;
        // Two pixels from the left edge at half height lies within the band where there is one;
        // elsewhere the same spot must show the page colour.
        EXPECT_EQ(window.pixel(2, H / 2), c.band ? band : inside);
        EXPECT_EQ(window.pixel(bandWidth + 2, H - 2), inside) << "left of the picture";
        EXPECT_EQ(window.pixel(W - 2, H - PH - 2), inside) << "above the picture";
        // The picture is 10 by 8 and sits once in the corner, covering x 190 to 199 and y 112 to
        // 119. This probe at (195, 116) is in its middle, while the one above, at (198, 110), is
        // just over its top edge and would turn red if the picture were tiled.
        EXPECT_EQ(window.pixel(W - PW / 2, H - PH / 2), c.picture ? red : inside) << "the bottom-right corner";
        document->releaseLayout(std::move(source), std::move(layout));
        // The canvas lets go of the window only after the layout that paints on it has been
        // released.
        canvas.setWindow(nullptr);
    }
}

} // namespace
} // namespace engine
