// A visible popup window on the offscreen platform with a canvas drawing
// into it, for tests that check elements by their pixels.
#pragma once

#include "foundation/tests/support/TestWindow.h"
#include "foundation/ui/Canvas.h"

#include "platform/Window.h"
#include "platform/WindowTesting.h"

#include <gtest/gtest.h>

#include <memory>

namespace readerapptest {

class OffscreenWindowTest : public ::testing::Test {
protected:
    // Opens the window; the canvas draws into it.
    void openWindow(foundation::Canvas& canvas, int32_t width, int32_t height)
    {
        shownWindow_ = std::make_unique<testsupport::TestWindow>("Reader App Test Window", width, height, 30, 30);
        window = shownWindow_->handle;
        ASSERT_NE(window, nullptr);
        canvas_ = &canvas;
        canvas.setWindow(window);
    }
    void TearDown() override
    {
        if (canvas_)
            canvas_->setWindow(nullptr);
        shownWindow_.reset();
        pump();
    }
    static void pump() { testsupport::TestWindow::pump(); }
    uint32_t pixel(int x, int y) { return platform::wordToColor(platform::testing::backBuffer(window).pixel(x, y)); }

    platform::HWND window = nullptr;

private:
    std::unique_ptr<testsupport::TestWindow> shownWindow_;
    foundation::Canvas* canvas_ = nullptr;
};

} // namespace readerapptest
