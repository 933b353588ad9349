// The pseudo-random sequence of the Windows C run-time library (rand and
// srand), which books and templates that pick "at random" reproduce, and
// the seed that callers take from the clock, which tests can fix.
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

constexpr int RANDOM_MAX = 0x7FFF;

// srand: the state of the calling thread becomes seed. Each thread starts
// with seed 1, as in the run-time library.
void seedRandom(uint32_t seed);
// rand: state = state * 214013 + 2531011; the result is bits 16-30 of the
// state (0 to 32767).
int nextRandom();

// The seed a caller takes "from the clock": the Unix seconds of
// currentFileTime (so the test clock fixes it), or the test seed when one
// is set.
uint32_t clockSeed();
void setTestSeed(std::optional<uint32_t> seed);
// seedRandom(clockSeed()).
void seedRandomFromClock();

// 32 bits from the system's random source (getrandom), for values that must
// differ between processes started in the same second; the clock seed mixed
// with the process id and a counter when that source fails.
uint32_t systemRandom32();

} // namespace platform
