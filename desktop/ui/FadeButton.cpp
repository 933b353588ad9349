/*
 * Runs the send button's picture back and forth through its frames on a window timer. Enabling the
 * button starts the timer and disabling or destroying it stops it; each tick moves the shared
 * frame and draws it at once, and a normal paint draws the same frame. The state lives in globals,
 * to be used from the window's thread as no lock guards it.
 */
#include "desktop/ui/FadeButton.h"

#include "platform/Message.h"
#include "platform/Window.h"

namespace desktop {

using namespace platform;

namespace {

// The last two entries are the same picture, so at the turn it shows for frames 5, 6 and 5, three
// ticks or 900 ms.
constexpr int kFrameBitmaps[7] = {179, 186, 187, 192, 191, 190, 190};

// Shared by every send button of the process.
int g_frame = 0;
bool g_upward = true;
bool g_running = false;

} // namespace

int CFadeButton::Frame()
{
    return g_frame;
}

bool CFadeButton::IsRunning()
{
    return g_running;
}

void CFadeButton::Animate(bool on)
{
    // Acts only on a change, so enabling twice does not restart the timer.
    if (on && !g_running) {
        setTimer(m_hWnd, FADE_TIMER_ID, FADE_TIMER_MS, nullptr);
        g_running = true;
    } else if (!on && g_running) {
        killTimer(m_hWnd, FADE_TIMER_ID);
        g_running = false;
    }
}

void CFadeButton::OnTimer()
{
    g_frame += g_upward ? 1 : -1;
    // The direction turns at the ends: 5, 6, 5 at the top and 1, 0, 1 at the bottom. A full run up
    // and down takes 12 ticks, 3.6 seconds.
    if (g_frame >= 6) {
        g_frame = 6;
        g_upward = false;
    } else if (g_frame <= 0) {
        g_frame = 0;
        g_upward = true;
    }
    CWindowDC dc(m_hWnd);
    if (dc.get())
        DrawBitmap(*dc.get(), frames_[g_frame], FADE_FRAME_WIDTH, FADE_FRAME_HEIGHT);
}

void CFadeButton::DrawFace(Surface& dc)
{
    // A frame that did not load is replaced by the normal picture; a disabled button leaves the
    // choice to the base class.
    if (IsWindowEnabled())
        DrawBitmap(dc, frames_[g_frame] ? frames_[g_frame] : normal_, FADE_FRAME_WIDTH, FADE_FRAME_HEIGHT);
    else
        CMyBitmapButton::DrawFace(dc);
}

LRESULT CFadeButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        if (CMyBitmapButton::WindowProc(message, wParam, lParam) == -1)
            return -1;
        for (int i = 0; i < 7; ++i)
            frames_[i] = LoadBitmap(kFrameBitmaps[i]);
        return 0;
    case WM_TIMER:
        if (wParam == FADE_TIMER_ID) {
            OnTimer();
            return 0;
        }
        break;
    case WM_ENABLE:
        CMyBitmapButton::WindowProc(message, wParam, lParam);
        Animate(wParam != 0);
        return 0;
    case WM_DESTROY:
        // Also clears the shared running flag; left set, it would keep the next button's
        // Animate(true) from starting a timer.
        Animate(false);
        break;
    default:
        break;
    }
    return CMyBitmapButton::WindowProc(message, wParam, lParam);
}

} // namespace desktop
