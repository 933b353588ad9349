// Opens a real window on the display named by DISPLAY, paints a known
// picture into it and checks what the screen shows there.
// Exit 0: the screen shows the picture; 2: no window; 3: it does not.
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/WindowTesting.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

using namespace platform;

namespace {

constexpr int kLeft = 40, kTop = 30, kWidth = 120, kHeight = 80;

// Left half red, right half blue, a white square in the middle.
uint32_t expected(int x, int y)
{
    if (x >= 50 && x < 70 && y >= 30 && y < 50)
        return 0xFFFFFF;
    return x < kWidth / 2 ? 0xFF0000 : 0x0000FF;
}

LRESULT smokeProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_PAINT) {
        PAINTSTRUCT ps;
        beginPaint(h, &ps);
        BackBuffer bb;
        windowBackBuffer(h, &bb);
        for (int y = 0; y < bb.height; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(bb.bits + size_t(y) * size_t(bb.stride));
            for (int x = 0; x < bb.width; ++x)
                row[x] = 0xFF000000u | expected(x, y);
        }
        endPaint(h, &ps);
        return 0;
    }
    return defWindowProc(h, m, w, l);
}

int mismatches(const testing::Image& img)
{
    int bad = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            bad += (img.pixel(x, y) & 0xFFFFFF) != expected(x, y);
    return bad;
}

} // namespace

int main()
{
    WNDCLASS wc;
    wc.lpfnWndProc = smokeProc;
    wc.lpszClassName = "Smoke";
    registerClass(wc);
    HWND h = createWindowEx(0, "Smoke", "smoke", WS_POPUP | WS_VISIBLE, kLeft, kTop, kWidth, kHeight, nullptr, 0, nullptr, nullptr);
    if (!h)
        return 2;
    int bad = -1;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        MSG m;
        while (peekMessage(&m, nullptr, 0, 0, PM_REMOVE))
            dispatchMessage(&m);
        testing::flushPresenter();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        RECT r;
        getWindowRect(h, &r);
        auto img = testing::screenImage(r);
        if (img.width == kWidth && img.height == kHeight && (bad = mismatches(img)) == 0)
            break;
    }
    std::printf("mismatching pixels: %d\n", bad);
    destroyWindow(h);
    return bad == 0 ? 0 : 3;
}
