// The controller's bars: made with the first document, their strips, and
// which bars each presentation gets.
#include "reader/app/window/ReaderBars.h"
#include "reader/app/commands/ReaderController.h"
#include "reader/app/window/ReaderPreferences.h"
#include "reader/app/view/ReaderView.h"

#include "foundation/stores/AppFiles.h"
#include "platform/tests/support/TempRoot.h"
#include "reader/engine/library/Location.h"

#include "support/AnsiText.h"

#include <gtest/gtest.h>

#include <vector>

using foundation::Rect;
using reader::ReaderController;

namespace {

// Checks that a controller makes its bars with the first opened document, places them inside its
// bounds and shows the set each presentation asks for. SetUp lends the controller the fixture's
// canvas, files and preferences, then sets the initial bar state, so a test begins with bars still
// null. From there a test opens a document, gives bounds, presents an id and lays out again before
// it reads visibility and rectangles.
class ReaderBarsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        controller.canvas = &canvas;
        controller.appFiles = &files;
        controller.preferences = &preferences;
        controller.showBarsInitially();
    }
    // Members are destroyed in reverse order, so preferences and canvas go before the controller.
    // Dropping the bars here ends them while all of these still exist.
    void TearDown() override { controller.bars.reset(); }

    platformtest::TempRoot root{true};
    // The build's program folder: the bars' pictures.
    foundation::AppFiles files{readertest::ansi(std::string(INKVALE_TEST_HELPER_DIR) + "/../bin/")};
    ReaderController controller;
    foundation::Canvas canvas{&controller};
    reader::ReaderPreferences preferences;
};

} // namespace

TEST_F(ReaderBarsTest, BooksGetBothBarsAndPicturesTheButtonBar)
{
    EXPECT_EQ(controller.bars, nullptr);
    // A null document is enough to make the bars.
    controller.onDocumentOpened(nullptr);
    ASSERT_NE(controller.bars, nullptr);
    controller.setBounds({0, 0, 400, 300});
    EXPECT_TRUE(controller.bars->buttonBar.isVisible());
    EXPECT_TRUE(controller.bars->progressBar.isVisible());
    EXPECT_EQ(controller.bars->buttonBar.rect(), (Rect{0, 0, 400, 32}));
    // The progress bar sits at the bottom: 300 high less its 10 rows gives y = 290, while the
    // button bar takes the top 32.
    EXPECT_EQ(controller.bars->progressBar.rect(), (Rect{0, 290, 400, 10}));

    controller.bars->present(reader::PRESENTATION_PICTURE, true);
    controller.relayout();
    EXPECT_TRUE(controller.bars->buttonBar.pictureMode());
    EXPECT_FALSE(controller.bars->progressBar.isVisible());

    controller.toggleBars();
    EXPECT_FALSE(controller.bars->buttonBar.isVisible());
}

TEST_F(ReaderBarsTest, EachPresentationHasItsBars)
{
    using Buttons = reader::ReaderBars::Buttons;
    // The allowed flag governs the buttons alone: pages without it lose the BOOK buttons but keep
    // the progress bar. Id 14 expects BOOK buttons without progress.
    const struct {
        const char* name;
        int32_t id;
        bool allowed;
        Buttons buttons;
        bool progress;
    } cases[] = {
        {"library", engine::PAGE_LIBRARY, true, Buttons::NONE, false},
        {"bookmarks", engine::PAGE_BOOKMARKS, true, Buttons::NONE, false},
        {"about", engine::PAGE_ABOUT, true, Buttons::NONE, false},
        {"cart", engine::PAGE_CART, true, Buttons::BOOK, false},
        {"help", engine::PAGE_HELP, true, Buttons::BOOK, false},
        {"pages", reader::PRESENTATION_PAGES, true, Buttons::BOOK, true},
        {"picture", reader::PRESENTATION_PICTURE, true, Buttons::PICTURE, false},
        {"index", reader::PRESENTATION_INDEX, true, Buttons::CLOSE_STRIP, false},
        {"above the table", 14, true, Buttons::BOOK, false},
        {"pages, bars not allowed", reader::PRESENTATION_PAGES, false, Buttons::NONE, true},
        {"index, bars not allowed", reader::PRESENTATION_INDEX, false, Buttons::NONE, false},
    };
    controller.onDocumentOpened(nullptr);
    ASSERT_NE(controller.bars, nullptr);
    reader::ReaderBars& bars = *controller.bars;
    // The same bars pass through all rows, so a row also proves that the one before left nothing
    // behind: picture must hide the progress bar that pages showed.
    for (const auto& c : cases) {
        bars.present(c.id, c.allowed);
        controller.setBounds({0, 0, 400, 300});
        // From the second row on the bounds repeat, and setBounds alone lays nothing out for equal
        // bounds, so this call applies the new presentation.
        controller.relayout();
        EXPECT_EQ(bars.buttons(), c.buttons) << c.name;
        EXPECT_EQ(bars.progressUsed(), c.progress) << c.name;
        // BOOK and PICTURE share the one button bar; the close strip is a separate bar.
        EXPECT_EQ(bars.buttonBar.isVisible(), c.buttons == Buttons::BOOK || c.buttons == Buttons::PICTURE) << c.name;
        EXPECT_EQ(bars.closeStrip.isVisible(), c.buttons == Buttons::CLOSE_STRIP) << c.name;
        EXPECT_EQ(bars.progressBar.isVisible(), c.progress) << c.name;
    }
    // The close strip is the picture's height across the top.
    bars.present(reader::PRESENTATION_INDEX, true);
    // The bounds are still 400 by 300 from the loop, hence the strip's width of 400.
    controller.relayout();
    EXPECT_EQ(bars.closeStrip.rect(), (Rect{0, 0, 400, 12}));
}
