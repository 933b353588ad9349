// The seam between the window system and Qt. The core hands over snapshots
// of what a top-level window should look like; the Qt side (on Qt's GUI
// thread, reached only through QtHost) creates, moves and paints widgets.
// Every call here returns at once: the GUI thread never waits for ours.
#pragma once

#include "platform/ui/WindowSystem.h"

#include <QImage>

#include <memory>
#include <string>

namespace platform::ui {

struct PresenterState {
    uint64_t handle = 0;
    uint64_t ownerHandle = 0;
    bool visible = false;
    bool maximized = false;
    bool minimized = false;
    bool frameless = false;
    bool topmost = false;
    bool tool = false;
    bool resizable = false;
    bool minimizeBox = false;
    bool maximizeBox = false;
    bool systemMenu = false;
    bool acceptDrops = false;
    bool enabled = true;
    RECT client; // the client area on the screen
    // A captioned window that covers the whole screen (full screen) is
    // shown frameless over its whole rectangle: its frame is ours, painted
    // black, and clicks on it become non-client messages.
    bool whole = false;
    RECT frame;  // the window rectangle on the screen
    POINT minTrack;
    std::string title; // UTF-8
    uintptr_t cursor = 0;
    QImage cursorImage; // a cursor made from pixels, else null
    POINT cursorHotSpot;
    QImage icon;
    std::shared_ptr<Surface> surface;
    std::shared_ptr<const MenuBarState> menuBar; // shown in the row above the client area
};

// Builds the state of a top-level window. windowLock held.
PresenterState presenterStateLocked(const Window& w);
// Creates the widget the first time the window shows.
void presenterUpdate(const PresenterState& state);
void presenterDestroy(uint64_t handle);
void presenterRepaint(uint64_t handle, const RECT& client);
void presenterActivate(uint64_t handle);
// Whether a display (or the offscreen platform) is in use.
bool presentationAvailable();
// Size of the primary screen (a test may set it).
POINT screenSize();

// Pushes the current state of hwnd's top-level window to the presenter.
void syncPresenter(HWND hwnd);

} // namespace platform::ui
