// The program's start before any window: the command line's roles, a book
// given on it, and the reader that may already run.
#pragma once

#include "reader/app/device/DeviceSendJob.h"

#include "foundation/text/String.h"
#include "platform/WindowTypes.h"

#include <string>
#include <vector>

namespace reader {

// The one command line the program takes, made of its arguments (UTF-8):
// each argument that holds a blank is quoted, so that a path stays one
// argument. In the ANSI code page when that spells it, else UTF-16.
foundation::String commandLineOf(const std::vector<std::string>& arguments);

// What the program's arguments ask for. Each argument of a normal run is
// one path: the first is the line opened, the others are left out (one book
// is opened at a time). The send-to-device switch takes all of them as its
// line. "-h" or "--help" anywhere asks for the usage text.
struct StartArguments {
    bool help = false;
    foundation::String line;
    std::vector<std::string> notOpened;
};
StartArguments startArgumentsOf(const std::vector<std::string>& arguments);

// The usage text "--help" prints.
const char* usageText();

// True for a line that starts with the send-to-device switch (any case):
// the switch, one separator and a "/silent" right behind it are taken off,
// and the rest is the book paths.
bool takeSendSwitch(foundation::String& line, bool& silent);

// A ".prc" book of this reader that opens, on a fixed disk outside
// "My eBooks", is copied there (a copy number "[n]" dropped from its name)
// and the line becomes the copy's path. A file of that name that holds the
// same bytes is taken as the copy; another file is never replaced: the copy
// becomes "name (2).prc", "name (3).prc", ... False for a ".prc" file that
// does not open or is of another kind; the line then stays.
bool importBook(foundation::String& commandLine);

// The first start of a user (no global store yet) finds the sample book of
// the program folder (with its trailing separator) in "My eBooks": it is
// copied there unless a file of its name is there already. False when
// nothing was copied.
bool placeSampleBook(const foundation::String& programFolder);

// The main window of a reader already running for this user; null when
// there is none, or when the window of that class and title belongs to
// another program.
platform::HWND findRunningReader();

} // namespace reader
