// The one clock of the device link library: every pause and every read
// time-out goes through it, so that a test can run the protocol's
// seconds-long waits at a fraction of their length.
#pragma once

#include <cstdint>
#include <functional>

namespace devicelink {

// Durations are multiplied by the scale (1 by default; a test of the
// simulated device may set 0.02). 0 skips every pause, for a port that
// never waits (a fuzz target's). Values below 0 or above 1 are refused and
// leave the scale as it was.
bool setTimeScale(double scale);
double timeScale();

// ms scaled, at least 1 ms for any ms above 0 unless the scale is 0.
uint32_t scaledMs(uint32_t ms);

// Pauses for ms scaled.
void pause(uint32_t ms);

// Called with the unscaled ms at the start of every pause, on the pausing
// thread (tests: to act at a known step of the protocol); empty to stop.
void setPauseObserver(std::function<void(uint32_t ms)> observer);

} // namespace devicelink
