// The Windows error number that stands for a system errno, for the calls
// whose callers read the last-error code.
#pragma once

#include <cstdint>

namespace platform {

uint32_t windowsErrorFromErrno(int err);
// Sets the last error from errno (or the given value) and answers false.
bool failWithErrno(int err);
bool failWith(uint32_t windowsError);

} // namespace platform
