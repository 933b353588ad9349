// The content of one top-level reader window: its canvas, controller,
// preferences and view, deleted with it (the preferences saved first).
#pragma once

#include "platform/WindowTypes.h"

namespace foundation {
class Canvas;
}

namespace reader {

class ReaderController;
class ReaderPreferences;
class ReaderSession;
class ReaderSubViews;
class ReaderView;

class ReaderWindow {
public:
    explicit ReaderWindow(ReaderSession* session) : readerSession(session) {}
    ~ReaderWindow();
    ReaderWindow(const ReaderWindow&) = delete;
    ReaderWindow& operator=(const ReaderWindow&) = delete;

    // False on success, as the creation calls of the session.
    bool init();
    bool createView(platform::HWND window);

    ReaderSession* readerSession;
    foundation::Canvas* canvas = nullptr;
    ReaderController* controller = nullptr;
    ReaderPreferences* preferences = nullptr;
    ReaderView* view = nullptr;
    ReaderSubViews* subViews = nullptr; // makes the view's picture viewers
};

} // namespace reader
