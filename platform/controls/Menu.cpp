// Menus are records in one table guarded by one lock; a handle is a number
// that is never given twice. A popup shown with a display is a QMenu on the
// GUI thread, while the calling thread runs a modal loop for its owner.
// Every change that a window's bar shows is copied to the window after the
// lock is released, for the presenter to draw.
#include "platform/controls/Menu.h"

#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/controls/Controls.h"
#include "platform/controls/ResponderHooks.h"
#include "platform/system/Text.h"
#include "platform/ui/MenuBarState.h"
#include "platform/ui/QtHost.h"

#include <QCoreApplication>
#include <QMenu>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace platform {

namespace {

// A nonzero submenu makes the item a popup entry; its id then stays 0 and MF_POPUP isn't kept in
// flags, so code tests submenu instead.
struct MenuItem {
    UINT flags = 0;
    UINT id = 0;
    std::string text;
    uintptr_t submenu = 0; // a handle of the table
};

struct MenuRecord {
    bool popup = false;
    std::vector<MenuItem> items;
};

struct MenuTable {
    std::mutex m;
    // Starts at 1, as 0 stands for no menu and no submenu.
    uintptr_t next = 1;
    std::map<uintptr_t, MenuRecord> menus;
    // Window to root menu. An entry may outlive its window or its menu, so looking up the root can
    // fail.
    std::map<HWND, uintptr_t> bars;
    std::map<int32_t, std::vector<MenuTemplateItem>> templates;
    uint64_t barSerial = 0; // orders the copies handed to windows
};

MenuTable& table()
{
    // Allocated and kept for the life of the process, so menu calls during static destruction
    // still find the table and its lock.
    static auto* t = new MenuTable;
    return *t;
}

uintptr_t key(HMENU menu) { return reinterpret_cast<uintptr_t>(menu); }
HMENU handleOf(uintptr_t k) { return reinterpret_cast<HMENU>(k); }

// The caller holds the lock, as for the other methods named Locked. A map keeps its nodes in
// place, so the record stays put while other menus are added; destroying the menu ends the
// pointer.
MenuRecord* findLocked(uintptr_t k)
{
    auto it = table().menus.find(k);
    return it == table().menus.end() ? nullptr : &it->second;
}

HMENU makeLocked(bool popup)
{
    const uintptr_t k = table().next++;
    table().menus[k].popup = popup;
    return handleOf(k);
}

// Destroys the submenus too. Their handles are copied and the record erased before the recursion,
// so a submenu reached twice, or a loop of menus, ends at the failed lookup.
void destroyLocked(uintptr_t k)
{
    MenuRecord* r = findLocked(k);
    if (!r)
        return;
    std::vector<uintptr_t> subs;
    for (const MenuItem& i : r->items)
        if (i.submenu)
            subs.push_back(i.submenu);
    table().menus.erase(k);
    for (uintptr_t s : subs)
        destroyLocked(s);
}

// The item by command (through the submenus) or by position.
MenuItem* itemLocked(uintptr_t k, UINT item, UINT flags, int depth = 0)
{
    MenuRecord* r = findLocked(k);
    // appendMenu refuses only a menu put directly into itself, so menus can form a loop; the depth
    // limit ends the walk.
    if (!r || depth > 32)
        return nullptr;
    // A position counts the entries of this menu alone, separators included.
    if (flags & MF_BYPOSITION)
        return item < r->items.size() ? &r->items[item] : nullptr;
    for (MenuItem& i : r->items) {
        // Separators and popup entries don't answer to a command id; the first match in
        // depth-first order wins.
        if (!i.submenu && !(i.flags & MF_SEPARATOR) && i.id == item)
            return &i;
        if (i.submenu)
            if (MenuItem* found = itemLocked(i.submenu, item, flags, depth + 1))
                return found;
    }
    return nullptr;
}

// Writes one line per entry, children two spaces deeper. A greyed item 101 with the text Open
// becomes "101 Open [greyed]"; a popup entry prints 0 for its id.
void linesLocked(uintptr_t k, const std::string& indent, std::string& out, int depth = 0)
{
    MenuRecord* r = findLocked(k);
    if (!r || depth > 32)
        return;
    for (const MenuItem& i : r->items) {
        if (i.flags & MF_SEPARATOR) {
            out += indent + "-\n";
            continue;
        }
        out += indent + std::to_string(i.submenu ? 0 : i.id) + " " + i.text;
        if (i.flags & MF_GRAYED)
            out += " [greyed]";
        if (i.flags & MF_CHECKED)
            out += " [checked]";
        out += "\n";
        if (i.submenu)
            linesLocked(i.submenu, indent + "  ", out, depth + 1);
    }
}

bool enabledCommandLocked(uintptr_t k, UINT id)
{
    MenuItem* i = itemLocked(k, id, MF_BYCOMMAND);
    return i && !(i->flags & (MF_GRAYED | MF_DISABLED));
}

// Looks the item up afresh, since the copy a window shows may be older than the table. The lock is
// released before the message is posted.
bool chooseBarCommand(HWND hwnd, UINT id)
{
    {
        std::lock_guard lk(table().m);
        auto it = table().bars.find(hwnd);
        if (it == table().bars.end() || !enabledCommandLocked(it->second, id))
            return false;
    }
    return postMessage(hwnd, WM_COMMAND, makeWParam(int32_t(id), 0), 0);
}

bool containsLocked(uintptr_t root, uintptr_t k, int depth = 0)
{
    if (root == k)
        return true;
    MenuRecord* r = findLocked(root);
    if (!r || depth > 32)
        return false;
    for (const MenuItem& i : r->items)
        if (i.submenu && containsLocked(i.submenu, k, depth + 1))
            return true;
    return false;
}

void copyItemsLocked(uintptr_t k, std::vector<ui::MenuBarItem>& out, int depth = 0)
{
    MenuRecord* r = findLocked(k);
    if (!r || depth > 32)
        return;
    for (const MenuItem& i : r->items) {
        ui::MenuBarItem c;
        c.separator = (i.flags & MF_SEPARATOR) != 0;
        if (!c.separator) {
            c.text = i.text;
            c.id = i.submenu ? 0 : i.id;
            c.grayed = (i.flags & (MF_GRAYED | MF_DISABLED)) != 0;
            c.checked = (i.flags & MF_CHECKED) != 0;
            c.popup = i.submenu != 0;
            if (c.popup)
                copyItemsLocked(i.submenu, c.items, depth + 1);
        }
        out.push_back(std::move(c));
    }
}

struct BarCopy {
    HWND hwnd = nullptr;
    std::shared_ptr<const ui::MenuBarState> bar; // null: the window has none
    uint64_t serial = 0;
};

// The window's bar as it stands now.
BarCopy copyBarLocked(HWND hwnd)
{
    BarCopy c;
    c.hwnd = hwnd;
    // Counted under the lock, so of two copies the later has the higher serial, even if two
    // threads hand them over in the opposite order.
    c.serial = ++table().barSerial;
    auto it = table().bars.find(hwnd);
    // Leaves bar null when the window has no menu or its root was destroyed.
    if (it == table().bars.end() || !findLocked(it->second))
        return c;
    auto bar = std::make_shared<ui::MenuBarState>();
    copyItemsLocked(it->second, bar->items);
    // Keeps only the window handle: a command is checked against the bar the window has when it is
    // chosen.
    bar->choose = [hwnd](UINT id) { chooseBarCommand(hwnd, id); };
    c.bar = std::move(bar);
    return c;
}

std::vector<HWND> windowsShowingLocked(uintptr_t k)
{
    std::vector<HWND> out;
    for (const auto& [hwnd, root] : table().bars)
        if (containsLocked(root, k))
            out.push_back(hwnd);
    return out;
}

// Destroys a menu and takes it from the windows whose bar it is; the
// windows that showed it, to be given their new bars.
std::vector<HWND> dropMenuLocked(uintptr_t k)
{
    // Must come before the destruction, as the search walks the menus to find k.
    std::vector<HWND> showing = windowsShowingLocked(k);
    for (auto it = table().bars.begin(); it != table().bars.end();)
        it = it->second == k ? table().bars.erase(it) : std::next(it);
    destroyLocked(k);
    return showing;
}

// The window system does not tell menus when a window goes, so the bar of a
// destroyed window stays in the table; its menus are freed when a bar is
// next set, unless a live window still shows them. Windows are looked up
// without the menu lock.
void dropBarsOfDestroyedWindows()
{
    std::vector<std::pair<HWND, uintptr_t>> bars;
    {
        std::lock_guard lk(table().m);
        bars.assign(table().bars.begin(), table().bars.end());
    }
    std::erase_if(bars, [](const auto& bar) { return isWindow(bar.first); });
    if (bars.empty())
        return;
    std::lock_guard lk(table().m);
    for (const auto& [hwnd, root] : bars) {
        auto it = table().bars.find(hwnd);
        // The entry may have changed between the two locks, so it is dropped only if it still
        // names the same root.
        if (it == table().bars.end() || it->second != root)
            continue;
        // Erased before the search, so an entry doesn't count itself. If two destroyed windows
        // share root 7, the first pass finds the second's entry and keeps the menu; the second
        // pass frees it.
        table().bars.erase(it);
        const bool stillShown = std::any_of(table().bars.begin(), table().bars.end(),
            [root = root](const auto& bar) { return bar.second == root; });
        if (!stillShown)
            destroyLocked(root);
    }
}

std::vector<BarCopy> copyBarsLocked(const std::vector<HWND>& windows)
{
    std::vector<BarCopy> out;
    for (HWND hwnd : windows)
        out.push_back(copyBarLocked(hwnd));
    return out;
}

// Called without the menu lock: the window system may run the owner's
// procedure (WM_SIZE), which may call back into menus.
void handOver(const std::vector<BarCopy>& copies)
{
    for (const BarCopy& c : copies)
        ui::setWindowMenuBar(c.hwnd, c.bar, c.serial);
}

// Sets the bits of mask from flags and returns their old value. flags does double duty: through
// MF_BYPOSITION it also says how item is read.
UINT changeState(HMENU menu, UINT item, UINT flags, UINT mask)
{
    UINT before;
    std::vector<BarCopy> copies;
    {
        std::lock_guard lk(table().m);
        MenuItem* i = itemLocked(key(menu), item, flags);
        if (!i)
            return MENU_ITEM_NOT_FOUND;
        before = i->flags & mask;
        // Bits outside mask survive: checking a greyed item with mask MF_CHECKED leaves it greyed.
        const UINT after = (i->flags & ~mask) | (flags & mask);
        if (after == i->flags)
            return before;
        i->flags = after;
        copies = copyBarsLocked(windowsShowingLocked(key(menu)));
    }
    handOver(copies);
    return before;
}

// The Qt menu of a record: '&' marks the mnemonic there too.
void fillQtMenu(QMenu* q, uintptr_t k, std::atomic<int32_t>* chosen, int depth = 0)
{
    MenuRecord* r = findLocked(k);
    if (!r || depth > 32)
        return;
    for (const MenuItem& i : r->items) {
        if (i.flags & MF_SEPARATOR) {
            q->addSeparator();
            continue;
        }
        const QString text = QString::fromStdString(ansiToUtf8(i.text));
        if (i.submenu) {
            fillQtMenu(q->addMenu(text), i.submenu, chosen, depth + 1);
            continue;
        }
        QAction* a = q->addAction(text);
        a->setEnabled(!(i.flags & (MF_GRAYED | MF_DISABLED)));
        // Qt ignores setChecked on an action that isn't checkable, so this comes first.
        a->setCheckable((i.flags & MF_CHECKED) != 0);
        a->setChecked((i.flags & MF_CHECKED) != 0);
        const int32_t id = int32_t(i.id);
        // chosen points into the Pending of askQt, which the aboutToHide connection keeps alive as
        // long as the root menu exists.
        QObject::connect(a, &QAction::triggered, [chosen, id] { chosen->store(id); });
    }
}

// Shows the menu on the GUI thread while the calling thread runs a modal loop until done is set.
// Answers the chosen id, or 0 when the menu was dismissed.
int32_t askQt(uintptr_t k, int32_t x, int32_t y, HWND owner)
{
    struct Pending {
        std::atomic<bool> done {false};
        std::atomic<int32_t> chosen {0};
    };
    // Shared, because callbacks on the GUI thread may still hold it when this call has returned.
    auto pending = std::make_shared<Pending>();
    initCommonControls();
    // A window of no size, made by the calling thread only so that the GUI thread can post to it
    // and wake the modal loop.
    HWND waker = createWindowEx(0, WC_STATIC, "", WS_POPUP, 0, 0, 0, 0, nullptr, 0, nullptr, nullptr);
    auto* menu = new QMenu;
    {
        std::lock_guard lk(table().m);
        fillQtMenu(menu, k, &pending->chosen);
    }
    ui::QtHost::post([=] {
        menu->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(menu, &QMenu::aboutToHide, [=] {
            // The triggered action comes after the menu hides, and the menu
            // may be gone by then: look a turn later, from the application.
            QMetaObject::invokeMethod(QCoreApplication::instance(), [=] {
                // Set before the post, so the loop woken by it finds its condition true.
                pending->done = true;
                postMessage(waker, WM_NULL, 0, 0);
            }, Qt::QueuedConnection);
        });
        // popup returns at once, unlike exec, so the GUI thread isn't held here.
        menu->popup(QPoint(x, y));
    });
    runModalLoop(owner, [&] { return pending->done.load(); });

    if (waker)
        destroyWindow(waker);
    return pending->chosen.load();
}

// Builds one level from a flat list in which the children of an entry follow it one depth deeper.
// The recursion shares at: for depths 0, 1, 1, 0 with the first a popup, the inner call takes
// entries 1 and 2 and the outer goes on at 3.
void appendTemplate(uintptr_t menu, const std::vector<MenuTemplateItem>& items, size_t& at, int32_t depth)
{
    while (at < items.size() && items[at].depth == depth) {
        const MenuTemplateItem& t = items[at++];
        if (t.flags & MF_POPUP) {
            HMENU sub = makeLocked(true);
            appendTemplate(key(sub), items, at, depth + 1);
            MenuItem i;
            i.flags = t.flags & ~MF_POPUP;
            i.text = t.text;
            i.submenu = key(sub);
            findLocked(menu)->items.push_back(i);
        } else {
            MenuItem i;
            i.flags = t.flags;
            i.id = t.id;
            i.text = t.text;
            findLocked(menu)->items.push_back(i);
        }
    }
    while (at < items.size() && items[at].depth > depth)
        ++at; // too deep: skipped
}

} // namespace

HMENU createMenu()
{
    std::lock_guard lk(table().m);
    return makeLocked(false);
}

HMENU createPopupMenu()
{
    std::lock_guard lk(table().m);
    return makeLocked(true);
}

bool appendMenu(HMENU menu, UINT flags, uintptr_t idOrSubmenu, const char* text)
{
    std::vector<BarCopy> copies;
    {
        std::lock_guard lk(table().m);
        MenuRecord* r = findLocked(key(menu));
        if (!r || ((flags & MF_POPUP) && (!findLocked(idOrSubmenu) || idOrSubmenu == key(menu))))
            return false;
        MenuItem i;
        // The submenu field stands for MF_POPUP from here on; getMenuState puts the flag back.
        i.flags = flags & ~MF_POPUP;
        i.text = text && !(flags & MF_SEPARATOR) ? text : "";
        if (flags & MF_POPUP)
            i.submenu = idOrSubmenu;
        else
            i.id = UINT(idOrSubmenu);
        r->items.push_back(std::move(i));
        copies = copyBarsLocked(windowsShowingLocked(key(menu)));
    }
    handOver(copies);
    return true;
}

bool destroyMenu(HMENU menu)
{
    std::vector<BarCopy> copies;
    {
        std::lock_guard lk(table().m);
        if (!findLocked(key(menu)))
            return false;
        // The menu is dropped before the copies are made, so they show the bars as they are
        // afterwards: null for a window whose bar it was.
        copies = copyBarsLocked(dropMenuLocked(key(menu)));
    }
    handOver(copies);
    return true;
}

bool isMenu(HMENU menu)
{
    std::lock_guard lk(table().m);
    return findLocked(key(menu)) != nullptr;
}

int32_t getMenuItemCount(HMENU menu)
{
    std::lock_guard lk(table().m);
    MenuRecord* r = findLocked(key(menu));
    return r ? int32_t(r->items.size()) : -1;
}

HMENU getSubMenu(HMENU menu, int32_t position)
{
    std::lock_guard lk(table().m);
    MenuRecord* r = findLocked(key(menu));
    if (!r || position < 0 || size_t(position) >= r->items.size())
        return nullptr;
    return r->items[size_t(position)].submenu ? handleOf(r->items[size_t(position)].submenu) : nullptr;
}

UINT getMenuItemID(HMENU menu, int32_t position)
{
    std::lock_guard lk(table().m);
    MenuRecord* r = findLocked(key(menu));
    if (!r || position < 0 || size_t(position) >= r->items.size() || r->items[size_t(position)].submenu)
        return MENU_ITEM_NOT_FOUND;
    return r->items[size_t(position)].id;
}

int32_t getMenuString(HMENU menu, UINT item, char* buffer, int32_t size, UINT flags)
{
    std::lock_guard lk(table().m);
    MenuItem* i = itemLocked(key(menu), item, flags);
    if (!i)
        return 0;
    if (!buffer || size <= 0)
        return int32_t(i->text.size());
    // One byte is kept for the terminator: "Save As" in a buffer of 5 becomes "Save", and the
    // answer is 4.
    const size_t n = std::min(i->text.size(), size_t(size - 1));
    std::memcpy(buffer, i->text.data(), n);
    buffer[n] = '\0';
    return int32_t(n);
}

UINT enableMenuItem(HMENU menu, UINT item, UINT flags)
{
    // Both bits are in the mask, so flags with neither of them enable the item.
    return changeState(menu, item, flags, MF_GRAYED | MF_DISABLED);
}

UINT checkMenuItem(HMENU menu, UINT item, UINT flags)
{
    return changeState(menu, item, flags, MF_CHECKED);
}

UINT getMenuState(HMENU menu, UINT item, UINT flags)
{
    std::lock_guard lk(table().m);
    MenuItem* i = itemLocked(key(menu), item, flags);
    if (!i)
        return MENU_ITEM_NOT_FOUND;
    return (i->flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_SEPARATOR)) | (i->submenu ? MF_POPUP : 0);
}

bool setMenu(HWND hwnd, HMENU menu)
{
    if (!isWindow(hwnd))
        return false;
    dropBarsOfDestroyedWindows();
    std::vector<BarCopy> copies;
    {
        std::lock_guard lk(table().m);
        if (menu && !findLocked(key(menu)))
            return false;
        // The old bar is destroyed, so every window showing it changes.
        std::vector<HWND> showing;
        auto it = table().bars.find(hwnd);
        // Setting the same menu again keeps it. A null menu has key 0, which no menu has, so the
        // old bar is dropped.
        if (it != table().bars.end() && it->second != key(menu))
            showing = dropMenuLocked(it->second);
        if (menu)
            table().bars[hwnd] = key(menu);
        // The window itself gets a new copy even if nothing was dropped, as when it had no bar
        // before.
        if (std::find(showing.begin(), showing.end(), hwnd) == showing.end())
            showing.push_back(hwnd);
        copies = copyBarsLocked(showing);
    }
    handOver(copies);
    return true;
}

HMENU getMenu(HWND hwnd)
{
    std::lock_guard lk(table().m);
    auto it = table().bars.find(hwnd);
    return it == table().bars.end() || !findLocked(it->second) ? nullptr : handleOf(it->second);
}

UINT trackPopupMenu(HMENU menu, UINT flags, int32_t x, int32_t y, HWND owner)
{
    std::string lines;
    {
        std::lock_guard lk(table().m);
        if (!findLocked(key(menu)))
            return 0;
        linesLocked(key(menu), "", lines);
    }
    int32_t chosen = 0;
    // The hook may answer from the menu's text alone; only if it doesn't, and there is a display,
    // is the menu shown.
    if (!controls::answerPopupMenu(lines, &chosen)) {
        if (controls::interactiveDisplay())
            chosen = askQt(key(menu), x, y, owner);
    }
    {
        // Looked up again because the menu may have been changed or destroyed while it was shown
        // without the lock.
        std::lock_guard lk(table().m);
        if (chosen && !enabledCommandLocked(key(menu), UINT(chosen)))
            chosen = 0; // only an enabled item of this menu can be chosen
    }
    // The caller wants the id itself, so no WM_COMMAND is posted.
    if (flags & TPM_RETURNCMD)
        return UINT(chosen);
    if (chosen && owner)
        postMessage(owner, WM_COMMAND, makeWParam(chosen, 0), 0);
    return chosen ? 1 : 0;
}

void registerMenuTemplate(int32_t id, const std::vector<MenuTemplateItem>& items)
{
    std::lock_guard lk(table().m);
    table().templates[id] = items;
}

HMENU loadMenu(HINSTANCE, int32_t id)
{
    std::lock_guard lk(table().m);
    auto it = table().templates.find(id);
    if (it == table().templates.end())
        return nullptr;
    // Each call builds menus of its own, so changing one leaves the template and earlier menus as
    // they were.
    HMENU menu = makeLocked(false);
    size_t at = 0;
    appendTemplate(key(menu), it->second, at, 0);
    return menu;
}

namespace testing {

bool chooseMenuItem(HWND hwnd, UINT id)
{
    return chooseBarCommand(hwnd, id);
}

} // namespace testing

} // namespace platform
