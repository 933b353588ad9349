// Speed of making books, on 5 MB of generated prose cut into 4096-byte
// records. Compression is timed against the byte-by-byte reference encoder
// of the tests, decompression against the reader's decoder and memcpy, and
// writing a whole book against writing the same bytes to a file unchanged,
// and publishing an HTML document with links against cutting the same file
// into a book with PrcWriter alone; every ratio is measured in the same run.
#include "feedloom/pipeline/OebPackage.h"
#include "feedloom/pipeline/PalmDocCompression.h"
#include "feedloom/pipeline/PrcPublisher.h"
#include "feedloom/pipeline/PrcWriter.h"
#include "feedloom/pipeline/tests/support/ReferencePalmDoc.h"
#include "platform/system/ReplaceWriter.h"
#include "reader/engine/decode/PalmDoc.h"

#include "bench/support/Timing.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// 5 * 1024 * 1024 / 4096 is exactly 1280 records, so at these sizes no chunk comes out short.
constexpr size_t TEXT_BYTES = 5 * 1024 * 1024;
constexpr uint32_t RECORD = 4096;

// Built on the first call and kept until the program ends, so callers may hold the reference. The
// seed is fixed, so each run of the program works on the same bytes and its figures can be set
// beside earlier ones.
const std::vector<uint8_t>& text()
{
    static const std::vector<uint8_t> t = [] {
        static const char* words[] = {"the", "news", "of", "a", "day", "and", "found", "light", "over", "river",
                                      "<p>", "</p>", "said", "\xE9t\xE9", "world", "of"};
        std::string s;
        uint32_t seed = 99;
        // The comma makes the lambda advance the seed and then return its upper 16 bits; the low
        // bits of such a generator repeat after very few steps. From seed 99 the next seed is
        // 1873839200, which gives 28592, and 28592 % 16 = 0 picks "the".
        auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
        while (s.size() < TEXT_BYTES) {
            s += words[next() % 16];
            s += next() % 19 == 0 ? "\r\n" : " ";
        }
        // The last word or line end may run past the target, so the text is cut back to the exact
        // size that the throughput figures assume.
        s.resize(TEXT_BYTES);
        return std::vector<uint8_t>(s.begin(), s.end());
    }();
    return t;
}

std::vector<std::vector<uint8_t>> chunks()
{
    std::vector<std::vector<uint8_t>> out;
    const auto& t = text();
    for (size_t at = 0; at < t.size(); at += RECORD)
        out.emplace_back(t.begin() + long(at), t.begin() + long(std::min(t.size(), at + RECORD)));
    return out;
}

const std::vector<std::vector<uint8_t>>& compressed()
{
    // Compressed once and then shared, so callers have to copy a record before expanding it in
    // place.
    static const auto records = [] {
        std::vector<std::vector<uint8_t>> out;
        for (auto& c : chunks()) {
            feedloom::RecordBuffer r;
            r.bytes = c;
            feedloom::palmDocCompress(r);
            out.push_back(r.bytes);
        }
        return out;
    }();
    return records;
}

// Runs the benchmark loop and returns the mean wall-clock seconds of one call of f, which the
// callers divide by their baselines. f must handle the whole text once per call, because
// throughput is counted as TEXT_BYTES an iteration, whatever the size of the compressed form.
template <class F>
double timeLoop(benchmark::State& state, F f)
{
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        f();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TEXT_BYTES));
    // iterations() is read only after the loop has ended, when it holds the full count.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(state.iterations());
}

void BM_PalmDocCompress(benchmark::State& state)
{
    // Cut before either side is timed, so the splitting counts in neither.
    const auto input = chunks();
    size_t sink = 0;
    const double reference = benchtiming::secondsPerRun(
        [&] {
            for (const auto& c : input)
                sink += feedloomtest::referencePalmDocCompress(c).size();
        },
        1);
    const double seconds = timeLoop(state, [&] {
        for (const auto& c : input) {
            // palmDocCompress overwrites the buffer it is given, so each record starts from a
            // fresh copy. That copy is part of the measured time.
            feedloom::RecordBuffer r;
            r.bytes = c;
            sink += feedloom::palmDocCompress(r);
        }
    });
    benchmark::DoNotOptimize(sink);
    state.counters["ratio_to_reference"] = seconds / reference;
}

void BM_PalmDocExpand(benchmark::State& state)
{
    const auto& records = compressed();
    // One record and 16 bytes of slack, 4112 in all, which is also the room passed to the reader's
    // decoder. Each record overwrites the one before it.
    std::vector<uint8_t> out(RECORD + 16);
    size_t sink = 0;
    const double memcpyTime = benchtiming::secondsPerRun(
        [&] {
            for (const auto& c : chunks()) {
                std::memcpy(out.data(), c.data(), c.size());
                benchmark::ClobberMemory();
            }
        },
        5);
    const double engineTime = benchtiming::secondsPerRun(
        [&] {
            for (const auto& r : records)
                sink += engine::palmDocDecode(r.data(), uint32_t(r.size()), out.data(), uint32_t(out.size()));
        },
        20);
    const double seconds = timeLoop(state, [&] {
        for (const auto& r : records) {
            // Expansion replaces the bytes in the buffer, so it works on a copy and leaves the
            // shared compressed records as they were for the next round.
            feedloom::RecordBuffer b;
            b.bytes = r;
            sink += feedloom::palmDocExpand(b);
        }
    });
    benchmark::DoNotOptimize(sink);
    state.counters["ratio_to_reader_decoder"] = seconds / engineTime;
    state.counters["ratio_to_memcpy"] = seconds / memcpyTime;
}

// The source file cut into a compressed book by PrcWriter alone.
bool writeBook(const std::string& source, const std::string& book)
{
    feedloom::PrcWriter w;
    w.setSourcePath(source.c_str());
    w.setTargetPath(book.c_str());
    w.setTitle("Bench");
    w.setCompression(1);
    bool ok = w.open(0, feedloom::BOOK_TYPE_HTML, 1252);
    while (w.writeNextTextRecord()) {
    }
    // close() stands first so that it runs even when open() has failed; the other way round, &&
    // would skip it.
    return w.close() && ok;
}

void BM_WriteBook(benchmark::State& state)
{
    // The process id keeps two runs at the same time out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() / ("bench-book-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string source = (folder / "source.html").string(), book = (folder / "book.prc").string(),
                      copy = (folder / "copy.html").string();
    // The stream is a temporary: it is flushed and closed at the end of this statement, before
    // anything reads the file.
    std::ofstream(source, std::ios::binary).write(reinterpret_cast<const char*>(text().data()), long(TEXT_BYTES));
    const double plain = benchtiming::secondsPerRun(
        [&] { platform::replaceFileContents(platform::PathArg::native(copy), text().data(), text().size()); }, 3);
    bool ok = true;
    // writeBook comes before ok, so a failure does not stop later iterations from doing the full
    // work, yet ok stays false once it has become so.
    const double seconds = timeLoop(state, [&] { ok = writeBook(source, book) && ok; });
    std::filesystem::remove_all(folder);
    if (!ok)
        state.SkipWithError("the book was not written");
    state.counters["ratio_to_plain_write"] = seconds / plain;
}

// The prose as one HTML document with a named place and a link to it every
// 64 words or so.
std::string htmlDocument()
{
    std::string html = "<html><head><title>Bench</title></head><body>";
    const auto& t = text();
    int place = 0;
    // Each round takes 400 bytes of prose, the last one only the 80 left over, which makes 13108
    // places.
    for (size_t at = 0; at < t.size();) {
        size_t end = std::min(t.size(), at + 400);
        html.append(reinterpret_cast<const char*>(t.data()) + at, end - at);
        at = end;
        // The link goes to half its own number: place 5 links to p2, place 0 to itself. Its target
        // therefore always exists and has already been written when the link appears.
        html += "<h2 id=\"p" + std::to_string(place) + "\">x</h2><a href=\"#p" + std::to_string(place / 2) + "\">back</a>";
        ++place;
    }
    return html + "</body></html>";
}

void BM_PublishHtml(benchmark::State& state)
{
    const auto folder = std::filesystem::temp_directory_path() / ("bench-publish-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string source = (folder / "source.html").string(), book = (folder / "book.prc").string();
    std::ofstream(source, std::ios::binary) << htmlDocument();
    bool ok = true;
    const double writerAlone = benchtiming::secondsPerRun([&] { ok = writeBook(source, book) && ok; }, 1);
    const double seconds = timeLoop(state, [&] {
        // Package and publisher are made anew in each iteration, so reading the HTML file is timed
        // along with writing the book.
        feedloom::OebPackage package;
        package.fromHtmlFile(source, nullptr);
        feedloom::PrcPublisher publisher(package);
        // Once ok is false, generate() is no longer called, and the benchmark ends in the error
        // below.
        ok = ok && publisher.generate(book.c_str(), 1, feedloom::BOOK_TYPE_HTML, 1252);
    });
    std::filesystem::remove_all(folder);
    if (!ok)
        state.SkipWithError("the book was not written");
    state.counters["ratio_to_writer_alone"] = seconds / writerAlone;
}

} // namespace

BENCHMARK(BM_PalmDocCompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PalmDocExpand)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteBook)->Unit(benchmark::kMillisecond);
// The count is fixed at two rather than left to the library to choose.
BENCHMARK(BM_PublishHtml)->Unit(benchmark::kMillisecond)->Iterations(2);
