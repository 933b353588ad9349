// A visible popup window on the offscreen platform with a canvas drawing
// into it, for tests that check elements by their pixels.
#pragma once

#include "foundation/ui/Canvas.h"

#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/WindowTesting.h"

#include <gtest/gtest.h>

namespace readerapptest {

class OffscreenWindowTest : public ::testing::Test {
protected:
    // Opens the window; the canvas draws into it.
    void openWindow(foundation::Canvas& canvas, int32_t width, int32_t height)
    {
        static bool registered = false;
        if (!registered) {
            platform::WNDCLASS wc;
            wc.lpfnWndProc = platform::defWindowProc;
            wc.lpszClassName = "Reader App Test Window";
            platform::registerClass(wc);
            registered = true;
        }
        window = platform::createWindowEx(0, "Reader App Test Window", "test",
                                          platform::WS_POPUP | platform::WS_VISIBLE, 30, 30, width, height, nullptr,
                                          0, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        pump();
        canvas_ = &canvas;
        canvas.setWindow(window);
    }
    void TearDown() override
    {
        if (canvas_)
            canvas_->setWindow(nullptr);
        if (platform::isWindow(window))
            platform::destroyWindow(window);
        pump();
    }
    void pump()
    {
        platform::testing::flushPresenter();
        platform::MSG m;
        while (platform::peekMessage(&m, nullptr, 0, 0, platform::PM_REMOVE)) {
            platform::translateMessage(&m);
            platform::dispatchMessage(&m);
        }
    }
    uint32_t pixel(int x, int y) { return platform::wordToColor(platform::testing::backBuffer(window).pixel(x, y)); }

    platform::HWND window = nullptr;

private:
    foundation::Canvas* canvas_ = nullptr;
};

} // namespace readerapptest
