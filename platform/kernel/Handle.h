// Handles on kernel objects (threads, mutexes, events, semaphores, file
// mappings) and the numbers callers compare wait results and errors with.
// These values cross into stored code paths unchanged, so they are Windows'.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

struct KernelObject; // never defined: a handle is a checked number, not a pointer
using Handle = KernelObject*;

constexpr uint32_t INFINITE = 0xFFFFFFFFu;
constexpr uint32_t WAIT_OBJECT_0 = 0;
constexpr uint32_t WAIT_ABANDONED_0 = 0x80;
constexpr uint32_t WAIT_TIMEOUT = 258;
constexpr uint32_t WAIT_FAILED = 0xFFFFFFFFu;
constexpr uint32_t MAXIMUM_WAIT_OBJECTS = 64;
constexpr uint32_t STILL_ACTIVE = 259;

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
