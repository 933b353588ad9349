// Tool tips: a list of tools (a window, or a rectangle of one, by id) with
// their texts; a text given as LPSTR_TEXTCALLBACK is asked of the tool's
// window with TTN_NEEDTEXT when it is needed. With a display the tip shows
// next to the pointer through Qt.
#include "platform/controls/ControlState.h"
#include "platform/controls/ResponderHooks.h"
#include "platform/controls/ToolTipShow.h"

#include "platform/system/Text.h"
#include "platform/ui/QtHost.h"

#include <QCursor>
#include <QToolTip>

#include <map>
#include <mutex>

namespace platform::controls {

namespace {

constexpr size_t kMaxTools = 4096;

// One registered tool, identified by hwnd and id together, which is what find compares. When
// callback is set, text stays empty and textOf asks hwnd for the words. With TTF_IDISHWND the id
// is itself a window handle, and noteHover compares it with the window under the pointer.
struct Tool {
    UINT flags = 0;
    HWND hwnd = nullptr;
    uintptr_t id = 0;
    RECT rect;
    bool callback = false;
    std::string text;
    LPARAM lParam = 0;
};

struct ToolTipState final : ControlBase {
    std::vector<Tool> tools;
    bool active = true;
};

// Tool windows whose tips show on hover, with the tip window that has them.
struct HoverTools {
    std::mutex m;
    std::map<HWND, HWND> tipOf;
};

// Allocated once and not deleted, so the map and its mutex are still there for windows that go
// away while static objects are being destroyed.
HoverTools& hoverTools()
{
    static HoverTools* h = new HoverTools;
    return *h;
}

// Hover state is per thread: t_hovered lets noteHover skip repeated moves over one window, and
// t_tipShown tells whether there is a tip to take down.
thread_local HWND t_hovered = nullptr;
thread_local bool t_tipShown = false;

// Drops the hover entries that point at tip; a null tool means whatever tool they are for, as on
// WM_DESTROY. The test of the value matters because the map is keyed by tool window: a window
// since added to another tip must keep its entry.
void forgetHover(HWND tip, HWND tool)
{
    auto& h = hoverTools();
    std::lock_guard lk(h.m);
    for (auto it = h.tipOf.begin(); it != h.tipOf.end();)
        if (it->second == tip && (!tool || it->first == tool))
            it = h.tipOf.erase(it);
        else
            ++it;
}

Tool* find(ToolTipState& st, const TOOLINFO* ti)
{
    if (!ti)
        return nullptr;
    for (Tool& t : st.tools)
        if (t.hwnd == ti->hwnd && t.id == ti->uId)
            return &t;
    return nullptr;
}

// A callback tool's window may answer TTN_NEEDTEXT by pointing lpszText at its own text or by
// filling szText; lpszText wins when it is set.
std::string textOf(HWND tip, const Tool& t)
{
    if (!t.callback)
        return t.text;
    NMTTDISPINFO info;
    info.hdr.hwndFrom = tip;
    info.hdr.idFrom = t.id;
    info.hdr.code = TTN_NEEDTEXT;
    info.uFlags = t.flags;
    info.lParam = t.lParam;
    if (t.hwnd)
        sendMessage(t.hwnd, WM_NOTIFY, t.id, reinterpret_cast<LPARAM>(&info));
    if (info.lpszText && info.lpszText != LPSTR_TEXTCALLBACK)
        return boundedText(info.lpszText, 1024);
    return boundedText(info.szText, sizeof info.szText);
}

LRESULT handleToolTip(ToolTipState& st, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* ti = reinterpret_cast<TOOLINFO*>(lParam);
    switch (message) {
    case TTM_ADDTOOL: {
        if (!ti || st.tools.size() >= kMaxTools)
            return 0;
        Tool t;
        t.flags = ti->uFlags;
        t.hwnd = ti->hwnd;
        t.id = ti->uId;
        t.rect = ti->rect;
        t.callback = ti->lpszText == LPSTR_TEXTCALLBACK;
        t.text = t.callback ? std::string() : boundedText(ti->lpszText, 1024);
        t.lParam = ti->lParam;
        // A second add with the same hwnd and id replaces the tool, so the pair stays unique and
        // find has one answer.
        if (Tool* old = find(st, ti))
            *old = t;
        else
            st.tools.push_back(t);
        // A tool given as a rectangle has no window of its own to watch and is not entered here. A
        // window added to two tips belongs to the later one.
        if ((t.flags & TTF_IDISHWND) && (t.flags & TTF_SUBCLASS) && t.id) {
            auto& h = hoverTools();
            std::lock_guard lk(h.m);
            h.tipOf[reinterpret_cast<HWND>(t.id)] = hwnd;
        }
        return 1;
    }
    case TTM_DELTOOL:
        for (size_t i = 0; ti && i < st.tools.size(); ++i)
            if (st.tools[i].hwnd == ti->hwnd && st.tools[i].id == ti->uId) {
                forgetHover(hwnd, reinterpret_cast<HWND>(ti->uId));
                st.tools.erase(st.tools.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        return 0;
    case TTM_UPDATETIPTEXT:
        if (Tool* t = find(st, ti)) {
            t->callback = ti->lpszText == LPSTR_TEXTCALLBACK;
            t->text = t->callback ? std::string() : boundedText(ti->lpszText, 1024);
        }
        return 0;
    case TTM_GETTEXT:
        // The caller's buffer holds 80 bytes, as the message has always meant.
        if (Tool* t = find(st, ti); t && ti->lpszText && ti->lpszText != LPSTR_TEXTCALLBACK)
            copyOut(textOf(hwnd, *t), ti->lpszText, wParam ? static_cast<size_t>(wParam) : 80);
        return 0;
    case TTM_GETTOOLCOUNT:
        return static_cast<LRESULT>(st.tools.size());
    case TTM_ACTIVATE:
        st.active = wParam != 0;
        if (!st.active)
            showToolTip(hwnd, {});
        return 0;
    case WM_DESTROY:
        forgetHover(hwnd, nullptr);
        return defWindowProc(hwnd, message, wParam, lParam);
    default:
        return defWindowProc(hwnd, message, wParam, lParam);
    }
}

} // namespace

void noteHover(HWND hwnd)
{
    if (hwnd == t_hovered)
        return;
    t_hovered = hwnd;
    // The tip is looked up under the lock, which is released before textOf sends its message: the
    // receiver may add or delete tools, and that takes the same mutex.
    HWND tip = nullptr;
    {
        auto& h = hoverTools();
        std::lock_guard lk(h.m);
        if (auto it = h.tipOf.find(hwnd); it != h.tipOf.end())
            tip = it->second;
    }
    std::string text;
    if (auto st = tip ? stateAs<ToolTipState>(tip) : nullptr; st && st->active)
        for (const Tool& t : st->tools)
            if (t.id == reinterpret_cast<uintptr_t>(hwnd) && (t.flags & TTF_IDISHWND)) {
                text = textOf(tip, t);
                break;
            }
    // With nothing to show and nothing shown, no work is posted to the GUI thread. An empty text
    // after a shown tip does go through and hides it.
    if (text.empty() && !t_tipShown)
        return;
    t_tipShown = !text.empty();
    showToolTip(hwnd, text);
}

void showToolTip(HWND hwnd, const std::string& text)
{
    (void)hwnd;
    if (!interactiveDisplay())
        return;
    // Converted here and captured by value, since the posted lambda may run after the caller's
    // string is gone.
    QString q = QString::fromStdString(ansiToUtf8(text));
    ui::QtHost::post([q] {
        if (q.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(QCursor::pos(), q);
    });
}

LRESULT toolTipProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return controlProc<ToolTipState, handleToolTip>(hwnd, message, wParam, lParam);
}

} // namespace platform::controls
