// The foundation's sort and tree map beside the standard library, in one
// run: quickSort on 1 000 000 u32 against std::sort, AvlTreeMap look-ups
// against std::map. The "Ratio" benchmarks time both sides on the same data
// and report foundation time / standard time as the counter "ratio".
#include "foundation/containers/AvlTreeMap.h"
#include "foundation/containers/Sorting.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kSortCount = 1000000;
constexpr uint32_t kKeyCount = 100000;

// Orders two values as -1, 0 or 1 without subtracting them: 1 - 3000000000 wraps to 1294967297,
// which as an int would put 1 after 3000000000. memcpy reads the elements without assuming
// anything about the alignment of the pointers.
int compareU32(const void* a, const void* b, void*)
{
    uint32_t x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// The shared unsorted input, made once from a fixed seed. The benchmarks sort copies of it, so it
// must stay unchanged.
const std::vector<uint32_t>& sortInput()
{
    static const std::vector<uint32_t> input = [] {
        std::mt19937 rng(42);
        std::vector<uint32_t> v(kSortCount);
        for (auto& x : v)
            x = rng();
        return v;
    }();
    return input;
}

double seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

void BM_QuickSort(benchmark::State& state)
{
    std::vector<uint32_t> v;
    for (auto _ : state) {
        state.PauseTiming();
        // Restored before every sort, with the timer paused; without this, all iterations after
        // the first would sort data already in order.
        v = sortInput();
        state.ResumeTiming();
        // 4 is the element size in bytes, which must agree with what compareU32 reads.
        foundation::quickSort(v.data(), kSortCount, 4, compareU32, nullptr);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSortCount);
}
BENCHMARK(BM_QuickSort)->Unit(benchmark::kMillisecond);

void BM_StdSort(benchmark::State& state)
{
    std::vector<uint32_t> v;
    for (auto _ : state) {
        state.PauseTiming();
        v = sortInput();
        state.ResumeTiming();
        std::sort(v.begin(), v.end());
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSortCount);
}
BENCHMARK(BM_StdSort)->Unit(benchmark::kMillisecond);

void BM_QuickSortRatio(benchmark::State& state)
{
    double ours = 0, theirs = 0;
    std::vector<uint32_t> a, b;
    for (auto _ : state) {
        // Both copies are made before the first clock reading, so the ratio covers the sorts
        // alone. The time the library reports for this benchmark includes the copies and both
        // sorts.
        a = sortInput();
        b = sortInput();
        auto t0 = std::chrono::steady_clock::now();
        foundation::quickSort(a.data(), kSortCount, 4, compareU32, nullptr);
        ours += seconds(t0);
        auto t1 = std::chrono::steady_clock::now();
        std::sort(b.begin(), b.end());
        theirs += seconds(t1);
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(b.data());
    }
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}
BENCHMARK(BM_QuickSortRatio)->Unit(benchmark::kMillisecond)->Iterations(5);

struct Keys {
    std::vector<std::string> present;
    std::vector<std::string> probes; // half present, half absent
};

const Keys& keys()
{
    static const Keys k = [] {
        std::mt19937 rng(7);
        Keys out;
        auto word = [&rng] {
            // 4 to 11 letters, each then replaced by a random one from a to z.
            std::string w(4 + rng() % 8, 'a');
            for (char& c : w)
                c = char('a' + rng() % 26);
            return w;
        };
        // The index at the end makes every key distinct, even if two random words are equal.
        for (uint32_t i = 0; i < kKeyCount; ++i)
            out.present.push_back(word() + std::to_string(i));
        // Odd indices take a present key, possibly the same one more than once. Even ones take a
        // bare word, which cannot be present because every stored key ends in a digit. So 50000 of
        // the 100000 probes should be found in either map.
        for (uint32_t i = 0; i < kKeyCount; ++i)
            out.probes.push_back(i % 2 ? out.present[rng() % kKeyCount] : word());
        return out;
    }();
    return k;
}

struct Maps {
    foundation::AvlTreeMap avl;
    std::map<std::string, uint32_t> standard;
    Maps()
    {
        // Both maps must receive the same value for a key, so v is advanced only in the second
        // insertion.
        uint32_t v = 0;
        for (const auto& k : keys().present) {
            avl.set(k.data(), uint32_t(k.size()), v);
            standard[k] = v++;
        }
    }
};

Maps& maps()
{
    static Maps m;
    return m;
}

// Counts the probes found, where a result of zero or more from find means a hit. Returning the
// count gives the caller something to keep, so the look-ups cannot be optimised away.
uint64_t avlLookups(const Maps& m)
{
    uint64_t found = 0;
    for (const auto& k : keys().probes)
        found += m.avl.find(k.data(), uint32_t(k.size())) >= 0;
    return found;
}

uint64_t mapLookups(const Maps& m)
{
    uint64_t found = 0;
    for (const auto& k : keys().probes)
        found += m.standard.find(k) != m.standard.end();
    return found;
}

void BM_AvlTreeMapFind(benchmark::State& state)
{
    // Fetched ahead of the loop, so that filling the maps on first use is not timed.
    const Maps& m = maps();
    for (auto _ : state)
        benchmark::DoNotOptimize(avlLookups(m));
    state.SetItemsProcessed(int64_t(state.iterations()) * kKeyCount);
}
BENCHMARK(BM_AvlTreeMapFind)->Unit(benchmark::kMillisecond);

void BM_StdMapFind(benchmark::State& state)
{
    const Maps& m = maps();
    for (auto _ : state)
        benchmark::DoNotOptimize(mapLookups(m));
    state.SetItemsProcessed(int64_t(state.iterations()) * kKeyCount);
}
BENCHMARK(BM_StdMapFind)->Unit(benchmark::kMillisecond);

void BM_AvlTreeMapFindRatio(benchmark::State& state)
{
    const Maps& m = maps();
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        // The two sides take turns within an iteration, over the same probes in the same order, so
        // a slow spell of the machine tends to fall on both.
        auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(avlLookups(m));
        ours += seconds(t0);
        auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(mapLookups(m));
        theirs += seconds(t1);
    }
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}
BENCHMARK(BM_AvlTreeMapFindRatio)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
