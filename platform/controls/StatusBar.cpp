// Status bar: panes given by their right edges (-1: to the end), a text
// per pane, a background colour. A progress pane is a progress bar made a
// child of the bar over a pane's rectangle (SB_GETRECT), as programs do.
#include "platform/controls/ControlState.h"

namespace platform::controls {

namespace {

// Keeps a status bar's panes in three parallel vectors (right edge, text, type bits) and paints
// them from there. SB_SETPARTS sizes all three together, so one index fits each of them, and a new
// bar has a single pane to the end. createStatusProgressPane asks SB_GETRECT for a pane's place,
// so the parts must be set before it is called.
constexpr int32_t kMaxParts = 256;

struct StatusState final : ControlBase {
    std::vector<int32_t> edges {-1};
    std::vector<std::string> texts {std::string()};
    std::vector<uint32_t> kinds {0};
    bool simple = false;
    bool hasColor = false;
    uint32_t color = 0;
    int32_t minHeight = 20;
};

LRESULT handleStatus(StatusState& st, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: {
        // a status bar lies along its parent's bottom edge
        RECT pc;
        // In a parent with a client area of 600 by 400 the bar goes to 0, 380 and is 600 by 20.
        if (HWND parent = getParent(hwnd); parent && getClientRect(parent, &pc))
            moveWindow(hwnd, 0, pc.bottom - st.minHeight, pc.right, st.minHeight, false);
        return 0;
    }
    case WM_SIZE:
        return 0;
    case SB_SETPARTS: {
        auto* edges = reinterpret_cast<const int32_t*>(lParam);
        if (wParam == 0 || wParam > kMaxParts || !edges)
            return 0;
        st.edges.assign(edges, edges + wParam);
        // Panes that remain keep their text; added ones start empty.
        st.texts.resize(wParam);
        st.kinds.resize(wParam);
        invalidateRect(hwnd, nullptr, false);
        return 1;
    }
    case SB_GETPARTS: {
        auto* out = reinterpret_cast<int32_t*>(lParam);
        // The count returned is that of all panes, even with no array or a shorter one, so a
        // caller can ask for it first.
        for (size_t i = 0; out && i < st.edges.size() && i < wParam; ++i)
            out[i] = st.edges[i];
        return static_cast<LRESULT>(st.edges.size());
    }
    case SB_SETTEXT: {
        size_t part = wParam & 0xFF;
        // 255 addresses the simple text, which is kept in pane 0, where painting in simple mode
        // looks for it.
        if (part == 0xFF)
            part = 0;
        if (part >= st.texts.size())
            return 0;
        // For an owner-drawn pane lParam is the program's own data and must not be read as a
        // string.
        st.texts[part] = (wParam & SBT_OWNERDRAW) ? std::string() : textArg(lParam);
        st.kinds[part] = static_cast<uint32_t>(wParam & 0xFF00);
        invalidateRect(hwnd, nullptr, false);
        return 1;
    }
    case SB_GETTEXTLENGTH:
    case SB_GETTEXT: {
        size_t part = wParam & 0xFF;
        if (part >= st.texts.size())
            return 0;
        const std::string& t = st.texts[part];
        if (message == SB_GETTEXT && lParam)
            copyItem(t, reinterpret_cast<char*>(lParam));
        // Length in the low word, type in the high word: 5 characters with type 0x0100 give
        // 0x00010005.
        return makeLParam(static_cast<int32_t>(t.size()), static_cast<int32_t>(st.kinds[part] >> 8));
    }
    case SB_GETRECT: {
        auto* r = reinterpret_cast<RECT*>(lParam);
        if (!r || wParam >= st.edges.size())
            return 0;
        RECT c;
        getClientRect(hwnd, &c);
        // With edges 100, 250, -1 in a bar 600 wide, pane 1 spans 100 to 250 and pane 2 spans 250
        // to 600.
        int32_t left = wParam == 0 ? 0 : st.edges[wParam - 1];
        int32_t right = st.edges[wParam] < 0 ? c.right : st.edges[wParam];
        *r = RECT {left, 0, right, c.bottom};
        return 1;
    }
    case SB_SIMPLE:
        st.simple = wParam != 0;
        invalidateRect(hwnd, nullptr, false);
        return 0;
    case SB_SETMINHEIGHT:
        st.minHeight = static_cast<int32_t>(wParam);
        return 0;
    case SB_SETBKCOLOR: {
        LRESULT old = st.hasColor ? static_cast<LRESULT>(st.color) : static_cast<LRESULT>(0xFF000000u);
        // 0xFF000000 is CLR_DEFAULT: it takes the colour away, and is also returned as the old
        // value when none was set.
        st.hasColor = static_cast<uint32_t>(lParam) != 0xFF000000u;
        st.color = static_cast<uint32_t>(lParam);
        invalidateRect(hwnd, nullptr, false);
        return old;
    }
    case WM_PAINT: {
        ControlLook look;
        look.kind = ControlLook::StatusBar;
        // Simple mode only hides the other panes; their texts and edges are kept and show again
        // when it is switched off.
        look.items = st.simple ? std::vector<std::string> {st.texts.empty() ? std::string() : st.texts[0]} : st.texts;
        look.widths = st.simple ? std::vector<int> {-1} : std::vector<int>(st.edges.begin(), st.edges.end());
        if (st.hasColor) {
            look.hasBackground = true;
            look.background = createSolidBrush(st.color);
        }
        paintControl(hwnd, look, 0);
        return 0;
    }
    default:
        return commonMessages(hwnd, message, wParam, lParam);
    }
}

} // namespace

LRESULT statusBarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return controlProc<StatusState, handleStatus>(hwnd, message, wParam, lParam);
}

} // namespace platform::controls

namespace platform {

HWND createStatusProgressPane(HWND statusBar, int32_t pane)
{
    RECT r;
    if (!sendMessage(statusBar, SB_GETRECT, static_cast<WPARAM>(pane), reinterpret_cast<LPARAM>(&r)))
        return nullptr;
    // Two pixels are left free on each side: a pane from 100 to 250 gets a bar at 102, 146 wide.
    // The place is taken once, at creation.
    return createWindowEx(0, PROGRESS_CLASS, "", WS_CHILD | WS_VISIBLE | PBS_SMOOTH, r.left + 2, r.top + 2,
        r.right - r.left - 4, r.bottom - r.top - 4, statusBar, 0, nullptr, nullptr);
}

} // namespace platform
