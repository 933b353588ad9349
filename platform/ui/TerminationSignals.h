// The end a desktop asks of a program (SIGTERM at a logout, SIGHUP when its
// terminal goes) taken through the program's own close, so that what it
// saves on closing is saved.
#pragma once

#include "platform/WindowTypes.h"

namespace platform {

// From now on SIGTERM and SIGHUP post a quit (exit code 0) to the thread of
// the window (a later call names another window): a dialog, message box,
// menu or file dialog open then ends first and passes the quit on, so the
// program's own loop ends last, with nothing of its own torn down under an
// open dialog; the program then closes its window as its close button does.
// A second signal while that runs ends the process at once with exit code
// 128 + the signal. False when the signals could not be taken.
bool quitOnTerminationSignals(HWND window);

} // namespace platform
