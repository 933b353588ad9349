// Temporary files of the programs: named "ktt" + 6 characters + ".tmp" in
// the per-user temporary folder, never in the user's own folders, and swept
// from that folder at start-up.
#pragma once

#include <cstdint>

namespace foundation {

// Creates a new, empty, uniquely named temporary file and copies its name
// (ANSI, terminated) into buffer. When size cannot hold the name and its
// terminator the file is deleted again, size receives the name's length + 9
// and the call fails.
bool makeTempFileName(char* buffer, uint32_t& size);

// Deletes every "ktt*.tmp" file in the per-user temporary folder.
void deleteTempFiles();

} // namespace foundation
