// Decoding speed of book text records: 5 MB of generated prose cut into
// 4096-byte records, compressed with PalmDOC and with HUFF/CDIC, decoded
// record by record into one record-sized buffer. Each decoder reports MB/s
// of output and its time as a ratio to copying the same output with memcpy,
// measured in the same run. The Book runs read the same text as whole books
// through Book::readBlock (decoding into the temporary database included).
#include "reader/engine/Book.h"
#include "reader/engine/HuffCdic.h"
#include "reader/engine/PalmDoc.h"
#include "reader/engine/tests/support/BookFixture.h"
#include "reader/engine/tests/support/HuffCdicWriter.h"
#include "reader/engine/tests/support/PalmDocWriter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

using namespace engine;

namespace {

constexpr size_t TEXT_BYTES = 5 * 1024 * 1024;
constexpr uint32_t RECORD = 4096;
constexpr uint32_t ROOM = RECORD + 16;

const std::string& bookText()
{
    static const std::string text = [] {
        static const char* words[] = {"the",   "reader", "turned", "a",      "page",    "and",  "found", "light",
                                      "quiet", "over",   "river",  "morning", "Chapter", "said", "she",   "\xE9t\xE9",
                                      "into",  "world",  "long",   "of"};
        std::string t;
        uint32_t seed = 4321;
        auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
        while (t.size() < TEXT_BYTES) {
            t += words[next() % 20];
            uint32_t r = next() % 23;
            t += r == 0 ? ".\r\n" : r == 1 ? ", " : " ";
        }
        t.resize(TEXT_BYTES);
        return t;
    }();
    return text;
}

std::vector<std::string_view> chunks()
{
    std::vector<std::string_view> out;
    const std::string& t = bookText();
    for (size_t at = 0; at < t.size(); at += RECORD)
        out.push_back(std::string_view(t).substr(at, RECORD));
    return out;
}

struct PalmDocBook {
    std::vector<std::vector<uint8_t>> records;
    PalmDocBook()
    {
        for (auto c : chunks())
            records.push_back(testing::palmDocCompress(c));
    }
};

struct HuffCdicBook {
    std::vector<std::vector<uint8_t>> tables;
    std::vector<std::vector<uint8_t>> records;
    HuffCdicDecoder decoder;
    HuffCdicBook()
    {
        auto encoder = testing::HuffCdicEncoder::fromText(bookText(), 10, 2000, true);
        tables = encoder.tableRecords();
        for (auto c : chunks())
            records.push_back(encoder.encode(c));
        decoder.load(testing::spansOf(tables));
    }
};

const PalmDocBook& palmDocBook()
{
    static const PalmDocBook book;
    return book;
}

HuffCdicBook& huffCdicBook()
{
    static HuffCdicBook book;
    return book;
}

size_t copyAll(std::vector<uint8_t>& out)
{
    size_t n = 0;
    for (auto c : chunks()) {
        std::memcpy(out.data(), c.data(), c.size());
        benchmark::ClobberMemory();
        n += c.size();
    }
    return n;
}

size_t palmDocAll(std::vector<uint8_t>& out)
{
    size_t n = 0;
    for (const auto& r : palmDocBook().records)
        n += palmDocDecode(r.data(), uint32_t(r.size()), out.data(), ROOM);
    return n;
}

size_t huffCdicAll(std::vector<uint8_t>& out)
{
    size_t n = 0;
    HuffCdicBook& book = huffCdicBook();
    for (const auto& r : book.records)
        n += book.decoder.decode(r.data(), uint32_t(r.size()), out.data(), ROOM);
    return n;
}

template <class F>
double secondsPerRun(F f, int rounds)
{
    std::vector<uint8_t> out(ROOM);
    auto start = std::chrono::steady_clock::now();
    size_t sink = 0;
    for (int i = 0; i < rounds; ++i)
        sink += f(out);
    benchmark::DoNotOptimize(sink);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
}

void BM_MemcpyOutput(benchmark::State& state)
{
    std::vector<uint8_t> out(ROOM);
    for (auto _ : state)
        benchmark::DoNotOptimize(copyAll(out));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TEXT_BYTES));
}

template <size_t (*Decode)(std::vector<uint8_t>&)>
void runDecoder(benchmark::State& state)
{
    std::vector<uint8_t> out(ROOM);
    if (Decode(out) != TEXT_BYTES) {
        state.SkipWithError("decoded text differs in length");
        return;
    }
    double baseline = secondsPerRun(copyAll, 20);
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(Decode(out));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TEXT_BYTES));
    state.counters["ratio_to_memcpy"] = seconds / double(state.iterations()) / baseline;
}

void BM_PalmDocDecode(benchmark::State& state) { runDecoder<palmDocAll>(state); }
void BM_HuffCdicDecode(benchmark::State& state) { runDecoder<huffCdicAll>(state); }

size_t readWholeBook(Book& book)
{
    size_t n = 0;
    uint32_t p = 0;
    TextBlock block;
    while (book.readBlock(p, block, 0)) {
        n += block.length;
        p = block.start + block.length;
        book.releaseBlock(block.key);
    }
    return n;
}

void runBook(benchmark::State& state, uint32_t compression)
{
    testing::BookFolder folder;
    testing::BookSpec spec;
    spec.headerVersion = 3;
    spec.compression = compression;
    spec.recordSize = RECORD;
    spec.text = bookText();
    std::string path = folder.write("bench.pdb", testing::buildBook(spec).file);
    Book book;
    if (book.open(testing::openDatabase(path, testing::Access::Mapped), true, nullptr, 1252, 1252) != 0 ||
        readWholeBook(book) != TEXT_BYTES) {
        state.SkipWithError("the book does not read back");
        return;
    }
    double baseline = secondsPerRun(copyAll, 20);
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(readWholeBook(book));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TEXT_BYTES));
    state.counters["ratio_to_memcpy"] = seconds / double(state.iterations()) / baseline;
}

void BM_BookReadPalmDoc(benchmark::State& state) { runBook(state, testing::PALMDOC); }
void BM_BookReadHuffCdic(benchmark::State& state) { runBook(state, testing::HUFF_CDIC); }

} // namespace

BENCHMARK(BM_MemcpyOutput)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PalmDocDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HuffCdicDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BookReadPalmDoc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BookReadHuffCdic)->Unit(benchmark::kMillisecond);
