// Waiting for threads, mutexes, events and semaphores, named and unnamed
// mixed freely. Results as Windows gives them: WAIT_OBJECT_0 + i for the
// object that ended the wait, WAIT_ABANDONED_0 + i for a mutex whose owner
// died, WAIT_TIMEOUT, or WAIT_FAILED with a last error.
#pragma once

#include "platform/kernel/Handle.h"

#include <cstdint>

namespace platform {

// timeoutMs: INFINITE for no limit; 0 only tests.
uint32_t waitForSingleObject(Handle handle, uint32_t timeoutMs);

// 1 to MAXIMUM_WAIT_OBJECTS handles. Wait-any takes the first signalled
// object in array order; wait-all takes all of them at once, only when all
// are signalled (a handle given twice is ERROR_INVALID_PARAMETER).
uint32_t waitForMultipleObjects(uint32_t count, const Handle* handles, bool waitAll, uint32_t timeoutMs);

} // namespace platform
