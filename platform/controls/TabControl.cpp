// Tab strip: items with texts and data words laid out from the left, one
// selected. A click on another tab asks the parent (TCN_SELCHANGING, which
// may refuse) and tells it (TCN_SELCHANGE).
#include "platform/controls/ControlState.h"

namespace platform::controls {

namespace {

// Keeps the tabs and the index of the current one, which is -1 exactly while there are no tabs.
// Painting and allRects describe the strip with the same ControlLook, so hit tests follow the tabs
// as drawn. A press is hit-tested by calling handleTab again and then runs through the parent's
// notifications, during which the parent may change the items. TCM_SETCURSEL selects without
// telling the parent; only a press does that.
constexpr int32_t kTabHeight = 22;

struct TabItem {
    std::string text;
    LPARAM lParam = 0;
    int32_t image = -1;
};

struct TabState final : ControlBase {
    std::vector<TabItem> items;
    int32_t current = -1;
};

// Takes over only the fields named in the mask. An insert therefore leaves the others at their
// defaults, and TCM_SETITEM leaves them as they were.
void setFields(TabItem& t, const TCITEM& it)
{
    if ((it.mask & TCIF_TEXT) && it.pszText)
        t.text = it.pszText;
    if (it.mask & TCIF_PARAM)
        t.lParam = it.lParam;
    if (it.mask & TCIF_IMAGE)
        t.image = it.iImage;
}

int32_t tabWidth(const TabItem& t)
{
    return static_cast<int32_t>(t.text.size()) * 7 + 16;
}

// Where the tabs are: as Qt draws them, else an estimate from the texts.
std::vector<RECT> allRects(const TabState& st, HWND hwnd)
{
    ControlLook look;
    look.kind = ControlLook::Tabs;
    for (const TabItem& t : st.items)
        look.items.push_back(t.text);
    look.current = st.current;
    std::vector<RECT> laid = tabRects(hwnd, look);
    // Accepted only with one rectangle per tab, because callers index the result by tab without
    // another check.
    if (laid.size() == st.items.size())
        return laid;
    laid.clear();
    int32_t x = 0;
    // Each tab starts where the last one ends: "OK" is 2 * 7 + 16 = 30 wide and spans 0 to 30,
    // "Help" is 44 wide and spans 30 to 74.
    for (const TabItem& t : st.items) {
        laid.push_back(RECT {x, 0, x + tabWidth(t), kTabHeight});
        x += tabWidth(t);
    }
    return laid;
}

LRESULT handleTab(TabState& st, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    const size_t n = st.items.size();
    // The signed cast turns away an index of -1 passed as WPARAM. n is the count on entry, so it
    // is stale once items are added or removed.
    auto valid = [&](WPARAM i) { return static_cast<intptr_t>(i) >= 0 && static_cast<size_t>(i) < n; };
    switch (message) {
    case TCM_INSERTITEM: {
        auto* it = reinterpret_cast<const TCITEM*>(lParam);
        if (!it)
            return -1;
        // An index past the end appends.
        size_t at = std::min<size_t>(wParam, n);
        TabItem t;
        setFields(t, *it);
        st.items.insert(st.items.begin() + static_cast<std::ptrdiff_t>(at), t);
        // The first tab becomes current by itself. Later, a tab put at or before the current one
        // moves the index along, so the same tab stays selected: with 2 current, an insert at 1
        // makes it 3.
        if (st.current < 0)
            st.current = 0;
        else if (st.current >= static_cast<int32_t>(at) && n > 0)
            ++st.current;
        invalidateRect(hwnd, nullptr, false);
        return static_cast<LRESULT>(at);
    }
    case TCM_DELETEITEM:
        if (!valid(wParam))
            return 0;
        st.items.erase(st.items.begin() + static_cast<std::ptrdiff_t>(wParam));
        // When the index falls off the end, the new last tab becomes current; deleting the only
        // tab gives -1.
        if (st.current >= static_cast<int32_t>(st.items.size()))
            st.current = static_cast<int32_t>(st.items.size()) - 1;
        invalidateRect(hwnd, nullptr, false);
        return 1;
    case TCM_DELETEALLITEMS:
        st.items.clear();
        st.current = -1;
        invalidateRect(hwnd, nullptr, false);
        return 1;
    case TCM_GETITEMCOUNT:
        return static_cast<LRESULT>(n);
    case TCM_GETCURSEL:
        return st.current;
    case TCM_SETCURSEL: {
        if (!valid(wParam))
            return -1;
        int32_t old = st.current;
        st.current = static_cast<int32_t>(wParam);
        invalidateRect(hwnd, nullptr, false);
        return old;
    }
    case TCM_GETITEM:
    case TCM_SETITEM: {
        auto* it = reinterpret_cast<TCITEM*>(lParam);
        if (!it || !valid(wParam))
            return 0;
        TabItem& t = st.items[wParam];
        if (message == TCM_SETITEM) {
            setFields(t, *it);
            invalidateRect(hwnd, nullptr, false);
        } else {
            // A size that is zero or negative is passed on as 0, so it does not turn into a huge
            // unsigned one.
            if (it->mask & TCIF_TEXT)
                copyOut(t.text, it->pszText, it->cchTextMax > 0 ? static_cast<size_t>(it->cchTextMax) : 0);
            if (it->mask & TCIF_PARAM)
                it->lParam = t.lParam;
            if (it->mask & TCIF_IMAGE)
                it->iImage = t.image;
        }
        return 1;
    }
    case TCM_GETITEMRECT: {
        auto* r = reinterpret_cast<RECT*>(lParam);
        if (!r || !valid(wParam))
            return 0;
        *r = allRects(st, hwnd)[wParam];
        return 1;
    }
    case TCM_HITTEST: {
        auto* h = reinterpret_cast<TCHITTESTINFO*>(lParam);
        if (!h)
            return -1;
        std::vector<RECT> rects = allRects(st, hwnd);
        for (size_t i = 0; i < n; ++i) {
            const RECT& r = rects[i];
            // The right edge is outside, so a point on the border of two tabs belongs to the right
            // one only.
            if (h->pt.x >= r.left && h->pt.x < r.right && h->pt.y >= r.top && h->pt.y < r.bottom) {
                h->flags = 6;
                return static_cast<LRESULT>(i);
            }
        }
        h->flags = 1;
        return -1;
    }
    case TCM_ADJUSTRECT: {
        auto* r = reinterpret_cast<RECT*>(lParam);
        // Only the top moves: a window rectangle with top 0 gives a page area from 22, and a
        // wParam other than 0 goes the other way.
        if (r)
            r->top += wParam ? -kTabHeight : kTabHeight;
        return 0;
    }
    case WM_LBUTTONDOWN: {
        TCHITTESTINFO h;
        h.pt = POINT {signedLoWord(static_cast<uintptr_t>(lParam)), signedHiWord(static_cast<uintptr_t>(lParam))};
        LRESULT i = handleTab(st, hwnd, TCM_HITTEST, 0, reinterpret_cast<LPARAM>(&h));
        NMHDR hdr;
        // Sent for every press, also on the current tab or beside the tabs.
        notifyParent(hwnd, &hdr, NM_CLICK);
        // the parent may remove tabs while it is told
        auto stands = [&] { return i >= 0 && static_cast<size_t>(i) < st.items.size(); };
        if (stands() && i != st.current) {
            // A nonzero answer refuses the change. The index is checked again because the parent
            // may have deleted tabs while it was asked.
            if (notifyParent(hwnd, &hdr, TCN_SELCHANGING) || !stands())
                return 0;
            st.current = static_cast<int32_t>(i);
            invalidateRect(hwnd, nullptr, false);
            // Sent after current is set, so a parent that asks TCM_GETCURSEL now gets the new tab;
            // during TCN_SELCHANGING it still gets the old one.
            notifyParent(hwnd, &hdr, TCN_SELCHANGE);
        }
        return 0;
    }
    case WM_PAINT: {
        ControlLook look;
        look.kind = ControlLook::Tabs;
        for (const TabItem& t : st.items)
            look.items.push_back(t.text);
        look.current = st.current;
        paintControl(hwnd, look, 0);
        return 0;
    }
    default:
        return commonMessages(hwnd, message, wParam, lParam);
    }
}

} // namespace

LRESULT tabControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return controlProc<TabState, handleTab>(hwnd, message, wParam, lParam);
}

} // namespace platform::controls
