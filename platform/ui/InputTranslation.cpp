// Raw input from the presenter becomes Windows messages on the owner thread
// when the queue reaches it: the target (capture, child under the pointer,
// focus) and the hit test are decided there, with the window's own answer
// to WM_NCHITTEST, as the procedure may claim a caption for dragging.
#include "platform/system/CaseFold.h"
#include "platform/controls/Controls.h"
#include "platform/controls/ToolTipShow.h"
#include "platform/ui/Presenter.h"
#include "platform/ui/WindowSystem.h"

namespace platform::ui {

namespace {

// Turns a queued raw input record into the message the program will receive, rewriting the queue
// entry in place. translateRawInput handles closing, geometry, activation and file drops itself
// and passes the rest to the key or mouse path. Those pick a target under windowLock, drop input
// for disabled windows, and fill in the message after the lock is released. A result of true means
// the entry now holds a message to deliver; false means the input was used up or dropped.
WPARAM mouseKeys(const std::array<uint8_t, 256>& keys)
{
    WPARAM k = 0;
    if (keys[VK_LBUTTON] & 0x80) k |= MK_LBUTTON;
    if (keys[VK_RBUTTON] & 0x80) k |= MK_RBUTTON;
    if (keys[VK_MBUTTON] & 0x80) k |= MK_MBUTTON;
    if (keys[VK_SHIFT] & 0x80) k |= MK_SHIFT;
    if (keys[VK_CONTROL] & 0x80) k |= MK_CONTROL;
    return k;
}

// A group box is only a frame drawn around other controls: the pointer
// passes through it (it answers HTTRANSPARENT there).
bool isGroupBoxLocked(const Window& w)
{
    // Button types are numbers within the BS_TYPEMASK bits, not separate flags, so the masked
    // value is compared whole.
    return w.cls && equalsNoCaseAnsi(w.cls->name, WC_BUTTON) && (w.style & BS_TYPEMASK) == BS_GROUPBOX;
}

// The deepest visible child of hwnd under a point in hwnd's client area;
// the first created child lies on top. windowLock held.
HWND childAtLocked(HWND hwnd, POINT p)
{
    Window* w = findLocked(hwnd);
    if (!w)
        return hwnd;
    for (HWND ch : w->children) {
        Window* c = findLocked(ch);
        // Skipping a child lets later siblings under the same point be found, such as the radio
        // buttons inside a group box.
        if (!c || !c->visible || isGroupBoxLocked(*c))
            continue;
        if (p.x >= c->rect.left && p.x < c->rect.right && p.y >= c->rect.top && p.y < c->rect.bottom) {
            RECT cc = clientArea(*c);
            // The point is rebased to the child's client area before going deeper: (35, 50) in a
            // child whose client area starts at (30, 40) becomes (5, 10).
            return childAtLocked(ch, POINT {p.x - cc.left, p.y - cc.top});
        }
    }
    return hwnd;
}

bool enabledChainLocked(Window* w)
{
    // Climbs through parents only while the window is a child, so one disabled ancestor blocks the
    // input, and the walk stops after the top-level window.
    for (; w; w = (w->style & WS_CHILD) ? findLocked(w->parent) : nullptr)
        if (!w->enabled)
            return false;
    return true;
}

UINT clientButtonMessage(const RawInput& r, bool dblClicks)
{
    static const UINT down[] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
    static const UINT up[] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
    static const UINT dbl[] = {WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, WM_MBUTTONDOWN};
    // A button number outside the tables is treated as the left button, which keeps the index in
    // range.
    int b = r.button < 0 || r.button > 2 ? 0 : r.button;
    switch (r.kind) {
    case RawInput::MouseDown: return down[b];
    case RawInput::MouseUp: return up[b];
    // A window class without CS_DBLCLKS gets the second press as an ordinary button down.
    case RawInput::MouseDouble: return dblClicks ? dbl[b] : down[b];
    default: return WM_MOUSEMOVE;
    }
}

UINT nonClientMessage(const RawInput& r)
{
    bool right = r.button == 1;
    switch (r.kind) {
    case RawInput::MouseDown: return right ? WM_NCRBUTTONDOWN : WM_NCLBUTTONDOWN;
    case RawInput::MouseDouble: return right ? WM_NCRBUTTONDOWN : WM_NCLBUTTONDBLCLK;
    case RawInput::MouseUp: return right ? WM_NCRBUTTONUP : WM_NCLBUTTONUP;
    default: return WM_NCMOUSEMOVE;
    }
}

bool translateMouse(QueuedMessage& qm, const std::shared_ptr<ThreadQueue>& q)
{
    RawInput& r = *qm.raw;
    HWND top = qm.msg.hwnd;
    HWND target;
    bool captured;
    bool dblClicks;
    POINT screen, client;
    {
        std::lock_guard lk(windowLock());
        Window* tw = findLocked(top);
        if (!tw)
            return false;
        POINT o = clientOriginLocked(*tw);
        // Raw positions are relative to the top window's client area. With its origin at (100,
        // 80), the point (10, 5) is (110, 85) on screen; a target with its origin at (105, 82)
        // then gets (5, 3).
        screen = {o.x + r.client.x, o.y + r.client.y};
        // A capture handle whose window is gone counts as no capture, so the pointer position
        // decides again.
        captured = q->capture && findLocked(q->capture);
        if (r.kind == RawInput::Wheel) {
            HWND f = q->focus;
            Window* fw = findLocked(f);
            // The wheel follows the keyboard focus, not the pointer, but only if the focus lies
            // inside the top window that received the input.
            target = fw && topLevelLocked(fw) == tw ? f : top;
        } else {
            target = captured ? q->capture : childAtLocked(top, r.client);
        }
        Window* w = findLocked(target);
        if (!w || !enabledChainLocked(w))
            return false; // disabled windows (behind a modal loop) get no input
        POINT to = clientOriginLocked(*w);
        client = {screen.x - to.x, screen.y - to.y};
        dblClicks = (w->cls->wc.style & CS_DBLCLKS) != 0;
    }
    MSG& m = qm.msg;
    m.hwnd = target;
    m.time = r.time;
    m.pt = screen;
    WPARAM keys = mouseKeys(r.keys);
    if (r.kind == RawInput::Wheel) {
        m.message = WM_MOUSEWHEEL;
        m.wParam = makeWParam(static_cast<int32_t>(keys), r.wheelDelta);
        m.lParam = makeLParam(screen.x, screen.y);
        return true;
    }
    if (r.kind == RawInput::MouseDown || r.kind == RawInput::MouseDouble) {
        // Activation comes before the hit test and the button message, so the program handles the
        // click with its window already active.
        if (getActiveWindow() != top)
            setActiveWindow(top);
    }
    LRESULT hit = HTCLIENT;
    // A capturing window is not hit tested: it gets client messages wherever the pointer is, and
    // its coordinates may then be negative or beyond its size.
    if (!captured) {
        // Runs the program's own procedure, which is why it happens outside the lock taken above.
        hit = callProcedure(target, WM_NCHITTEST, 0, makeLParam(screen.x, screen.y));
        // The window under the mouse picks the cursor; the widget shows it.
        UINT mouseMessage = hit == HTCLIENT ? clientButtonMessage(r, dblClicks) : nonClientMessage(r);
        uintptr_t before = cursorOverride();
        callProcedure(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target),
            makeLParam(static_cast<int32_t>(hit), static_cast<int32_t>(mouseMessage)));
        // The presenter is updated only if handling WM_SETCURSOR changed the override, not on
        // every mouse move.
        if (cursorOverride() != before)
            syncPresenter(top);
        if (r.kind == RawInput::MouseMove)
            controls::noteHover(target);
    }
    if (hit == HTCLIENT) {
        m.message = clientButtonMessage(r, dblClicks);
        m.wParam = keys;
        m.lParam = makeLParam(client.x, client.y);
        return true;
    }
    if (hit == HTNOWHERE || hit == HTERROR || hit == HTTRANSPARENT)
        return false;
    m.message = nonClientMessage(r);
    // Non-client messages carry the hit code in wParam and screen coordinates in lParam, unlike
    // client messages, which carry key flags and client coordinates.
    m.wParam = static_cast<WPARAM>(hit);
    m.lParam = makeLParam(screen.x, screen.y);
    return true;
}

bool translateKey(QueuedMessage& qm, const std::shared_ptr<ThreadQueue>& q)
{
    RawInput& r = *qm.raw;
    HWND top = qm.msg.hwnd;
    HWND target = top;
    {
        std::lock_guard lk(windowLock());
        Window* tw = findLocked(top);
        if (!tw)
            return false;
        Window* fw = findLocked(q->focus);
        // Focus in another top-level window is ignored, and the key goes to the window that
        // received it.
        if (fw && topLevelLocked(fw) == tw)
            target = q->focus;
        if (!enabledChainLocked(findLocked(target)))
            return false;
    }
    // F10 is a system key even without Alt, as on Windows.
    bool alt = (r.keys[VK_MENU] & 0x80) || r.vk == VK_F10 || r.vk == VK_MENU;
    bool down = r.kind == RawInput::KeyDown;
    MSG& m = qm.msg;
    m.hwnd = target;
    m.time = r.time;
    m.message = down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
    m.wParam = r.vk;
    // Repeat count 1 sits in the low word and the scan code in bits 16 to 23. Scan code 0x1E gives
    // 0x001E0001 when first pressed and 0xC01E0001 when released.
    uint32_t lp = 1u | ((r.scanCode & 0xFF) << 16);
    // Bit 29 reports Alt held, so F10 does not set it although it uses the system messages.
    if (alt && r.vk != VK_F10)
        lp |= 1u << 29;
    // Bit 30 says the key was down before, which holds for repeats and for every release.
    if (!down || r.repeat)
        lp |= 1u << 30;
    if (!down)
        lp |= 1u << 31;
    m.lParam = static_cast<LPARAM>(lp);
    return true;
}

} // namespace

bool translateRawInput(QueuedMessage& qm)
{
    auto q = currentQueue();
    RawInput& r = *qm.raw;
    HWND top = qm.msg.hwnd;
    switch (r.kind) {
    case RawInput::Close:
        // Closing arrives as a system command, so the procedure can step in here and again at the
        // WM_CLOSE that the default handling sends.
        qm.msg = {top, WM_SYSCOMMAND, SC_CLOSE, 0, r.time, r.screen};
        return true;
    case RawInput::Moved:
        applySystemGeometry(top, r.geometry);
        return false;
    case RawInput::Activated:
        if (getActiveWindow() != top && isWindowVisible(top))
            setActiveWindow(top);
        return false;
    case RawInput::Deactivated:
        return false;
    case RawInput::Drop: {
        {
            std::lock_guard lk(windowLock());
            Window* w = findLocked(top);
            // Checked before makeDrop is called, so no drop object is made for a window that would
            // not take it.
            if (!w || !(w->exStyle & WS_EX_ACCEPTFILES) || !w->enabled)
                return false;
        }
        qm.msg = {top, WM_DROPFILES, reinterpret_cast<WPARAM>(makeDrop(r.files, r.client)), 0, r.time, r.screen};
        return true;
    }
    case RawInput::KeyDown:
    case RawInput::KeyUp:
        return translateKey(qm, q);
    default:
        return translateMouse(qm, q);
    }
}

} // namespace platform::ui
