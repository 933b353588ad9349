// What a window's menu bar shows, as the menu module hands it over after
// every change: the window's frame makes room for it and the presenter
// draws it. The menu module keeps the menus; this is a copy.
#pragma once

#include "platform/Window.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {

inline constexpr int32_t kMenuRowHeight = 19;

struct MenuBarItem {
    std::string text; // 1252, '&' before the mnemonic
    UINT id = 0;
    bool separator = false;
    bool grayed = false;
    bool checked = false;
    bool popup = false;
    std::vector<MenuBarItem> items; // a popup's
};

struct MenuBarState {
    std::vector<MenuBarItem> items;
    // The user chose a command; called on the GUI thread.
    std::function<void(UINT)> choose;
};

// Gives a top-level window its bar, or takes it away (null). The window
// rectangle is kept and the client area loses (or gains back) the menu
// row, with WM_SIZE and WM_MOVE. A snapshot with a serial below the one the
// window shows is late and dropped.
void setWindowMenuBar(HWND hwnd, std::shared_ptr<const MenuBarState> bar, uint64_t serial);

} // namespace platform::ui
