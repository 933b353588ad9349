// Makes foundation allocations fail for the life of a scope: the first
// `after` attempts succeed, every later one fails.
#pragma once

#include "foundation/core/Memory.h"

struct AllocationFailure {
    explicit AllocationFailure(int32_t after) { foundation::testing::failAllocationsAfter(after); }
    ~AllocationFailure() { foundation::testing::failAllocationsAfter(-1); }
    AllocationFailure(const AllocationFailure&) = delete;
    AllocationFailure& operator=(const AllocationFailure&) = delete;
};
