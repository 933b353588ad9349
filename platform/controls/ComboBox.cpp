// COMBOBOX as a drop-down list: items with data words, one selection, the
// dropped state. The parent hears CBN_DROPDOWN / CBN_CLOSEUP when the list
// opens and closes and CBN_SELCHANGE when the user changes the selection.
#include "platform/controls/ControlState.h"
#include "platform/controls/ResponderHooks.h"

#include "platform/system/Text.h"
#include "platform/ui/QtHost.h"

#include <QAction>
#include <QMenu>

namespace platform::controls {

namespace {

// With a display the open list is a Qt menu under the box; what the user
// does there comes back as a posted WM_NULL with these parameters.
constexpr WPARAM kPicked = 0x43425049; // lParam: the item
// Posted whenever the menu hides, with or without a choice; lParam is unused.
constexpr WPARAM kClosed = 0x4342434C;

void showList(HWND hwnd, const std::vector<Item>& items, int32_t current)
{
    RECT r;
    if (!getWindowRect(hwnd, &r))
        return;
    QStringList texts;
    for (const Item& it : items)
        texts << QString::fromStdString(ansiToUtf8(it.text));
    // The menu is built later on Qt's thread, so everything it needs is captured by value. The
    // rows are therefore those at the time of opening; if items change meanwhile, userSelect still
    // checks a picked index against the current list.
    ui::QtHost::post([=] {
        auto* menu = new QMenu;
        menu->setMinimumWidth(r.right - r.left);
        for (int i = 0; i < texts.size(); ++i) {
            QAction* a = menu->addAction(texts[i]);
            a->setCheckable(true);
            a->setChecked(i == current);
            // Posting hands the choice over to the window's own message handling, so the lambda
            // never touches the ComboState from Qt's thread.
            QObject::connect(a, &QAction::triggered, [hwnd, i] { postMessage(hwnd, WM_NULL, kPicked, i); });
        }
        QObject::connect(menu, &QMenu::aboutToHide, [hwnd, menu] {
            postMessage(hwnd, WM_NULL, kClosed, 0);
            menu->deleteLater(); // after the chosen action has fired
        });
        menu->popup(QPoint(r.left, r.bottom));
    });
}

constexpr int32_t kClosedHeight = 21;

// current is an index into items, or -1 for no selection. Whatever inserts or deletes items has to
// move it along so that it stays on the same item.
struct ComboState final : ControlBase {
    int32_t listHeight = 0;
    std::vector<Item> items;
    int32_t current = -1;
    bool dropped = false;
    bool focused = false;
};

// Sets the selection without telling the parent, as suits changes made by message. The window text
// is kept equal to the selected item's text, or empty. index must be -1 or in range; it is not
// checked here.
void select(ComboState& st, HWND hwnd, int32_t index)
{
    st.current = index;
    storeWindowText(hwnd, index >= 0 ? st.items[size_t(index)].text : std::string());
    invalidateRect(hwnd, nullptr, false);
}

// The path for changes made by the user, the one that sends CBN_SELCHANGE. Callers may pass an
// index that does not exist: with item 0 selected, VK_UP passes -1 and nothing happens. Choosing
// the selected item again is silent too.
void userSelect(ComboState& st, HWND hwnd, int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= st.items.size() || index == st.current)
        return;
    select(st, hwnd, index);
    notifyCommand(hwnd, CBN_SELCHANGE);
}

// The early return makes each notification go out once per real change, however many messages ask
// for the same state. CBN_CLOSEUP is sent after dropped is cleared, so a parent that asks
// CB_GETDROPPEDSTATE then gets 0.
void setDropped(ComboState& st, HWND hwnd, bool dropped)
{
    if (st.dropped == dropped)
        return;
    if (dropped)
        notifyCommand(hwnd, CBN_DROPDOWN); // the parent may fill the list now
    st.dropped = dropped;
    invalidateRect(hwnd, nullptr, false);
    // Without an interactive display just the state and the notifications change. The items are
    // read here, after CBN_DROPDOWN, and so include what the parent added in its handler.
    if (dropped && interactiveDisplay())
        showList(hwnd, st.items, st.current);
    if (!dropped)
        notifyCommand(hwnd, CBN_CLOSEUP);
}

LRESULT handleCombo(ComboState& st, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Counted before the message does its work, so a case that changes the list must ask
    // st.items.size() again, as CB_DELETESTRING does for its result.
    const size_t n = st.items.size();
    auto valid = [&](WPARAM i) { return static_cast<intptr_t>(i) >= 0 && static_cast<size_t>(i) < n; };
    switch (message) {
    case CB_ADDSTRING:
    case CB_INSERTSTRING: {
        std::string text = textArg(lParam);
        // CBS_SORT applies to CB_ADDSTRING alone; CB_INSERTSTRING puts the item where it is told.
        int32_t at = message == CB_ADDSTRING
            ? ((styleOf(hwnd) & CBS_SORT) ? sortedPosition(st.items, text) : static_cast<int32_t>(n))
            : insertPosition(st.items, static_cast<intptr_t>(wParam));
        if (at < 0)
            return CB_ERR;
        st.items.insert(st.items.begin() + at, Item {text, 0, false});
        // With item 2 selected, an insertion at 2 moves the selection to 3, and one at 3 leaves
        // it. No selection (-1) stays so, since at is not negative here.
        if (st.current >= at)
            ++st.current;
        invalidateRect(hwnd, nullptr, false);
        return at;
    }
    case CB_DELETESTRING: {
        if (!valid(wParam))
            return CB_ERR;
        int32_t i = static_cast<int32_t>(wParam);
        st.items.erase(st.items.begin() + i);
        // With item 3 selected, deleting item 1 makes the selection 2; deleting item 3 clears both
        // selection and window text.
        if (st.current == i)
            select(st, hwnd, -1);
        else if (st.current > i)
            --st.current;
        invalidateRect(hwnd, nullptr, false);
        return static_cast<LRESULT>(st.items.size());
    }
    case CB_RESETCONTENT:
        st.items.clear();
        select(st, hwnd, -1);
        // CB_ERR is -1, so this is 0.
        return CB_ERR + 1;
    case CB_GETCOUNT:
        return static_cast<LRESULT>(n);
    case CB_GETCURSEL:
        return st.current;
    case CB_SETCURSEL:
        // An index of -1 is the usual way to clear the selection; it comes through here and gets
        // CB_ERR as its answer although it worked.
        if (!valid(wParam)) {
            select(st, hwnd, -1);
            return CB_ERR;
        }
        select(st, hwnd, static_cast<int32_t>(wParam));
        return st.current;
    case CB_GETLBTEXTLEN:
        return valid(wParam) ? static_cast<LRESULT>(st.items[wParam].text.size()) : LRESULT(CB_ERR);
    case CB_GETLBTEXT:
        return valid(wParam) ? copyItem(st.items[wParam].text, reinterpret_cast<char*>(lParam)) : LRESULT(CB_ERR);
    case CB_GETITEMDATA:
        return valid(wParam) ? static_cast<LRESULT>(st.items[wParam].data) : LRESULT(CB_ERR);
    case CB_SETITEMDATA:
        if (!valid(wParam))
            return CB_ERR;
        st.items[wParam].data = static_cast<uintptr_t>(lParam);
        return 1;
    case CB_FINDSTRING:
    case CB_FINDSTRINGEXACT:
        return findItem(st.items, static_cast<intptr_t>(wParam), textArg(lParam), message == CB_FINDSTRINGEXACT);
    case CB_SELECTSTRING: {
        int32_t i = findItem(st.items, static_cast<intptr_t>(wParam), textArg(lParam), false);
        // Without a match the old selection stays.
        if (i >= 0)
            select(st, hwnd, i);
        return i;
    }
    case CB_SHOWDROPDOWN:
        setDropped(st, hwnd, wParam != 0);
        return 1;
    case CB_GETDROPPEDSTATE:
        return st.dropped ? 1 : 0;
    // The box has no free text: setting the text selects the item that has it, and fails if there
    // is none.
    case WM_SETTEXT: {
        int32_t i = findItem(st.items, -1, textArg(lParam), true);
        if (i < 0)
            return CB_ERR;
        select(st, hwnd, i);
        return 1;
    }
    case WM_CREATE: {
        // The height given is that of the open list; the box itself is one row.
        RECT r;
        HWND parent = getParent(hwnd);
        if (getWindowRect(hwnd, &r) && r.bottom - r.top > kClosedHeight) {
            // getWindowRect gives screen coordinates while moveWindow takes the parent's, hence
            // the conversion. A box created 150 high keeps 150 in listHeight and becomes 21 high
            // at the same place.
            POINT at {r.left, r.top};
            if (parent)
                screenToClient(parent, &at);
            st.listHeight = r.bottom - r.top;
            moveWindow(hwnd, at.x, at.y, r.right - r.left, kClosedHeight, false);
        }
        return 0;
    }
    case WM_NULL:
        // Choosing an item yields kPicked and kClosed. Their order does not matter: whichever
        // comes second finds the list closed already, and CBN_CLOSEUP is sent once.
        if (wParam == kPicked) {
            userSelect(st, hwnd, static_cast<int32_t>(lParam));
            setDropped(st, hwnd, false);
        } else if (wParam == kClosed) {
            setDropped(st, hwnd, false);
        }
        return 0;
    case WM_GETDLGCODE:
        // While the list is open the box asks for all keys, so that Return and Escape close the
        // list instead of reaching the dialog's default and cancel buttons.
        return DLGC_WANTARROWS | DLGC_WANTCHARS | (st.dropped ? uint32_t(DLGC_WANTALLKEYS) : 0u);
    case WM_LBUTTONDOWN:
        setFocus(hwnd);
        setDropped(st, hwnd, !st.dropped);
        return 0;
    case WM_MOUSEWHEEL: {
        int16_t delta = signedHiWord(wParam);
        // A positive delta goes to the previous item. With nothing selected, a step down gives -1
        // + 1 = 0, the first item, and a step up gives -2, which userSelect refuses.
        userSelect(st, hwnd, st.current + (delta > 0 ? -1 : 1));
        return 0;
    }
    case WM_KEYDOWN:
        switch (wParam) {
        case VK_UP: userSelect(st, hwnd, st.current - 1); break;
        case VK_DOWN: userSelect(st, hwnd, st.current < 0 ? 0 : st.current + 1); break;
        case VK_HOME: userSelect(st, hwnd, 0); break;
        case VK_END: userSelect(st, hwnd, static_cast<int32_t>(n) - 1); break;
        // VK_F1 + 3 is F4, which opens and closes the list.
        case VK_F1 + 3: setDropped(st, hwnd, !st.dropped); break;
        case VK_RETURN:
        case VK_ESCAPE: setDropped(st, hwnd, false); break;
        default: break;
        }
        return 0;
    case WM_CHAR:
        // Characters below 0x20 are control codes such as Return and Escape, which WM_KEYDOWN
        // deals with. If no item matches, the negative index is refused by userSelect.
        if (wParam >= 0x20) {
            int32_t i = findItem(st.items, st.current, std::string(1, static_cast<char>(wParam)), false);
            userSelect(st, hwnd, i);
        }
        return 0;
    case WM_SETFOCUS:
        st.focused = true;
        notifyCommand(hwnd, CBN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        st.focused = false;
        // Closed first, so the parent hears CBN_CLOSEUP before CBN_KILLFOCUS.
        setDropped(st, hwnd, false);
        notifyCommand(hwnd, CBN_KILLFOCUS);
        return 0;
    case WM_PAINT: {
        ControlLook look;
        look.kind = ControlLook::ComboBox;
        for (const Item& it : st.items)
            look.items.push_back(it.text);
        look.current = st.current;
        look.enabled = isWindowEnabled(hwnd);
        paintControl(hwnd, look, WM_CTLCOLOREDIT);
        return 0;
    }
    default:
        return commonMessages(hwnd, message, wParam, lParam);
    }
}

} // namespace

LRESULT comboBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return controlProc<ComboState, handleCombo>(hwnd, message, wParam, lParam);
}

} // namespace platform::controls
