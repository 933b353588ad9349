// Menus: a window's menu bar and popup menus, as handles the layer keeps
// (numbers looked up in a table, so a stale or forged handle names
// nothing). Items carry a command id, a text (1252), and the greyed and
// checked states; a popup item holds a submenu. Choosing an item posts
// WM_COMMAND (id, 0) to the owner window. Tables registered by a program
// stand for its menu resources.
#pragma once

#include "platform/controls/ControlTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct MenuTag;
using HMENU = MenuTag*;

inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_ENABLED = 0x0000;
inline constexpr UINT MF_UNCHECKED = 0x0000;
inline constexpr UINT MF_BYCOMMAND = 0x0000;
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_DISABLED = 0x0002;
inline constexpr UINT MF_CHECKED = 0x0008;
inline constexpr UINT MF_POPUP = 0x0010;
inline constexpr UINT MF_SEPARATOR = 0x0800;
inline constexpr UINT MF_BYPOSITION = 0x0400;
inline constexpr UINT MENU_ITEM_NOT_FOUND = 0xFFFFFFFFu;

inline constexpr UINT TPM_LEFTBUTTON = 0x0000;
inline constexpr UINT TPM_RIGHTBUTTON = 0x0002;
inline constexpr UINT TPM_LEFTALIGN = 0x0000;
inline constexpr UINT TPM_RETURNCMD = 0x0100;

HMENU createMenu();
HMENU createPopupMenu();
// A popup item (MF_POPUP) takes idOrSubmenu as its submenu, which the
// menu then owns.
bool appendMenu(HMENU menu, UINT flags, uintptr_t idOrSubmenu, const char* text);
// Destroys the menu and its submenus.
bool destroyMenu(HMENU menu);
bool isMenu(HMENU menu);
int32_t getMenuItemCount(HMENU menu);
HMENU getSubMenu(HMENU menu, int32_t position);
UINT getMenuItemID(HMENU menu, int32_t position); // MENU_ITEM_NOT_FOUND for a popup or none
// The item's text (1252) into the buffer, as GetMenuString; the length.
int32_t getMenuString(HMENU menu, UINT item, char* buffer, int32_t size, UINT flags);
// By command (searched through the submenus) or by position. The
// previous state (MF_GRAYED, MF_CHECKED), MENU_ITEM_NOT_FOUND without the item.
UINT enableMenuItem(HMENU menu, UINT item, UINT flags);
UINT checkMenuItem(HMENU menu, UINT item, UINT flags);
UINT getMenuState(HMENU menu, UINT item, UINT flags);

// The window's menu bar (the window then owns it); null to take it away.
bool setMenu(HWND hwnd, HMENU menu);
HMENU getMenu(HWND hwnd);

// Shows a popup menu at a screen point for the owner and returns when it
// closes. A chosen item posts WM_COMMAND to the owner, or with
// TPM_RETURNCMD is answered instead (0 for none). The test responder
// answers it (its result the command chosen, 0 for none); with a real
// display the user chooses; else nothing is chosen.
UINT trackPopupMenu(HMENU menu, UINT flags, int32_t x, int32_t y, HWND owner);

// A menu resource: items in order, a popup's items following it one
// level deeper.
struct MenuTemplateItem {
    int32_t depth = 0;
    UINT flags = MF_STRING; // MF_POPUP, MF_SEPARATOR, MF_GRAYED, MF_CHECKED
    UINT id = 0;
    std::string text;       // 1252
};
void registerMenuTemplate(int32_t id, const std::vector<MenuTemplateItem>& items);
// A new menu bar of the resource; null when none is registered.
HMENU loadMenu(HINSTANCE instance, int32_t id);

namespace testing {
// The user chooses an enabled command of the window's menu bar: WM_COMMAND
// is posted to the window. False when there is no such enabled item.
bool chooseMenuItem(HWND hwnd, UINT id);
} // namespace testing

} // namespace platform
