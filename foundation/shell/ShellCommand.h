// The command the shell runs for a file extension, from the associations in
// HKEY_CLASSES_ROOT: extension -> file type -> verb -> command line.
#pragma once

#include "foundation/text/String.h"

namespace foundation {

// The extension's file type, the verb and that verb's command line (ANSI
// texts). An empty verb becomes the type's default verb, else "open" when
// the type has it, else its first verb; a verb given is used as it is.
// False when a key is missing or the type has no verb.
bool findShellCommand(const String& extension, String& verb, String& fileType, String& command);

} // namespace foundation
