// Allocation without exceptions for the foundation containers: a failed or
// oversized request answers null so that callers report it (error 12, false,
// -1) as the programs expect. No single block reaches 2 GiB, as on the 32-bit
// system the data was made for; tests can make the next allocations fail.
#pragma once

#include <cstddef>
#include <cstdint>

namespace foundation {

constexpr size_t kMaxAllocation = 0x7FFFFFFF;

// False when a block of this size must not be allocated (too large, or a
// test asked for a failure). Counts as one allocation attempt.
bool allocationAllowed(size_t bytes);

// Null when not allowed or when memory is short. Free with freeBytes.
uint8_t* allocateBytes(size_t bytes);
void freeBytes(uint8_t* block);

namespace testing {
// The next n allocation attempts succeed, every later one fails, until
// called again with -1 (never fail). Per thread.
void failAllocationsAfter(int32_t n);
} // namespace testing

} // namespace foundation
