// Random numbers in the run-time library's sequence, so what a book or a
// template picks "at random" comes out as it did there for the same seed.
#include "foundation/system/Random.h"

#include "platform/system/Random.h"

namespace foundation {

Random::Random()
{
    platform::seedRandomFromClock();
}

uint32_t Random::next32()
{
    const uint32_t first = static_cast<uint32_t>(platform::nextRandom());
    const uint32_t second = static_cast<uint32_t>(platform::nextRandom());
    return (first << 16) | (second & 0xFFFF);
}

} // namespace foundation
