// A seeded random source over the run-time library's generator: making one
// seeds the generator of this thread from the clock (in seconds).
#pragma once

#include <cstdint>

namespace foundation {

class Random {
public:
    Random();
    // The first 15-bit draw in the high 16 bits, the second in the low 16.
    uint32_t next32();
};

} // namespace foundation
