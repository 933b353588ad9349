// The plain search of the web-content program (String::find) looking for a
// long marker that almost matches everywhere: a page of 'a' and a marker of
// 3000 'a' and one 'b' at its end, found at the page's end. Run on pages of
// 1 MB and 4 MB, so that the two times show how the search grows (about 4
// times for a linear search), and reported as a ratio to memmem over the
// same bytes, measured in the same run. A page of ordinary words with a
// marker it holds once at its end is the everyday case.
#include "foundation/text/String.h"

#include "bench/support/Timing.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>

namespace {

constexpr size_t MARKER_A = 3000;

struct Case {
    std::string page;
    std::string marker;
};

Case makeCase(bool words, size_t pageBytes)
{
    Case c;
    if (words) {
        static const char* list[] = {"the ", "news ", "of ", "today ", "<p>", "</p>\n", "story ", "link "};
        uint32_t seed = 46;
        while (c.page.size() < pageBytes) {
            seed = seed * 1103515245u + 12345u;
            c.page += list[(seed >> 16) % 8];
        }
        c.marker = "<div class=\"end-of-article\">";
    } else {
        c.page.assign(pageBytes, 'a');
        c.marker.assign(MARKER_A, 'a');
        c.marker += 'b';
    }
    c.page += c.marker;
    return c;
}

const Case& benchCase(int64_t which)
{
    static const Case cases[] = {makeCase(false, 1u << 20), makeCase(false, 4u << 20), makeCase(true, 1u << 20),
                                 makeCase(true, 4u << 20)};
    return cases[which];
}

foundation::String textOf(const std::string& bytes)
{
    foundation::String s;
    s.assignRaw(bytes.data(), uint32_t(bytes.size()), foundation::KIND_SINGLE_BYTE, 1252);
    return s;
}

size_t memmemAt(const Case& c)
{
    const void* at = memmem(c.page.data(), c.page.size(), c.marker.data(), c.marker.size());
    benchmark::DoNotOptimize(at);
    return at ? size_t(static_cast<const char*>(at) - c.page.data()) : std::string::npos;
}

void BM_Memmem(benchmark::State& state)
{
    const Case& c = benchCase(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(memmemAt(c));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.page.size()));
}

void BM_StringFind(benchmark::State& state)
{
    const Case& c = benchCase(state.range(0));
    foundation::String page = textOf(c.page);
    foundation::String marker = textOf(c.marker);
    auto search = [&] {
        page.resetCursor();
        marker.selectAll();
        page.find(marker, true);
        benchmark::DoNotOptimize(page.rangeStart());
    };
    search();
    if (size_t(page.rangeStart()) != memmemAt(c)) {
        state.SkipWithError("the search and memmem disagree");
        return;
    }
    const double baseline = benchtiming::secondsPerRun([&] { memmemAt(c); }, 10);
    auto start = std::chrono::steady_clock::now();
    int64_t runs = 0;
    for (auto _ : state) {
        search();
        ++runs;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetBytesProcessed(runs * int64_t(c.page.size()));
    if (runs > 0 && baseline > 0)
        state.counters["x_memmem_time"] = seconds / double(runs) / baseline;
}

} // namespace

// 0, 1: the near-miss marker on 1 MB and 4 MB; 2, 3: words, 1 MB and 4 MB.
BENCHMARK(BM_Memmem)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringFind)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
