// Timing a yardstick beside a measured loop, so that a bench can report its
// time as a ratio to another implementation measured in the same run.
#pragma once

#include <chrono>

namespace benchtiming {

// The mean wall time of one call of f over rounds calls, in seconds.
template <class F>
double secondsPerRun(F f, int rounds)
{
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i)
        f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
}

} // namespace benchtiming
