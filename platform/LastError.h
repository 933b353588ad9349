// The per-thread last-error code that callers read after a failed call,
// with the Windows values where a caller tests for one.
#pragma once

#include <cstdint>

namespace platform {

enum : uint32_t {
    ERROR_SUCCESS = 0,
    ERROR_FILE_NOT_FOUND = 2,
    ERROR_PATH_NOT_FOUND = 3,
    ERROR_ACCESS_DENIED = 5,
    ERROR_INVALID_HANDLE = 6,
    ERROR_NOT_ENOUGH_MEMORY = 8,
    ERROR_SHARING_VIOLATION = 32,
    ERROR_FILE_EXISTS = 80,
    ERROR_INVALID_PARAMETER = 87,
    ERROR_INSUFFICIENT_BUFFER = 122,
    ERROR_INVALID_NAME = 123,
    ERROR_ALREADY_EXISTS = 183,
    ERROR_NO_MORE_ITEMS = 259,
    ERROR_INVALID_FLAGS = 1004,
    ERROR_NO_UNICODE_TRANSLATION = 1113,
    WAIT_TIMEOUT_ERROR = 1460,
};

uint32_t getLastError();
void setLastError(uint32_t code);

} // namespace platform
