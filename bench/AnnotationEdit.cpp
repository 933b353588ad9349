// Adding annotations to a book's store one by one, each with a note, and
// deleting them all again, at n and 4n in the same run: the time at 4n
// should stay near four times that at n (BM_AnnotationsFourTimesAsMany
// gives the ratio).
#include "foundation/stores/AnnotationStore.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <vector>

using namespace foundation;

namespace {

// A folder of the run's own, removed when the program ends.
struct BenchFolder {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("inkvale-bench-" + std::to_string(getpid()));
    BenchFolder() { std::filesystem::create_directories(dir); }
    ~BenchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

String bookPath()
{
    static const BenchFolder folder;
    static const std::string path = (folder.dir / "Bench Book.prc").string();
    String s;
    s.assign(path.data(), uint32_t(path.size()), CODE_PAGE_1252);
    return s;
}

void addAll(AnnotationStore& store, int64_t n, std::vector<uint32_t>& ids)
{
    const char16_t note[] = u"a short note";
    for (int64_t i = 0; i < n; ++i) {
        const uint32_t start = uint32_t(i) * 16;
        const uint32_t u = store.addAnnotation(start, start + 8, start, 1, 0, ANNOTATION_NOTE);
        store.setAnnotationText(u, note, 12);
        ids.push_back(u);
    }
}

// Closes the store unsaved and gives the freed heap back to the system.
// The allocator does that by itself only for a large enough free block, so
// without this the runs at n kept their pages from one iteration to the
// next while each run at 4n met fresh pages again: every run now starts
// from the same heap and pays alike for the memory it touches.
void closeStore(AnnotationStore& store)
{
    store.database()->discardChanges();
    store.close();
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

void BM_AnnotationsAdd(benchmark::State& state)
{
    for (auto _ : state) {
        AnnotationStore store;
        store.openOrCreate(bookPath(), "Bench", 5, false);
        std::vector<uint32_t> ids;
        addAll(store, state.range(0), ids);
        state.PauseTiming();
        closeStore(store);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AnnotationsAdd)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);

void BM_AnnotationsDeleteAll(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        AnnotationStore store;
        store.openOrCreate(bookPath(), "Bench", 5, false);
        std::vector<uint32_t> ids;
        addAll(store, state.range(0), ids);
        state.ResumeTiming();
        for (uint32_t u : ids)
            store.deleteAnnotation(u);
        state.PauseTiming();
        closeStore(store);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AnnotationsDeleteAll)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);

// Adding and deleting at n and at 4n timed in turn within each iteration:
// the time at 4n over that at n.
void BM_AnnotationsFourTimesAsMany(benchmark::State& state)
{
    const int64_t n = state.range(0);
    double addSeconds[2] = {}, deleteSeconds[2] = {};
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            AnnotationStore store;
            store.openOrCreate(bookPath(), "Bench", 5, false);
            std::vector<uint32_t> ids;
            const auto t0 = std::chrono::steady_clock::now();
            addAll(store, k ? 4 * n : n, ids);
            const auto t1 = std::chrono::steady_clock::now();
            for (uint32_t u : ids)
                store.deleteAnnotation(u);
            const auto t2 = std::chrono::steady_clock::now();
            addSeconds[k] += std::chrono::duration<double>(t1 - t0).count();
            deleteSeconds[k] += std::chrono::duration<double>(t2 - t1).count();
            closeStore(store);
        }
    }
    state.counters["add_4n_over_n"] = addSeconds[0] > 0 ? addSeconds[1] / addSeconds[0] : 0;
    state.counters["delete_4n_over_n"] = deleteSeconds[0] > 0 ? deleteSeconds[1] / deleteSeconds[0] : 0;
}
BENCHMARK(BM_AnnotationsFourTimesAsMany)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace
