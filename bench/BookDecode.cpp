// Decoding speed of book text records: 5 MB of generated prose cut into
// 4096-byte records, compressed with PalmDOC and with HUFF/CDIC, decoded
// record after record into one 5 MB output. Each decoder reports MB/s of
// output and its time as a ratio to one memcpy of the whole 5 MB output,
// measured in the same run. The Book runs read the same text as whole books
// through Book::readBlock (decoding into the temporary database included);
// the TEXt/REAd runs read the same records from a book of the older kind,
// whose record sizes are walked, as a ratio to the BOOK book in the same run.
// speedup_over_first_version: the first versions of the decoders (kept in
// the tests) decoding the same records, interleaved in the same run, over
// the decoders in use.
#include "reader/engine/Book.h"
#include "reader/engine/decode/HuffCdic.h"
#include "reader/engine/decode/PalmDoc.h"
#include "reader/engine/tests/support/BookFixture.h"
#include "reader/engine/tests/support/HuffCdicWriter.h"
#include "reader/engine/tests/support/PalmDocWriter.h"
#include "reader/engine/tests/support/ReferenceDecoders.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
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
    testing::ReferenceHuffCdic reference;
    HuffCdicBook()
    {
        auto encoder = testing::HuffCdicEncoder::fromText(bookText(), 10, 2000, true);
        tables = encoder.tableRecords();
        for (auto c : chunks())
            records.push_back(encoder.encode(c));
        decoder.load(testing::spansOf(tables));
        reference.load(testing::spansOf(tables));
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

// The output of a whole decoding: the text and a record's slack.
constexpr size_t OUTPUT_BYTES = TEXT_BYTES + ROOM;

size_t copyAll(std::vector<uint8_t>& out)
{
    std::memcpy(out.data(), bookText().data(), TEXT_BYTES);
    benchmark::ClobberMemory();
    return TEXT_BYTES;
}

// Every record decoded in turn into the output.
template <class Decode>
size_t decodeAll(const std::vector<std::vector<uint8_t>>& records, std::vector<uint8_t>& out, Decode decode)
{
    size_t n = 0;
    for (const auto& r : records)
        n += decode(r.data(), uint32_t(r.size()), out.data() + n, ROOM);
    return n;
}

size_t palmDocAll(std::vector<uint8_t>& out) { return decodeAll(palmDocBook().records, out, palmDocDecode); }

size_t referencePalmDocAll(std::vector<uint8_t>& out)
{
    return decodeAll(palmDocBook().records, out, testing::referencePalmDocDecode);
}

size_t huffCdicAll(std::vector<uint8_t>& out)
{
    HuffCdicBook& book = huffCdicBook();
    return decodeAll(book.records, out, [&book](const uint8_t* in, uint32_t length, uint8_t* to, uint32_t room) {
        return book.decoder.decode(in, length, to, room);
    });
}

size_t referenceHuffCdicAll(std::vector<uint8_t>& out)
{
    HuffCdicBook& book = huffCdicBook();
    return decodeAll(book.records, out, [&book](const uint8_t* in, uint32_t length, uint8_t* to, uint32_t room) {
        return book.reference.decode(in, length, to, room);
    });
}

// Processor time of this one-threaded program: what a loaded machine gives
// to others between its slices counts against neither side of a ratio.
double processorSeconds() { return double(std::clock()) / CLOCKS_PER_SEC; }

template <class F>
double secondsPerRun(F f, int rounds)
{
    std::vector<uint8_t> out(OUTPUT_BYTES);
    double start = processorSeconds();
    size_t sink = 0;
    for (int i = 0; i < rounds; ++i)
        sink += f(out);
    benchmark::DoNotOptimize(sink);
    return (processorSeconds() - start) / rounds;
}

void BM_MemcpyOutput(benchmark::State& state)
{
    std::vector<uint8_t> out(OUTPUT_BYTES);
    for (auto _ : state)
        benchmark::DoNotOptimize(copyAll(out));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TEXT_BYTES));
}

template <size_t (*Decode)(std::vector<uint8_t>&), size_t (*Reference)(std::vector<uint8_t>&)>
void runDecoder(benchmark::State& state)
{
    std::vector<uint8_t> out(OUTPUT_BYTES), expected(OUTPUT_BYTES);
    if (Decode(out) != TEXT_BYTES || Reference(expected) != TEXT_BYTES ||
        std::memcmp(out.data(), expected.data(), TEXT_BYTES) != 0) {
        state.SkipWithError("decoded text differs");
        return;
    }
    double baseline = secondsPerRun(copyAll, 20);
    double seconds = 0, referenceSeconds = 0;
    for (auto _ : state) {
        double start = processorSeconds();
        benchmark::DoNotOptimize(Decode(out));
        double middle = processorSeconds();
        state.PauseTiming();
        benchmark::DoNotOptimize(Reference(expected));
        referenceSeconds += processorSeconds() - middle;
        state.ResumeTiming();
        seconds += middle - start;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TEXT_BYTES));
    state.counters["ratio_to_memcpy"] = seconds / double(state.iterations()) / baseline;
    state.counters["speedup_over_first_version"] = referenceSeconds / seconds;
}

void BM_PalmDocDecode(benchmark::State& state) { runDecoder<palmDocAll, referencePalmDocAll>(state); }
void BM_HuffCdicDecode(benchmark::State& state) { runDecoder<huffCdicAll, referenceHuffCdicAll>(state); }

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

std::string writeBook(testing::BookFolder& folder, const char* name, uint32_t compression, bool zevo)
{
    testing::BookSpec spec;
    spec.zevo = zevo;
    spec.headerVersion = 3;
    spec.compression = compression;
    spec.recordSize = RECORD;
    if (!zevo)
        spec.headerType = BOOK_TYPE_PALMDOC_TEXT;
    spec.text = bookText();
    return folder.write(name, testing::buildBook(spec).file);
}

bool openBook(Book& book, const std::string& path, testing::Access access)
{
    return book.open(testing::openDatabase(path, access), true, nullptr, 1252, 1252) == 0;
}

void runBook(benchmark::State& state, uint32_t compression)
{
    testing::BookFolder folder;
    std::string path = writeBook(folder, "bench.pdb", compression, true);
    Book book;
    if (!openBook(book, path, testing::Access::Mapped) || readWholeBook(book) != TEXT_BYTES) {
        state.SkipWithError("the book does not read back");
        return;
    }
    double baseline = secondsPerRun(copyAll, 20);
    double start = processorSeconds();
    for (auto _ : state)
        benchmark::DoNotOptimize(readWholeBook(book));
    double seconds = processorSeconds() - start;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TEXT_BYTES));
    state.counters["ratio_to_memcpy"] = seconds / double(state.iterations()) / baseline;
}

void BM_BookReadPalmDoc(benchmark::State& state) { runBook(state, testing::PALMDOC); }
void BM_BookReadHuffCdic(benchmark::State& state) { runBook(state, testing::HUFF_CDIC); }

// A PalmDOC TEXt/REAd book beside the BOOK book of the same records, each
// opened afresh for every reading (the size walk starts anew with a book).
void runTextBook(benchmark::State& state, testing::Access access)
{
    testing::BookFolder folder;
    std::string textPath = writeBook(folder, "text.pdb", testing::PALMDOC, false);
    std::string bookPath = writeBook(folder, "book.pdb", testing::PALMDOC, true);
    auto freshReading = [&](const std::string& path) {
        Book book;
        if (!openBook(book, path, access))
            return size_t(0);
        return readWholeBook(book);
    };
    if (freshReading(textPath) != TEXT_BYTES || freshReading(bookPath) != TEXT_BYTES) {
        state.SkipWithError("a book does not read back");
        return;
    }
    double textSeconds = 0, bookSeconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(freshReading(textPath));
        auto middle = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(freshReading(bookPath));
        auto end = std::chrono::steady_clock::now();
        textSeconds += std::chrono::duration<double>(middle - start).count();
        bookSeconds += std::chrono::duration<double>(end - middle).count();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TEXT_BYTES) * 2);
    state.counters["ratio_to_book"] = textSeconds / bookSeconds;
}

void BM_TextBookReadMapped(benchmark::State& state) { runTextBook(state, testing::Access::Mapped); }
void BM_TextBookReadFileBacked(benchmark::State& state) { runTextBook(state, testing::Access::FileBacked); }

} // namespace

BENCHMARK(BM_MemcpyOutput)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PalmDocDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HuffCdicDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BookReadPalmDoc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BookReadHuffCdic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextBookReadMapped)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextBookReadFileBacked)->Unit(benchmark::kMillisecond);
