// Tree view: items with texts, images, state images (check marks), data
// words and children; one selected item; expansion; hit testing on rows of
// a fixed height. Handles are numbers that are never reused, so a handle of
// a deleted item names nothing. The parent hears NM_CLICK, NM_RCLICK,
// TVN_SELCHANGING / TVN_SELCHANGED and TVN_KEYDOWN through WM_NOTIFY.
#include "platform/controls/ControlState.h"

#include <algorithm>
#include <functional>
#include <map>

namespace platform::controls {

namespace {

constexpr int32_t kRow = kTreeRow;
constexpr int32_t kIndent = kTreeIndent;

// An item, stored under its handle number. children holds handles in display order. state holds
// the TVIS_ bits together with the state image number, which sits from bit 12 up. cChildren is
// what the program declared, and it is reported only while children is empty.
struct Node {
    uintptr_t parent = 0; // 0: a root item
    std::vector<uintptr_t> children;
    std::string text;
    int32_t image = 0, selectedImage = 0;
    uint32_t state = 0;
    int32_t cChildren = 0;
    LPARAM lParam = 0;
};

// nodes owns the items; roots and the children lists refer to them by number. A handle in a list
// must have an entry in nodes, because much of the code uses nodes[k], which would create an empty
// item for a missing one. next starts at 1 so that 0 can mean no item, and top is the index in
// rows() of the row drawn at y = 0 for hit testing.
struct TreeState final : ControlBase {
    std::map<uintptr_t, Node> nodes;
    std::vector<uintptr_t> roots;
    uintptr_t next = 1;
    uintptr_t selected = 0;
    uintptr_t pressed = 0;
    uintptr_t normalImages = 0, stateImages = 0;
    int32_t top = 0;
};

uintptr_t key(HTREEITEM h)
{
    return reinterpret_cast<uintptr_t>(h);
}
HTREEITEM handle(uintptr_t k)
{
    return reinterpret_cast<HTREEITEM>(k);
}

// The pointer goes into a std::map, so it survives inserts of other items and becomes invalid when
// this item is erased. After a message to the parent, look the item up again.
Node* nodeOf(TreeState& st, uintptr_t k)
{
    auto it = st.nodes.find(k);
    return it == st.nodes.end() ? nullptr : &it->second;
}

// The list that holds the items under parent, with 0 for the roots. The parent must exist: the
// index operator would add an empty node for an unknown number.
std::vector<uintptr_t>& siblings(TreeState& st, uintptr_t parent)
{
    return parent ? st.nodes[parent].children : st.roots;
}

// Counts the steps up to a root item, so a root gives 0 and its grandchild 2.
int32_t depthOf(TreeState& st, uintptr_t k)
{
    int32_t d = 0;
    for (Node* n = nodeOf(st, k); n && n->parent; n = nodeOf(st, n->parent))
        ++d;
    return d;
}

// Walks depth first and goes below expanded items only, so a collapsed item hides its whole
// subtree even where items inside it are expanded. If A is expanded and holds B, collapsed over C,
// and then D, the rows are A, B, D.
void visibleRows(TreeState& st, const std::vector<uintptr_t>& list, std::vector<uintptr_t>& out)
{
    for (uintptr_t k : list) {
        out.push_back(k);
        Node& n = st.nodes[k];
        if (n.state & TVIS_EXPANDED)
            visibleRows(st, n.children, out);
    }
}

std::vector<uintptr_t> rows(TreeState& st)
{
    std::vector<uintptr_t> out;
    visibleRows(st, st.roots, out);
    return out;
}

void eraseNode(TreeState& st, uintptr_t k)
{
    Node* n = nodeOf(st, k);
    if (!n)
        return;
    // Copied because each recursive call removes its own number from n->children, which would
    // upset a loop over the original.
    std::vector<uintptr_t> kids = n->children;
    for (uintptr_t c : kids)
        eraseNode(st, c);
    auto& sib = siblings(st, st.nodes[k].parent);
    // The item leaves its parent's list before its node goes, so no list is left with a dead
    // handle.
    sib.erase(std::remove(sib.begin(), sib.end(), k), sib.end());
    // Deleting the selected item leaves the tree without a selection; no TVN_SELCHANGED is sent
    // for it.
    if (st.selected == k)
        st.selected = 0;
    st.nodes.erase(k);
}

// Describes an item for a notification, without its text; k must exist. A stateMask of 0 means the
// full state here, while getItem takes the mask literally.
void fillItem(TreeState& st, uintptr_t k, TVITEM& item)
{
    Node& n = st.nodes[k];
    item.hItem = handle(k);
    item.iImage = n.image;
    item.iSelectedImage = n.selectedImage;
    item.lParam = n.lParam;
    item.state = n.state & (item.stateMask ? item.stateMask : 0xFFFFFFFFu);
    // With real children the answer is 1, however many there are; without them it is the number
    // the program declared, which lets an item claim children before they are inserted.
    item.cChildren = n.children.empty() ? n.cChildren : 1;
}

bool getItem(TreeState& st, TVITEM* item)
{
    if (!item || !nodeOf(st, key(item->hItem)))
        return false;
    uintptr_t k = key(item->hItem);
    UINT mask = item->mask;
    Node& n = st.nodes[k];
    // Just the fields named in the mask are written. A text length of zero or less is passed on as
    // a size of 0, so a negative one does not turn into a huge size_t.
    if (mask & TVIF_TEXT)
        copyOut(n.text, item->pszText, item->cchTextMax > 0 ? static_cast<size_t>(item->cchTextMax) : 0);
    if (mask & TVIF_IMAGE)
        item->iImage = n.image;
    if (mask & TVIF_SELECTEDIMAGE)
        item->iSelectedImage = n.selectedImage;
    if (mask & TVIF_PARAM)
        item->lParam = n.lParam;
    if (mask & TVIF_STATE)
        item->state = n.state & item->stateMask;
    if (mask & TVIF_CHILDREN)
        item->cChildren = n.children.empty() ? n.cChildren : 1;
    return true;
}

void setFields(Node& n, const TVITEM& item)
{
    // LPSTR_TEXTCALLBACK is a marker and not a readable address, so it leaves the text as it was.
    // A null pointer empties the text.
    if ((item.mask & TVIF_TEXT) && item.pszText != LPSTR_TEXTCALLBACK)
        n.text = item.pszText ? std::string(item.pszText) : std::string();
    if (item.mask & TVIF_IMAGE)
        n.image = item.iImage;
    if (item.mask & TVIF_SELECTEDIMAGE)
        n.selectedImage = item.iSelectedImage;
    if (item.mask & TVIF_PARAM)
        n.lParam = item.lParam;
    // Bits outside the mask stay as they are: state 0x1020 with mask 0xF000 and new state 0x2000
    // becomes 0x2020.
    if (item.mask & TVIF_STATE)
        n.state = (n.state & ~item.stateMask) | (item.state & item.stateMask);
    if (item.mask & TVIF_CHILDREN)
        n.cChildren = item.cChildren;
}

HTREEITEM insertItem(TreeState& st, HWND hwnd, const TVINSERTSTRUCT* ins)
{
    if (!ins)
        return nullptr;
    uintptr_t parent = ins->hParent == nullptr || ins->hParent == TVI_ROOT ? 0 : key(ins->hParent);
    if (parent && !nodeOf(st, parent))
        return nullptr;
    Node n;
    n.parent = parent;
    setFields(n, ins->item);
    // The selected bit is dropped so that it stays in step with st.selected, which selectItem
    // manages.
    n.state &= ~TVIS_SELECTED;
    // In a checkbox tree an item without a state image starts with image 1; one that the caller
    // supplied is kept.
    if ((styleOf(hwnd) & TVS_CHECKBOXES) && !(n.state & TVIS_STATEIMAGEMASK))
        n.state |= indexToStateImageMask(1);
    uintptr_t k = st.next++;
    auto& sib = siblings(st, parent);
    size_t at = sib.size();
    if (ins->hInsertAfter == TVI_FIRST) {
        at = 0;
    } else if (ins->hInsertAfter == TVI_SORT) {
        at = 0;
        // Goes past texts that are less or equal, so equal texts keep their order of insertion.
        // The comparison is by bytes, which puts "Z" before "a". It stops at the first greater
        // text and so expects siblings that are sorted already: "B" among "A" and "C" gets
        // position 1.
        while (at < sib.size() && st.nodes[sib[at]].text <= n.text)
            ++at;
    } else if (ins->hInsertAfter != TVI_LAST && ins->hInsertAfter) {
        // The new item goes right behind the named sibling. A handle that is not in this list
        // leaves at at the end, so the item is appended.
        auto it = std::find(sib.begin(), sib.end(), key(ins->hInsertAfter));
        if (it != sib.end())
            at = size_t(it - sib.begin()) + 1;
    }
    auto& sib2 = siblings(st, parent); // the map may have grown
    sib2.insert(sib2.begin() + static_cast<std::ptrdiff_t>(at), k);
    st.nodes[k] = std::move(n);
    invalidateRect(hwnd, nullptr, false);
    return handle(k);
}

// Changes the selection, with k = 0 clearing it. The parent may refuse by answering
// TVN_SELCHANGING with nonzero, and then nothing has changed yet. Selecting the item that is
// already selected succeeds without a notification. action is passed through to the parent: 0 for
// TVM_SELECTITEM, 1 for the mouse, 2 for the keyboard.
bool selectItem(TreeState& st, HWND hwnd, uintptr_t k, UINT action)
{
    if (k && !nodeOf(st, k))
        return false;
    if (k == st.selected)
        return true;
    NMTREEVIEW nm;
    nm.action = action;
    if (st.selected)
        fillItem(st, st.selected, nm.itemOld);
    if (k)
        fillItem(st, k, nm.itemNew);
    if (notifyParent(hwnd, &nm.hdr, TVN_SELCHANGING))
        return false;
    // Looked up only now, since the handler of TVN_SELCHANGING may have deleted the old item.
    if (Node* old = nodeOf(st, st.selected))
        old->state &= ~TVIS_SELECTED;
    st.selected = k;
    if (Node* n = nodeOf(st, k))
        n->state |= TVIS_SELECTED;
    invalidateRect(hwnd, nullptr, false);
    if (nodeOf(st, k)) // the parent may have deleted it meanwhile
        fillItem(st, k, nm.itemNew);
    notifyParent(hwnd, &nm.hdr, TVN_SELCHANGED);
    return true;
}

void hitTest(TreeState& st, HWND hwnd, TVHITTESTINFO& info)
{
    info.hItem = nullptr;
    info.flags = TVHT_NOWHERE;
    // Division rounds toward zero, so a y just above the window would otherwise count as row 0.
    if (info.pt.y < 0)
        return;
    std::vector<uintptr_t> r = rows(st);
    size_t row = static_cast<size_t>(info.pt.y / kRow) + static_cast<size_t>(st.top);
    if (row >= r.size())
        return;
    uintptr_t k = r[row];
    Node& n = st.nodes[k];
    // From here x is the left edge of the next part of the row, and each test below moves it on.
    // For a root item "Disk" without TVS_LINESATROOT but with both kinds of image, the state image
    // covers 0 to 15, the icon 16 to 31, and the label 32 to 63, as 4 * 7 + 4 = 32; from 64 on it
    // is TVHT_ONITEMRIGHT.
    int32_t x = depthOf(st, k) * kIndent + ((styleOf(hwnd) & TVS_LINESATROOT) ? kIndent : 0);
    info.hItem = handle(k);
    if (info.pt.x < x) {
        info.flags = TVHT_ONITEMINDENT;
        return;
    }
    // The state image depends on the item, the icon below on the tree: an item without a state
    // image leaves no gap for one.
    if (n.state & TVIS_STATEIMAGEMASK) {
        if (info.pt.x < x + 16) {
            info.flags = TVHT_ONITEMSTATEICON;
            return;
        }
        x += 16;
    }
    if (st.normalImages) {
        if (info.pt.x < x + 16) {
            info.flags = TVHT_ONITEMICON;
            return;
        }
        x += 16;
    }
    int32_t textWidth = static_cast<int32_t>(n.text.size()) * 7 + 4;
    info.flags = info.pt.x < x + textWidth ? TVHT_ONITEMLABEL : TVHT_ONITEMRIGHT;
}

// Returns 0 where there is no such item. Callers may pass 0 or TVI_ROOT with TVGN_CHILD to start
// from the top, and TVGN_NEXT and TVGN_PREVIOUS stay among the siblings and do not cross to
// another parent.
uintptr_t nextItem(TreeState& st, UINT flag, uintptr_t k)
{
    Node* n = nodeOf(st, k);
    switch (flag) {
    case TVGN_ROOT: return st.roots.empty() ? 0 : st.roots.front();
    case TVGN_CARET: return st.selected;
    case TVGN_FIRSTVISIBLE: {
        auto r = rows(st);
        return static_cast<size_t>(st.top) < r.size() ? r[static_cast<size_t>(st.top)] : 0;
    }
    case TVGN_CHILD:
        if (!k || k == key(TVI_ROOT))
            return st.roots.empty() ? 0 : st.roots.front();
        return n && !n->children.empty() ? n->children.front() : 0;
    case TVGN_PARENT: return n ? n->parent : 0;
    case TVGN_NEXT:
    case TVGN_PREVIOUS: {
        if (!n)
            return 0;
        auto& sib = siblings(st, n->parent);
        auto it = std::find(sib.begin(), sib.end(), k);
        if (it == sib.end())
            return 0;
        if (flag == TVGN_NEXT)
            return it + 1 == sib.end() ? 0 : *(it + 1);
        return it == sib.begin() ? 0 : *(it - 1);
    }
    default: return 0;
    }
}

LRESULT handleTree(TreeState& st, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case TVM_INSERTITEM:
        return reinterpret_cast<LRESULT>(insertItem(st, hwnd, reinterpret_cast<const TVINSERTSTRUCT*>(lParam)));
    case TVM_DELETEITEM: {
        uintptr_t k = static_cast<uintptr_t>(lParam);
        // Clears the tree in one go. next is left alone, so handles from before cannot name items
        // added later.
        if (lParam == 0 || reinterpret_cast<HTREEITEM>(lParam) == TVI_ROOT) {
            st.nodes.clear();
            st.roots.clear();
            st.selected = 0;
            st.top = 0;
        } else if (nodeOf(st, k)) {
            eraseNode(st, k);
        } else {
            return 0;
        }
        invalidateRect(hwnd, nullptr, false);
        return 1;
    }
    case TVM_GETCOUNT:
        return static_cast<LRESULT>(st.nodes.size());
    case TVM_GETNEXTITEM:
        return static_cast<LRESULT>(nextItem(st, static_cast<UINT>(wParam), static_cast<uintptr_t>(lParam)));
    case TVM_SELECTITEM:
        if (wParam == TVGN_CARET)
            return selectItem(st, hwnd, static_cast<uintptr_t>(lParam), 0) ? 1 : 0;
        // Flags other than TVGN_CARET change nothing; the answer says whether the item exists.
        return nodeOf(st, static_cast<uintptr_t>(lParam)) ? 1 : 0;
    case TVM_GETITEM:
        return getItem(st, reinterpret_cast<TVITEM*>(lParam)) ? 1 : 0;
    case TVM_SETITEM: {
        auto* item = reinterpret_cast<const TVITEM*>(lParam);
        Node* n = item ? nodeOf(st, key(item->hItem)) : nullptr;
        if (!n)
            return 0;
        TVITEM copy = *item;
        copy.stateMask &= ~static_cast<UINT>(TVIS_SELECTED); // selection only through TVM_SELECTITEM
        setFields(*n, copy);
        invalidateRect(hwnd, nullptr, false);
        return 1;
    }
    case TVM_GETITEMSTATE: {
        // This message has the item in wParam and the mask in lParam, the reverse of TVM_EXPAND,
        // which has the item in lParam.
        Node* n = nodeOf(st, wParam);
        return n ? static_cast<LRESULT>(n->state & static_cast<UINT>(lParam)) : 0;
    }
    case TVM_EXPAND: {
        Node* n = nodeOf(st, static_cast<uintptr_t>(lParam));
        if (!n)
            return 0;
        // The low two bits carry the action and the remaining flags are ignored. An action that is
        // neither expand nor a toggle of a closed item closes it.
        UINT how = static_cast<UINT>(wParam & 3);
        bool open = how == TVE_EXPAND || (how == TVE_TOGGLE && !(n->state & TVIS_EXPANDED));
        n->state = open ? (n->state | TVIS_EXPANDED) : (n->state & ~TVIS_EXPANDED);
        invalidateRect(hwnd, nullptr, false);
        return 1;
    }
    case TVM_HITTEST: {
        auto* info = reinterpret_cast<TVHITTESTINFO*>(lParam);
        if (!info)
            return 0;
        hitTest(st, hwnd, *info);
        return reinterpret_cast<LRESULT>(info->hItem);
    }
    case TVM_GETITEMRECT: {
        auto* r = reinterpret_cast<RECT*>(lParam);
        if (!r)
            return 0;
        // The caller puts the item's handle at the start of the RECT, so it has to be read before
        // the result overwrites it.
        uintptr_t k = key(*reinterpret_cast<HTREEITEM*>(lParam));
        auto list = rows(st);
        auto it = std::find(list.begin(), list.end(), k);
        // An item below a collapsed parent has no row and therefore no rectangle.
        if (it == list.end())
            return 0;
        int32_t row = static_cast<int32_t>(it - list.begin()) - st.top;
        RECT c;
        getClientRect(hwnd, &c);
        int32_t x = depthOf(st, k) * kIndent + ((styleOf(hwnd) & TVS_LINESATROOT) ? kIndent : 0);
        *r = wParam ? RECT {x, row * kRow, x + static_cast<int32_t>(st.nodes[k].text.size()) * 7 + 4, (row + 1) * kRow}
                    : RECT {0, row * kRow, c.right, (row + 1) * kRow};
        return 1;
    }
    case TVM_ENSUREVISIBLE:
        // Opens the ancestors but not the item itself, which is enough for it to appear in rows().
        for (Node* n = nodeOf(st, static_cast<uintptr_t>(lParam)); n && n->parent; n = nodeOf(st, n->parent))
            if (Node* p = nodeOf(st, n->parent))
                p->state |= TVIS_EXPANDED;
        invalidateRect(hwnd, nullptr, false);
        return 1;
    case TVM_GETIMAGELIST:
        return static_cast<LRESULT>(wParam == TVSIL_STATE ? st.stateImages : st.normalImages);
    case TVM_SETIMAGELIST: {
        uintptr_t& slot = wParam == TVSIL_STATE ? st.stateImages : st.normalImages;
        // The previous list is returned and neither one is freed here; they remain the caller's.
        uintptr_t old = slot;
        slot = static_cast<uintptr_t>(lParam);
        invalidateRect(hwnd, nullptr, false);
        return static_cast<LRESULT>(old);
    }
    case TVM_GETITEMHEIGHT:
        return kRow;
    case WM_GETDLGCODE:
        // Asks the dialog for arrow keys and characters, which it would otherwise use to move the
        // focus between controls.
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: {
        setFocus(hwnd);
        TVHITTESTINFO info;
        info.pt = POINT {signedLoWord(static_cast<uintptr_t>(lParam)), signedHiWord(static_cast<uintptr_t>(lParam))};
        hitTest(st, hwnd, info);
        st.pressed = key(info.hItem);
        // A left click on the label or the icon selects. One on the state image, in the indent or
        // to the right of the text does not, and a right click leaves the selection as it is.
        if (message == WM_LBUTTONDOWN && info.hItem && (info.flags & (TVHT_ONITEMLABEL | TVHT_ONITEMICON))) {
            selectItem(st, hwnd, key(info.hItem), 1);
            // A single-expand tree opens or closes an entry with a click on it.
            if (styleOf(hwnd) & TVS_SINGLEEXPAND)
                handleTree(st, hwnd, TVM_EXPAND, TVE_TOGGLE, static_cast<LPARAM>(key(info.hItem)));
        }
        return 0;
    }
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONUP: {
        NMHDR hdr;
        // The notification carries no item or position, so a parent that needs them has to find
        // them itself, for instance with TVM_HITTEST.
        notifyParent(hwnd, &hdr, message == WM_LBUTTONUP ? NM_CLICK : message == WM_RBUTTONUP ? NM_RCLICK : NM_DBLCLK);
        return 0;
    }
    case WM_KEYDOWN: {
        NMTVKEYDOWN kd;
        kd.wVKey = static_cast<uint16_t>(wParam);
        notifyParent(hwnd, &kd.hdr, TVN_KEYDOWN);
        // Taken after TVN_KEYDOWN, because the parent's handler may have changed the items or the
        // selection. With no selection, or one hidden under a collapsed item, list.end() comes
        // back and an up or down key picks the first row.
        auto list = rows(st);
        auto it = std::find(list.begin(), list.end(), st.selected);
        if (wParam == VK_DOWN && it != list.end() && it + 1 != list.end())
            selectItem(st, hwnd, *(it + 1), 2);
        else if (wParam == VK_UP && it != list.end() && it != list.begin())
            selectItem(st, hwnd, *(it - 1), 2);
        else if ((wParam == VK_DOWN || wParam == VK_UP) && it == list.end() && !list.empty())
            selectItem(st, hwnd, list.front(), 2);
        else if ((wParam == VK_RIGHT || wParam == VK_LEFT) && st.selected)
            handleTree(st, hwnd, TVM_EXPAND, wParam == VK_RIGHT ? TVE_EXPAND : TVE_COLLAPSE, static_cast<LPARAM>(st.selected));
        return 0;
    }
    case WM_PAINT: {
        ControlLook look;
        look.kind = ControlLook::Tree;
        look.linesAtRoot = (styleOf(hwnd) & TVS_LINESATROOT) != 0;
        std::vector<uintptr_t> list;
        // Same order as visibleRows, with the depth carried along so that it need not be worked
        // out for each row. It is a std::function so that the lambda can call itself by name.
        std::function<void(const std::vector<uintptr_t>&, int)> all = [&](const std::vector<uintptr_t>& l, int d) {
            for (uintptr_t k : l) {
                Node& n = st.nodes[k];
                look.items.push_back(n.text);
                look.depth.push_back(d);
                // Shifts the state image number down: 0x2000 gives 2, and 0 means the item has
                // none.
                look.checks.push_back(static_cast<int>((n.state & TVIS_STATEIMAGEMASK) >> 12));
                look.rowImages.push_back(k == st.selected ? n.selectedImage : n.image);
                look.selected.push_back(k == st.selected);
                if (n.state & TVIS_EXPANDED)
                    all(n.children, d + 1);
            }
        };
        all(st.roots, 0);
        look.imageList = reinterpret_cast<void*>(st.normalImages);
        look.stateImageList = reinterpret_cast<void*>(st.stateImages);
        paintControl(hwnd, look, 0);
        return 0;
    }
    default:
        return commonMessages(hwnd, message, wParam, lParam);
    }
}

} // namespace

LRESULT treeViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return controlProc<TreeState, handleTree>(hwnd, message, wParam, lParam);
}

} // namespace platform::controls
