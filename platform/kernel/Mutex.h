// Mutexes, unnamed or named between the processes of one user. The owning
// thread may take a mutex again (it must release it as often). When the
// owner thread or its process dies, the next thread to acquire it gets it
// with WAIT_ABANDONED_0.
#pragma once

#include "platform/kernel/Handle.h"

namespace platform {

// Null or empty name: unnamed. A named mutex that exists is opened
// (initialOwner is then ignored) and the last error is ERROR_ALREADY_EXISTS;
// otherwise ERROR_SUCCESS. Null on failure: ERROR_INVALID_NAME for a bad
// name, ERROR_INVALID_HANDLE when the name is another kind of object.
Handle createMutex(bool initialOwner, const char* name);
// Null with ERROR_FILE_NOT_FOUND when no such mutex exists.
Handle openMutex(const char* name);
// False with ERROR_NOT_OWNER when the calling thread does not own it.
bool releaseMutex(Handle mutex);

} // namespace platform
