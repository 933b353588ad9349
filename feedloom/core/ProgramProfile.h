// What this program changes in the shared library, installed once at start
// before other threads run: single-byte texts from C strings and unmarked
// files, UTF-16 files with FE FF kept as they are, databases always read
// through the file, and every recorded error sent to the error log with the
// loaded file's name as its context.
#pragma once

namespace feedloom {

void installProgramProfile();
// Back to the shared library's defaults (the reader's), for tests.
void removeProgramProfile();

} // namespace feedloom
