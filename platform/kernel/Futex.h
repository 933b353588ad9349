// Sleeping on one 32-bit word until it changes. A word in memory shared
// between processes needs the shared form; process-private words use the
// cheaper private one.
#pragma once

#include <cstdint>

namespace platform::kernel {

// Sleeps while *word == expected, at most timeoutNs (negative: no limit).
// Returns early on a wake, a change of the word or a signal.
void futexWait(uint32_t* word, uint32_t expected, bool shared, int64_t timeoutNs);
void futexWakeAll(uint32_t* word, bool shared);

} // namespace platform::kernel
