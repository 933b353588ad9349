// List view in report form: columns with widths, rows of cells, a data
// word and a state (selected, focused) per row. The parent hears NM_CLICK,
// NM_DBLCLK, NM_RCLICK and LVN_ITEMCHANGED through WM_NOTIFY.
#include "platform/controls/ControlState.h"

#include <algorithm>

namespace platform::controls {

namespace {

constexpr int32_t kRow = kListRow;
constexpr int32_t kHeader = kListHeader;

// cells[0] is the row's own text and the rest are its sub-items. A row may hold fewer cells than
// there are columns; LVM_GETITEM answers a missing one with empty text.
struct Row {
    std::vector<std::string> cells;
    uint32_t state = 0;
    LPARAM lParam = 0;
    int32_t image = -1;
};

struct ListViewState final : ControlBase {
    // columns and widths run in parallel: an insertion or deletion must touch both at the same
    // index.
    std::vector<std::string> columns;
    std::vector<int32_t> widths;
    std::vector<Row> rows;
    int32_t top = 0;
    LPARAM imageList = 0;
};

// Tells the parent, which may delete rows meanwhile: every row is looked
// up again after a notification.
void setState(ListViewState& st, HWND hwnd, size_t i, uint32_t state, uint32_t mask)
{
    if (i >= st.rows.size())
        return;
    uint32_t old = st.rows[i].state;
    // Only the bits in mask change: from selected and focused, a state of 0 with mask
    // LVIS_SELECTED leaves focused.
    uint32_t now = (old & ~mask) | (state & mask);
    // In single selection the others are deselected first, through this same method. Those calls
    // end with the selected bit clear, so they don't enter this branch again.
    if ((now & LVIS_SELECTED) && (styleOf(hwnd) & LVS_SINGLESEL)) {
        for (size_t j = 0; j < st.rows.size(); ++j)
            if (j != i && (st.rows[j].state & LVIS_SELECTED))
                setState(st, hwnd, j, 0, LVIS_SELECTED);
        // The nested notifications may have let the parent delete rows or change this one, so the
        // index is tested and the old state read again.
        if (i >= st.rows.size())
            return;
        old = st.rows[i].state;
        now = (old & ~mask) | (state & mask);
    }
    // Setting a state the row already has sends no LVN_ITEMCHANGED, so a parent that repeats the
    // state from its handler doesn't start a loop.
    if (now == old)
        return;
    // Stored before the notification, so the parent reads the new state back. The row isn't
    // touched after notifyParent.
    st.rows[i].state = now;
    invalidateRect(hwnd, nullptr, false);
    NMLISTVIEW nm;
    nm.iItem = static_cast<int32_t>(i);
    nm.uNewState = now;
    nm.uOldState = old;
    nm.uChanged = LVIF_STATE;
    nm.lParam = st.rows[i].lParam;
    notifyParent(hwnd, &nm.hdr, LVN_ITEMCHANGED);
}

LRESULT handleListView(ListViewState& st, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The count on entry, good for tests up to the first notification; loops that notify read
    // st.rows.size() on each pass.
    const size_t n = st.rows.size();
    auto valid = [&](intptr_t i) { return i >= 0 && static_cast<size_t>(i) < n; };
    switch (message) {
    case LVM_INSERTCOLUMN: {
        auto* c = reinterpret_cast<const LVCOLUMN*>(lParam);
        if (!c)
            return -1;
        // A position past the end appends.
        size_t at = std::min<size_t>(wParam, st.columns.size());
        st.columns.insert(st.columns.begin() + static_cast<std::ptrdiff_t>(at), (c->mask & LVCF_TEXT) && c->pszText ? c->pszText : "");
        st.widths.insert(st.widths.begin() + static_cast<std::ptrdiff_t>(at), (c->mask & LVCF_WIDTH) ? c->cx : 80);
        invalidateRect(hwnd, nullptr, false);
        return static_cast<LRESULT>(at);
    }
    case LVM_DELETECOLUMN:
        if (wParam >= st.columns.size())
            return 0;
        st.columns.erase(st.columns.begin() + static_cast<std::ptrdiff_t>(wParam));
        st.widths.erase(st.widths.begin() + static_cast<std::ptrdiff_t>(wParam));
        // Cells go with their column, so the texts of later columns stay under their headings. A
        // short row may have no cell there.
        for (Row& r : st.rows)
            if (wParam < r.cells.size())
                r.cells.erase(r.cells.begin() + static_cast<std::ptrdiff_t>(wParam));
        return 1;
    case LVM_GETCOLUMNWIDTH:
        return wParam < st.widths.size() ? st.widths[wParam] : 0;
    case LVM_SETCOLUMNWIDTH:
        if (wParam >= st.widths.size())
            return 0;
        st.widths[wParam] = static_cast<int32_t>(lParam);
        invalidateRect(hwnd, nullptr, false);
        return 1;
    case LVM_GETCOLUMN: {
        auto* c = reinterpret_cast<LVCOLUMN*>(lParam);
        if (!c || wParam >= st.columns.size())
            return 0;
        if (c->mask & LVCF_WIDTH)
            c->cx = st.widths[wParam];
        if (c->mask & LVCF_TEXT)
            copyOut(st.columns[wParam], c->pszText, c->cchTextMax > 0 ? static_cast<size_t>(c->cchTextMax) : 0);
        return 1;
    }
    case LVM_SETIMAGELIST: {
        // Only the small images are drawn (report view); answers the old list.
        if (wParam != LVSIL_SMALL)
            return 0;
        LPARAM old = st.imageList;
        st.imageList = lParam;
        invalidateRect(hwnd, nullptr, false);
        return old;
    }
    case LVM_INSERTITEM: {
        auto* it = reinterpret_cast<const LVITEM*>(lParam);
        if (!it || it->iSubItem != 0)
            return -1;
        // A negative index or one past the end appends: with 3 rows, -1 and 9 both give 3.
        size_t at = it->iItem < 0 ? n : std::min<size_t>(static_cast<size_t>(it->iItem), n);
        Row r;
        // LPSTR_TEXTCALLBACK is a marker, not a string, and must be ruled out before the pointer
        // is read. It is stored as empty text.
        r.cells.push_back((it->mask & LVIF_TEXT) && it->pszText && it->pszText != LPSTR_TEXTCALLBACK ? it->pszText : "");
        if (it->mask & LVIF_PARAM)
            r.lParam = it->lParam;
        if (it->mask & LVIF_IMAGE)
            r.image = it->iImage;
        // The row goes in with state 0 first, so that setState finds it and the notification
        // carries its lParam.
        st.rows.insert(st.rows.begin() + static_cast<std::ptrdiff_t>(at), r);
        if (it->mask & LVIF_STATE)
            setState(st, hwnd, at, it->state, it->stateMask);
        invalidateRect(hwnd, nullptr, false);
        return static_cast<LRESULT>(at);
    }
    case LVM_SETITEM:
    case LVM_SETITEMTEXT:
    case LVM_SETITEMSTATE: {
        auto* it = reinterpret_cast<const LVITEM*>(lParam);
        // LVM_SETITEM carries the row in the structure, the other two in wParam. The null test
        // inside is needed because a null structure is refused only on the next line.
        intptr_t i = message == LVM_SETITEM ? (it ? it->iItem : -1) : static_cast<intptr_t>(wParam);
        if (!it)
            return 0;
        // -1 addresses the whole list. The size is read on each pass, as the parent may delete
        // rows from its handler.
        if (message == LVM_SETITEMSTATE && i == -1) {
            for (size_t j = 0; j < st.rows.size(); ++j)
                setState(st, hwnd, j, it->state, it->stateMask);
            return 1;
        }
        // The upper bound keeps one message from growing a row beyond 256 cells.
        if (!valid(i) || it->iSubItem < 0 || it->iSubItem > 255)
            return 0;
        Row& r = st.rows[static_cast<size_t>(i)];
        UINT mask = message == LVM_SETITEMTEXT ? LVIF_TEXT : message == LVM_SETITEMSTATE ? LVIF_STATE : it->mask;
        if (mask & LVIF_TEXT) {
            // Writing sub-item 3 of a row with one cell makes four cells, with 1 and 2 empty.
            if (r.cells.size() <= static_cast<size_t>(it->iSubItem))
                r.cells.resize(static_cast<size_t>(it->iSubItem) + 1);
            r.cells[static_cast<size_t>(it->iSubItem)] = it->pszText && it->pszText != LPSTR_TEXTCALLBACK ? it->pszText : "";
        }
        // The data word and the image belong to the row, not to a cell, so a sub-item can't set
        // them.
        if ((mask & LVIF_PARAM) && it->iSubItem == 0)
            r.lParam = it->lParam;
        if ((mask & LVIF_IMAGE) && it->iSubItem == 0)
            r.image = it->iImage;
        // Must come after the other fields: the notification may delete rows, after which r would
        // dangle.
        if (mask & LVIF_STATE)
            setState(st, hwnd, static_cast<size_t>(i), it->state, it->stateMask);
        invalidateRect(hwnd, nullptr, false);
        return 1;
    }
    case LVM_GETITEM:
    case LVM_GETITEMTEXT: {
        auto* it = reinterpret_cast<LVITEM*>(lParam);
        intptr_t i = message == LVM_GETITEM ? (it ? it->iItem : -1) : static_cast<intptr_t>(wParam);
        if (!it || !valid(i) || it->iSubItem < 0)
            return message == LVM_GETITEM ? 0 : 0;
        Row& r = st.rows[static_cast<size_t>(i)];
        std::string cell = static_cast<size_t>(it->iSubItem) < r.cells.size() ? r.cells[static_cast<size_t>(it->iSubItem)] : std::string();
        UINT mask = message == LVM_GETITEMTEXT ? LVIF_TEXT : it->mask;
        LRESULT copied = 0;
        if (mask & LVIF_TEXT)
            copied = copyOut(cell, it->pszText, it->cchTextMax > 0 ? static_cast<size_t>(it->cchTextMax) : 0);
        if (mask & LVIF_PARAM)
            it->lParam = r.lParam;
        if (mask & LVIF_IMAGE)
            it->iImage = r.image;
        // Only the bits the caller asked for in stateMask are handed back.
        if (mask & LVIF_STATE)
            it->state = r.state & it->stateMask;
        return message == LVM_GETITEMTEXT ? copied : 1;
    }
    case LVM_GETITEMSTATE:
        return valid(static_cast<intptr_t>(wParam)) ? static_cast<LRESULT>(st.rows[wParam].state & static_cast<uint32_t>(lParam)) : 0;
    case LVM_DELETEITEM:
        if (!valid(static_cast<intptr_t>(wParam)))
            return 0;
        st.rows.erase(st.rows.begin() + static_cast<std::ptrdiff_t>(wParam));
        invalidateRect(hwnd, nullptr, false);
        return 1;
    case LVM_DELETEALLITEMS:
        st.rows.clear();
        st.top = 0;
        invalidateRect(hwnd, nullptr, false);
        return 1;
    case LVM_GETITEMCOUNT:
        return static_cast<LRESULT>(n);
    case LVM_GETSELECTEDCOUNT:
        return static_cast<LRESULT>(std::count_if(st.rows.begin(), st.rows.end(), [](const Row& r) { return (r.state & LVIS_SELECTED) != 0; }));
    case LVM_GETNEXTITEM: {
        // Other flags are ignored. With neither bit asked for, want is 0 and the next row matches
        // whatever its state.
        uint32_t want = static_cast<uint32_t>(lParam) & (LVNI_SELECTED | LVNI_FOCUSED);
        // The search starts after wParam; a negative one, such as -1, starts at row 0.
        for (size_t i = static_cast<intptr_t>(wParam) < 0 ? 0 : wParam + 1; i < n; ++i)
            if ((st.rows[i].state & want) == want)
                return static_cast<LRESULT>(i);
        return -1;
    }
    case LVM_ENSUREVISIBLE:
        if (valid(static_cast<intptr_t>(wParam)) && static_cast<int32_t>(wParam) < st.top)
            st.top = static_cast<int32_t>(wParam);
        return 1;
    case LVM_GETITEMRECT:
    case LVM_HITTEST:
        if (message == LVM_GETITEMRECT) {
            auto* r = reinterpret_cast<RECT*>(lParam);
            if (!r || !valid(static_cast<intptr_t>(wParam)))
                return 0;
            RECT c;
            getClientRect(hwnd, &c);
            // Rows begin below the header: row 5 with top 3 starts two row heights under it.
            int32_t y = kHeader + (static_cast<int32_t>(wParam) - st.top) * kRow;
            *r = RECT {0, y, c.right, y + kRow};
            return 1;
        } else {
            auto* h = reinterpret_cast<LVHITTESTINFO*>(lParam);
            if (!h)
                return -1;
            // Header points are ruled out first, since the division rounds toward zero and would
            // turn a point just above the rows into the top row.
            int32_t row = h->pt.y < kHeader ? -1 : st.top + (h->pt.y - kHeader) / kRow;
            h->iItem = valid(row) ? row : -1;
            h->flags = h->iItem < 0 ? LVHT_NOWHERE : LVHT_ONITEMLABEL;
            return h->iItem;
        }
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        setFocus(hwnd);
        LVHITTESTINFO h;
        // The words are signed because a point may lie left of or above the window.
        h.pt = POINT {signedLoWord(static_cast<uintptr_t>(lParam)), signedHiWord(static_cast<uintptr_t>(lParam))};
        handleListView(st, hwnd, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&h));
        // The first press of a double click has already set the selection, so the second leaves it
        // alone.
        if (h.iItem >= 0 && message != WM_LBUTTONDBLCLK) {
            bool ctrl = (wParam & MK_CONTROL) != 0;
            if (!ctrl)
                for (size_t j = 0; j < st.rows.size(); ++j)
                    if (static_cast<int32_t>(j) != h.iItem)
                        setState(st, hwnd, j, 0, LVIS_SELECTED | LVIS_FOCUSED);
            // Deselecting the others notified the parent, which may have deleted rows, so the
            // index is tested again.
            if (static_cast<size_t>(h.iItem) < st.rows.size()) {
                // Ctrl flips the selected bit: set gives 0, clear gives LVIS_SELECTED. The focus
                // is set either way.
                uint32_t sel = ctrl ? (st.rows[static_cast<size_t>(h.iItem)].state & LVIS_SELECTED) ^ LVIS_SELECTED : LVIS_SELECTED;
                setState(st, hwnd, static_cast<size_t>(h.iItem), sel | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
            }
        }
        NMHDR hdr;
        // Sent even when the point hit no row, and after the selection changed, so the parent
        // finds the new one.
        notifyParent(hwnd, &hdr, message == WM_RBUTTONDOWN ? NM_RCLICK : message == WM_LBUTTONDBLCLK ? NM_DBLCLK : NM_CLICK);
        return 0;
    }
    case WM_PAINT: {
        ControlLook look;
        look.kind = ControlLook::ListView;
        look.columns = st.columns;
        look.widths.assign(st.widths.begin(), st.widths.end());
        for (const Row& r : st.rows) {
            look.rows.push_back(r.cells);
            look.selected.push_back((r.state & LVIS_SELECTED) != 0);
            look.rowImages.push_back(r.image);
        }
        look.imageList = reinterpret_cast<void*>(st.imageList);
        paintControl(hwnd, look, 0);
        return 0;
    }
    default:
        return commonMessages(hwnd, message, wParam, lParam);
    }
}

} // namespace

LRESULT listViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return controlProc<ListViewState, handleListView>(hwnd, message, wParam, lParam);
}

} // namespace platform::controls
