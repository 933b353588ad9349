// BUTTON: push and default push buttons, check boxes (two and three
// states), radio buttons, group boxes, owner-drawn and bitmap buttons. A
// click (pointer released over the button, the space bar, BM_CLICK) sends
// BN_CLICKED; the automatic kinds change their check state first.
#include "platform/controls/ControlState.h"

namespace platform::controls {

namespace {

// Kept between messages. tracking says that a left-button press began here and has not been
// released yet; pushed says that the button looks down at the moment, which during a press changes
// as the pointer leaves and re-enters. image is held as given: BM_SETIMAGE hands the previous
// handle back to the sender and does not free it.
struct ButtonState final : ControlBase {
    uint32_t check = BST_UNCHECKED;
    bool pushed = false;
    bool tracking = false;
    bool focused = false;
    HBITMAP image = nullptr;
};

// The type is a number in the low style bits, not a set of flags, so it is masked out and compared
// whole. It is read from the style anew for each message, so BM_SETSTYLE takes effect without any
// state to update.
uint32_t typeOf(HWND hwnd)
{
    return styleOf(hwnd) & BS_TYPEMASK;
}

bool isRadio(uint32_t type)
{
    return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
}

// Unchecks the other automatic radio buttons of hwnd's group: the siblings
// from the last WS_GROUP control before it up to the next WS_GROUP one.
void uncheckGroup(HWND hwnd)
{
    HWND parent = getParent(hwnd);
    if (!parent)
        return;
    std::vector<HWND> kids = childrenOf(parent);
    size_t at = 0;
    while (at < kids.size() && kids[at] != hwnd)
        ++at;
    if (at == kids.size())
        return;
    size_t first = at;
    // Stops at hwnd itself if that carries WS_GROUP. With no WS_GROUP control before it the walk
    // ends at index 0, and the group begins with the parent's first child.
    while (first > 0 && !(styleOf(kids[first]) & WS_GROUP))
        --first;
    for (size_t i = first; i < kids.size(); ++i) {
        // The first control normally has WS_GROUP itself; without i > first the loop would end
        // before it did anything.
        if (i > first && (styleOf(kids[i]) & WS_GROUP))
            break;
        if (kids[i] == hwnd)
            continue;
        // Example: children A (WS_GROUP), B, C, D (WS_GROUP), with C clicked. at is 2 and first is
        // 0, so A and B are unchecked, C is skipped and D ends the loop. Other control kinds in
        // between are passed over.
        if (classIs(kids[i], WC_BUTTON) && typeOf(kids[i]) == BS_AUTORADIOBUTTON)
            sendMessage(kids[i], BM_SETCHECK, BST_UNCHECKED, 0);
    }
}

// The check state changes before BN_CLICKED goes out, so a parent that asks BM_GETCHECK in its
// handler gets the new value. Kinds that are not automatic keep their state until someone sends
// BM_SETCHECK.
void click(ButtonState& st, HWND hwnd)
{
    switch (typeOf(hwnd)) {
    case BS_AUTOCHECKBOX:
        st.check = st.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
        break;
    case BS_AUTO3STATE:
        // Cycles 0, 1, 2, 0: unchecked, checked, indeterminate, unchecked.
        st.check = (st.check + 1) % 3;
        break;
    case BS_AUTORADIOBUTTON:
        st.check = BST_CHECKED;
        uncheckGroup(hwnd);
        break;
    default:
        break;
    }
    invalidateRect(hwnd, nullptr, false);
    notifyCommand(hwnd, BN_CLICKED);
}

void paintButton(ButtonState& st, HWND hwnd)
{
    uint32_t type = typeOf(hwnd);
    if (type == BS_OWNERDRAW) {
        PAINTSTRUCT ps;
        if (!beginPaint(hwnd, &ps))
            return;
        BackBuffer bb;
        if (windowBackBuffer(hwnd, &bb) && bb.bits) {
            auto target = Bitmap::wrap(reinterpret_cast<uint32_t*>(bb.bits), bb.width, bb.height, bb.stride);
            Surface dc(target, PixelPoint {bb.origin.x, bb.origin.y},
                PixelRect {bb.clip.left, bb.clip.top, bb.clip.right, bb.clip.bottom});
            DRAWITEMSTRUCT dis;
            dis.CtlType = ODT_BUTTON;
            dis.CtlID = static_cast<UINT>(getDlgCtrlID(hwnd));
            dis.itemAction = ODA_DRAWENTIRE;
            dis.itemState = (st.pushed ? uint32_t(ODS_SELECTED) : 0u) | (st.focused ? uint32_t(ODS_FOCUS) : 0u)
                | (isWindowEnabled(hwnd) ? 0u : uint32_t(ODS_DISABLED));
            dis.hwndItem = hwnd;
            // The parent gets the address of a local Surface, so it may draw through it only while
            // it handles WM_DRAWITEM.
            dis.hDC = &dc;
            getClientRect(hwnd, &dis.rcItem);
            if (HWND parent = getParent(hwnd))
                sendMessage(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
        }
        endPaint(hwnd, &ps);
        return;
    }
    ControlLook look;
    look.text = windowText(hwnd);
    look.enabled = isWindowEnabled(hwnd);
    look.pressed = st.pushed;
    look.focused = st.focused;
    look.check = static_cast<int>(st.check);
    UINT colour = WM_CTLCOLORSTATIC;
    // Tested before the type, so a BS_BITMAP button of another kind also shows its picture; until
    // an image is set it is drawn by its type.
    if ((styleOf(hwnd) & BS_BITMAP) && st.image) {
        look.kind = ControlLook::Picture;
        look.picture = st.image;
        colour = WM_CTLCOLORBTN;
    } else if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) {
        look.kind = ControlLook::PushButton;
        look.isDefault = type == BS_DEFPUSHBUTTON;
        colour = WM_CTLCOLORBTN;
    } else if (isRadio(type)) {
        look.kind = ControlLook::RadioButton;
    } else if (type == BS_GROUPBOX) {
        look.kind = ControlLook::GroupBox;
    } else {
        look.kind = ControlLook::CheckBox;
    }
    paintControl(hwnd, look, colour);
}

// The coordinates are read as signed because captured moves can lie left of or above the button: x
// = -3 arrives as the word 0xFFFD, which unsigned would be 65533. The right and bottom edges are
// outside: with a width of 75, x = 74 is in and 75 is not.
bool inside(HWND hwnd, LPARAM lParam)
{
    RECT r;
    getClientRect(hwnd, &r);
    int32_t x = signedLoWord(static_cast<uintptr_t>(lParam)), y = signedHiWord(static_cast<uintptr_t>(lParam));
    return x >= 0 && y >= 0 && x < r.right && y < r.bottom;
}

LRESULT handleButton(ButtonState& st, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    uint32_t type = typeOf(hwnd);
    switch (message) {
    case WM_SETTEXT: {
        LRESULT r = defWindowProc(hwnd, message, wParam, lParam);
        invalidateRect(hwnd, nullptr, true);
        return r;
    }
    case WM_GETDLGCODE:
        if (type == BS_DEFPUSHBUTTON)
            return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        if (type == BS_PUSHBUTTON || type == BS_OWNERDRAW)
            return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        if (isRadio(type))
            return DLGC_BUTTON | DLGC_RADIOBUTTON;
        return type == BS_GROUPBOX ? DLGC_STATIC : DLGC_BUTTON;
    case BM_GETCHECK:
        return st.check;
    case BM_SETCHECK:
        // Values above 2 count as unchecked, and 2 becomes checked for kinds without a third
        // state. No notification is sent, so uncheckGroup can use this message without setting off
        // further clicks.
        st.check = wParam > BST_INDETERMINATE ? BST_UNCHECKED : static_cast<uint32_t>(wParam);
        if (st.check == BST_INDETERMINATE && type != BS_3STATE && type != BS_AUTO3STATE)
            st.check = BST_CHECKED;
        invalidateRect(hwnd, nullptr, false);
        return 0;
    case BM_GETSTATE:
        return st.check | (st.pushed ? uint32_t(BST_PUSHED) : 0u) | (st.focused ? uint32_t(BST_FOCUS) : 0u);
    case BM_SETSTATE:
        st.pushed = wParam != 0;
        invalidateRect(hwnd, nullptr, false);
        return 0;
    case BM_SETSTYLE:
        // Only the low 16 bits, the button's own styles, are replaced; the WS_ bits above them,
        // such as WS_VISIBLE and WS_GROUP, stay as they are.
        setWindowLongPtr(hwnd, GWL_STYLE, static_cast<LONG_PTR>((styleOf(hwnd) & ~0xFFFFu) | (wParam & 0xFFFF)));
        if (lParam)
            invalidateRect(hwnd, nullptr, true);
        return 0;
    case BM_CLICK:
        if (isWindowEnabled(hwnd))
            click(st, hwnd);
        return 0;
    case BM_SETIMAGE: {
        if (wParam != IMAGE_BITMAP)
            return 0;
        HBITMAP old = st.image;
        st.image = reinterpret_cast<HBITMAP>(lParam);
        invalidateRect(hwnd, nullptr, true);
        return reinterpret_cast<LRESULT>(old);
    }
    case BM_GETIMAGE:
        return wParam == IMAGE_BITMAP ? reinterpret_cast<LRESULT>(st.image) : 0;
    case WM_SETFOCUS:
        st.focused = true;
        invalidateRect(hwnd, nullptr, false);
        return 0;
    case WM_KILLFOCUS:
        st.focused = false;
        // Forgets a held space bar, so that its release after the focus has moved away and back
        // does not click.
        st.pushed = false;
        invalidateRect(hwnd, nullptr, false);
        return 0;
    case WM_LBUTTONDOWN:
    // The second press of a fast pair arrives as a double click; handled like a first press, it
    // still gives a click of its own.
    case WM_LBUTTONDBLCLK:
        if (type == BS_GROUPBOX)
            return 0;
        setFocus(hwnd);
        // With the capture, moves and the release arrive even when the pointer has left the
        // button.
        setCapture(hwnd);
        st.tracking = true;
        st.pushed = true;
        invalidateRect(hwnd, nullptr, false);
        return 0;
    case WM_MOUSEMOVE:
        // Repaints only when the pointer crosses the edge, not on every move.
        if (st.tracking && st.pushed != inside(hwnd, lParam)) {
            st.pushed = !st.pushed;
            invalidateRect(hwnd, nullptr, false);
        }
        return 0;
    case WM_LBUTTONUP:
        if (!st.tracking)
            return 0;
        // The press is fully ended before click, since the parent's BN_CLICKED handler may run for
        // long or open a dialog, and the button must not stay down or keep tracking meanwhile.
        st.tracking = false;
        releaseCapture();
        st.pushed = false;
        if (inside(hwnd, lParam))
            click(st, hwnd);
        else
            invalidateRect(hwnd, nullptr, false);
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_SPACE && type != BS_GROUPBOX) {
            st.pushed = true;
            invalidateRect(hwnd, nullptr, false);
        }
        return 0;
    case WM_KEYUP:
        if (wParam == VK_SPACE && st.pushed) {
            st.pushed = false;
            click(st, hwnd);
        }
        return 0;
    case WM_PAINT:
        paintButton(st, hwnd);
        return 0;
    default:
        return commonMessages(hwnd, message, wParam, lParam);
    }
}

} // namespace

LRESULT buttonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return controlProc<ButtonState, handleButton>(hwnd, message, wParam, lParam);
}

} // namespace platform::controls
