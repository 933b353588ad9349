// Searching a 5 MB book for a pattern it does not hold: the plain engine
// over a PalmDOC plain-text book, the mark-up engine over a PalmDOC mark-up
// book, both read through Book::readBlock. Each reports MB/s of book text
// and its time as a ratio to memmem over the same decoded text (so the ratio
// includes decoding and, for mark-up, parsing). The memmem run follows
// every search and both are timed in processor time, so that a load that
// comes and goes weighs on both sides alike.
#include "reader/engine/Book.h"
#include "reader/engine/search/MarkupSearchEngine.h"
#include "reader/engine/search/PlainTextSearchEngine.h"
#include "reader/engine/tests/support/BookFixture.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <string>

using namespace engine;
using namespace engine::testing;

namespace {

constexpr size_t TEXT_BYTES = 5 * 1024 * 1024;
const char PATTERN[] = "quietude";

std::string generatedText(bool markup)
{
    static const char* words[] = {"the",   "reader", "turned", "a",       "page",    "and",  "found", "light",
                                  "quiet", "over",   "river",  "morning", "Chapter", "said", "she",   "\xE9t\xE9",
                                  "into",  "world",  "long",   "of"};
    std::string t = markup ? "<html><head><title>Bench</title></head><body><p>" : "";
    uint32_t seed = 2164;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
    while (t.size() < TEXT_BYTES - 32) {
        t += words[next() % 20];
        uint32_t r = next() % 23;
        if (markup)
            t += r == 0 ? ".</p>\n<p>" : r == 1 ? " <i>&amp;</i> " : r == 2 ? "&nbsp;" : " ";
        else
            t += r == 0 ? ".\r\n" : r == 1 ? ", " : " ";
    }
    if (markup)
        t += "</p></body></html>";
    return t;
}

struct BenchBook {
    BookFolder folder;
    Book book;
    std::string decoded;
    explicit BenchBook(bool markup)
    {
        BookSpec s;
        s.compression = PALMDOC;
        s.headerType = markup ? 2 : 517;
        s.text = generatedText(markup);
        std::string path = folder.write(markup ? "markup.pdb" : "plain.pdb", buildBook(s).file);
        if (book.open(openDatabase(path, Access::Mapped), true, nullptr, 1252, 1252) == BOOK_OK)
            decoded = readText(book);
    }
};

BenchBook& benchBook(bool markup)
{
    static BenchBook plain(false), marked(true);
    return markup ? marked : plain;
}

// Processor time of this one-threaded program.
double processorSeconds() { return double(std::clock()) / CLOCKS_PER_SEC; }

bool memmemMisses(const std::string& text)
{
    const void* at = memmem(text.data(), text.size(), PATTERN, sizeof PATTERN - 1);
    benchmark::DoNotOptimize(at);
    return at == nullptr;
}

void BM_Memmem(benchmark::State& state)
{
    const std::string& text = benchBook(state.range(0) != 0).decoded;
    for (auto _ : state)
        benchmark::DoNotOptimize(memmemMisses(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

template <class Engine>
void runEngine(benchmark::State& state, bool markup)
{
    BenchBook& b = benchBook(markup);
    if (b.decoded.empty() || !memmemMisses(b.decoded)) {
        state.SkipWithError("book not made, or it holds the pattern");
        return;
    }
    Engine engine;
    engine.attach(&b.book);
    foundation::ByteString pattern(PATTERN, sizeof PATTERN - 1);
    auto search = [&] {
        uint32_t s = 0, e = 0;
        bool found = engine.searchRange(pattern, 0, b.book.textLength(), s, e, false, false);
        benchmark::DoNotOptimize(found);
    };
    double searching = 0, yardstick = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        const double start = processorSeconds();
        search();
        const double searched = processorSeconds();
        state.PauseTiming();
        const double paused = processorSeconds();
        memmemMisses(b.decoded);
        yardstick += processorSeconds() - paused;
        state.ResumeTiming();
        searching += searched - start;
        ++runs;
    }
    state.SetBytesProcessed(runs * int64_t(b.decoded.size()));
    if (runs > 0 && yardstick > 0)
        state.counters["x_memmem_time"] = searching / yardstick;
}

void BM_PlainEngine(benchmark::State& state) { runEngine<PlainTextSearchEngine>(state, false); }
void BM_MarkupEngine(benchmark::State& state) { runEngine<MarkupSearchEngine>(state, true); }

} // namespace

BENCHMARK(BM_Memmem)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkupEngine)->Unit(benchmark::kMillisecond);
