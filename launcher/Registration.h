// The launcher as the shell's handler for ".prc" files, and the handler
// that ".prc" had before, which gets every file that is not a book.
#pragma once

#include "foundation/text/String.h"

namespace launcher {

inline constexpr const char* kReaderKey = "SOFTWARE\\InkvaleHouse\\Inkvale Reader";
inline constexpr const char* kLauncherClass = "inkvale.ebook";

// 0 when the command and icon texts could be built, else 1.
int registerLauncher();
// 0 when a saved handler was found (and given back), else 1.
int unregisterLauncher();
// Opens the file with the saved handler (string 10 when none is saved).
void runPreviousHandler(const foundation::String& path);
bool savePreviousHandler(const foundation::String& name, const foundation::String& command);
// True only when every value asked for was read; name may be null.
bool loadPreviousHandler(foundation::String& command, foundation::String* name);
bool hasPreviousHandler();

// The handler's command with the path: every "%1" replaced, else the path
// appended after a blank. The path is quoted where the command does not
// quote "%1" already; false for a path holding a double quote.
bool commandForPath(const std::string& command, const std::string& path, std::string& out);

} // namespace launcher
