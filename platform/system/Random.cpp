// The run-time library's linear congruential generator, one state per
// thread.
#include "platform/system/Random.h"

#include "platform/system/Time.h"

#include <sys/random.h>
#include <unistd.h>

#include <atomic>

namespace platform {

namespace {
thread_local uint32_t state = 1;
std::atomic<bool> testSeedSet{false};
std::atomic<uint32_t> testSeedValue{0};
} // namespace

void seedRandom(uint32_t seed) { state = seed; }

int nextRandom()
{
    // Unsigned arithmetic wraps modulo 2^32, which the sequence relies on. From state 1 the new
    // state is 2745024, and its upper bits give 41.
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7FFF);
}

uint32_t clockSeed()
{
    if (testSeedSet.load())
        return testSeedValue.load();
    return static_cast<uint32_t>(fileTimeToUnixSeconds(currentFileTime()));
}

void setTestSeed(std::optional<uint32_t> seed)
{
    // The value goes in before the flag, so a thread that sees a first seed's flag also sees its
    // value.
    testSeedValue.store(seed.value_or(0));
    testSeedSet.store(seed.has_value());
}

void seedRandomFromClock() { seedRandom(clockSeed()); }

uint32_t systemRandom32()
{
    uint32_t value = 0;
    if (getrandom(&value, sizeof value, 0) == ssize_t(sizeof value))
        return value;
    // Reached when getrandom fails or gives fewer than four bytes. The counter makes the mixed
    // input differ between calls within the same clock tick.
    static std::atomic<uint32_t> counter{0};
    uint64_t mixed = currentFileTime() ^ (uint64_t(getpid()) << 32) ^ (uint64_t(++counter) * 0x9E3779B97F4A7C15ull);
    mixed ^= mixed >> 29;
    mixed *= 0xBF58476D1CE4E5B9ull;
    mixed ^= mixed >> 32;
    return uint32_t(mixed);
}

} // namespace platform
