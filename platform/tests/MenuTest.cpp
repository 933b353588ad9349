// Menus: a menu bar from a table, states by command through the submenus,
// popups answered by the test responder (the choice reaches the owner as
// WM_COMMAND), and handles that name no menu.
#include "platform/DialogTesting.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/controls/Menu.h"

#include <gtest/gtest.h>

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
LRESULT recordCommand(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_COMMAND)
        g_command = loWord(w);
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

} // namespace
