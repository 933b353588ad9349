// The program's entry: the command line selects one role per start. "-k"
// ends the running instance; "-conduit" tells it that a handheld sync has
// begun; "-gazzel [-remove ]path" hands it a subscription file over the
// Gazzel pipe (starting one when none runs); otherwise a running instance
// is brought forward, or this start becomes the one instance. The running
// instance is found by its main window's title; there is no mutex.
#pragma once

#include "foundation/text/String.h"
#include "platform/WindowTypes.h"

#include <cstdint>
#include <string>

namespace feedloom {

inline constexpr const char* MAIN_WINDOW_TITLE = "Inkvale Feedloom";
inline constexpr const char* OLD_MAIN_WINDOW_TITLE = "ZevoBook Feedloom";
inline constexpr const char* GAZZEL_EVENT = "Feedloom_gazzel_event";
inline constexpr const char* GAZZEL_PIPE = "Feedloom_gazzel_pipe";
inline constexpr const char* CONDUIT_EVENT = "Feedloom_conduit_event";
inline constexpr uint32_t GAZZEL_HANDOVER_TIMEOUT_MS = 15000;
inline constexpr uint32_t COMMAND_EXIT = 105;

enum : int32_t {
    GAZZEL_REGISTER = 0,
    GAZZEL_REMOVE = 1,
};

// The exit code: 0, or 1 when a hand-over found no instance and could not
// start the installed program.
int winMain(const foundation::String& commandLine, int32_t showCommand);

// The window titled "Inkvale Feedloom", else "ZevoBook Feedloom"; null.
platform::HWND findMainWindow();
// Sends the running instance Exit and, when it is still there after a
// second, ends its process if it runs this program for this user.
void killRunningInstance();
// "Feedloom Exe" of the program's key.
bool readInstalledExePath(foundation::String& path);
// Starts that program with the parameters and show command; false without
// a path or when it cannot start.
bool startInstalledFeedloom(const std::string& parameters, int32_t showCommand);

// What follows "-gazzel ": the command (a leading "-remove " removes) and
// the path, from after an opening quote to the closing one or the end,
// blanks at its start skipped (also inside the quote), those at its end
// kept. ANSI when the page spells it, else UTF-16.
struct GazzelHandOver {
    int32_t command = GAZZEL_REGISTER;
    foundation::String path;
};
GazzelHandOver readGazzelHandOver(const std::u16string& afterSwitch);

// Whether this start's window is to show: never for the hidden and
// minimised show commands, and not for the command line "-m".
bool startsVisible(int32_t showCommand, const std::u16string& commandLine);

} // namespace feedloom
