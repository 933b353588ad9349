// The popups of a reader window: menus prepared by what is shown, the text
// popup, the busy message and the popups that are still open when the
// window goes.
#include "reader/app/window/ReaderPopups.h"

#include "reader/app/commands/ReaderController.h"

#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/WindowTesting.h"

#include "support/OffscreenWindow.h"

#include "platform/tests/support/TempRoot.h"

#include <gtest/gtest.h>

using namespace foundation;
using reader::ReaderPopups;
namespace pt = platform::testing;

namespace {

// Ties a real canvas on an offscreen window to a bare controller, without a document or a full
// reader window. The canvas is filled with one plain colour first, so a popup that leaves traces
// behind shows up in a comparison of pixels.
class ReaderPopupsTest : public readerapptest::OffscreenWindowTest {
protected:
    static constexpr int32_t WIDTH = 320, HEIGHT = 240;

    void SetUp() override
    {
        openWindow(canvas, WIDTH, HEIGHT);
        controller.canvas = &canvas;
        controller.bounds = {0, 0, WIDTH, HEIGHT};
        canvas.beginDraw();
        canvas.setPenColor({0x224466});
        canvas.setFillColor({0x224466});
        canvas.drawRect({0, 0, WIDTH, HEIGHT}, true);
        canvas.endDraw();
        pump();
    }
    pt::Image shot()
    {
        // Pending messages run first, so that outstanding paints are in the picture.
        pump();
        return pt::backBuffer(window);
    }

    // The desktop manager's key is looked up in a registry of the test's own.
    platformtest::TempRoot root{true};
    reader::ReaderController controller;
    // Declared after the controller whose address it takes. Members are destroyed in reverse
    // order, so the canvas goes first while the controller still exists.
    Canvas canvas{&controller};
};

} // namespace

TEST_F(ReaderPopupsTest, MenusFollowWhatIsShown)
{
    ReaderPopups popups(controller);
    popups.prepareFor(12);
    EXPECT_EQ(popups.pictureMenu.items().size(), 6u);
    EXPECT_TRUE(popups.mainMenu.items().empty());
    popups.prepareFor(10);
    EXPECT_EQ(popups.mainMenu.items().size(), 11u);
    EXPECT_EQ(popups.navigationMenu.items().size(), 4u);

    // A new object, because the menus filled above would stay in the first one and hide the
    // result.
    ReaderPopups other(controller);
    other.prepareFor(5); // the about page has no menus
    EXPECT_TRUE(other.mainMenu.items().empty());
    EXPECT_TRUE(other.pictureMenu.items().empty());
}

TEST_F(ReaderPopupsTest, MenuCommandsOpenTheMenusBelowTheBar)
{
    ReaderPopups popups(controller);
    popups.prepareFor(10);
    const Rect bar{0, 0, 320, 32}, title{10, 4, 100, 24}, page{250, 4, 60, 24};
    // A command that belongs to no menu is refused; 23 opens the main menu and 24 the navigation
    // menu.
    EXPECT_FALSE(popups.openMenu(5, bar, title, page));
    ASSERT_TRUE(popups.openMenu(23, bar, title, page));
    EXPECT_EQ(popups.mainMenu.bounds().x, 0);
    EXPECT_EQ(popups.mainMenu.bounds().y, 32);
    // The point is inside the title, which spans 10 to 110 across and 4 to 28 down.
    popups.mainMenu.onPointerMove(false, {50, 10}); // back on the title: stays
    EXPECT_TRUE(popups.mainMenu.shown());
    popups.mainMenu.hide();
    ASSERT_TRUE(popups.openMenu(24, bar, title, page));
    // The menu lines up with the right edge of the bar at 320, not with the page field, which ends
    // at 310.
    EXPECT_EQ(popups.navigationMenu.bounds().right(), 320);
    popups.navigationMenu.hide();
}

TEST_F(ReaderPopupsTest, PopupsCloseWithTheWindowAndLeaveTheScreen)
{
    const pt::Image before = shot();
    {
        ReaderPopups popups(controller);
        popups.showBusyMessage(220); // no interface texts here: nothing
        EXPECT_EQ(popups.busyPopup, nullptr);
        popups.showBusyMessageWith(220, {"A"});
        EXPECT_EQ(popups.busyPopup, nullptr);
        popups.showTextPopup("A tip", 1, {10, 10});
        popups.showTextPopup("Another tip", 0, {100, 100});
        EXPECT_EQ(popups.openPopups(), 2u);
        // No busy popup was made, so hiding it must leave the two text popups alone.
        popups.hideBusyMessage();
        EXPECT_EQ(popups.openPopups(), 2u);
        InputEvent e{INPUT_DOWN, 0};
        EXPECT_TRUE(canvas.onInput(e)); // the front popup closes itself
        EXPECT_EQ(popups.openPopups(), 1u);
    }
    // One popup was still open when the block ended. The destructor has to take it off the screen
    // and remove its input handler from the canvas, which lives on.
    EXPECT_EQ(shot().pixels, before.pixels);
    EXPECT_TRUE(canvas.inputHandlers().empty());
}

TEST_F(ReaderPopupsTest, TheControllerPreparesTheMenusAndShowsItsPopups)
{
    // Even a null document makes the controller create its popups and fill the menus.
    controller.onDocumentOpened(nullptr);
    ASSERT_TRUE(controller.popups);
    EXPECT_EQ(controller.popups->mainMenu.items().size(), 11u);
    EXPECT_EQ(controller.popups->navigationMenu.items().size(), 4u);
    controller.showTextPopup("A tip", 0, {20, 20});
    EXPECT_EQ(controller.popups->openPopups(), 1u);
    controller.showBusyMessage(220);
    controller.hideBusyMessage();
    // The popups use the canvas, and the fixture destroys that before the controller that owns
    // them.
    controller.popups.reset(); // before the canvas goes
    EXPECT_TRUE(canvas.inputHandlers().empty());
}
