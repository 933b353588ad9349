// What a window does with the messages its procedure leaves alone: close
// destroys, text is kept, hit testing finds client, caption and border, and
// a press on the caption moves the window until the button comes up.
#include "platform/system/LastError.h"
#include "platform/ui/Presenter.h"
#include "platform/ui/WindowSystem.h"

#include <algorithm>
#include <cstring>

namespace platform::ui {

namespace {

// Supplies the default answers for window messages, with defWindowProc as the entry point. Hit
// testing sorts a screen point into client area, frame, menu or caption; a press reported on the
// caption then enters a nested message loop that drags the window while it holds the mouse
// capture. Window fields are read and changed under windowLock, while calls that may run a window
// procedure, such as sendMessage, are made after the lock's scope has ended.
LRESULT hitTest(HWND hwnd, POINT screen)
{
    std::lock_guard lk(windowLock());
    Window* w = findLocked(hwnd);
    if (!w)
        return HTNOWHERE;
    RECT wr = w->rect;
    POINT o = clientOriginLocked(*w);
    RECT c = clientArea(*w);
    int32_t cw = c.right - c.left, ch = c.bottom - c.top;
    // A child's rectangle is relative to its parent's client area, so it is shifted by the
    // parent's client origin before it is compared with a screen point.
    if ((w->style & WS_CHILD) && w->parent) {
        if (Window* p = findLocked(w->parent)) {
            POINT po = clientOriginLocked(*p);
            wr = {wr.left + po.x, wr.top + po.y, wr.right + po.x, wr.bottom + po.y};
        }
    }
    // Right and bottom edges are exclusive: a window from 100 to 300 contains x = 299 but not 300.
    if (screen.x < wr.left || screen.x >= wr.right || screen.y < wr.top || screen.y >= wr.bottom)
        return HTNOWHERE;
    if (screen.x >= o.x && screen.x < o.x + cw && screen.y >= o.y && screen.y < o.y + ch)
        return HTCLIENT;
    bool sizing = (w->style & WS_THICKFRAME) != 0;
    // The left frame's width serves for all four sides. With the window's left at 100 and the
    // client origin at 104, f is 4, so x from 100 to 103 is the left edge.
    int32_t f = o.x - wr.left;
    bool left = screen.x < wr.left + f, right = screen.x >= wr.right - f;
    bool top = screen.y < wr.top + f, bottom = screen.y >= wr.bottom - f;
    // Corners are tested before edges, as a corner point satisfies both edge tests and would
    // otherwise never report a diagonal.
    if (sizing) {
        if (top && left) return HTTOPLEFT;
        if (top && right) return HTTOPRIGHT;
        if (bottom && left) return HTBOTTOMLEFT;
        if (bottom && right) return HTBOTTOMRIGHT;
        if (left) return HTLEFT;
        if (right) return HTRIGHT;
        if (top) return HTTOP;
        if (bottom) return HTBOTTOM;
    }
    // The menu row lies directly above the client area: with the client origin at y = 50 and a row
    // height of 19, it covers y = 31 to 49.
    if (w->menuBar && !(w->style & WS_CHILD) && screen.y < o.y && screen.y >= o.y - kMenuRowHeight && !top)
        return HTMENU;
    // WS_CAPTION is made of more than one bit, so the whole mask must match; a plain border shares
    // one of them.
    if ((w->style & WS_CAPTION) == WS_CAPTION && screen.y < o.y && !top)
        return HTCAPTION;
    return HTBORDER;
}

// Moves a top-level window with the pointer until the left button is
// released, reading the owner thread's queue meanwhile.
void moveLoop(HWND hwnd, POINT start)
{
    // Stays the rectangle from the start of the drag; each new position is worked out from it, so
    // rounding or missed moves cannot add up.
    RECT r;
    if (!getWindowRect(hwnd, &r))
        return;
    {
        std::lock_guard lk(windowLock());
        Window* w = findLocked(hwnd);
        if (!w || (w->style & WS_CHILD) || w->maximized)
            return;
    }
    setCapture(hwnd);
    MSG m;
    // Any dispatched message may destroy the window or take the capture away, so both are checked
    // before each wait.
    while (getCapture() == hwnd && isWindow(hwnd)) {
        int got = getMessage(&m, nullptr, 0, 0);
        if (got == 0) {
            // The quit message was taken from the queue by this inner loop. Posting it again with
            // the same exit code lets the outer loop see it and end too.
            postQuitMessage(static_cast<int32_t>(m.wParam));
            break;
        }
        if (got < 0)
            break;
        if (m.hwnd == hwnd && m.message == WM_MOUSEMOVE) {
            // A move without the left button held means the release went unseen, so the drag ends
            // instead of sticking to the pointer.
            if (!(m.wParam & MK_LBUTTON))
                break;
            // With r.left = 200 and a press at x = 250, a pointer at x = 260 puts the left edge at
            // 210.
            setWindowPos(hwnd, nullptr, r.left + m.pt.x - start.x, r.top + m.pt.y - start.y, 0, 0,
                SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            continue;
        }
        if (m.hwnd == hwnd && (m.message == WM_LBUTTONUP || m.message == WM_NCLBUTTONUP))
            break;
        // Everything else is still delivered, so other windows of this thread go on working during
        // the drag.
        translateMessage(&m);
        dispatchMessage(&m);
    }
    // Releases only a capture this window still holds; another window may have taken it meanwhile.
    if (getCapture() == hwnd)
        releaseCapture();
}

} // namespace

} // namespace platform::ui

namespace platform {

using namespace ui;

LRESULT callWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!proc)
        return 0;
    return proc(hwnd, message, wParam, lParam);
}

LRESULT defWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_NCCREATE:
        return 1;
    case WM_CLOSE:
        destroyWindow(hwnd);
        return 0;
    case WM_SETTEXT: {
        const char* text = reinterpret_cast<const char*>(lParam);
        {
            std::lock_guard lk(windowLock());
            Window* w = findLocked(hwnd);
            if (!w)
                return 0;
            w->text = text ? text : "";
        }
        syncPresenter(hwnd);
        return 1;
    }
    case WM_GETTEXT: {
        char* buffer = reinterpret_cast<char*>(lParam);
        if (!buffer || wParam == 0)
            return 0;
        std::lock_guard lk(windowLock());
        Window* w = findLocked(hwnd);
        if (!w)
            return 0;
        // wParam is the buffer size including the final zero. A size of 5 with the text "Notepad"
        // copies "Note", ends it and returns 4.
        size_t n = std::min(w->text.size(), static_cast<size_t>(wParam - 1));
        std::memcpy(buffer, w->text.data(), n);
        buffer[n] = 0;
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
        std::lock_guard lk(windowLock());
        Window* w = findLocked(hwnd);
        return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        if (beginPaint(hwnd, &ps))
            endPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        return 0;
    case WM_NCHITTEST:
        return hitTest(hwnd, POINT {signedLoWord(static_cast<uintptr_t>(lParam)), signedHiWord(static_cast<uintptr_t>(lParam))});
    case WM_NCACTIVATE:
        return 1;
    case WM_ACTIVATE:
        if (loWord(wParam) != WA_INACTIVE) {
            HWND focus = getFocus();
            // Focus already on the window or one of its descendants is kept, so activation does
            // not pull it away from a control.
            if (!focus || (focus != hwnd && !isChild(hwnd, focus)))
                setFocus(hwnd);
        }
        return 0;
    case WM_NCLBUTTONDOWN:
        if (wParam == HTCAPTION)
            moveLoop(hwnd, POINT {signedLoWord(static_cast<uintptr_t>(lParam)), signedHiWord(static_cast<uintptr_t>(lParam))});
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits of a system command are reserved by Windows and are masked off before
        // comparing.
        switch (wParam & 0xFFF0) {
        // Sent as a message rather than destroying directly, so the window's procedure can refuse
        // to close.
        case SC_CLOSE: sendMessage(hwnd, WM_CLOSE, 0, 0); break;
        case SC_MAXIMIZE: showWindow(hwnd, SW_SHOWMAXIMIZED); break;
        case SC_MINIMIZE: showWindow(hwnd, SW_MINIMIZE); break;
        case SC_RESTORE: showWindow(hwnd, SW_RESTORE); break;
        default: break;
        }
        return 0;
    case WM_SETCURSOR: {
        // A parent may choose the cursor for its children; else the window
        // under the mouse shows its class cursor in its client area.
        HWND parent = nullptr;
        HCURSOR own = nullptr;
        {
            std::lock_guard lk(windowLock());
            Window* w = findLocked(hwnd);
            if (!w)
                return 0;
            if (w->style & WS_CHILD)
                parent = w->parent;
            own = w->cls->wc.hCursor;
        }
        // The parent receives the original wParam, which names the child. If the parent also ends
        // up in this default, the handle test below makes it return 0 without setting its own
        // cursor.
        if (parent && sendMessage(parent, message, wParam, lParam))
            return 1;
        if (reinterpret_cast<HWND>(wParam) != hwnd)
            return 0;
        int16_t hit = static_cast<int16_t>(loWord(static_cast<uintptr_t>(lParam)));
        setCursor(hit == HTCLIENT ? own : loadCursor(nullptr, IDC_ARROW));
        return 0;
    }
    case WM_MOUSEWHEEL: {
        // Unhandled wheel turns go up to the parent.
        HWND parent = nullptr;
        {
            std::lock_guard lk(windowLock());
            Window* w = findLocked(hwnd);
            if (w && (w->style & WS_CHILD))
                parent = w->parent;
        }
        // Each child that leaves the message to this default passes it one level higher; a
        // top-level window ends the climb with 0.
        return parent ? sendMessage(parent, message, wParam, lParam) : 0;
    }
    case WM_SETICON: {
        LRESULT old;
        {
            std::lock_guard lk(windowLock());
            Window* w = findLocked(hwnd);
            if (!w)
                return 0;
            // The previous icon goes back to the sender and is not destroyed here.
            old = reinterpret_cast<LRESULT>(w->icon);
            w->icon = reinterpret_cast<HICON>(lParam);
        }
        syncPresenter(hwnd);
        return old;
    }
    default:
        return 0;
    }
}

} // namespace platform
