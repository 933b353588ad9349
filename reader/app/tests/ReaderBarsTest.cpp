// The controller with its bars and an active picture viewer: bars made with
// the first document, their strips, the page's rest, and menu commands
// passed to the active element.
#include "reader/app/ReaderBars.h"
#include "reader/app/ReaderController.h"
#include "reader/app/ReaderPreferences.h"

#include "foundation/tests/support/ImageFiles.h"

#include <gtest/gtest.h>

#include <vector>

using foundation::Rect;
using reader::ReaderController;

namespace {

class RecordingElement : public foundation::WindowElement {
public:
    bool hitTest(const foundation::Point&) override { return false; }
    Rect& arrange(Rect& out, const Rect& available) override { return out = available; }
    int32_t depth() override { return 20; }
    void doCommand(int32_t command) override { commands.push_back(command); }
    std::vector<int32_t> commands;
};

class ReaderBarsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        controller.canvas = &canvas;
        controller.preferences = &preferences;
        controller.showBarsInitially();
    }
    void TearDown() override
    {
        controller.dropPicture();
        controller.bars.reset();
    }

    ReaderController controller;
    foundation::Canvas canvas{&controller};
    reader::ReaderPreferences preferences;
};

} // namespace

TEST_F(ReaderBarsTest, BooksGetBothBarsAndPicturesTheButtonBar)
{
    EXPECT_EQ(controller.bars, nullptr);
    controller.onDocumentOpened(nullptr);
    ASSERT_NE(controller.bars, nullptr);
    reader::PictureViewer viewer(controller.bars.get(), &canvas);
    viewer.attach(&canvas);
    controller.activeElement = &viewer;
    controller.setBounds({0, 0, 400, 300});
    EXPECT_TRUE(controller.bars->buttonBar.isVisible());
    EXPECT_TRUE(controller.bars->progressBar.isVisible());
    EXPECT_EQ(controller.bars->buttonBar.rect(), (Rect{0, 0, 400, 32}));
    EXPECT_EQ(controller.bars->progressBar.rect(), (Rect{0, 290, 400, 10}));
    EXPECT_EQ(viewer.bounds(), (Rect{0, 32, 400, 258}));

    controller.bars->useKind(reader::ButtonBar::PICTURE_DOCUMENT);
    controller.relayout();
    EXPECT_FALSE(controller.bars->progressBar.isVisible());
    EXPECT_EQ(viewer.bounds(), (Rect{0, 32, 400, 268}));

    controller.toggleBars();
    EXPECT_FALSE(controller.bars->buttonBar.isVisible());
    EXPECT_EQ(viewer.bounds(), (Rect{0, 0, 400, 300}));
    controller.activeElement = nullptr;
}

TEST_F(ReaderBarsTest, ElementCommandsGoToTheActiveElement)
{
    RecordingElement element;
    controller.activeElement = &element;
    for (int32_t id = 0; id <= 60; ++id)
        if (id != 0) // would open the library page
            controller.runMenuCommand(id);
    std::vector<int32_t> expected = {13, 14};
    for (int32_t id = 26; id <= 39; ++id)
        expected.push_back(id);
    expected.push_back(59);
    EXPECT_EQ(element.commands, expected);
    controller.activeElement = nullptr;
    controller.runMenuCommand(30); // nothing active: nothing happens
}

TEST_F(ReaderBarsTest, PictureDataShowsInTheViewerWithinTheBars)
{
    const foundationtest::Bytes bmp =
        foundationtest::bmpFile(2, 2, 8, 0, 1, {{0, 0, 255, 0}}, foundationtest::Bytes(8, 0));
    const uint8_t junk[] = {1, 2, 3};
    EXPECT_FALSE(controller.showPicture(junk, sizeof junk));
    EXPECT_EQ(controller.activeElement, nullptr);
    controller.onDocumentOpened(nullptr);
    ASSERT_TRUE(controller.showPicture(bmp.data(), bmp.size()));
    ASSERT_NE(controller.pictureViewer, nullptr);
    EXPECT_EQ(controller.activeElement, controller.pictureViewer.get());
    controller.setBounds({0, 0, 400, 300});
    EXPECT_EQ(controller.pictureViewer->bounds(), (Rect{0, 32, 400, 258}));
    EXPECT_TRUE(controller.bars->viewCommandEnabled(30));
    controller.runMenuCommand(30);
    EXPECT_EQ(controller.pictureViewer->model().scale(), 307);
    // A book opened next drops the viewer.
    controller.onDocumentOpened(nullptr);
    EXPECT_EQ(controller.pictureViewer, nullptr);
    EXPECT_EQ(controller.activeElement, nullptr);
}
