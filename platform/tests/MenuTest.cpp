// Menus: a menu bar from a table, states by command through the submenus,
// popups answered by the test responder (the choice reaches the owner as
// WM_COMMAND), handles that name no menu, and the bar drawn above the
// client area of its window.
#include "platform/DialogTesting.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/WindowTesting.h"
#include "platform/controls/Dialog.h"
#include "platform/controls/Menu.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace platform;

namespace {

std::vector<MenuTemplateItem> fileAndHelp()
{
    return {
        {0, MF_POPUP, 0, "&File"},
        {1, MF_STRING, 10, "&Update now"},
        {1, MF_SEPARATOR, 0, ""},
        {1, MF_STRING, 11, "&Exit"},
        {0, MF_POPUP, 0, "&Help"},
        {1, MF_POPUP, 0, "On the Web"},
        {2, MF_STRING, 20, "&Home Page"},
        {1, MF_STRING | MF_CHECKED, 21, "&Details"},
    };
}

UINT g_command = 0;
LPARAM g_size = 0;
LRESULT recordCommand(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_COMMAND)
        g_command = loWord(w);
    if (m == WM_SIZE)
        g_size = l;
    return defWindowProc(h, m, w, l);
}

HWND makeOwner()
{
    WNDCLASS wc{};
    wc.lpfnWndProc = &recordCommand;
    wc.lpszClassName = "MenuTestOwner";
    registerClass(wc);
    return createWindowEx(0, "MenuTestOwner", "menus", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, 0, nullptr, nullptr);
}

void pump()
{
    MSG m;
    while (peekMessage(&m, nullptr, 0, 0, PM_REMOVE))
        dispatchMessage(&m);
}

TEST(Menu, ABarFromATableWithStatesByCommand)
{
    registerMenuTemplate(109, fileAndHelp());
    HMENU bar = loadMenu(nullptr, 109);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(loadMenu(nullptr, 110), nullptr);
    ASSERT_EQ(getMenuItemCount(bar), 2);
    HMENU file = getSubMenu(bar, 0);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(getMenuItemCount(file), 3);
    EXPECT_EQ(getMenuItemID(file, 2), 11u);
    EXPECT_EQ(getMenuItemID(bar, 0), MENU_ITEM_NOT_FOUND);
    char text[32];
    EXPECT_EQ(getMenuString(bar, 20, text, sizeof text, MF_BYCOMMAND), 10);
    EXPECT_STREQ(text, "&Home Page");

    // States are found through the submenus, and the old state answered.
    EXPECT_EQ(enableMenuItem(bar, 10, MF_BYCOMMAND | MF_GRAYED), MF_ENABLED);
    EXPECT_EQ(getMenuState(file, 10, MF_BYCOMMAND), MF_GRAYED);
    EXPECT_EQ(enableMenuItem(bar, 10, MF_BYCOMMAND | MF_ENABLED), MF_GRAYED);
    EXPECT_EQ(checkMenuItem(bar, 21, MF_BYCOMMAND | MF_UNCHECKED), MF_CHECKED);
    EXPECT_EQ(getMenuState(bar, 21, MF_BYCOMMAND), 0u);
    EXPECT_EQ(enableMenuItem(bar, 99, MF_BYCOMMAND | MF_GRAYED), MENU_ITEM_NOT_FOUND);

    // The window's bar: an enabled command chosen by the user reaches it.
    HWND owner = makeOwner();
    ASSERT_TRUE(setMenu(owner, bar));
    EXPECT_EQ(getMenu(owner), bar);
    g_command = 0;
    EXPECT_TRUE(platform::testing::chooseMenuItem(owner, 20));
    pump();
    EXPECT_EQ(g_command, 20u);
    enableMenuItem(bar, 11, MF_BYCOMMAND | MF_GRAYED);
    EXPECT_FALSE(platform::testing::chooseMenuItem(owner, 11));
    EXPECT_FALSE(platform::testing::chooseMenuItem(owner, 99));
    destroyWindow(owner);

    // Destroyed with its submenus; its handles then name nothing.
    EXPECT_TRUE(destroyMenu(bar));
    EXPECT_FALSE(isMenu(bar));
    EXPECT_FALSE(isMenu(file));
    EXPECT_EQ(getMenuItemCount(file), -1);
    EXPECT_FALSE(destroyMenu(bar));
}

TEST(Menu, APopupIsAnsweredByTheResponder)
{
    HMENU popup = createPopupMenu();
    HMENU web = createPopupMenu();
    ASSERT_TRUE(appendMenu(web, MF_STRING, 20, "&Home Page"));
    ASSERT_TRUE(appendMenu(popup, MF_STRING, 10, "Open"));
    ASSERT_TRUE(appendMenu(popup, MF_STRING | MF_GRAYED, 11, "&Update now"));
    ASSERT_TRUE(appendMenu(popup, MF_SEPARATOR, 0, nullptr));
    ASSERT_TRUE(appendMenu(popup, MF_POPUP, reinterpret_cast<uintptr_t>(web), "Web"));
    EXPECT_FALSE(appendMenu(popup, MF_POPUP, reinterpret_cast<uintptr_t>(popup), "itself"));
    HWND owner = makeOwner();

    platform::testing::ScriptedAnswer open;
    open.result = 20;
    platform::testing::installResponder({open});
    g_command = 0;
    EXPECT_EQ(trackPopupMenu(popup, TPM_LEFTBUTTON, 10, 10, owner), 1u);
    pump();
    EXPECT_EQ(g_command, 20u);
    const auto shown = platform::testing::recordedDialogs();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, platform::testing::RecordedDialog::PopupMenu);
    EXPECT_EQ(shown[0].text, "10 Open\n11 &Update now [greyed]\n-\n0 Web\n  20 &Home Page\n");

    // A greyed item or a command the menu does not hold is not chosen.
    for (int32_t bad : {11, 77}) {
        platform::testing::ScriptedAnswer a;
        a.result = bad;
        platform::testing::installResponder({a});
        EXPECT_EQ(trackPopupMenu(popup, TPM_RETURNCMD, 0, 0, owner), 0u) << bad;
    }
    platform::testing::ScriptedAnswer first;
    first.result = 10;
    platform::testing::installResponder({first});
    EXPECT_EQ(trackPopupMenu(popup, TPM_RETURNCMD, 0, 0, owner), 10u);
    platform::testing::removeResponder();
    destroyMenu(popup);
    destroyWindow(owner);
}

namespace bar {

using platform::testing::Image;

RECT clientOnScreen(HWND hwnd)
{
    RECT c;
    getClientRect(hwnd, &c);
    POINT o {0, 0};
    clientToScreen(hwnd, &o);
    return {o.x, o.y, o.x + c.right, o.y + c.bottom};
}

// Darkest grey level in a rectangle of the presented picture; the client
// area starts kRow rows down.
constexpr int32_t kRow = 19;
int darkest(const Image& img, const RECT& r)
{
    int dark = 255;
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x) {
            const uint32_t p = img.pixel(x, y + kRow);
            dark = std::min(dark, int((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) / 3);
        }
    return dark;
}

INT_PTR plainDialog(HWND, UINT, WPARAM, LPARAM) { return 0; }

bool sameArea(const Image& a, const Image& b, const RECT& r)
{
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x)
            if (a.pixel(x, y + kRow) != b.pixel(x, y + kRow))
                return false;
    return true;
}

} // namespace bar

TEST(Menu, AWindowsBarTakesARowOfItsFrame)
{
    EXPECT_EQ(getSystemMetrics(SM_CYMENU), 19);
    HWND owner = makeOwner();
    RECT window, client;
    getWindowRect(owner, &window);
    const RECT bare = bar::clientOnScreen(owner);

    // The window keeps its rectangle; its client area loses the row at its
    // top, and is told so.
    registerMenuTemplate(109, fileAndHelp());
    g_size = 0;
    ASSERT_TRUE(setMenu(owner, loadMenu(nullptr, 109)));
    getWindowRect(owner, &client);
    EXPECT_EQ(client.top, window.top);
    EXPECT_EQ(client.bottom, window.bottom);
    RECT with = bar::clientOnScreen(owner);
    EXPECT_EQ(with.top, bare.top + 19);
    EXPECT_EQ(with.bottom, bare.bottom);
    EXPECT_EQ(with.left, bare.left);
    EXPECT_EQ(g_size, makeLParam(bare.right - bare.left, bare.bottom - bare.top - 19));
    // A state change leaves the geometry alone; taking the bar away gives
    // the row back.
    enableMenuItem(getMenu(owner), 10, MF_BYCOMMAND | MF_GRAYED);
    EXPECT_EQ(bar::clientOnScreen(owner).top, bare.top + 19);
    ASSERT_TRUE(setMenu(owner, nullptr));
    EXPECT_EQ(bar::clientOnScreen(owner).top, bare.top);
    EXPECT_EQ(g_size, makeLParam(bare.right - bare.left, bare.bottom - bare.top));
    destroyWindow(owner);

    // A dialog naming a menu keeps the client area of its template and
    // grows by the row.
    DialogTemplate t;
    t.id = 7109;
    t.cx = 100;
    t.cy = 50;
    t.items.push_back(dialogItem(ControlKind::Static, 1, "x", 0, 0, 10, 10, 0));
    HWND plain = createDialogIndirectParam(nullptr, t, nullptr, &bar::plainDialog, 0);
    t.menu = 109;
    HWND menued = createDialogIndirectParam(nullptr, t, nullptr, &bar::plainDialog, 0);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(menued, nullptr);
    ASSERT_NE(getMenu(menued), nullptr);
    EXPECT_EQ(getMenu(plain), nullptr);
    RECT pc, mc, pw, mw;
    getClientRect(plain, &pc);
    getClientRect(menued, &mc);
    getWindowRect(plain, &pw);
    getWindowRect(menued, &mw);
    EXPECT_EQ(mc.right, pc.right);
    EXPECT_EQ(mc.bottom, pc.bottom);
    EXPECT_EQ(mw.bottom - mw.top, pw.bottom - pw.top + 19);
    destroyWindow(plain);
    destroyWindow(menued);
}

// A bar shown by two windows and replaced in one is destroyed: the other
// window must give its row back too, not keep a bar that no longer exists.
TEST(Menu, ReplacingASharedBarTakesItFromEveryWindowShowingIt)
{
    registerMenuTemplate(109, fileAndHelp());
    for (const bool replaceWithAnother : {false, true}) {
        SCOPED_TRACE(replaceWithAnother ? "replaced by another bar" : "taken away");
        HWND first = makeOwner();
        HWND second = makeOwner();
        const RECT bare = bar::clientOnScreen(second);
        HMENU shared = loadMenu(nullptr, 109);
        ASSERT_TRUE(setMenu(first, shared));
        ASSERT_TRUE(setMenu(second, shared));
        ASSERT_EQ(bar::clientOnScreen(second).top, bare.top + 19);

        HMENU other = replaceWithAnother ? loadMenu(nullptr, 109) : nullptr;
        ASSERT_TRUE(setMenu(first, other));
        EXPECT_FALSE(isMenu(shared));
        EXPECT_EQ(getMenu(first), other);
        EXPECT_EQ(getMenu(second), nullptr);
        EXPECT_EQ(bar::clientOnScreen(second).top, bare.top);
        EXPECT_EQ(bar::clientOnScreen(first).top, bare.top + (replaceWithAnother ? 19 : 0));
        destroyWindow(first);
        destroyWindow(second);
    }
}

// Without this the menus of every window destroyed with a bar stay in the
// table for the life of the process.
TEST(Menu, TheBarOfADestroyedWindowIsFreedWhenTheNextBarIsSet)
{
    registerMenuTemplate(109, fileAndHelp());
    HWND gone = makeOwner();
    HWND sharing = makeOwner();
    HWND alone = makeOwner();
    HMENU own = loadMenu(nullptr, 109);
    HMENU shared = loadMenu(nullptr, 109);
    ASSERT_TRUE(setMenu(alone, own));
    ASSERT_TRUE(setMenu(gone, shared));
    ASSERT_TRUE(setMenu(sharing, shared));
    destroyWindow(alone);
    destroyWindow(gone);

    HWND next = makeOwner();
    ASSERT_TRUE(setMenu(next, loadMenu(nullptr, 109)));
    EXPECT_FALSE(isMenu(own));
    // Still the bar of a live window.
    EXPECT_TRUE(isMenu(shared));
    EXPECT_EQ(getMenu(sharing), shared);
    destroyWindow(sharing);
    destroyWindow(next);
}

TEST(Menu, TheBarIsDrawnAboveTheClientAreaWithItsStates)
{
    HWND owner = makeOwner();
    registerMenuTemplate(109, fileAndHelp());
    HMENU menus = loadMenu(nullptr, 109);
    ASSERT_TRUE(setMenu(owner, menus));
    showWindow(owner, SW_SHOW);
    pump();
    ASSERT_TRUE(platform::testing::flushPresenter());
    RECT client;
    getClientRect(owner, &client);
    const bar::Image before = platform::testing::presentedImage(owner);
    EXPECT_EQ(before.height, client.bottom + 19);
    EXPECT_EQ(before.width, client.right);

    const RECT file = platform::testing::menuBarItemRect(owner, 0);
    const RECT help = platform::testing::menuBarItemRect(owner, 1);
    const RECT none = platform::testing::menuBarItemRect(owner, 2);
    EXPECT_EQ(none.right - none.left, 0);
    ASSERT_GT(file.right, file.left);
    ASSERT_GT(help.left, file.left);
    EXPECT_GE(file.top, -19);
    EXPECT_LE(file.bottom, 0);
    // The titles' texts are drawn dark on the row's face.
    EXPECT_LT(bar::darkest(before, file), 100);
    EXPECT_LT(bar::darkest(before, help), 100);

    // A title greyed after the bar was given shows lighter; the others
    // stay as they were.
    enableMenuItem(menus, 1, MF_BYPOSITION | MF_GRAYED);
    ASSERT_TRUE(platform::testing::flushPresenter());
    const bar::Image greyed = platform::testing::presentedImage(owner);
    EXPECT_FALSE(bar::sameArea(before, greyed, help));
    EXPECT_GT(bar::darkest(greyed, help), bar::darkest(before, help));
    EXPECT_TRUE(bar::sameArea(before, greyed, file));
    destroyWindow(owner);
}

TEST(Menu, AClickOnATitleThenOnAnItemPostsItsCommand)
{
    HWND owner = makeOwner();
    registerMenuTemplate(109, fileAndHelp());
    HMENU menus = loadMenu(nullptr, 109);
    ASSERT_TRUE(setMenu(owner, menus));
    enableMenuItem(menus, 10, MF_BYCOMMAND | MF_GRAYED);
    showWindow(owner, SW_SHOW);
    pump();
    ASSERT_TRUE(platform::testing::flushPresenter());
    const RECT file = platform::testing::menuBarItemRect(owner, 0);
    const int32_t x = (file.left + file.right) / 2, y = (file.top + file.bottom) / 2;

    using platform::testing::MouseButton;
    g_command = 0;
    ASSERT_TRUE(platform::testing::mousePress(owner, x, y, MouseButton::Left));
    platform::testing::mouseRelease(owner, x, y, MouseButton::Left);
    // The greyed item cannot be clicked; Exit can.
    EXPECT_FALSE(platform::testing::clickOpenMenuItem("&Update now"));
    ASSERT_TRUE(platform::testing::clickOpenMenuItem("&Exit"));
    pump();
    EXPECT_EQ(g_command, 11u);
    // The click went to the bar, not to the window as a client click, and
    // the menu closed with the choice.
    EXPECT_FALSE(platform::testing::clickOpenMenuItem("&Exit"));
    destroyWindow(owner);
}

} // namespace
