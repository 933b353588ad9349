// The program's start before any window: the command line's roles, a book
// given on it, and the reader that may already run.
#pragma once

#include "foundation/String.h"
#include "platform/WindowTypes.h"

namespace reader {

// True for a line that starts with the send-to-device switch (any case):
// the switch, one separator and a "/silent" right behind it are taken off,
// and the rest is the book paths.
bool takeSendSwitch(foundation::String& line, bool& silent);

// A ".prc" book of this reader on a fixed disk outside "My eBooks" is
// copied there (a copy number "[n]" dropped from its name, an older copy
// replaced) and the line becomes the copy's path. False for a ".prc" file
// that cannot be read or is of another kind; the line then stays.
bool importBook(foundation::String& commandLine);

// The main window of a reader already running for this user; null when
// there is none, or when the window of that class and title belongs to
// another program.
platform::HWND findRunningReader();

// Sends books to the handheld in a run of its own; no window of the reader
// is made for it.
class DeviceSendJob {
public:
    // The book paths as the command line gives them.
    void run(const foundation::String& paths, bool silent);
};

} // namespace reader
