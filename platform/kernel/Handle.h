// Handles on kernel objects (threads, mutexes, events, semaphores, file
// mappings) and the numbers callers compare wait results and errors with.
// These values cross into stored code paths unchanged, so they are Windows'.
#pragma once

#include "platform/system/WaitResults.h"

#include <cstddef>
#include <cstdint>

namespace platform {

struct KernelObject; // never defined: a handle is a checked number, not a pointer
using Handle = KernelObject*;

// Last-error codes of this module beyond those of platform/LastError.h.
constexpr uint32_t ERROR_NOT_OWNER = 288;
constexpr uint32_t ERROR_TOO_MANY_POSTS = 298;

// Longest object name in bytes. Names may not contain '/' or '\'.
constexpr size_t MAX_OBJECT_NAME = 255;

// Closes any kernel handle. A named object goes away with the last handle
// (and view) of every process. False with ERROR_INVALID_HANDLE for a handle
// that is not open.
bool closeHandle(Handle handle);

} // namespace platform
