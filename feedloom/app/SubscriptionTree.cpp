// The subscription tree: one entry per subscription (its handle kept as the
// subscription's state word), one child with a check mark per regular item.
// State image 2 is checked, 1 unchecked.
#include "feedloom/app/FeedloomApp.h"
#include "feedloom/app/MainWindow.h"
#include "feedloom/app/Resources.h"
#include "feedloom/app/UpdateRun.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/controls/Dialog.h"
#include "platform/controls/ImageList.h"
#include "platform/controls/Menu.h"
#include "foundation/resources/ResourceDialogs.h"
#include "feedloom/pipeline/ResourceData.h"

#include <string>

namespace feedloom {

using foundation::String;
using namespace platform;

namespace {

// Positions in TREE_PICTURES; the two orders must agree.
enum : int32_t {
    IMAGE_SUBSCRIPTION = 0,
    IMAGE_ITEM = 1,
    IMAGE_ONESHOT = 2,
};
// Kept as each entry's lParam. onTreeClick picks the menu by it, and an item has none.
enum : LPARAM {
    DATA_SUBSCRIPTION = -1,
    DATA_ITEM = 0,
    DATA_ONESHOT = 1,
};

HTREEITEM nextEntry(HWND tree, UINT how, HTREEITEM from)
{
    return reinterpret_cast<HTREEITEM>(sendMessage(tree, TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(from)));
}

// The title, and the mark of a subscription that failed in the last update.
String entryLabel(GazzelSubscription& s)
{
    String label;
    label.assignFrom(s.ansiTitle());
    label.convertToAnsi();
    if (FeedloomApp::hasFailed(s)) {
        String mark = loadString(STRING_SUBSCRIPTION_FAILED_MARK);
        // Title and mark are both brought to ANSI before they are joined, so the label has one
        // encoding.
        mark.convertToAnsi();
        label.append(mark);
    }
    return label;
}

void addSubscriptionEntries(HWND tree, GazzelSubscription& s)
{
    const bool oneshot = s.isOneshot();
    HTREEITEM entry = insertTreeEntry(tree, TVI_ROOT, entryLabel(s), oneshot ? IMAGE_ONESHOT : IMAGE_SUBSCRIPTION,
        oneshot ? DATA_ONESHOT : DATA_SUBSCRIPTION, false, true);
    s.setStateWord(int32_t(reinterpret_cast<uintptr_t>(entry)));
    // A one-shot shows no items. A failed insertion must stop here too, since children given a
    // null parent would land at the root.
    if (oneshot || !entry)
        return;
    for (int32_t j = 0; j < s.itemCount(); ++j) {
        GazzelItem* item = s.item(j);
        // Only regular items get a child. readTreeSelection skips the same items, as it pairs
        // children and items by position.
        if (item->isRegular())
            insertTreeEntry(tree, entry, item->ansiTitle(), IMAGE_ITEM, DATA_ITEM, item->isSelected(), false);
    }
}

HTREEITEM entryOf(const GazzelSubscription& s)
{
    // Reads back the handle stored by addSubscriptionEntries. The step through uint32_t keeps a
    // word with its top bit set from being sign-extended.
    return reinterpret_cast<HTREEITEM>(uintptr_t(uint32_t(s.stateWord())));
}

} // namespace

HTREEITEM insertTreeEntry(HWND tree, HTREEITEM parent, const String& text, int32_t image, LPARAM data, bool checked,
    bool withoutCheckMark)
{
    String label;
    label.assignFrom(text);
    label.convertToAnsi();
    // The control's text field takes a writable pointer, so the label is copied into a buffer that
    // lives until the message returns.
    std::string bytes(label.data() ? reinterpret_cast<const char*>(label.data()) : "", label.byteLength());
    TVINSERTSTRUCT insert;
    insert.hParent = parent;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM | TVIF_STATE;
    insert.item.pszText = bytes.data();
    insert.item.iImage = image;
    insert.item.iSelectedImage = image;
    insert.item.lParam = data;
    insert.item.stateMask = TVIS_STATEIMAGEMASK;
    // State 0 means no state image, so the entry has no check mark at all, which differs from
    // unchecked.
    insert.item.state = withoutCheckMark ? 0 : indexToStateImageMask(checked ? 2 : 1);
    return reinterpret_cast<HTREEITEM>(sendMessage(tree, TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&insert)));
}

bool isEntryChecked(HWND tree, HTREEITEM entry)
{
    const auto state = UINT(sendMessage(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(entry), TVIS_STATEIMAGEMASK));
    // The state image index sits in bits 12 to 15: 0x2000 gives 2, checked, and 0x1000 gives 1. An
    // entry without a check mark gives 0 and counts as unchecked.
    return (state & TVIS_STATEIMAGEMASK) >> 12 == 2;
}

LPARAM entryData(HWND tree, HTREEITEM entry)
{
    TVITEM item;
    item.mask = TVIF_PARAM | TVIF_HANDLE;
    item.hItem = entry;
    sendMessage(tree, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item));
    return item.lParam;
}

// Changes the control alone; the items learn of it when readTreeSelection next runs.
void setEntryChecked(HWND tree, HTREEITEM entry, bool checked)
{
    TVITEM item;
    item.mask = TVIF_STATE | TVIF_HANDLE;
    item.hItem = entry;
    item.stateMask = TVIS_STATEIMAGEMASK;
    item.state = indexToStateImageMask(checked ? 2 : 1);
    sendMessage(tree, TVM_SETITEM, 0, reinterpret_cast<LPARAM>(&item));
}

void setChildrenChecked(HWND window, bool checked)
{
    HWND tree = getDlgItem(window, CONTROL_TREE);
    // Works on the children of the selected entry. With no selection, or an entry without
    // children, nothing changes.
    HTREEITEM selected = nextEntry(tree, TVGN_CARET, nullptr);
    for (HTREEITEM child = selected ? nextEntry(tree, TVGN_CHILD, selected) : nullptr; child;
         child = nextEntry(tree, TVGN_NEXT, child))
        setEntryChecked(tree, child, checked);
}

namespace {

constexpr int32_t TREE_PICTURE_SIZE = 16;
// "WEBNEWS3", "NEWSITEM", "ONESHOT", "FOLDER", "URL": images 0 to 4.
constexpr int32_t TREE_PICTURES[] = {30120, 30121, 30122, 30123, 30124};
// "UNCHECKED" twice, then "CHECKED": state images 1 and 2.
constexpr int32_t STATE_PICTURES[] = {30125, 30125, 30126};

// The order of the ids fixes the image indexes. State index 0 stands for "no image" in a tree
// view, which is why STATE_PICTURES has a filler in front. The caller owns the list.
HIMAGELIST pictureList(const int32_t* ids, size_t count)
{
    HIMAGELIST list = imageListCreate(TREE_PICTURE_SIZE, TREE_PICTURE_SIZE);
    // Nothing is loaded if the list could not be created. Magenta in a picture becomes
    // transparent.
    for (size_t i = 0; list && i < count; ++i)
        if (HBITMAP picture = foundation::resourceMaskedBitmap(resources::kBitmaps, resources::kBitmapCount, ids[i]))
            imageListAddMasked(list, *picture, rgb(255, 0, 255));
    return list;
}

} // namespace

void initTreeImages(HWND window, int32_t control)
{
    HWND tree = getDlgItem(window, control);
    // Checked before the lists are built, since without a tree nobody would own them.
    if (!tree)
        return;
    // Setting a list returns the one it replaces. A tree view does not destroy its image lists, so
    // the old one is destroyed here and a repeated call leaks none.
    for (auto [which, list] : {std::pair{TVSIL_NORMAL, pictureList(TREE_PICTURES, std::size(TREE_PICTURES))},
                               std::pair{TVSIL_STATE, pictureList(STATE_PICTURES, std::size(STATE_PICTURES))}})
        if (auto old = reinterpret_cast<HIMAGELIST>(sendMessage(tree, TVM_SETIMAGELIST, which, reinterpret_cast<LPARAM>(list))))
            imageListDestroy(old);
}

// Detaches both lists before destroying them. The window must still exist, or the tree is not
// found and the lists stay.
void releaseTreeImages(HWND window, int32_t control)
{
    if (HWND tree = getDlgItem(window, control))
        for (UINT which : {TVSIL_NORMAL, TVSIL_STATE})
            if (auto old = reinterpret_cast<HIMAGELIST>(sendMessage(tree, TVM_SETIMAGELIST, which, 0)))
                imageListDestroy(old);
}

void FeedloomApp::fillTree()
{
    HWND tree = getDlgItem(mainWindow, CONTROL_TREE);
    if (!tree)
        return;
    // Deleting the root empties the tree and ends all handles in the state words; the loop stores
    // new ones. The check marks are rebuilt from the items, so ticks not yet saved are lost.
    sendMessage(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
    for (int32_t i = 0; i < catalogue.count(); ++i)
        addSubscriptionEntries(tree, *catalogue.subscription(i));
    invalidateRect(tree, nullptr, true);
}

// Rewrites the labels in place, which keeps the check marks and opened branches that fillTree
// would reset. It also removes the mark from a subscription that no longer counts as failed.
void FeedloomApp::markFailedInTree()
{
    HWND tree = getDlgItem(mainWindow, CONTROL_TREE);
    if (!tree)
        return;
    for (int32_t i = 0; i < catalogue.count(); ++i) {
        GazzelSubscription& s = *catalogue.subscription(i);
        HTREEITEM entry = entryOf(s);
        if (!entry)
            continue;
        String label = entryLabel(s);
        std::string bytes(label.data() ? reinterpret_cast<const char*>(label.data()) : "", label.byteLength());
        TVITEM item;
        item.mask = TVIF_TEXT | TVIF_HANDLE;
        item.hItem = entry;
        item.pszText = bytes.data();
        sendMessage(tree, TVM_SETITEM, 0, reinterpret_cast<LPARAM>(&item));
    }
    invalidateRect(tree, nullptr, true);
}

void FeedloomApp::readTreeSelection(HWND window, GazzelSubscription& s)
{
    HWND tree = getDlgItem(window, CONTROL_TREE);
    HTREEITEM child = nextEntry(tree, TVGN_CHILD, entryOf(s));
    // The child moves on only at a regular item. For items A, B, C with B not regular, the two
    // children go to A and C. If the children run out, the remaining items keep their selection.
    for (int32_t j = 0; j < s.itemCount() && child; ++j) {
        GazzelItem* item = s.item(j);
        if (!item->isRegular())
            continue;
        item->setSelected(isEntryChecked(tree, child));
        child = nextEntry(tree, TVGN_NEXT, child);
    }
}

void FeedloomApp::saveTreeSelections()
{
    if (!mainWindow)
        return;
    for (int32_t i = 0; i < catalogue.count(); ++i)
        if (!catalogue.subscription(i)->isOneshot())
            readTreeSelection(mainWindow, *catalogue.subscription(i));
}

void onTreeClick(FeedloomApp& app, HWND window, int32_t code, POINT cursor)
{
    HWND tree = getDlgItem(window, CONTROL_TREE);
    RECT r;
    getWindowRect(tree, &r);
    TVHITTESTINFO hit;
    // The cursor is in screen coordinates, so the tree's corner is subtracted for the hit test:
    // 500,300 with the tree at 480,250 gives 20,50. The popup menu below takes the cursor
    // unchanged.
    hit.pt = POINT{cursor.x - r.left, cursor.y - r.top};
    sendMessage(tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
    if (!hit.hItem)
        return;
    if (code == NM_CLICK) {
        // A click on the text or picture only selects; the check mark alone toggles.
        if (!(hit.flags & TVHT_ONITEMSTATEICON))
            return;
        if (!app.catalogueLock.wait(100)) {
            app.showMessage(STRING_DISABLED_DURING_UPDATE, MB_OK);
            return;
        }
        setEntryChecked(tree, hit.hItem, !isEntryChecked(tree, hit.hItem));
        app.saveTreeSelections();
        // The order matters: the mark is changed, then read into the items, then counted. True is
        // passed because this thread already holds the lock.
        app.refreshEstimates(true);
        app.catalogueLock.releaseSemaphore();
        return;
    }
    if (!app.catalogueLock.wait(50)) {
        app.showMessage(STRING_DISABLED_DURING_UPDATE, MB_OK);
        return;
    }
    const LPARAM data = entryData(tree, hit.hItem);
    if (data != DATA_SUBSCRIPTION && data != DATA_ONESHOT) {
        app.catalogueLock.releaseSemaphore();
        return;
    }
    HMENU menu = loadMenu(nullptr, data == DATA_SUBSCRIPTION ? MENU_SELECTION : MENU_SELECTION_ONESHOT);
    // The entry under the cursor becomes the selected one, because setChildrenChecked works on the
    // selection.
    sendMessage(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(hit.hItem));
    // Given back before the menu opens: it stays up as long as the user likes, and a starting
    // update waits for this lock without limit.
    app.catalogueLock.releaseSemaphore();
    if (menu) {
        trackPopupMenu(getSubMenu(menu, 0), TPM_LEFTALIGN | TPM_LEFTBUTTON, cursor.x, cursor.y, window);
        destroyMenu(menu);
    }
}

} // namespace feedloom
