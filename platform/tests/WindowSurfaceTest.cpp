// Surfaces on the window system's back buffers: a top-level window draws in
// its paint bracket, child windows draw in their own client coordinates
// into the top-level buffer and reach only their visible part.
#include "support/Pictures.h"

#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/WindowTesting.h"
#include "platform/gfx/Surface.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace platform;
using namespace pictures;
namespace pt = platform::testing;

std::unique_ptr<Surface> surfaceOf(HWND hwnd)
{
    BackBuffer bb;
    if (!windowBackBuffer(hwnd, &bb))
        return nullptr;
    return std::make_unique<Surface>(
        Bitmap::wrap(reinterpret_cast<uint32_t*>(bb.bits), bb.width, bb.height, bb.stride),
        PixelPoint{bb.origin.x, bb.origin.y}, PixelRect{bb.clip.left, bb.clip.top, bb.clip.right, bb.clip.bottom});
}

LRESULT paintWhite(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_PAINT) {
        PAINTSTRUCT ps;
        beginPaint(h, &ps);
        if (auto s = surfaceOf(h)) {
            s->fillRect({0, 0, 1000, 1000}, createSolidBrush(WHITE));
            s->rectangle(2, 2, 7, 6);
        }
        endPaint(h, &ps);
        return 0;
    }
    return defWindowProc(h, m, w, l);
}

class WindowSurfaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static bool registered = false;
        if (!registered) {
            WNDCLASS wc;
            wc.lpfnWndProc = paintWhite;
            wc.lpszClassName = "Surface Test Window";
            registerClass(wc);
            registered = true;
        }
        top = createWindowEx(0, "Surface Test Window", "surface", WS_POPUP | WS_VISIBLE, 100, 100, 80, 60, nullptr, 0,
                             nullptr, nullptr);
        ASSERT_NE(top, nullptr);
        pump();
    }
    void TearDown() override
    {
        if (isWindow(top))
            destroyWindow(top);
        pump();
    }
    void pump()
    {
        pt::flushPresenter();
        MSG m;
        while (peekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            translateMessage(&m);
            dispatchMessage(&m);
        }
        pt::flushPresenter();
    }
    HWND top = nullptr;
};

TEST_F(WindowSurfaceTest, PaintedPixelsFollowTheRulesOnScreen)
{
    pt::Image shown = pt::presentedImage(top);
    ASSERT_EQ(shown.width, 80);
    EXPECT_EQ(shown.pixel(2, 2) & 0xFFFFFF, 0u);
    EXPECT_EQ(shown.pixel(6, 5) & 0xFFFFFF, 0u);
    EXPECT_EQ(shown.pixel(7, 6) & 0xFFFFFF, 0xFFFFFFu) << "right and bottom edges stay out";
    EXPECT_EQ(shown.pixel(4, 4) & 0xFFFFFF, 0xFFFFFFu) << "the stock white brush inside";
}

TEST_F(WindowSurfaceTest, ChildrenDrawOnlyWhereTheyShow)
{
    struct Case {
        const char* name;
        int32_t x, y, w, h;
        RECT expectBlue; // in the top-level client area
    } cases[] = {
        {"inside", 20, 10, 30, 20, {20, 10, 50, 30}},
        {"cut at the right and bottom", 60, 40, 30, 30, {60, 40, 80, 60}},
        {"cut at the left and top", -10, -5, 30, 20, {0, 0, 20, 15}},
    };
    for (const Case& c : cases) {
        HWND child = createWindowEx(0, "Surface Test Window", "child", WS_CHILD | WS_VISIBLE, c.x, c.y, c.w, c.h, top,
                                    1, nullptr, nullptr);
        ASSERT_NE(child, nullptr) << c.name;
        pump();
        auto s = surfaceOf(child);
        ASSERT_TRUE(s) << c.name;
        s->fillRect({-100, -100, 1000, 1000}, createSolidBrush(BLUE));
        // The child's own (0, 0) is its client corner, even where it is hidden.
        s->setPixel(c.w - 1, c.h - 1, RED);
        presentWindow(child, nullptr);
        pump();
        pt::Image back = pt::backBuffer(top);
        ASSERT_EQ(back.width, 80) << c.name;
        for (int32_t y = 0; y < 60; ++y)
            for (int32_t x = 0; x < 80; ++x) {
                bool blue = x >= c.expectBlue.left && x < c.expectBlue.right && y >= c.expectBlue.top &&
                            y < c.expectBlue.bottom;
                bool corner = x == c.x + c.w - 1 && y == c.y + c.h - 1;
                uint32_t got = back.pixel(x, y) & 0xFFFFFF;
                if (blue) {
                    ASSERT_EQ(got, corner ? 0xFF0000u : 0x0000FFu) << c.name << " at " << x << "," << y;
                } else {
                    ASSERT_NE(got, 0x0000FFu) << c.name << " at " << x << "," << y;
                }
            }
        destroyWindow(child);
        invalidateRect(top, nullptr, false);
        pump();
    }
}

RECT g_clipInBracket;

// Paints without ending its bracket, as a careless procedure may.
LRESULT paintWithoutEnd(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_PAINT) {
        PAINTSTRUCT ps;
        beginPaint(h, &ps);
        BackBuffer bb;
        windowBackBuffer(h, &bb);
        g_clipInBracket = bb.clip;
        return 0;
    }
    return defWindowProc(h, m, w, l);
}

// A paint bracket draws only in its rectangle; once its WM_PAINT is over
// the window draws everywhere again, endPaint or not.
TEST_F(WindowSurfaceTest, APaintBracketClipsUntilItsPaintMessageIsOver)
{
    WNDCLASS wc;
    wc.lpfnWndProc = paintWithoutEnd;
    wc.lpszClassName = "Surface Test Forgetful";
    registerClass(wc);
    HWND h = createWindowEx(0, "Surface Test Forgetful", "forgetful", WS_POPUP | WS_VISIBLE, 10, 10, 80, 60, nullptr, 0,
                            nullptr, nullptr);
    ASSERT_NE(h, nullptr);
    pump();
    RECT part {10, 20, 30, 25};
    invalidateRect(h, &part, false);
    pump();
    EXPECT_EQ(g_clipInBracket.left, 10);
    EXPECT_EQ(g_clipInBracket.top, 20);
    EXPECT_EQ(g_clipInBracket.right, 30);
    EXPECT_EQ(g_clipInBracket.bottom, 25);
    BackBuffer bb;
    ASSERT_TRUE(windowBackBuffer(h, &bb));
    EXPECT_EQ(bb.clip.left, 0);
    EXPECT_EQ(bb.clip.top, 0);
    EXPECT_EQ(bb.clip.right, 80);
    EXPECT_EQ(bb.clip.bottom, 60);
    destroyWindow(h);
    pump();
}

} // namespace
