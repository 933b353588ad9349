// Pictures held in a book's own records: an IMG with RECINDEX, laid out
// through the engine over the opened book, shows as an object of the
// picture's size on its page.
#include "foundation/tests/support/ImageFiles.h"
#include "reader/engine/PictureObject.h"
#include "reader/engine/TokenSource.h"
#include "reader/engine/layout/LayoutEngine.h"
#include "reader/engine/library/DocumentLibrary.h"
#include "reader/engine/library/LibraryDocument.h"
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

constexpr int32_t PICTURE_WIDTH = 24, PICTURE_HEIGHT = 12;

// An 8-bit BMP of two greys in stripes.
Bytes stripes()
{
    Bytes pixels;
    for (int32_t y = 0; y < PICTURE_HEIGHT; ++y)
        for (int32_t x = 0; x < PICTURE_WIDTH; ++x)
            pixels.push_back(uint8_t((x / 4) & 1));
    return foundationtest::bmpFile(PICTURE_WIDTH, PICTURE_HEIGHT, 8, 0, 1, foundationtest::greyPalette(2), pixels);
}

struct ShownObject {
    int32_t width, height;
    bool picture;
};

std::vector<ShownObject> objectsOnPage(LayoutEngine& layout)
{
    std::vector<ShownObject> shown;
    PageSlot* slot = layout.currentSlot();
    if (!slot)
        return shown;
    for (DisplayListCursor c = DisplayListCursor::atStart(slot->list); !c.isAtEnd(); c.advance()) {
        if (c.kind() != ITEM_OBJECT)
            continue;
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
        document->releaseLayout(std::move(source), std::move(layout));
    }
}

} // namespace
} // namespace engine
