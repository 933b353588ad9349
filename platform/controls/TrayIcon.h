// The notification-area icon of a window. With a display that has a system
// tray it is a Qt tray icon whose clicks reach the window as its callback
// message (wParam the icon id, lParam WM_LBUTTONUP, WM_LBUTTONDBLCLK or
// WM_RBUTTONUP); without one the icon is kept only as a record and the
// first call says so on standard error.
#pragma once

#include "platform/controls/ControlTypes.h"

namespace platform {

// NIM_ADD, NIM_MODIFY, NIM_DELETE. False for NIM_ADD of an icon already
// there, NIM_MODIFY or NIM_DELETE of one that is not, or a null record.
bool shellNotifyIcon(uint32_t message, const NOTIFYICONDATA* data);
// Whether the icon (window, id) is there (tests).
bool trayIconExists(HWND hwnd, UINT id);

} // namespace platform
