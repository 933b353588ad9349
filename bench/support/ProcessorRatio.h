// Timing our code and an outside library call by call in processor time,
// so that the ratio of the two comes from the same run; only our calls
// count in the benchmark's own time.
#pragma once

#include <benchmark/benchmark.h>

#include <ctime>

namespace benchtiming {

inline double processorSeconds()
{
    return double(std::clock()) / CLOCKS_PER_SEC;
}

// Our time over the library's, summed over the state's iterations.
template <class Ours, class Library>
double processorRatio(benchmark::State& state, Ours ours, Library library)
{
    double oursSeconds = 0, librarySeconds = 0;
    for (auto _ : state) {
        const double start = processorSeconds();
        benchmark::DoNotOptimize(ours());
        const double middle = processorSeconds();
        state.PauseTiming();
        benchmark::DoNotOptimize(library());
        librarySeconds += processorSeconds() - middle;
        state.ResumeTiming();
        oursSeconds += middle - start;
    }
    return oursSeconds / librarySeconds;
}

} // namespace benchtiming
