// Dialogs from our resource tables: the dialog window class with its
// default procedure, creation of the controls in dialog units, the modal
// loop, the dialog keyboard and the item helpers.
#include "platform/controls/Dialog.h"

#include "platform/system/LastError.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/controls/ControlState.h"
#include "platform/controls/Controls.h"
#include "platform/controls/Menu.h"
#include "platform/controls/ResponderHooks.h"
#include "platform/gfx/Bitmap.h"
#include "platform/gfx/Font.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

namespace platform {

namespace {

// The window map and running functions share this through shared_ptr, so dialogBoxIndirectParam
// can still read ended and result after WM_NCDESTROY has taken the entry out of the map.
struct DialogState {
    DLGPROC proc = nullptr;
    bool modal = false;
    std::atomic<bool> ended {false};
    std::atomic<INT_PTR> result {0};
    int32_t defId = IDOK;
    int32_t baseX = 6, baseY = 13;
    // The controls get this font as a raw pointer in WM_SETFONT; this reference keeps it alive as
    // long as the state lives.
    std::shared_ptr<const Font> font;
    HWND lastFocus = nullptr;
};

// Lives on the stack of createDialog and travels as lpCreateParams. WM_NCCREATE copies the
// shared_ptr out of it, so its address must not be kept after createWindowEx returns.
struct CreateContext {
    std::shared_ptr<DialogState> state;
    LPARAM param = 0;
};

// One lock for both maps. It is not recursive, so code that holds it must not call dialogState()
// or findDialogTemplate(). The maps are local statics, built on first use, so templates can be
// registered from static initialisers of other files.
std::mutex& dialogLock()
{
    static std::mutex m;
    return m;
}
std::map<HWND, std::shared_ptr<DialogState>>& dialogs()
{
    static std::map<HWND, std::shared_ptr<DialogState>> m;
    return m;
}
std::map<int32_t, DialogTemplate>& templates()
{
    static std::map<int32_t, DialogTemplate> m;
    return m;
}

// Relies on the WM_CTLCOLOR* numbers lying in one run from MSGBOX to STATIC.
bool isColorQuestion(UINT message)
{
    return message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC;
}

// Hands out a shared copy, so the caller can use the state after the lock is released and even if
// the window is destroyed meanwhile. Null for a window that is no dialog.
std::shared_ptr<DialogState> dialogState(HWND hwnd)
{
    std::lock_guard lk(dialogLock());
    auto it = dialogs().find(hwnd);
    return it == dialogs().end() ? nullptr : it->second;
}

// For a custom control the result points into item, so it is valid only while the template lives
// unchanged.
const char* classFor(const DialogItemTemplate& item)
{
    switch (item.kind) {
    case ControlKind::Button: return WC_BUTTON;
    case ControlKind::Edit: return WC_EDIT;
    case ControlKind::Static: return WC_STATIC;
    case ControlKind::ListBox: return WC_LISTBOX;
    case ControlKind::ComboBox: return WC_COMBOBOX;
    case ControlKind::TreeView: return WC_TREEVIEW;
    case ControlKind::ListView: return WC_LISTVIEW;
    case ControlKind::ProgressBar: return PROGRESS_CLASS;
    case ControlKind::StatusBar: return STATUSCLASSNAME;
    case ControlKind::TabControl: return WC_TABCONTROL;
    case ControlKind::Toolbar: return TOOLBARCLASSNAME;
    case ControlKind::Custom: return item.className.c_str();
    }
    return WC_STATIC;
}

// Style, visibility and enabling are read afresh on each call, so a control disabled at run time
// drops out of the tab order at once.
bool tabStop(HWND c)
{
    uint32_t style = static_cast<uint32_t>(getWindowLongPtr(c, GWL_STYLE));
    return (style & WS_TABSTOP) && isWindowVisible(c) && isWindowEnabled(c);
}

HWND firstTabStop(HWND dialog)
{
    for (HWND c : controls::childrenOf(dialog))
        if (tabStop(c))
            return c;
    return nullptr;
}

// Null is ignored, so the result of a tab search can be passed straight in. A control that reports
// DLGC_HASSETSEL gets its whole text selected (0 to -1), so typing replaces it.
void focusControl(HWND c)
{
    if (!c)
        return;
    setFocus(c);
    if (sendMessage(c, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
        sendMessage(c, EM_SETSEL, 0, -1);
}

// Average width and height of the font, as dialog units are counted.
void baseUnits(const DialogTemplate& t, DialogState& st)
{
    FontDescription d;
    // Points to pixels at 96 dpi, rounded to nearest: 8 points give (768 + 36) / 72 = 11, stored
    // as -11. A size of zero or less counts as 8 points.
    d.height = -((t.fontPointSize > 0 ? t.fontPointSize : 8) * 96 + 36) / 72;
    std::snprintf(d.faceName, sizeof d.faceName, "%s", t.fontFace.c_str());
    st.font = Font::create(d);
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    PixelSize ext = st.font->extent(letters, 52);
    // Rounded average over 52 letters: a width of 338 gives 338 / 26 = 13, then (13 + 1) / 2 = 7
    // for an average of 6.5. The lower bound of 1 keeps a tiny font from shrinking all sizes to
    // zero.
    st.baseX = std::max<int32_t>(1, (ext.cx / 26 + 1) / 2);
    st.baseY = std::max<int32_t>(1, st.font->metrics().height);
}

// Climbs while the window has WS_CHILD and stops at the first one without it, or at a child that
// has no parent. Null gives null.
HWND topLevelOf(HWND hwnd)
{
    HWND h = hwnd;
    while (h && (getWindowLongPtr(h, GWL_STYLE) & WS_CHILD)) {
        HWND p = getParent(h);
        if (!p)
            break;
        h = p;
    }
    return h;
}

// Serves modal and modeless dialogs. The order matters: the state must exist before
// createWindowEx, the controls before WM_INITDIALOG, and centring and showing come after it.
// Answers null when the window or a control cannot be made, or when the procedure destroys the
// dialog while it starts.
HWND createDialog(HINSTANCE instance, const DialogTemplate& t, HWND owner, DLGPROC proc, LPARAM param, bool modal)
{
    initCommonControls();
    auto st = std::make_shared<DialogState>();
    st->proc = proc;
    st->modal = modal;
    baseUnits(t, *st);
    // A horizontal dialog unit is a quarter of baseX, a vertical one an eighth of baseY, fractions
    // dropped. With a base of 6 by 13, a 50 by 14 button becomes 75 by 22 pixels.
    auto px = [&](int32_t v) { return v * st->baseX / 4; };
    auto py = [&](int32_t v) { return v * st->baseY / 8; };

    // WS_VISIBLE is held back so the dialog does not appear half built; t.style is asked again at
    // the end.
    uint32_t style = t.style & ~WS_VISIBLE;
    HMENU bar = t.menu && !(style & WS_CHILD) ? loadMenu(instance, t.menu) : nullptr;
    // The template gives the client area; the frame, caption and menu bar are added around it.
    RECT r {0, 0, px(t.cx), py(t.cy)};
    adjustWindowRectEx(&r, style, bar != nullptr, t.exStyle);
    int32_t w = r.right - r.left, h = r.bottom - r.top;
    int32_t x = px(t.x), y = py(t.y);
    // A popup's template position counts from the owner's client area, so it is moved to screen
    // coordinates. A child dialog stays relative to its parent.
    if (owner && !(style & WS_CHILD)) {
        POINT o {0, 0};
        clientToScreen(owner, &o);
        x += o.x;
        y += o.y;
    }
    CreateContext ctx {st, param};
    HWND dlg = createWindowEx(t.exStyle, WC_DIALOG, t.caption.c_str(), style, x, y, w, h, owner, 0, instance, &ctx);
    if (!dlg) {
        if (bar)
            destroyMenu(bar);
        return nullptr;
    }
    if (bar)
        setMenu(dlg, bar); // the window keeps its size: the client area is the template's
    // dialogClassProc calls the copy in DialogState, not the one in this slot.
    setWindowLongPtr(dlg, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
    for (const DialogItemTemplate& item : t.items) {
        uint32_t is = item.style | WS_CHILD | (item.hidden ? 0u : uint32_t(WS_VISIBLE));
        // The id is widened with its sign first, so a negative id such as -1 keeps its value in
        // the pointer-sized argument.
        HWND c = createWindowEx(item.exStyle, classFor(item), item.text.c_str(), is, px(item.x), py(item.y),
            px(item.cx), py(item.cy), dlg, static_cast<uintptr_t>(static_cast<intptr_t>(item.id)), instance, nullptr);
        // One failed control gives up the whole dialog, so a procedure never starts with a control
        // missing.
        if (!c) {
            std::fprintf(stderr, "dialog %d: control %d of class \"%s\" could not be made\n", t.id, item.id, classFor(item));
            destroyWindow(dlg);
            return nullptr;
        }
        sendMessage(c, WM_SETFONT, reinterpret_cast<WPARAM>(st->font.get()), 0);
        if (item.picture)
            sendMessage(c, item.kind == ControlKind::Button ? BM_SETIMAGE : STM_SETIMAGE, IMAGE_BITMAP,
                reinterpret_cast<LPARAM>(item.picture));
    }
    HWND focus = firstTabStop(dlg);
    // A true answer asks for the default focus; false means the procedure placed the focus itself.
    // It may also have destroyed the control, hence the isWindow check.
    if (sendMessage(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(focus), param) && focus && isWindow(focus))
        focusControl(focus);
    if (!isWindow(dlg))
        return nullptr; // the procedure destroyed it
    // Done after WM_INITDIALOG so that a size changed there counts. Without an owner, a popup
    // template at 0,0 is taken as having no position of its own.
    if ((t.style & DS_CENTER) || (!owner && !(style & WS_CHILD) && t.x == 0 && t.y == 0))
        centerWindow(dlg, owner ? topLevelOf(owner) : nullptr);
    // A modal dialog is shown whatever its style says, since its loop would otherwise wait on a
    // window nobody can see.
    if (modal || (t.style & WS_VISIBLE)) {
        showWindow(dlg, SW_SHOW);
        invalidateRect(dlg, nullptr, true);
    }
    controls::noteDialog(dlg, t.id, modal);
    return dlg;
}

void fillBackground(HWND dialog)
{
    BackBuffer bb;
    RECT c;
    if (!windowBackBuffer(dialog, &bb) || !bb.bits || !getClientRect(dialog, &c))
        return;
    auto target = Bitmap::wrap(reinterpret_cast<uint32_t*>(bb.bits), bb.width, bb.height, bb.stride);
    Surface dc(target, PixelPoint {bb.origin.x, bb.origin.y}, PixelRect {bb.clip.left, bb.clip.top, bb.clip.right, bb.clip.bottom});
    Brush brush = createSolidBrush(controls::kFaceColor);
    // wParam is the address of the local Surface, so a procedure may use it only while it answers.
    // The face colour set above is the default for when no brush comes back.
    LRESULT r = sendMessage(dialog, WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(&dc), reinterpret_cast<LPARAM>(dialog));
    brushOfHandle(reinterpret_cast<HBRUSH>(r), &brush);
    dc.fillRect(PixelRect {0, 0, c.right, c.bottom}, brush);
}

} // namespace

void registerDialogTemplate(const DialogTemplate& dialogTemplate)
{
    std::lock_guard lk(dialogLock());
    templates()[dialogTemplate.id] = dialogTemplate;
}

// The pointer goes into the map: adding other templates leaves it valid, but registering the same
// id again overwrites what it points to.
const DialogTemplate* findDialogTemplate(int32_t id)
{
    std::lock_guard lk(dialogLock());
    auto it = templates().find(id);
    return it == templates().end() ? nullptr : &it->second;
}

namespace controls {

// Enters the state in the map at WM_NCCREATE and removes it at WM_NCDESTROY; neither message
// reaches the dialog procedure. Everything in between goes to the procedure first and to
// defDlgProc if it declines.
LRESULT dialogClassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        // A window of this class must be created with either null or a CreateContext as its
        // parameter, because the pointer is cast unchecked.
        auto* cs = reinterpret_cast<CREATESTRUCT*>(lParam);
        auto* ctx = cs ? static_cast<CreateContext*>(cs->lpCreateParams) : nullptr;
        if (ctx) {
            std::lock_guard lk(dialogLock());
            dialogs()[hwnd] = ctx->state;
        }
        return defWindowProc(hwnd, message, wParam, lParam);
    }
    // WM_NULL with exactly these two parameters is an internal signal and is kept from the
    // procedure.
    if (message == WM_NULL && wParam == kResponderStepW && lParam == kResponderStepL) {
        responderStep(hwnd);
        return 0;
    }
    // This reference keeps the state alive during the call below, even if the procedure destroys
    // its own window.
    auto st = dialogState(hwnd);
    if (message == WM_NCDESTROY) {
        std::shared_ptr<DialogState> gone;
        std::lock_guard lk(dialogLock());
        auto it = dialogs().find(hwnd);
        if (it != dialogs().end()) {
            gone = std::move(it->second);
            dialogs().erase(it);
        }
        return defWindowProc(hwnd, message, wParam, lParam);
    }
    // The procedure is known from WM_NCCREATE on, so it must cope with messages that arrive before
    // WM_INITDIALOG.
    if (st && st->proc) {
        INT_PTR r = st->proc(hwnd, message, wParam, lParam);
        // These answer with the procedure's value itself; the others with
        // the DWLP_MSGRESULT slot when the procedure handled them.
        if (message == WM_INITDIALOG || (isColorQuestion(message) && r))
            return r;
        // Here r only says "handled". The slot is not cleared between messages, so a procedure
        // whose answer matters must set it each time.
        if (r && !isColorQuestion(message))
            return getWindowLongPtr(hwnd, DWLP_MSGRESULT);
    }
    return defDlgProc(hwnd, message, wParam, lParam);
}

} // namespace controls

LRESULT defDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto st = dialogState(dialog);
    switch (message) {
    case WM_ERASEBKGND:
        fillBackground(dialog);
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // The begin and end pair marks the area as painted; without it WM_PAINT would keep coming.
        if (beginPaint(dialog, &ps))
            endPaint(dialog, &ps);
        return 0;
    }
    // Closing does not destroy the dialog: it becomes a click on Cancel, which the procedure must
    // act on. A disabled Cancel button blocks it; with no such button the command is still sent,
    // with a null handle.
    case WM_CLOSE: {
        HWND cancel = getDlgItem(dialog, IDCANCEL);
        if (!cancel || isWindowEnabled(cancel))
            sendMessage(dialog, WM_COMMAND, makeWParam(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
        return 0;
    }
    case DM_GETDEFID:
        // The id travels in the low word, so only 16 bits of it survive; DC_HASDEFID in the high
        // word tells a real answer from 0.
        return st ? makeLParam(st->defId, DC_HASDEFID) : 0;
    case DM_SETDEFID:
        if (st)
            st->defId = static_cast<int32_t>(wParam);
        return 1;
    case WM_NEXTDLGCTL: {
        // With lParam set, wParam is the control itself; otherwise wParam is the direction,
        // nonzero meaning backwards.
        HWND to = lParam ? reinterpret_cast<HWND>(wParam) : getNextDlgTabItem(dialog, getFocus(), wParam != 0);
        focusControl(to);
        return 0;
    }
    case WM_SETFOCUS: {
        // The dialog passes the focus on to a control. The remembered one is used only if it is
        // still a child, else the first tab stop.
        HWND to = st && st->lastFocus && isChild(dialog, st->lastFocus) ? st->lastFocus : firstTabStop(dialog);
        if (to)
            setFocus(to);
        return 0;
    }
    case WM_KILLFOCUS:
        if (st && isChild(dialog, getFocus()))
            st->lastFocus = getFocus();
        return 0;
    case WM_GETDLGCODE:
        return 0;
    default:
        if (isColorQuestion(message))
            return 0; // the default look
        return defWindowProc(dialog, message, wParam, lParam);
    }
}

// Runs its own message loop until endDialog is called or the window goes. The answer is -1 on
// failure, so a procedure should not use -1 as a result of its own.
INT_PTR dialogBoxIndirectParam(HINSTANCE instance, const DialogTemplate& dialogTemplate, HWND owner, DLGPROC proc, LPARAM param)
{
    HWND ownerTop = owner ? topLevelOf(owner) : nullptr;
    if (owner && !isWindow(owner)) {
        setLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    HWND dlg = createDialog(instance, dialogTemplate, ownerTop, proc, param, true);
    if (!dlg)
        return -1;
    // The owner is disabled once the dialog stands (after WM_INITDIALOG):
    // an owner of another thread gets WM_ENABLE only when its thread reads
    // its queue, and a thread waiting for the dialog's start is not held up.
    bool reenable = ownerTop && !enableWindow(ownerTop, false);
    auto st = dialogState(dlg);
    MSG m;
    // If the procedure already called endDialog in WM_INITDIALOG, the loop is not entered.
    // getMessage takes no window filter, so the thread's other windows keep working.
    while (st && !st->ended && isWindow(dlg)) {
        int r = getMessage(&m, nullptr, 0, 0);
        if (r == 0) {
            postQuitMessage(static_cast<int32_t>(m.wParam)); // for the outer loop
            break;
        }
        if (r < 0)
            break;
        if (!isDialogMessage(dlg, &m)) {
            translateMessage(&m);
            dispatchMessage(&m);
        }
    }
    // Still -1 when the loop ended through a quit message or the window was destroyed without
    // endDialog.
    INT_PTR result = st && st->ended ? st->result.load() : -1;
    // True only if this call did the disabling, so a nested dialog leaves an owner disabled that
    // an outer one had already disabled.
    if (reenable)
        enableWindow(ownerTop, true); // before the dialog goes, so the owner gets the activation back
    if (isWindow(dlg))
        destroyWindow(dlg);
    if (ownerTop && isWindow(ownerTop))
        setActiveWindow(ownerTop);
    return result;
}

INT_PTR dialogBoxParam(HINSTANCE instance, int32_t templateId, HWND owner, DLGPROC proc, LPARAM param)
{
    const DialogTemplate* t = findDialogTemplate(templateId);
    if (!t) {
        setLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return -1;
    }
    // A copy, because the procedure runs while the template's items are being read and could
    // register the same id again.
    DialogTemplate copy = *t;
    return dialogBoxIndirectParam(instance, copy, owner, proc, param);
}

HWND createDialogIndirectParam(HINSTANCE instance, const DialogTemplate& dialogTemplate, HWND owner, DLGPROC proc, LPARAM param)
{
    // A popup dialog is owned by its owner's top-level window; a child
    // dialog (a tab page) lives inside the window given.
    if (owner && !(dialogTemplate.style & WS_CHILD))
        owner = topLevelOf(owner);
    return createDialog(instance, dialogTemplate, owner, proc, param, false);
}

HWND createDialogParam(HINSTANCE instance, int32_t templateId, HWND owner, DLGPROC proc, LPARAM param)
{
    const DialogTemplate* t = findDialogTemplate(templateId);
    if (!t) {
        setLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    DialogTemplate copy = *t;
    return createDialogIndirectParam(instance, copy, owner, proc, param);
}

// Does not destroy the window. A modal dialog is destroyed by its loop; a modeless one is only
// hidden, and its creator must destroy it.
bool endDialog(HWND dialog, INT_PTR result)
{
    auto st = dialogState(dialog);
    if (!st) {
        setLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // The result is stored before the flag, since the loop reads it as soon as it sees ended.
    st->result = result;
    st->ended = true;
    if (st->modal)
        postMessage(dialog, WM_NULL, 0, 0); // wakes the dialog's loop
    else
        showWindow(dialog, SW_HIDE);
    return true;
}

namespace controls {
bool dialogHasEnded(HWND dialog)
{
    auto st = dialogState(dialog);
    return !st || st->ended;
}
} // namespace controls

bool isDialog(HWND hwnd)
{
    return dialogState(hwnd) != nullptr;
}

// True means the message has been dealt with, dispatched or not, so the caller must not dispatch
// it again. False means it does not belong to this dialog.
bool isDialogMessage(HWND dialog, MSG* msg)
{
    if (!dialog || !msg || !isWindow(dialog))
        return false;
    if (msg->hwnd != dialog && !isChild(dialog, msg->hwnd))
        return false;
    if (msg->message == WM_KEYDOWN) {
        // The control is asked with the key and the message itself, so it can claim single keys. A
        // key sent to the dialog window has no such claim.
        LRESULT code = msg->hwnd != dialog
            ? sendMessage(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg)) : 0;
        if (!(code & DLGC_WANTALLKEYS)) {
            switch (msg->wParam) {
            case VK_TAB:
                // This leaves the switch, so the Tab goes on to the control through
                // dispatchMessage below.
                if (code & DLGC_WANTTAB)
                    break;
                focusControl(getNextDlgTabItem(dialog, getFocus(), (getKeyState(VK_SHIFT) & 0x8000) != 0));
                return true;
            case VK_RETURN: {
                HWND focus = getFocus();
                int32_t id = IDOK;
                LRESULT def = sendMessage(dialog, DM_GETDEFID, 0, 0);
                if (hiWord(static_cast<uintptr_t>(def)) == DC_HASDEFID)
                    id = loWord(static_cast<uintptr_t>(def));
                // A focused push button beats the default id: with default 1 and the focus on
                // button 5, Enter sends the command for 5.
                if (focus && isChild(dialog, focus)
                    && (sendMessage(focus, WM_GETDLGCODE, 0, 0) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)))
                    id = getDlgCtrlID(focus);
                HWND button = getDlgItem(dialog, id);
                // A disabled button swallows the key. An id without a control still sends its
                // command, with a null handle.
                if (button && !isWindowEnabled(button))
                    return true;
                sendMessage(dialog, WM_COMMAND, makeWParam(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
                return true;
            }
            case VK_ESCAPE: {
                HWND cancel = getDlgItem(dialog, IDCANCEL);
                if (cancel && !isWindowEnabled(cancel))
                    return true;
                sendMessage(dialog, WM_COMMAND, makeWParam(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
                return true;
            }
            default:
                break;
            }
        }
    }
    translateMessage(msg);
    dispatchMessage(msg);
    return true;
}

// With duplicate ids, such as several labels sharing -1, the first child found wins.
HWND getDlgItem(HWND dialog, int32_t id)
{
    for (HWND c : controls::childrenOf(dialog))
        if (getDlgCtrlID(c) == id)
            return c;
    return nullptr;
}

LRESULT sendDlgItemMessage(HWND dialog, int32_t id, UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND c = getDlgItem(dialog, id);
    return c ? sendMessage(c, message, wParam, lParam) : 0;
}

bool setDlgItemText(HWND dialog, int32_t id, const char* text)
{
    HWND c = getDlgItem(dialog, id);
    return c && setWindowText(c, text ? text : "");
}

uint32_t getDlgItemText(HWND dialog, int32_t id, char* buffer, int32_t size)
{
    HWND c = getDlgItem(dialog, id);
    if (!buffer || size <= 0)
        return 0;
    // Emptied before the control is checked, so a caller that ignores the count reads an empty
    // string when the control is missing.
    buffer[0] = '\0';
    if (!c)
        return 0;
    int n = getWindowText(c, buffer, size);
    return n > 0 ? static_cast<uint32_t>(n) : 0;
}

bool setDlgItemInt(HWND dialog, int32_t id, uint32_t value, bool isSigned)
{
    // The longest text, -2147483648, needs 12 bytes with its terminator.
    char text[16];
    if (isSigned)
        std::snprintf(text, sizeof text, "%d", static_cast<int32_t>(value));
    else
        std::snprintf(text, sizeof text, "%u", value);
    return setDlgItemText(dialog, id, text);
}

// Accepts spaces around one run of digits, with a leading minus only when isSigned. Anything else,
// such as "+5" or "12a", gives 0 with translated false; as 0 is also a valid number, only
// translated tells the two apart.
uint32_t getDlgItemInt(HWND dialog, int32_t id, bool* translated, bool isSigned)
{
    char text[64] = {};
    getDlgItemText(dialog, id, text, sizeof text);
    const char* p = text;
    while (*p == ' ')
        ++p;
    bool negative = isSigned && *p == '-';
    if (negative)
        ++p;
    uint64_t v = 0;
    bool any = false, overflow = false;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + uint64_t(*p - '0');
        // The flag stays set once raised, because v itself can wrap around on a long run of
        // digits. The negative limit is one higher, so -2147483648 is accepted.
        overflow = overflow || v > (isSigned ? (negative ? 0x80000000ull : 0x7FFFFFFFull) : 0xFFFFFFFFull);
        any = true;
        ++p;
    }
    while (*p == ' ')
        ++p;
    bool ok = any && !overflow && *p == '\0';
    if (translated)
        *translated = ok;
    if (!ok)
        return 0;
    // A negative number comes back as its 32-bit pattern: "-5" gives 0xFFFFFFFB, which the caller
    // casts to int32_t.
    return negative ? static_cast<uint32_t>(-static_cast<int64_t>(v)) : static_cast<uint32_t>(v);
}

bool setDlgButtonCheck(HWND dialog, int32_t id, uint32_t check)
{
    HWND c = getDlgItem(dialog, id);
    if (!c)
        return false;
    sendMessage(c, BM_SETCHECK, check, 0);
    return true;
}

uint32_t dlgButtonCheckState(HWND dialog, int32_t id)
{
    HWND c = getDlgItem(dialog, id);
    return c ? static_cast<uint32_t>(sendMessage(c, BM_GETCHECK, 0, 0)) : 0;
}

// Every control with an id in the range gets BM_SETCHECK, whatever its class, so the range should
// hold only the buttons of one group. If checkId is not among them, all are cleared and the answer
// is false.
bool checkRadioButton(HWND dialog, int32_t firstId, int32_t lastId, int32_t checkId)
{
    bool found = false;
    for (HWND c : controls::childrenOf(dialog)) {
        int32_t id = getDlgCtrlID(c);
        if (id < firstId || id > lastId)
            continue;
        sendMessage(c, BM_SETCHECK, id == checkId ? BST_CHECKED : BST_UNCHECKED, 0);
        found = found || id == checkId;
    }
    return found;
}

HWND getNextDlgTabItem(HWND dialog, HWND control, bool previous)
{
    std::vector<HWND> stops;
    // The starting control is listed even if it is no tab stop now, so the search still knows
    // where to go on from after it was disabled or hidden.
    for (HWND c : controls::childrenOf(dialog))
        if (tabStop(c) || c == control)
            stops.push_back(c);
    if (stops.empty())
        return nullptr;
    size_t at = stops.size();
    for (size_t i = 0; i < stops.size(); ++i)
        if (stops[i] == control)
            at = i;
    size_t n = stops.size();
    for (size_t k = 1; k <= n; ++k) {
        // Wraps at both ends: of 4 stops, next after 3 is (3 + 1) % 4 = 0 and previous to 0 is (0
        // + 4 - 1) % 4 = 3. Adding n first keeps the unsigned value from going below zero. An
        // unknown control starts at the first or last stop. At k = n the control itself is tried,
        // so a lone stop returns itself.
        size_t i = at == n ? (previous ? n - k : k - 1) : (previous ? (at + n - k) % n : (at + k) % n);
        if (tabStop(stops[i]))
            return stops[i];
    }
    return nullptr;
}

// Converts in place by the same rule as createDialog: a rectangle of 4 by 8 units becomes baseX by
// baseY pixels.
bool mapDialogRect(HWND dialog, RECT* rect)
{
    auto st = dialogState(dialog);
    if (!st || !rect)
        return false;
    rect->left = rect->left * st->baseX / 4;
    rect->right = rect->right * st->baseX / 4;
    rect->top = rect->top * st->baseY / 8;
    rect->bottom = rect->bottom * st->baseY / 8;
    return true;
}

bool centerWindow(HWND window, HWND owner)
{
    RECT wr, orr;
    if (!getWindowRect(window, &wr))
        return false;
    int32_t sw = getSystemMetrics(SM_CXSCREEN), sh = getSystemMetrics(SM_CYSCREEN);
    if (!owner || !getWindowRect(owner, &orr))
        orr = RECT {0, 0, sw, sh};
    int32_t w = wr.right - wr.left, h = wr.bottom - wr.top;
    int32_t x = orr.left + ((orr.right - orr.left) - w) / 2;
    int32_t y = orr.top + ((orr.bottom - orr.top) - h) / 2;
    // The lower bound is applied last, so a window larger than the screen starts at 0: 1200 wide
    // on 1024 gives -176, then 0, and its top left corner stays in view.
    x = std::max(0, std::min(x, sw - w));
    y = std::max(0, std::min(y, sh - h));
    return setWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace platform
