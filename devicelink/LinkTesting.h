// Hooks for the tests of the library and of its callers.
#pragma once

namespace devicelink {

// Unloads and loads the library's state again in place: stops and joins the
// presence thread and any worker, sends DI, closes the device port, and
// starts over with the presence state 0.
void resetLinkLibrary();
// True from pingKX7 until the presence thread has ended.
bool linkPresenceRunning();
// True while one of the five operations runs.
bool linkBusy();

} // namespace devicelink
