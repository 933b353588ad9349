/*
 * Shows one of several bitmaps as a button face and turns a press and release into a command for
 * the parent. Mouse messages change down_ and invalidate the window, and the next WM_PAINT has
 * DrawFace choose the picture from down_ and the enabled state. DrawFace is virtual, so a derived
 * button can replace the picture and keep the mouse handling.
 */
#include "desktop/ui/BitmapButton.h"

#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/controls/ControlTypes.h"
#include "platform/gfx/Bitmap.h"

namespace desktop {

using namespace platform;

bool CMyBitmapButton::LoadBitmaps(int normal, int pressed, int focused, int disabled)
{
    normal_ = LoadBitmap(normal);
    pressed_ = pressed ? LoadBitmap(pressed) : nullptr;
    focused_ = focused ? LoadBitmap(focused) : nullptr;
    disabled_ = disabled ? LoadBitmap(disabled) : nullptr;
    // Only the normal picture decides the result; another one that fails to load stays null and
    // DrawFace falls back to the normal one.
    return normal_ != nullptr;
}

bool CMyBitmapButton::Create(const RECT& rect, HWND parent, int id, bool visible)
{
    return CWnd::Create("", visible ? uint32_t(WS_VISIBLE) : 0u, rect, parent, id);
}

void CMyBitmapButton::DrawBitmap(Surface& dc, const std::shared_ptr<Bitmap>& bitmap, int width, int height)
{
    if (!bitmap)
        return;
    auto source = BitmapSurface(bitmap);
    dc.blit(0, 0, width, height, *source, 0, 0);
}

void CMyBitmapButton::DrawFace(Surface& dc)
{
    const RECT r = GetClientRect();
    std::shared_ptr<Bitmap> face = normal_;
    // Disabled goes before pressed, so a button disabled while held down shows its disabled face.
    if (!IsWindowEnabled() && disabled_)
        face = disabled_;
    else if (down_ && pressed_)
        face = pressed_;
    DrawBitmap(dc, face, r.right, r.bottom);
}

bool CMyBitmapButton::OnSetCursor()
{
    setCursor(LoadCursor(IDC_HAND_CURSOR));
    return true;
}

LRESULT CMyBitmapButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        CWindowDC dc(m_hWnd, CWindowDC::Paint);
        if (dc.get())
            DrawFace(*dc.get());
        return 0;
    }
    case WM_ERASEBKGND:
        // Says the background is done, so nothing is painted under the face before it is drawn.
        return 1;
    case WM_SETCURSOR:
        return OnSetCursor();
    case WM_ENABLE:
        Invalidate();
        return 0;
    case WM_LBUTTONDOWN:
        down_ = true;
        // With the capture the release arrives here even when the mouse has left the button;
        // otherwise down_ could stay set.
        setCapture(m_hWnd);
        Invalidate();
        return 0;
    case WM_LBUTTONUP: {
        if (!down_)
            return 0;
        down_ = false;
        releaseCapture();
        Invalidate();
        const RECT r = GetClientRect();
        // The coordinates are signed: a captured release 5 pixels left of the button carries
        // 0xFFFB, which must read as -5 and not as 65531.
        const int x = int16_t(lParam & 0xFFFF), y = int16_t((lParam >> 16) & 0xFFFF);
        // A release outside the button, or on one disabled meanwhile, ends the press without a
        // click.
        if (x >= 0 && y >= 0 && x < r.right && y < r.bottom && IsWindowEnabled())
            if (HWND parent = GetParent())
                sendMessage(parent, WM_COMMAND, (WPARAM(BN_CLICKED) << 16) | WPARAM(GetDlgCtrlID() & 0xFFFF),
                    reinterpret_cast<LPARAM>(m_hWnd));
        return 0;
    }
    default:
        return CWnd::WindowProc(message, wParam, lParam);
    }
}

} // namespace desktop
