// A shown popup window for drawing tests: made and destroyed with the test,
// with the message pump that puts what was drawn into its back buffer and
// reads of its pixels.
#pragma once

#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/WindowTesting.h"
#include "platform/gfx/Bitmap.h"

#include <string>

namespace testsupport {

class TestWindow {
public:
    TestWindow(const char* className, int32_t width, int32_t height, int32_t x = 0, int32_t y = 0)
    {
        static std::string registered;
        if (registered.find(std::string(className) + '\n') == std::string::npos) {
            platform::WNDCLASS wc;
            wc.lpfnWndProc = platform::defWindowProc;
            wc.lpszClassName = className;
            platform::registerClass(wc);
            registered += std::string(className) + '\n';
        }
        handle = platform::createWindowEx(0, className, "test", platform::WS_POPUP | platform::WS_VISIBLE, x, y,
                                          width, height, nullptr, 0, nullptr, nullptr);
        pump();
    }
    ~TestWindow()
    {
        if (platform::isWindow(handle))
            platform::destroyWindow(handle);
        pump();
    }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    static void pump()
    {
        platform::testing::flushPresenter();
        platform::MSG m;
        while (platform::peekMessage(&m, nullptr, 0, 0, platform::PM_REMOVE)) {
            platform::translateMessage(&m);
            platform::dispatchMessage(&m);
        }
    }
    // For windows that draw on their paint message: the first round
    // dispatches it, the second waits until what it drew is in the back
    // buffer.
    static void pumpTwice()
    {
        pump();
        pump();
    }
    uint32_t pixel(int x, int y) const
    {
        return platform::wordToColor(platform::testing::backBuffer(handle).pixel(x, y));
    }

    platform::HWND handle = nullptr;
};

} // namespace testsupport
