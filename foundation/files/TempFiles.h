// Temporary files of the programs: named "ktt" + 6 characters + ".tmp" in
// the per-user temporary folder, never in the user's own folders, and swept
// from that folder at start-up.
#pragma once

#include "foundation/text/String.h"

#include <cstdint>

namespace foundation {

// Creates a new, empty, uniquely named temporary file and copies its name
// (ANSI, terminated) into buffer. When size cannot hold the name and its
// terminator the file is deleted again, size receives the name's length + 9
// and the call fails. A name the ANSI page cannot spell (a temporary folder
// in another script) is never answered: the file is deleted and the call
// fails with last error 1113; the String form serves such folders.
bool makeTempFileName(char* buffer, uint32_t& size);
// The same into a String (ANSI when the page spells it, else UTF-16).
bool makeTempFileName(String& out);

// Deletes every "ktt*.tmp" file in the per-user temporary folder.
void deleteTempFiles();

} // namespace foundation
