// The main window: the modal dialog "DLG_MAIN", whose loop is the
// program's message loop. Closing it only hides it; the program runs until
// the Exit command.
#pragma once

#include "platform/controls/ControlTypes.h"

namespace feedloom {

class FeedloomApp;

enum : uint32_t {
    TIMER_HIDE_AT_START = 2,
};

platform::INT_PTR mainDialogProc(platform::HWND window, platform::UINT message, platform::WPARAM wParam,
    platform::LPARAM lParam);

// Destroys the toolbar, then its rebar (nothing when there are none).
void destroyToolbar(FeedloomApp& app);

} // namespace feedloom
