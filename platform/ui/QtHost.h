// Qt's GUI thread. Unless the program already made a QApplication, the
// layer runs one on a thread of its own, so that the program's threads
// (whichever owns a window) never have to be Qt's thread. Work reaches the
// GUI thread as queued functions; the GUI thread never waits for ours.
#pragma once

#include <functional>

namespace platform::ui {

class QtHost final {
public:
    // Starts Qt when needed; false when no widgets can be made.
    static bool start();
    static bool started();
    // The platform was not the layer's choice: the program made the
    // application, or the environment named one (QT_QPA_PLATFORM, a
    // Wayland display).
    static bool platformChosen();
    // The calling thread is Qt's thread of a QApplication the program made,
    // and so must pump Qt while it waits for messages.
    static bool isGuiThread();
    static void pumpEvents();
    // Runs fn on the GUI thread later; nothing when Qt is not running.
    static void post(std::function<void()> fn);
    // Runs fn on the GUI thread and waits (directly when on it).
    static bool call(const std::function<void()>& fn);
    // Ends our own GUI thread (at exit).
    static void shutdown();
};

} // namespace platform::ui
