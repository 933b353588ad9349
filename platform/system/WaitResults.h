// The numbers callers compare wait results and exit codes with, shared by
// the kernel objects and started programs. These values cross into stored
// code paths unchanged, so they are Windows'.
#pragma once

#include <cstdint>

namespace platform {

constexpr uint32_t INFINITE = 0xFFFFFFFFu;
constexpr uint32_t WAIT_OBJECT_0 = 0;
constexpr uint32_t WAIT_ABANDONED_0 = 0x80;
constexpr uint32_t WAIT_TIMEOUT = 258;
constexpr uint32_t WAIT_FAILED = 0xFFFFFFFFu;
constexpr uint32_t MAXIMUM_WAIT_OBJECTS = 64;
constexpr uint32_t STILL_ACTIVE = 259;

} // namespace platform
