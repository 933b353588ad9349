// Counting semaphores, unnamed or named between the processes of one user.
// A release goes first to threads already waiting, in the order they came,
// so a releaser that waits again at once cannot take its own unit back.
#pragma once

#include "platform/kernel/Handle.h"

#include <cstdint>

namespace platform {

// 0 <= initialCount <= maximumCount, maximumCount > 0, else
// ERROR_INVALID_PARAMETER. Opening an existing semaphore keeps its count
// (ERROR_ALREADY_EXISTS); other name rules as for createMutex.
Handle createSemaphore(int32_t initialCount, int32_t maximumCount, const char* name);
Handle openSemaphore(const char* name);
// Adds count units (count > 0). False with ERROR_TOO_MANY_POSTS when the
// maximum would be passed (nothing changes). previous: the count before.
bool releaseSemaphore(Handle semaphore, int32_t count, int32_t* previous);

} // namespace platform
