// The end a desktop asks of a program (SIGTERM at a logout, SIGHUP when its
// terminal goes) taken through the program's own close, so that what it
// saves on closing is saved.
#pragma once

#include "platform/WindowTypes.h"

namespace platform {

// From now on SIGTERM and SIGHUP post WM_CLOSE to the window (a later call
// names another window). A second signal while that close runs ends the
// process at once with exit code 128 + the signal. False when the signals
// could not be taken.
bool closeWindowOnTerminationSignals(HWND window);

} // namespace platform
