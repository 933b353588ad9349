// Allocation that answers null instead of throwing, with a per-thread
// failure countdown for tests.
#include "foundation/core/Memory.h"

#include <new>

namespace foundation {

namespace {
thread_local int32_t allowedBeforeFailure = -1;
}

bool allocationAllowed(size_t bytes)
{
    if (bytes > kMaxAllocation)
        return false;
    if (allowedBeforeFailure == 0)
        return false;
    if (allowedBeforeFailure > 0)
        --allowedBeforeFailure;
    return true;
}

uint8_t* allocateBytes(size_t bytes)
{
    if (!allocationAllowed(bytes))
        return nullptr;
    return new (std::nothrow) uint8_t[bytes == 0 ? 1 : bytes];
}

void freeBytes(uint8_t* block)
{
    delete[] block;
}

namespace testing {
void failAllocationsAfter(int32_t n)
{
    allowedBeforeFailure = n;
}
} // namespace testing

} // namespace foundation
