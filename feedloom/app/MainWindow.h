// The main window: the modal dialog "DLG_MAIN", whose loop is the
// program's message loop, with menu 109, the toolbar, the subscription tree
// and the details panel. Closing it only hides it; the program runs until
// the Exit command.
#pragma once

#include "foundation/text/String.h"
#include "platform/controls/ControlTypes.h"

#include <cstdint>

namespace feedloom {

class FeedloomApp;

enum : uint32_t {
    TIMER_HIDE_AT_START = 2,
    TIMER_UPDATE = 100,
    UPDATE_TIMER_PERIOD_MS = 900000,
    TRAY_CALLBACK_MESSAGE = 1124,
    TRAY_ICON_ID = 1000,
    TOOLBAR_ID = 99765,
    DETAILS_WIDTH_PIXELS = 95,
};

enum : uint32_t {
    COMMAND_ABOUT = 104,
    COMMAND_EXIT_MENU = 105,
    COMMAND_CANCEL = 2,
    COMMAND_HELP = 32771,
    COMMAND_UPDATE_NOW = 32772,
    COMMAND_FIND_GAZZEL = 32773,
    COMMAND_FIND_EBOOKS = 32774,
    COMMAND_STOP = 32775,
    COMMAND_HOME_PAGE = 32777,
    COMMAND_DOWNLOADS = 32778,
    COMMAND_SUPPORT = 32779,
    COMMAND_FAQ = 32780,
    COMMAND_ADD_LOCAL_GAZZEL = 32781,
    COMMAND_DETAILS = 32782,
    COMMAND_OPEN = 32783,
    COMMAND_TRAY_EXIT = 32784,
    COMMAND_SELECT_ALL = 32787,
    COMMAND_DESELECT_ALL = 32788,
    COMMAND_EXPRESS_PUBLICATION = 32789,
    COMMAND_UNSUBSCRIBE = 32793,
    COMMAND_CONFIGURATION = 32794,
    COMMAND_FORCE_UPDATE = 32795,
};

enum : int32_t {
    MENU_MAIN = 109,
    MENU_TRAY = 30110,              // "POPUP_MENU"
    MENU_SELECTION = 30111,         // "POPUP_SELECTION"
    MENU_SELECTION_ONESHOT = 30112, // "POPUP_SELECTION_ONESHOT"
    CONTROL_TREE = 1001,
    CONTROL_PROGRESS = 1003,
    CONTROL_STATUS = 1012,
    CONTROL_LAST_SYNC = 1013,
    CONTROL_LAST_SYNC_LABEL = 1016,
    CONTROL_TIME = 1020,
    CONTROL_TIME_LABEL = 1021,
    CONTROL_SIZE_LABEL = 1022,
    CONTROL_SIZE = 1023,
};

platform::INT_PTR mainDialogProc(platform::HWND window, platform::UINT message, platform::WPARAM wParam,
    platform::LPARAM lParam);

// Destroys the toolbar (nothing when there is none).
void destroyToolbar(FeedloomApp& app);

// The tree's entries (SubscriptionTree.cpp).
platform::HTREEITEM insertTreeEntry(platform::HWND tree, platform::HTREEITEM parent, const foundation::String& text,
    int32_t image, platform::LPARAM data, bool checked, bool withoutCheckMark);
bool isEntryChecked(platform::HWND tree, platform::HTREEITEM entry);
platform::LPARAM entryData(platform::HWND tree, platform::HTREEITEM entry);
void setEntryChecked(platform::HWND tree, platform::HTREEITEM entry, bool checked);
void setChildrenChecked(platform::HWND window, bool checked);
void initTreeImages(platform::HWND window, int32_t control);
// Takes the tree's image lists back and destroys them.
void releaseTreeImages(platform::HWND window, int32_t control);
// Tree clicks (NM_CLICK, NM_RCLICK).
void onTreeClick(FeedloomApp& app, platform::HWND window, int32_t code, platform::POINT cursor);

} // namespace feedloom
