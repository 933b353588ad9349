// STATIC: a text (left, centred or right), a picture, or a black box; with
// SS_NOTIFY a click tells the parent.
#include "platform/controls/ControlState.h"

namespace platform::controls {

namespace {

// Draws a label, a bitmap or a black rectangle, chosen by the type bits of the style, and passes
// the pointer on to the parent unless SS_NOTIFY is set. staticProc runs handleStatic on a
// StaticState through controlProc, and messages without a case go to commonMessages. The state
// adds only the bitmap handle; the text belongs to the window and is read again at each paint.
struct StaticState final : ControlBase {
    HBITMAP picture = nullptr;
};

LRESULT handleStatic(StaticState& st, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    uint32_t style = styleOf(hwnd);
    switch (message) {
    case WM_SETTEXT: {
        // The default handling stores the text first, as the repaint reads it back from the
        // window.
        LRESULT r = defWindowProc(hwnd, message, wParam, lParam);
        invalidateRect(hwnd, nullptr, true);
        return r;
    }
    case STM_SETIMAGE: {
        if (wParam != IMAGE_BITMAP)
            return 0;
        // The handler deletes no bitmap: the old one goes back to the caller, who decides what
        // becomes of it.
        HBITMAP old = st.picture;
        st.picture = reinterpret_cast<HBITMAP>(lParam);
        invalidateRect(hwnd, nullptr, true);
        return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETIMAGE:
        return wParam == IMAGE_BITMAP ? reinterpret_cast<LRESULT>(st.picture) : 0;
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    case WM_NCHITTEST: {
        // Without SS_NOTIFY a static is transparent to the pointer: where
        // its parent answers the caption (a dialog dragged by its
        // background), so does the static.
        LRESULT own = defWindowProc(hwnd, message, wParam, lParam);
        HWND parent = getParent(hwnd);
        // WM_NCHITTEST carries screen coordinates, so the parent can be asked with the same
        // lParam.
        if (own == HTCLIENT && parent && !(style & SS_NOTIFY)
            && sendMessage(parent, WM_NCHITTEST, wParam, lParam) == HTCAPTION)
            return HTCAPTION;
        return own;
    }
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
        // The caption answer above makes a press arrive here as a non-client message. The parent
        // gets it, so that the dialog moves and not the static.
        if (wParam == HTCAPTION && !(style & SS_NOTIFY))
            if (HWND parent = getParent(hwnd))
                return sendMessage(parent, message, wParam, lParam);
        return defWindowProc(hwnd, message, wParam, lParam);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MOUSEMOVE: {
        if (style & SS_NOTIFY) {
            if (message == WM_LBUTTONDOWN)
                notifyCommand(hwnd, STN_CLICKED);
            return 0;
        }
        // the parent gets the pointer as if the static were not there
        HWND parent = getParent(hwnd);
        if (!parent)
            return 0;
        // Client coordinates are signed and must be converted for the parent: in a static at 10,
        // 20 the point 3, 4 becomes 13, 24.
        POINT p {signedLoWord(static_cast<uintptr_t>(lParam)), signedHiWord(static_cast<uintptr_t>(lParam))};
        clientToScreen(hwnd, &p);
        screenToClient(parent, &p);
        return sendMessage(parent, message, wParam, makeLParam(p.x, p.y));
    }
    case WM_PAINT: {
        ControlLook look;
        uint32_t type = style & SS_TYPEMASK;
        if (type == SS_BITMAP) {
            look.kind = ControlLook::Picture;
            look.picture = st.picture;
        } else if (type == SS_BLACKRECT) {
            look.kind = ControlLook::Picture;
            look.hasBackground = true;
            look.background = createSolidBrush(0);
            paintControl(hwnd, look, 0);
            return 0;
        } else {
            look.kind = ControlLook::Label;
            look.text = windowText(hwnd);
            // SS_LEFT, SS_CENTER and SS_RIGHT are 0, 1 and 2 and serve directly as the alignment;
            // other types are drawn left.
            look.align = type <= SS_RIGHT ? static_cast<int>(type) : 0;
        }
        look.enabled = isWindowEnabled(hwnd);
        paintControl(hwnd, look, WM_CTLCOLORSTATIC);
        return 0;
    }
    default:
        return commonMessages(hwnd, message, wParam, lParam);
    }
}

} // namespace

LRESULT staticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return controlProc<StaticState, handleStatic>(hwnd, message, wParam, lParam);
}

} // namespace platform::controls
