// LISTBOX with single or multiple selection (LBS_MULTIPLESEL toggles,
// LBS_EXTENDEDSEL selects one unless Ctrl is held), items with data words,
// a top index and rows of a fixed height. LBS_NOTIFY sends LBN_SELCHANGE
// and LBN_DBLCLK for what the user does.
#include "platform/controls/ControlState.h"

#include <algorithm>

namespace platform::controls {

namespace {

constexpr int32_t kRowHeight = 16;

// In single selection current alone says what is selected; the items' selected flags count in
// multiple selection.
struct ListState final : ControlBase {
    std::vector<Item> items;
    int32_t current = -1; // single selection; the caret in multiple selection
    int32_t top = 0;
    bool focused = false;
};

// At least 1, so a window lower than a row still has a page to scroll by. A partial row isn't
// counted: 100 pixels hold 6 rows.
int32_t visibleRows(HWND hwnd)
{
    RECT c;
    getClientRect(hwnd, &c);
    return std::max<int32_t>(1, c.bottom / kRowHeight);
}

// Scrolls so that the current item is in view.
void keepInView(ListState& st, HWND hwnd)
{
    if (st.current < 0)
        return;
    // With 6 rows, top 0 and current 9, top becomes 9 - 6 + 1 = 4, which puts the item on the last
    // whole row.
    int32_t rows = visibleRows(hwnd);
    if (st.current < st.top)
        st.top = st.current;
    else if (st.current >= st.top + rows)
        st.top = st.current - rows + 1;
}

bool multiple(HWND hwnd)
{
    return (styleOf(hwnd) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0;
}

void notifyUser(HWND hwnd, int32_t code)
{
    if (styleOf(hwnd) & LBS_NOTIFY)
        notifyCommand(hwnd, code);
}

// The path shared by mouse and keyboard: changes the selection, moves current, scrolls and tells
// the parent. The LB_ messages of a program don't come here, so they send no LBN_SELCHANGE.
void userClick(ListState& st, HWND hwnd, int32_t index, bool ctrl)
{
    // The key handling relies on this test: a step past either end arrives here as a bad index and
    // changes nothing.
    if (index < 0 || static_cast<size_t>(index) >= st.items.size())
        return;
    uint32_t style = styleOf(hwnd);
    if (style & LBS_MULTIPLESEL) {
        st.items[size_t(index)].selected = !st.items[size_t(index)].selected;
    } else if (style & LBS_EXTENDEDSEL) {
        if (ctrl) {
            st.items[size_t(index)].selected = !st.items[size_t(index)].selected;
        } else {
            for (Item& it : st.items)
                it.selected = false;
            st.items[size_t(index)].selected = true;
        }
    } else if (index == st.current) {
        // A click on the item already selected is no change, so the parent hears nothing.
        return;
    }
    // The state is complete before the notification, so a parent that asks for the selection from
    // its handler gets the new one.
    st.current = index;
    keepInView(st, hwnd);
    invalidateRect(hwnd, nullptr, false);
    notifyUser(hwnd, LBN_SELCHANGE);
}

LRESULT handleList(ListState& st, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The count on entry. A case that inserts or erases must read st.items.size() afterwards.
    const size_t n = st.items.size();
    auto valid = [&](WPARAM i) { return static_cast<intptr_t>(i) >= 0 && static_cast<size_t>(i) < n; };
    switch (message) {
    case LB_ADDSTRING:
    case LB_INSERTSTRING: {
        std::string text = textArg(lParam);
        int32_t at = message == LB_ADDSTRING
            ? ((styleOf(hwnd) & LBS_SORT) ? sortedPosition(st.items, text) : static_cast<int32_t>(n))
            : insertPosition(st.items, static_cast<intptr_t>(wParam));
        if (at < 0)
            return LB_ERR;
        st.items.insert(st.items.begin() + at, Item {text, 0, false});
        // Keeps current on the same item: an insertion at 2 moves a current of 2 to 3. No
        // selection, -1, is below any position and stays.
        if (st.current >= at)
            ++st.current;
        invalidateRect(hwnd, nullptr, false);
        return at;
    }
    case LB_DELETESTRING: {
        if (!valid(wParam))
            return LB_ERR;
        int32_t i = static_cast<int32_t>(wParam);
        st.items.erase(st.items.begin() + i);
        if (st.current == i)
            st.current = -1;
        else if (st.current > i)
            --st.current;
        // top must stay on an existing row: with 5 items and top 4, a deletion leaves 4 items and
        // top 3. An emptied list gives 0.
        st.top = std::min<int32_t>(st.top, std::max<int32_t>(0, static_cast<int32_t>(st.items.size()) - 1));
        invalidateRect(hwnd, nullptr, false);
        return static_cast<LRESULT>(st.items.size());
    }
    case LB_RESETCONTENT:
        st.items.clear();
        st.current = -1;
        st.top = 0;
        invalidateRect(hwnd, nullptr, false);
        return 0;
    case LB_GETCOUNT:
        return static_cast<LRESULT>(n);
    case LB_GETCURSEL:
        return st.current;
    case LB_SETCURSEL:
        if (multiple(hwnd))
            return LB_ERR;
        st.current = valid(wParam) ? static_cast<int32_t>(wParam) : -1;
        invalidateRect(hwnd, nullptr, false);
        return st.current < 0 && static_cast<intptr_t>(wParam) != -1 ? LB_ERR : st.current;
    case LB_GETSEL:
        if (!valid(wParam))
            return LB_ERR;
        return multiple(hwnd) ? (st.items[wParam].selected ? 1 : 0) : (st.current == static_cast<int32_t>(wParam) ? 1 : 0);
    case LB_SETSEL: {
        if (!multiple(hwnd))
            return LB_ERR;
        intptr_t i = lParam;
        // -1 addresses the whole list and leaves the caret alone; a single index also moves the
        // caret there.
        if (i == -1) {
            for (Item& it : st.items)
                it.selected = wParam != 0;
        } else if (i >= 0 && static_cast<size_t>(i) < n) {
            st.items[size_t(i)].selected = wParam != 0;
            st.current = static_cast<int32_t>(i);
        } else {
            return LB_ERR;
        }
        invalidateRect(hwnd, nullptr, false);
        return 0;
    }
    case LB_GETSELCOUNT:
        if (!multiple(hwnd))
            return LB_ERR;
        return static_cast<LRESULT>(std::count_if(st.items.begin(), st.items.end(), [](const Item& it) { return it.selected; }));
    case LB_GETSELITEMS: {
        if (!multiple(hwnd))
            return LB_ERR;
        auto* out = reinterpret_cast<int32_t*>(lParam);
        // wParam is the capacity of the caller's array. A null array counts as no room, so the
        // answer is 0.
        size_t room = out ? static_cast<size_t>(wParam) : 0;
        size_t k = 0;
        for (size_t i = 0; i < n && k < room; ++i)
            if (st.items[i].selected)
                out[k++] = static_cast<int32_t>(i);
        return static_cast<LRESULT>(k);
    }
    case LB_GETTEXTLEN:
        return valid(wParam) ? static_cast<LRESULT>(st.items[wParam].text.size()) : LRESULT(LB_ERR);
    case LB_GETTEXT:
        return valid(wParam) ? copyItem(st.items[wParam].text, reinterpret_cast<char*>(lParam)) : LRESULT(LB_ERR);
    case LB_GETITEMDATA:
        return valid(wParam) ? static_cast<LRESULT>(st.items[wParam].data) : LRESULT(LB_ERR);
    case LB_SETITEMDATA:
        if (!valid(wParam))
            return LB_ERR;
        st.items[wParam].data = static_cast<uintptr_t>(lParam);
        return 1;
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
        return findItem(st.items, static_cast<intptr_t>(wParam), textArg(lParam), message == LB_FINDSTRINGEXACT);
    case LB_SELECTSTRING: {
        int32_t i = findItem(st.items, static_cast<intptr_t>(wParam), textArg(lParam), false);
        // In multiple selection the match is only reported; nothing is selected.
        if (i >= 0 && !multiple(hwnd)) {
            st.current = i;
            invalidateRect(hwnd, nullptr, false);
        }
        return i;
    }
    case LB_GETTOPINDEX:
        return st.top;
    case LB_SETTOPINDEX:
        if (!valid(wParam))
            return LB_ERR;
        st.top = static_cast<int32_t>(wParam);
        invalidateRect(hwnd, nullptr, false);
        return 0;
    case LB_GETCARETINDEX:
        return st.current;
    case LB_GETITEMRECT: {
        auto* r = reinterpret_cast<RECT*>(lParam);
        if (!valid(wParam) || !r)
            return LB_ERR;
        RECT c;
        getClientRect(hwnd, &c);
        // Relative to top: item 5 with top 3 starts at 2 * 16 = 32. Items scrolled off above get a
        // negative y and still count as a success.
        int32_t y = (static_cast<int32_t>(wParam) - st.top) * kRowHeight;
        *r = RECT {0, y, c.right, y + kRowHeight};
        return 0;
    }
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        setFocus(hwnd);
        int32_t y = signedHiWord(static_cast<uintptr_t>(lParam));
        // Division rounds toward zero, so y = -5 would give the top row without the test. A point
        // below the last item gives an index too high, which both uses below turn away.
        int32_t i = y < 0 ? -1 : st.top + y / kRowHeight;
        // The first press of a double click has already selected the item, so the second only
        // notifies.
        if (message == WM_LBUTTONDOWN)
            userClick(st, hwnd, i, (wParam & MK_CONTROL) != 0);
        else if (i >= 0 && static_cast<size_t>(i) < n)
            notifyUser(hwnd, LBN_DBLCLK);
        return 0;
    }
    case WM_KEYDOWN: {
        // Space toggles the caret's item by acting as a Ctrl click, so that extended selection
        // keeps its other items. The target is then still the caret, and neither branch below
        // runs.
        int32_t to = st.current;
        if (wParam == VK_UP)
            to = st.current - 1;
        else if (wParam == VK_DOWN)
            to = st.current + 1;
        else if (wParam == VK_HOME)
            to = 0;
        else if (wParam == VK_END)
            to = static_cast<int32_t>(n) - 1;
        else if (wParam == VK_SPACE && multiple(hwnd))
            userClick(st, hwnd, st.current, true);
        // Single selection goes through userClick, whose range test stops steps past either end.
        // From no selection, -1, Down gives 0 and picks the first item.
        if (to != st.current && !multiple(hwnd))
            userClick(st, hwnd, to, false);
        else if (to != st.current && to >= 0 && static_cast<size_t>(to) < n) {
            // In multiple selection these keys move only the caret; no flag changes and no
            // notification is sent.
            st.current = to;
            keepInView(st, hwnd);
            invalidateRect(hwnd, nullptr, false);
        }
        return 0;
    }
    case WM_MOUSEWHEEL: {
        // The highest top that still fills the window: 20 items with 6 visible rows give 14. A
        // list that fits gives 0.
        int32_t most = std::max<int32_t>(0, static_cast<int32_t>(n) - visibleRows(hwnd));
        // One message moves three rows, whatever the size of the wheel's delta.
        int32_t top = st.top + (signedHiWord(wParam) > 0 ? -3 : 3);
        st.top = std::clamp(top, 0, most);
        invalidateRect(hwnd, nullptr, false);
        return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        st.focused = message == WM_SETFOCUS;
        invalidateRect(hwnd, nullptr, false);
        return 0;
    case WM_PAINT: {
        ControlLook look;
        look.kind = ControlLook::ListBox;
        bool multi = multiple(hwnd);
        for (size_t i = 0; i < n; ++i) {
            look.items.push_back(st.items[i].text);
            look.selected.push_back(multi ? st.items[i].selected : static_cast<int32_t>(i) == st.current);
        }
        look.top = st.top;
        look.enabled = isWindowEnabled(hwnd);
        paintControl(hwnd, look, WM_CTLCOLORLISTBOX);
        return 0;
    }
    default:
        return commonMessages(hwnd, message, wParam, lParam);
    }
}

} // namespace

LRESULT listBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return controlProc<ListState, handleList>(hwnd, message, wParam, lParam);
}

} // namespace platform::controls
