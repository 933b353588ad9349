// Drawings on the pages of a generated book in an offscreen reader window:
// a new drawing made, drawn with the pointer and closed is in the book's
// store, listed again when its page comes back and saved when the book
// closes while it is open; a drawing that cannot be saved leaves no
// annotation; and the open drawing with its tools as it looks.
#include "reader/app/commands/ReaderController.h"
#include "reader/app/view/ReaderView.h"
#include "reader/app/window/ReaderWindow.h"
#include "reader/app/sketches/Sketch.h"
#include "reader/app/view/SketchElement.h"

#include "foundation/core/Memory.h"
#include "foundation/stores/AnnotationStore.h"
#include "platform/WindowTesting.h"
#include "platform/gfx/Font.h"
#include "reader/engine/tests/support/BookBuilder.h"

#include "support/AnsiText.h"
#include "support/GoldenImage.h"
#include "support/ReaderMainWindow.h"
#include "support/WordPages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using foundation::ByteString;
using foundation::Point;
using foundation::Rect;
namespace pt = platform::testing;

ByteString bytes(const std::string& s) { return ByteString(reinterpret_cast<const uint8_t*>(s.data()), uint32_t(s.size())); }

class ReaderSketches : public readerapptest::ReaderMainWindowTest {
protected:
    void SetUp() override
    {
        platform::setTestFontForAll(true);
        // The tools' picture comes from the common images beside the program.
        std::filesystem::copy_file(std::string(INKVALE_TEST_HELPER_DIR) + "/../bin/InkvaleCommonImages.prc",
                                   root / "InkvaleCommonImages.prc");
        openReader({50, 50, 420, 520});
        view = session.mainWindow->view;
        ASSERT_TRUE(view->start(true));
        layer = view->sketchLayer();
        ASSERT_NE(layer, nullptr);
        pump();
        session.mainWindow->controller->relayout();
        engine::testing::BookSpec spec;
        spec.text = readerapptest::wordPagesMarkup(3);
        book = root / "sketched.prc";
        ASSERT_TRUE(engine::testing::writeFile(book, engine::testing::buildBook(spec).file));
        ASSERT_TRUE(view->navigate(bytes(book)));
        paint();
    }
    void TearDown() override
    {
        ReaderMainWindowTest::TearDown();
        platform::setTestFontForAll(false);
    }
    // The window paints what was invalidated (the view tells the layer its page).
    void paint()
    {
        pump();
        pump();
    }
    foundation::AnnotationStore* store() { return view->annotationStore(); }
    uint32_t shownPixel(int32_t x, int32_t y) { return platform::wordToColor(pt::backBuffer(shown).pixel(x, y)); }
    // Another document to go to.
    std::string otherFile()
    {
        const std::string path = root / "plain.txt";
        std::ofstream(path) << "A plain text.\n";
        return path;
    }
    uint32_t drawingsInStore()
    {
        uint32_t n = 0;
        foundation::AnnotationCursor cursor;
        for (uint32_t u = store()->firstAnnotation(0, 0xFFFFFFFF, cursor); u != foundation::RECORD_NONE;
             u = store()->nextAnnotation(cursor))
            n += store()->annotationKind(u) == foundation::ANNOTATION_DRAWING;
        return n;
    }
    // A new drawing on the page shown, listed and open.
    int32_t openNewDrawing()
    {
        const int32_t id = layer->createSketch(true);
        EXPECT_GE(id, 0);
        layer->rebuild();
        EXPECT_TRUE(layer->open(uint32_t(id)));
        paint();
        return id;
    }
    // The pen through the window, as a user moves it.
    void drawLine(const Point& from, const Point& to)
    {
        const uint32_t left = 1u << uint32_t(pt::MouseButton::Left);
        pt::mousePress(shown, from.x, from.y, pt::MouseButton::Left);
        pump();
        for (int step = 1; step <= 4; ++step) {
            pt::mouseMove(shown, from.x + (to.x - from.x) * step / 4, from.y + (to.y - from.y) * step / 4, left);
            pump();
        }
        pt::mouseRelease(shown, to.x, to.y, pt::MouseButton::Left);
        paint();
    }
    // The store's bytes of the drawing, read back.
    bool storedSketch(int32_t id, reader::Sketch& out)
    {
        uint32_t length = 0, style = 0;
        const uint8_t* b = store()->drawing(uint32_t(id), &length);
        return !store()->annotationPlace(uint32_t(id), nullptr, nullptr, nullptr, nullptr, &style) &&
               out.read({0, 0}, style, b, length);
    }

    reader::ReaderView* view = nullptr;
    reader::SketchElement* layer = nullptr;
    std::string book;
};

TEST_F(ReaderSketches, ADrawingMadeAndDrawnIsStoredAndListedWithItsPage)
{
    ASSERT_NE(store(), nullptr);
    EXPECT_EQ(layer->entryCount(), 0u);
    const int32_t id = openNewDrawing();
    // The record: a drawing over the page with its opening words as title,
    // white as its style and 36 bytes of empty drawing.
    uint32_t start = 1, end = 0, style = 0;
    ASSERT_FALSE(store()->annotationPlace(uint32_t(id), &start, &end, nullptr, nullptr, &style));
    engine::TextRange page;
    ASSERT_TRUE(view->pageRange(page));
    EXPECT_EQ(start, page.start);
    EXPECT_EQ(end, page.end);
    EXPECT_EQ(style, 0xFFFFFF0Fu);
    uint32_t titleUnits = 0;
    const char16_t* title = store()->annotationTitle(uint32_t(id), &titleUnits);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(std::u16string(title, titleUnits).substr(0, 6), u"Page 1");
    uint32_t length = 0;
    store()->drawing(uint32_t(id), &length);
    EXPECT_EQ(length, 36u);

    ASSERT_TRUE(layer->isActive());
    const Rect area = layer->drawingArea();
    const Point from{area.x + 40, area.y + 60};
    drawLine(from, {from.x + 120, from.y});
    ASSERT_EQ(layer->sketch()->strokeCount(), 1u);
    EXPECT_EQ(layer->sketch()->pointCount(), 3u);

    // A click beside the tools, outside the drawing area, closes and saves.
    const Rect tools = layer->toolColumn();
    pt::mousePress(shown, tools.x + 2, tools.bottom() + 20, pt::MouseButton::Left);
    pt::mouseRelease(shown, tools.x + 2, tools.bottom() + 20, pt::MouseButton::Left);
    paint();
    EXPECT_FALSE(layer->isActive());
    reader::Sketch saved;
    ASSERT_TRUE(storedSketch(id, saved));
    EXPECT_EQ(saved.strokeCount(), 1u);
    EXPECT_EQ(saved.pointCount(), 3u);

    // Another page lists nothing; back on the page its box is there again.
    ASSERT_TRUE(view->gotoRelative(1));
    paint();
    EXPECT_EQ(layer->entryCount(), 0u);
    ASSERT_TRUE(view->gotoRelative(-1));
    paint();
    ASSERT_EQ(layer->entryCount(), 1u);
    EXPECT_EQ(layer->entry(0).id, id);

    // An open drawing is saved when the book closes, and the book opened
    // again lists it.
    ASSERT_TRUE(layer->open(uint32_t(id)));
    paint();
    drawLine({area.x + 40, area.y + 150}, {area.x + 40, area.y + 250});
    ASSERT_TRUE(view->navigate(bytes(otherFile())));
    paint();
    EXPECT_EQ(layer->current(), -1);
    EXPECT_EQ(layer->entryCount(), 0u);
    ASSERT_TRUE(view->navigate(bytes(book)));
    paint();
    ASSERT_NE(store(), nullptr);
    ASSERT_TRUE(storedSketch(id, saved));
    EXPECT_EQ(saved.strokeCount(), 2u);
    ASSERT_EQ(layer->entryCount(), 1u);
}

TEST_F(ReaderSketches, ADrawingThatCannotBeSavedLeavesNoAnnotation)
{
    ASSERT_NE(store(), nullptr);
    int failures = 0;
    int32_t id = -1;
    for (int32_t n = 0; n < 400 && id < 0; ++n) {
        foundation::testing::failAllocationsAfter(n);
        id = layer->createSketch(true);
        foundation::testing::failAllocationsAfter(-1);
        if (id < 0) {
            ++failures;
            EXPECT_EQ(drawingsInStore(), 0u) << n;
        }
    }
    EXPECT_GT(failures, 0);
    ASSERT_GE(id, 0);
    EXPECT_EQ(drawingsInStore(), 1u);
}

TEST_F(ReaderSketches, GoldenOpenDrawingWithItsTools)
{
    openNewDrawing();
    const Rect area = layer->drawingArea();
    drawLine({area.x + 30, area.y + 40}, {area.x + 200, area.y + 40});
    drawLine({area.x + 200, area.y + 40}, {area.x + 200, area.y + 160});
    // The undo button shows picture 79 (its arrow's tip), the pen colour
    // button the black pen.
    const Rect undo = layer->toolButton(0);
    EXPECT_EQ(undo.width, 12);
    EXPECT_EQ(shownPixel(undo.x + 5, undo.y + 2), 0u);
    EXPECT_EQ(shownPixel(undo.x + 1, undo.y + 1), 0xFFFFFFu);
    EXPECT_EQ(shownPixel(layer->toolButton(1).x + 5, layer->toolButton(1).y + 5), 0u);
    readerapptest::expectGolden(shown, "sketch-open.png");
}

} // namespace
