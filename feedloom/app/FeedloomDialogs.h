// The program's small modal dialogs and its message boxes. A dialog with
// state runs on a record: the record's address is the dialog's creation
// parameter, kept in the dialog's DWLP_USER slot, and the procedure passes
// every later message to it. Texts go to the window system in the ANSI page.
#pragma once

#include "foundation/text/String.h"
#include "platform/controls/ControlTypes.h"

#include <cstdint>

namespace feedloom {

// MessageBox with the two texts.
int32_t messageBox(platform::HWND owner, const foundation::String& caption, const foundation::String& text,
    uint32_t type);
// Both texts from the module's string table; MB_SETFOREGROUND is added.
int32_t showResourceMessage(platform::HINSTANCE module, platform::HWND owner, uint32_t captionId, uint32_t textId,
    uint32_t type);

// About: "%1" and "%2" of control 1036 become the version, "%3" of 1037
// the build.
void showAboutDialog(platform::HWND owner);

struct ConfigDialog {
    int32_t proxyMode = 1;         // 0 none, 1 the system's settings, 2 named proxy
    foundation::String server;     // host, or host ":" port
    foundation::String userName;
    foundation::String password;
    int32_t syncMode = 2;          // 0 at each handheld sync, 1 manual, 2 not decided
    bool accepted = false;
    bool enabled = true;           // false while an update runs: all read-only
    platform::HWND window = nullptr;

    void show(platform::HWND owner);
    platform::INT_PTR handle(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam);

private:
    void enableEdits(bool on);
    bool accept();
};

struct MessageDialog {
    foundation::String title;
    foundation::String text;
    bool doNotShowAgain = false;
    platform::HWND window = nullptr;

    void show(platform::HWND owner);
    platform::INT_PTR handle(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam);
};

struct QuestionDialog {
    bool doNotAskAgain = false; // the box's initial state
    foundation::String title;
    foundation::String text;
    int32_t answer = 2;         // 0 yes, 1 no, 2 none
    int32_t remembered = 2;     // the answer when the box was ticked
    platform::HWND window = nullptr;

    void show(platform::HWND owner);
    platform::INT_PTR handle(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam);
};

struct ProxyLoginDialog {
    foundation::String title;
    foundation::String text;
    foundation::String userName;
    foundation::String password; // in memory only
    bool accepted = false;
    platform::HWND window = nullptr;

    void show(platform::HWND owner);
    platform::INT_PTR handle(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam);
};

struct NewVersionDialog {
    enum : int32_t { GO_AND_SEE = 0, WAIT_FOR_NEXT = 1, REMIND_LATER = 2 };
    foundation::String title;
    foundation::String text;
    uint32_t major = 0, minor = 0, rebuild = 0;
    int32_t result = REMIND_LATER;
    platform::HWND window = nullptr;

    void show(platform::HWND owner);
    platform::INT_PTR handle(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam);
};

} // namespace feedloom
