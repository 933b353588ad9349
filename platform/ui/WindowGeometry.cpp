// Where windows are and whether they show: frame insets, client areas,
// show commands, moves and sizes with the top-most state, screen metrics.
// Changes made from a thread that does not own the window run on the owner
// thread, so WM_SIZE and WM_MOVE always reach the procedure there.
#include "platform/system/LastError.h"
#include "platform/ui/Presenter.h"
#include "platform/ui/WindowService.h"
#include "platform/ui/WindowSystem.h"

#include <algorithm>

namespace platform::ui {

namespace {

// insets and getSystemMetrics both use these sizes, so a layout computed from the metrics agrees
// with clientArea.
constexpr int32_t kFrame = 4;      // sizing border
constexpr int32_t kDialogFrame = 3;
constexpr int32_t kCaption = 19;

// WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so both bits are compared; testing for either
// would give a plain border a caption. WS_CAPTION with WS_THICKFRAME gives {4, 23, 4, 4},
// WS_CAPTION alone {3, 22, 3, 3} and WS_BORDER alone {1, 1, 1, 1}.
RECT insets(uint32_t style)
{
    int32_t f = 0;
    if (style & WS_THICKFRAME)
        f = kFrame;
    else if ((style & WS_DLGFRAME) || (style & WS_CAPTION) == WS_CAPTION)
        f = kDialogFrame;
    else if (style & WS_BORDER)
        f = 1;
    RECT r {f, f, f, f};
    if ((style & WS_CAPTION) == WS_CAPTION)
        r.top += kCaption;
    return r;
}

// The frame of a window: a top-level window's menu bar takes a row of it.
RECT insets(const Window& w)
{
    RECT r = insets(w.style);
    if (w.menuBar && !(w.style & WS_CHILD))
        r.top += kMenuRowHeight;
    return r;
}

// Also false for a window that does not exist, so callers check that first and then take false to
// mean another thread's window.
bool ownedByCaller(HWND hwnd)
{
    std::lock_guard lk(windowLock());
    Window* w = findLocked(hwnd);
    return w && w->queue->tid == currentThreadId();
}

// The whole window again, and every visible child in it: they all draw
// into the one back buffer, which the window's own paint covers.
void invalidateAllLocked(Window& w)
{
    RECT c = clientArea(w);
    invalidateLocked(w, QRegion(0, 0, c.right - c.left, c.bottom - c.top), true);
}

// Resizes the back buffer of a top-level window, keeping what it shows.
void resizeBackLocked(Window& w)
{
    // A child has no buffer of its own; it draws in that of its top-level window.
    if (w.style & WS_CHILD)
        return;
    RECT c = clientArea(w);
    // At least 1x1, because a QImage without size has no lines to draw in, even when the client
    // area is empty.
    int32_t cw = std::max(c.right - c.left, 1), ch = std::max(c.bottom - c.top, 1);
    if (w.back.width() == cw && w.back.height() == ch)
        return;
    QImage next(cw, ch, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so what the old picture does not cover must be filled.
    // Going from 100x50 to 80x60 keeps 80 pixels of 50 rows and leaves 10 white rows below.
    next.fill(0xFFFFFFFF);
    for (int y = 0; y < std::min(ch, w.back.height()); ++y)
        std::copy_n(reinterpret_cast<const uint32_t*>(w.back.constScanLine(y)), std::min(cw, w.back.width()),
            reinterpret_cast<uint32_t*>(next.scanLine(y)));
    w.back = std::move(next);
}

// Takes what it needs under the lock and calls the procedure after letting it go, since the
// procedure may call back into functions here that lock again. WM_MOVE goes out before WM_SIZE.
void sendSizeAndMove(HWND hwnd, bool sized, bool moved)
{
    RECT c;
    WPARAM kind;
    bool child;
    {
        std::lock_guard lk(windowLock());
        Window* w = findLocked(hwnd);
        if (!w)
            return;
        c = clientArea(*w);
        kind = w->maximized ? SIZE_MAXIMIZED : w->minimized ? SIZE_MINIMIZED : SIZE_RESTORED;
        child = (w->style & WS_CHILD) != 0;
    }
    if (moved) {
        // A child's position is told relative to its parent's client area, which is how its rect
        // is kept; a top-level window's is told in screen coordinates.
        POINT o {c.left, c.top};
        if (!child) {
            o = {0, 0};
            clientToScreen(hwnd, &o);
        }
        callProcedure(hwnd, WM_MOVE, 0, makeLParam(o.x, o.y));
    }
    if (sized) {
        int32_t cw = kind == SIZE_MINIMIZED ? 0 : c.right - c.left;
        int32_t ch = kind == SIZE_MINIMIZED ? 0 : c.bottom - c.top;
        callProcedure(hwnd, WM_SIZE, kind, makeLParam(cw, ch));
    }
}

// A shown top-level window with a frame gets WM_NCPAINT (wParam 1: all of
// it) when it shows or changes size, to draw its frame if it wants to.
void sendFramePaint(HWND hwnd)
{
    {
        std::lock_guard lk(windowLock());
        Window* w = findLocked(hwnd);
        if (!w || (w->style & WS_CHILD) || !w->visible || w->minimized)
            return;
        RECT in = insets(*w);
        // The insets include the menu row, so a borderless window with a menu bar still counts as
        // framed.
        if (!in.left && !in.top)
            return;
    }
    callProcedure(hwnd, WM_NCPAINT, 1, 0);
}

// Moves the window and tells its procedure; windowLock not held.
void placeWindow(HWND hwnd, const RECT& r, bool redraw)
{
    bool sized = false, moved = false;
    {
        std::lock_guard lk(windowLock());
        Window* w = findLocked(hwnd);
        if (!w)
            return;
        sized = (r.right - r.left) != (w->rect.right - w->rect.left) || (r.bottom - r.top) != (w->rect.bottom - w->rect.top);
        moved = r.left != w->rect.left || r.top != w->rect.top;
        // Has to be read before the rect is replaced: the growth test below compares it with the
        // new client area.
        RECT oldClient = clientArea(*w);
        const RECT oldRect = w->rect;
        w->rect = r;
        // A child draws in its parent's buffer: where it was and where it
        // goes are drawn again, it and what lay under it.
        if ((w->style & WS_CHILD) && w->visible && redraw && (sized || moved)) {
            uncoverLocked(*w, oldRect);
            uncoverLocked(*w, r);
        }
        if (sized) {
            // The buffer must have its new size before the area of that size is marked for
            // drawing.
            resizeBackLocked(*w);
            RECT c = clientArea(*w);
            UINT cs = w->cls->wc.style;
            const int32_t cw = c.right - c.left, ch = c.bottom - c.top;
            const int32_t oldW = oldClient.right - oldClient.left, oldH = oldClient.bottom - oldClient.top;
            // What a grown window uncovers is blank buffer until its
            // background is erased there. The erase fills the whole client
            // area, so the window and its children are drawn again whole.
            const bool grown = cw > oldW || ch > oldH;
            // From 200x100 to 250x100 the window has grown and is drawn again whole. From 200x100
            // to 150x100 that happens only with CS_HREDRAW, as the remaining pixels are still
            // right. Without redraw nothing is marked.
            if (redraw && (grown || ((cs & CS_HREDRAW) && cw != oldW) || ((cs & CS_VREDRAW) && ch != oldH)))
                invalidateLocked(*w, QRegion(0, 0, cw, ch), true);
        }
        wake(*w->queue);
    }
    if (sized || moved)
        sendSizeAndMove(hwnd, sized, moved);
    if (sized)
        sendFramePaint(hwnd);
}

} // namespace

// The result is in the coordinates of rect: the screen for a top-level window, the parent's client
// area for a child. A window smaller than its frame gets an empty area, never a negative one: 5
// wide with a border of 4 gives left 4 and right 1, and right is raised to 4.
RECT clientArea(const Window& w)
{
    RECT in = insets(w);
    RECT c {w.rect.left + in.left, w.rect.top + in.top, w.rect.right - in.right, w.rect.bottom - in.bottom};
    if (c.right < c.left)
        c.right = c.left;
    if (c.bottom < c.top)
        c.bottom = c.top;
    return c;
}

// Adds up the client origins from the window to its top-level ancestor, because each child's rect
// counts from its parent's client area. A borderless child at (10, 10) in a window whose client
// area starts at (104, 123) gives (114, 133). When a parent is gone, the sum so far is returned.
POINT clientOriginLocked(const Window& w)
{
    RECT c = clientArea(w);
    POINT o {c.left, c.top};
    const Window* cur = &w;
    while ((cur->style & WS_CHILD) && cur->parent) {
        Window* p = findLocked(cur->parent);
        if (!p)
            break;
        RECT pc = clientArea(*p);
        o.x += pc.left;
        o.y += pc.top;
        cur = p;
    }
    return o;
}

void applySystemGeometry(HWND hwnd, const RECT& clientOnScreen)
{
    RECT r;
    {
        std::lock_guard lk(windowLock());
        Window* w = findLocked(hwnd);
        if (!w || (w->style & WS_CHILD))
            return;
        RECT in = insets(*w);
        // The reverse of clientArea: with insets {4, 23, 4, 4}, client {104, 123, 304, 223}
        // becomes window {100, 100, 308, 227}.
        r = {clientOnScreen.left - in.left, clientOnScreen.top - in.top, clientOnScreen.right + in.right,
            clientOnScreen.bottom + in.bottom};
        // A report of the place the window already has ends here, so it causes no further WM_MOVE
        // or WM_SIZE.
        if (r.left == w->rect.left && r.top == w->rect.top && r.right == w->rect.right && r.bottom == w->rect.bottom)
            return;
    }
    placeWindow(hwnd, r, true);
}

void setWindowMenuBar(HWND hwnd, std::shared_ptr<const MenuBarState> bar, uint64_t serial)
{
    // Carries the decision out of the locked block, since running on the owner, calling the
    // procedure and syncing are all done after the lock is let go.
    enum { Stored, RowChanged, ForOwner } outcome;
    {
        std::lock_guard lk(windowLock());
        Window* w = findLocked(hwnd);
        // Bars may arrive from several threads out of order: one with a lower serial than the
        // stored bar is out of date and dropped, while an equal serial is taken.
        if (!w || (w->style & WS_CHILD) || serial < w->menuBarSerial)
            return;
        // Compares only whether there is a bar: none to some is a change, one bar to another is
        // not.
        const bool rowChanged = !w->menuBar != !bar;
        // Only a bar coming or going resizes the client area, which the
        // owner thread does; a state change is stored from any thread.
        if (rowChanged && w->queue->tid != currentThreadId()) {
            outcome = ForOwner;
        } else {
            w->menuBar = bar;
            w->menuBarSerial = serial;
            outcome = rowChanged ? RowChanged : Stored;
            if (rowChanged) {
                resizeBackLocked(*w);
                invalidateAllLocked(*w);
                wake(*w->queue);
            }
        }
    }
    if (outcome == ForOwner) {
        // Nothing has been stored yet. The owner runs the whole function again, serial check
        // included, so a newer bar set in the meantime wins.
        runOnOwner(hwnd, [&] { setWindowMenuBar(hwnd, bar, serial); });
        return;
    }
    if (outcome == RowChanged) {
        // The rect stays the same, but the menu row shifts the top of the client area and changes
        // its height, so both messages are due.
        sendSizeAndMove(hwnd, true, true);
        sendFramePaint(hwnd);
    }
    syncPresenter(hwnd);
}

} // namespace platform::ui

namespace platform {

using namespace ui;

// Returns whether the window was visible before, not whether the command worked; an unknown window
// also gives false. State is changed under the lock, and the messages follow once it is released.
bool showWindow(HWND hwnd, int32_t command)
{
    if (isRemoteHandle(hwnd))
        return WindowService::instance().remoteShow(hwnd, command);
    if (!isWindow(hwnd)) {
        setLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    if (!ownedByCaller(hwnd)) {
        bool was = false;
        runOnOwner(hwnd, [&] { was = showWindow(hwnd, command); });
        return was;
    }
    bool was, becomesVisible, sized = false, moved = false, activate = false;
    bool isChildWindow;
    {
        std::lock_guard lk(windowLock());
        Window* w = findLocked(hwnd);
        if (!w)
            return false;
        was = w->visible;
        isChildWindow = (w->style & WS_CHILD) != 0;
        RECT before = w->rect;
        bool wasMax = w->maximized, wasMin = w->minimized;
        switch (command) {
        case SW_HIDE:
            w->visible = false;
            if (was)
                uncoverLocked(*w, w->rect);
            break;
        case SW_SHOWMAXIMIZED:
            // Only a normal rect is saved. Maximizing and then minimizing a window must not
            // replace it with the maximized one, or restoring would have no normal size to return
            // to.
            if (!w->maximized && !w->minimized)
                w->restoreRect = w->rect;
            if (!isChildWindow) {
                POINT s = screenSize();
                RECT in = insets(w->style);
                int32_t f = in.left;
                // The side and bottom borders hang off the screen. With a border of 4 on a
                // 1920x1080 screen the rect is {-4, -4, 1924, 1084}; with a caption and no menu
                // bar the client area runs from y 19 to 1080 at full width.
                w->rect = {-f, -f, s.x + f, s.y + f};
            }
            w->maximized = true;
            w->minimized = false;
            w->visible = true;
            activate = true;
            break;
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
        case SW_SHOWMINNOACTIVE:
            if (!w->maximized && !w->minimized)
                w->restoreRect = w->rect;
            // The rect is left alone and the window still counts as visible; minimized is a state
            // of its own.
            w->minimized = true;
            w->visible = true;
            break;
        case SW_SHOWNORMAL:
        case SW_RESTORE:
        case SW_SHOWDEFAULT:
            if (w->maximized || w->minimized)
                w->rect = w->restoreRect;
            w->maximized = w->minimized = false;
            w->visible = true;
            activate = true;
            break;
        case SW_SHOW:
            w->visible = true;
            activate = true;
            break;
        case SW_SHOWNA:
        case SW_SHOWNOACTIVATE:
            w->visible = true;
            break;
        default:
            // No state has been touched at this point, so an unknown command leaves the window as
            // it was.
            setLastError(ERROR_INVALID_PARAMETER);
            return was;
        }
        becomesVisible = w->visible && !was;
        // A change of state counts as a change of size even with an equal rect: minimizing keeps
        // the rect, yet the procedure must get its WM_SIZE.
        sized = (w->rect.right - w->rect.left) != (before.right - before.left)
            || (w->rect.bottom - w->rect.top) != (before.bottom - before.top) || wasMax != w->maximized
            || wasMin != w->minimized;
        moved = w->rect.left != before.left || w->rect.top != before.top;
        if (sized)
            resizeBackLocked(*w);
        if (becomesVisible || sized)
            invalidateAllLocked(*w);
        if (!w->visible) {
            auto& q = *w->queue;
            // A hidden window may not stay its queue's active window.
            if (q.active == hwnd)
                q.active = nullptr;
        }
        wake(*w->queue);
    }
    // Every command accepted above except SW_HIDE leaves the window visible, so this sends the
    // message only when visibility really changes. Move, size and frame messages come after it,
    // activation last.
    if (was != (command != SW_HIDE))
        callProcedure(hwnd, WM_SHOWWINDOW, command != SW_HIDE, 0);
    if (sized || moved)
        sendSizeAndMove(hwnd, sized, moved);
    if (becomesVisible || sized)
        sendFramePaint(hwnd);
    if (!isChildWindow && command != SW_HIDE)
        refreshMinMaxInfo(hwnd);
    syncPresenter(hwnd);
    if (activate && !isChildWindow)
        setActiveWindow(hwnd);
    return was;
}

bool isWindowVisible(HWND hwnd)
{
    {
        std::lock_guard lk(windowLock());
        Window* w = findLocked(hwnd);
        // A window found here, or a handle that is not remote, is answered under the lock. A child
        // shows only if each ancestor up to the top-level window does, and a missing parent means
        // not visible. A remote handle is asked about below, after the lock is let go.
        if (w || !isRemoteHandle(hwnd)) {
            while (w) {
                if (!w->visible)
                    return false;
                if (!(w->style & WS_CHILD))
                    return true;
                w = findLocked(w->parent);
            }
            return false;
        }
    }
    bool visible = false;
    // A window whose process gives no answer counts as hidden.
    return WindowService::instance().remoteInfo(hwnd, nullptr, &visible) && visible;
}

bool isZoomed(HWND hwnd)
{
    std::lock_guard lk(windowLock());
    Window* w = findLocked(hwnd);
    return w && w->maximized;
}

bool isIconic(HWND hwnd)
{
    std::lock_guard lk(windowLock());
    Window* w = findLocked(hwnd);
    return w && w->minimized;
}

// Returns whether the window was disabled before, so false can mean that it was enabled or that it
// does not exist. Setting the state it already has sends no WM_ENABLE.
bool enableWindow(HWND hwnd, bool enable)
{
    bool wasDisabled;
    {
        std::lock_guard lk(windowLock());
        Window* w = findOrFailLocked(hwnd);
        if (!w)
            return false;
        wasDisabled = !w->enabled;
        if (w->enabled == enable)
            return wasDisabled;
        w->enabled = enable;
        // A window that is disabled while it holds the mouse capture loses it, so the capture does
        // not stay with a window that takes no input.
        if (!enable && w->queue->capture == hwnd)
            w->queue->capture = nullptr;
    }
    sendMessage(hwnd, WM_ENABLE, enable, 0);
    syncPresenter(hwnd);
    return wasDisabled;
}

bool isWindowEnabled(HWND hwnd)
{
    std::lock_guard lk(windowLock());
    Window* w = findLocked(hwnd);
    return w && w->enabled;
}

bool setWindowPos(HWND hwnd, HWND insertAfter, int32_t x, int32_t y, int32_t cx, int32_t cy, UINT flags)
{
    if (!isWindow(hwnd) || isRemoteHandle(hwnd)) {
        setLastError(isRemoteHandle(hwnd) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    if (!ownedByCaller(hwnd)) {
        bool ok = false;
        runOnOwner(hwnd, [&] { ok = setWindowPos(hwnd, insertAfter, x, y, cx, cy, flags); });
        return ok;
    }
    RECT r;
    {
        std::lock_guard lk(windowLock());
        Window* w = findLocked(hwnd);
        if (!w)
            return false;
        r = w->rect;
        if (!(flags & SWP_NOMOVE)) {
            // Moving shifts all four edges and so keeps the size: {10, 10, 110, 60} moved to (30,
            // 20) becomes {30, 20, 130, 70}. The size is applied after this, from the new corner,
            // with negative values taken as 0.
            int32_t dx = x - r.left, dy = y - r.top;
            r = {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
        }
        if (!(flags & SWP_NOSIZE))
            r = {r.left, r.top, r.left + std::max(cx, 0), r.top + std::max(cy, 0)};
        if (!(flags & SWP_NOZORDER) && !(w->style & WS_CHILD)) {
            // Of insertAfter only these two values have an effect, and only on top-level windows;
            // others leave the state alone.
            if (insertAfter == HWND_TOPMOST)
                w->exStyle |= WS_EX_TOPMOST;
            else if (insertAfter == HWND_NOTOPMOST)
                w->exStyle &= ~WS_EX_TOPMOST;
        }
    }
    placeWindow(hwnd, r, !(flags & SWP_NOREDRAW));
    if (!(getWindowLongPtr(hwnd, GWL_STYLE) & WS_CHILD))
        refreshMinMaxInfo(hwnd);
    // showWindow syncs the presenter itself, so only the last branch has to. If both flags are
    // set, showing wins.
    if (flags & SWP_SHOWWINDOW)
        showWindow(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    else if (flags & SWP_HIDEWINDOW)
        showWindow(hwnd, SW_HIDE);
    else
        syncPresenter(hwnd);
    if (!(flags & (SWP_NOACTIVATE | SWP_HIDEWINDOW)) && isWindowVisible(hwnd) && getParent(hwnd) == nullptr)
        setActiveWindow(hwnd);
    return true;
}

bool moveWindow(HWND hwnd, int32_t x, int32_t y, int32_t width, int32_t height, bool repaint)
{
    // SWP_NOZORDER keeps the null insertAfter from meaning anything, and SWP_NOACTIVATE lets a
    // program lay out windows without changing the active one.
    return setWindowPos(hwnd, nullptr, x, y, width, height,
        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0u : UINT(SWP_NOREDRAW)));
}

bool getWindowRect(HWND hwnd, RECT* out)
{
    std::lock_guard lk(windowLock());
    Window* w = findLocked(hwnd);
    if (!w || !out) {
        setLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    RECT r = w->rect;
    if ((w->style & WS_CHILD) && w->parent) {
        if (Window* p = findLocked(w->parent)) {
            // A child's rect counts from its parent's client area, so the parent's origin on the
            // screen is added to get screen coordinates.
            POINT o = clientOriginLocked(*p);
            r = {r.left + o.x, r.top + o.y, r.right + o.x, r.bottom + o.y};
        }
    }
    *out = r;
    return true;
}

bool getClientRect(HWND hwnd, RECT* out)
{
    std::lock_guard lk(windowLock());
    Window* w = findLocked(hwnd);
    if (!w || !out) {
        setLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    RECT c = clientArea(*w);
    *out = {0, 0, c.right - c.left, c.bottom - c.top};
    return true;
}

bool clientToScreen(HWND hwnd, POINT* point)
{
    std::lock_guard lk(windowLock());
    Window* w = findLocked(hwnd);
    if (!w || !point)
        return false;
    POINT o = clientOriginLocked(*w);
    point->x += o.x;
    point->y += o.y;
    return true;
}

bool screenToClient(HWND hwnd, POINT* point)
{
    std::lock_guard lk(windowLock());
    Window* w = findLocked(hwnd);
    if (!w || !point)
        return false;
    POINT o = clientOriginLocked(*w);
    point->x -= o.x;
    point->y -= o.y;
    return true;
}

bool adjustWindowRectEx(RECT* rect, uint32_t style, bool menu, uint32_t)
{
    if (!rect)
        return false;
    // An overlapped window has no style bit to test, as WS_OVERLAPPED is 0; what is neither child
    // nor popup is taken for one and gets a caption. Style 0 without a menu turns {0, 0, 200, 100}
    // into {-3, -22, 203, 103}.
    if (!(style & (WS_CHILD | WS_POPUP)))
        style |= WS_CAPTION;
    RECT in = insets(style);
    rect->left -= in.left;
    rect->top -= in.top + (menu ? kMenuRowHeight : 0);
    rect->right += in.right;
    rect->bottom += in.bottom;
    return true;
}

int32_t getSystemMetrics(int32_t index)
{
    switch (index) {
    case SM_CXSCREEN: return screenSize().x;
    case SM_CYSCREEN: return screenSize().y;
    case SM_CXFULLSCREEN: return screenSize().x;
    // The client height of a maximized window with a caption and no menu bar: 1061 on a screen
    // 1080 high, the same as showWindow yields.
    case SM_CYFULLSCREEN: return screenSize().y - kCaption;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return 16;
    case SM_CYCAPTION: return kCaption;
    case SM_CYMENU: return kMenuRowHeight;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return kDialogFrame;
    case SM_CXFRAME:
    case SM_CYFRAME: return kFrame;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    case SM_CXMIN: return 112;
    case SM_CYMIN: return 27;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return 4;
    case SM_CMOUSEBUTTONS: return 3;
    // An index not listed gives 0 without setting an error.
    default: return 0;
    }
}

} // namespace platform
