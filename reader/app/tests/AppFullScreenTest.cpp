// The main window's full screen over the attached skin: entering and
// leaving by message, the leave area of the caption, the minimum size.
#include "reader/app/window/FullScreenFrame.h"
#include "reader/app/support/ProgramFolder.h"
#include "reader/app/window/ReaderApplication.h"
#include "reader/app/commands/ReaderController.h"
#include "reader/app/window/ReaderSession.h"
#include "reader/app/window/ReaderWindow.h"
#include "reader/app/window/Skin.h"

#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/WindowTesting.h"
#include "platform/tests/support/TempRoot.h"
#include "support/AnsiText.h"
#include "support/ReaderMainWindow.h"

#include <gtest/gtest.h>

#include <vector>

namespace pt = platform::testing;

namespace {

class AppFullScreen : public readerapptest::OffscreenWindowTest {
protected:
    void SetUp() override
    {
        // The expected places below are worked out from this screen size, so it is set before the
        // window exists.
        pt::setScreenSize(1024, 768);
        readerapptest::registerReaderWindowClass();
        ASSERT_FALSE(session.openIn(readertest::ansi(root.path() + "/")));
        ASSERT_FALSE(session.createLibrary(nullptr));
        app.readerWindow = session.mainWindow;
        ASSERT_TRUE(app.create({50, 50, 600, 700}, "Inkvale Reader", true, false));
        hwnd = app.window;
        app.skins = new reader::SkinManager(readertest::ansi(root.path() + "/"));
        app.skins->load(readertest::ansi("skin/zevoreader.skin")); // none here: the PC skin
        app.skins->controller = session.mainWindow->controller;
        app.skins->apply(hwnd, 0);
        pump();
    }
    void TearDown() override
    {
        // The skin manager is deleted before the window it was applied to, and both pointers are
        // cleared so that messages handled during the destruction find null instead of a dead
        // object.
        delete app.skins;
        app.skins = nullptr;
        app.readerWindow = nullptr;
        // A test may have closed the window already, hence the check.
        if (platform::isWindow(hwnd))
            platform::destroyWindow(hwnd);
        pump();
        pt::setScreenSize(0, 0);
        OffscreenWindowTest::TearDown();
    }
    std::vector<int32_t> place()
    {
        // Queued messages are handled first, so that the rectangle read is the settled one.
        pump();
        platform::RECT r{};
        platform::getWindowRect(hwnd, &r);
        return {r.left, r.top, r.right - r.left, r.bottom - r.top};
    }
    void captionClick(int32_t x, int32_t y)
    {
        // Packs the point as mouse messages do, x in the low 16 bits and y in the high 16: (1014,
        // 5) becomes 5 * 65536 + 1014 = 328694. The masks keep a negative coordinate from spilling
        // into the other half.
        const platform::LPARAM at = platform::LPARAM(uint32_t(x & 0xFFFF) | uint32_t(y & 0xFFFF) << 16);
        platform::sendMessage(hwnd, platform::WM_NCLBUTTONDOWN, platform::HTCAPTION, at);
    }

    platformtest::TempRoot root{true};
    reader::ReaderSession session;
    reader::ReaderApplication app;
    platform::HWND hwnd = nullptr;
};

// The window overhangs the screen by 4 pixels on each side, which pushes its frame out of view:
// 1024 + 8 = 1032 and 768 + 8 = 776.
const std::vector<int32_t> SCREEN = {-4, -4, 1032, 776};
// What defaultWindowRect() yields for a 1024 x 768 screen. It differs from the rectangle the
// window is created with, so a return to the earlier place would not pass for it.
const std::vector<int32_t> DEFAULT_PLACE = {246, 7, 532, 729};

TEST_F(AppFullScreen, MessagesEnterAndLeave)
{
    const std::vector<int32_t> before = place();
    platform::sendMessage(hwnd, reader::MESSAGE_LEAVE_FULL_SCREEN, 0, 0);
    EXPECT_EQ(place(), before); // leaving when not in full screen does nothing
    platform::sendMessage(hwnd, reader::MESSAGE_TOGGLE_FULL_SCREEN, 0, 0);
    EXPECT_EQ(place(), SCREEN);
    EXPECT_EQ(app.skins->attachedSkin->bounds, (foundation::Rect{0, 0, 1024, 768}));
    platform::sendMessage(hwnd, reader::MESSAGE_TOGGLE_FULL_SCREEN, 0, 0);
    EXPECT_EQ(place(), DEFAULT_PLACE);
    platform::sendMessage(hwnd, reader::MESSAGE_TOGGLE_FULL_SCREEN, 0, 0);
    // The toggle message works in both directions, this one just outwards; both ways out must end
    // at the same place.
    platform::sendMessage(hwnd, reader::MESSAGE_LEAVE_FULL_SCREEN, 0, 0);
    EXPECT_EQ(place(), DEFAULT_PLACE);
}

TEST_F(AppFullScreen, MenuCommandFiftyFourToggles)
{
    reader::ReaderController* controller = session.mainWindow->controller;
    controller->runMenuCommand(54);
    EXPECT_EQ(place(), SCREEN);
    controller->runMenuCommand(54);
    EXPECT_EQ(place(), DEFAULT_PLACE);
}

TEST_F(AppFullScreen, OnlyTheLeaveAreaOfTheCaptionLeaves)
{
    platform::sendMessage(hwnd, reader::MESSAGE_TOGGLE_FULL_SCREEN, 0, 0);
    // Two near misses fix the area's limits: x 963 is too far left at y 5, and y 21 is too low at
    // x 1014. The point (1014, 5) combines the good half of each and leaves.
    captionClick(1024 - 61, 5);
    EXPECT_EQ(place(), SCREEN);
    captionClick(1024 - 10, 21);
    EXPECT_EQ(place(), SCREEN);
    captionClick(1024 - 10, 5);
    EXPECT_EQ(place(), DEFAULT_PLACE);
    EXPECT_EQ(app.skins->attachedSkin->fullScreen, 0);
}

TEST_F(AppFullScreen, TheFrameIsBlackWithTheLeaveMark)
{
    platform::showWindow(hwnd, platform::SW_SHOW);
    platform::sendMessage(hwnd, reader::MESSAGE_TOGGLE_FULL_SCREEN, 0, 0);
    pump();
    const pt::Image shown = pt::presentedImage(hwnd);
    ASSERT_EQ(shown.width, 1032);
    ASSERT_EQ(shown.height, 776);
    const int32_t markX = 1032 - 8 - reader::LEAVE_MARK_WIDTH; // at w - 2f - 70 on the top row
    struct Case {
        const char* what;
        int32_t x, y;
        uint32_t rgb;
    };
    // Image points count from the window's corner, which lies at (-4, -4) on the screen. The side
    // strips are therefore x 0 to 3 and 1028 to 1031, and the bottom strip is y 772 to 775.
    const Case cases[] = {
        {"left strip", 1, 400, 0x000000},
        {"right strip", 1030, 400, 0x000000},
        {"caption", 300, 10, 0x000000},
        {"bottom strip", 500, 774, 0x000000},
        {"left of the mark", markX + 10, 10, 0x000000},
        {"the mark's outline", markX + 16, 2, 0xFFFFFF},
        {"the mark's button", markX + 40, 10, 0x505050},
        {"the mark's cross", markX + 53, 9, 0xFFFFFF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shown.pixel(c.x, c.y) & 0xFFFFFF, c.rgb) << c.what;
    // The client area shows the skin: black around its screen, which stands
    // at the default window rectangle.
    EXPECT_EQ(shown.pixel(100, 100) & 0xFFFFFF, 0x000000u);
    // The default rectangle spans 246 to 778 across and 7 to 736 down, so this point lies well
    // inside it, while (100, 100) lies to its left.
    EXPECT_EQ(shown.pixel(400, 400) & 0xFFFFFF, 0xFFFFFFu);

    // Back in a window the frame is the system's again.
    platform::sendMessage(hwnd, reader::MESSAGE_TOGGLE_FULL_SCREEN, 0, 0);
    EXPECT_EQ(platform::sendMessage(hwnd, platform::WM_NCPAINT, 1, 0), 0);
}

TEST_F(AppFullScreen, TheWindowKeepsItsMinimumSize)
{
    // Starts zeroed, so the sizes checked below must have been written while the message was
    // handled.
    platform::MINMAXINFO info{};
    platform::sendMessage(hwnd, platform::WM_GETMINMAXINFO, 0, platform::LPARAM(&info));
    EXPECT_EQ(info.ptMinTrackSize.x, 415);
    EXPECT_EQ(info.ptMinTrackSize.y, 500);
}

} // namespace
