// Throughput of the mark-up parser (tokens per second and MB/s) over 5 MB of
// generated book mark-up read in 4096-byte blocks, beside a plain pass that
// copies the same blocks and scans them for '<'. MarkupParse reports its
// time as a ratio to that pass, interleaved in the same run, and
// speedup_over_first_version: the first version of the parser and its input
// stream (kept in the tests) parsing the same text, interleaved in the same
// run, over the parser in use. The first version shares today's tag, entity
// and scanner tables and ByteString, so the figure leaves out what those
// gained.
#include "reader/engine/markup/MarkupParser.h"
#include "reader/engine/markup/PlainTextTokenSource.h"
#include "reader/engine/tests/support/InMemorySource.h"
#include "reader/engine/tests/support/ReferenceMarkupParser.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

using namespace engine;

namespace {

constexpr size_t TEXT_BYTES = 5 * 1024 * 1024;
constexpr uint32_t BLOCK = 4096;

const std::string& bookText()
{
    static const std::string text = [] {
        static const char* words[] = {"the", "reader", "turned", "a", "page", "and", "found", "caf&eacute;",
                                      "&amp;", "quietly", "&#8220;light&#8221;", "morning", "over", "river"};
        std::string t = "<HTML><HEAD><TITLE>Generated</TITLE></HEAD><BODY>";
        uint32_t seed = 12345;
        auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
        while (t.size() < TEXT_BYTES) {
            switch (next() % 6) {
            case 0: t += "<H2 ALIGN=center>Chapter</H2>"; break;
            case 1: t += "<TABLE INLINE BORDER=1><TR><TD WIDTH=50%>cell<TD>cell</TABLE>"; break;
            case 2: t += "<UL><LI>item<LI>item</UL>"; break;
            default: break;
            }
            t += "<P>";
            for (int w = 0, n = 20 + int(next() % 60); w < n; ++w) {
                if (next() % 17 == 0)
                    t += "<A HREF=\"#n\" FILEPOS=0001234><I>link</I></A> ";
                t += words[next() % (sizeof(words) / sizeof(words[0]))];
                t += (next() % 9 == 0) ? "\r\n" : " ";
            }
        }
        return t;
    }();
    return text;
}

// The plain pass: every block copied out of the source's text and scanned.
size_t copyAndScan(const std::string& text, std::vector<uint8_t>& buffer)
{
    size_t tags = 0;
    for (size_t at = 0; at < text.size(); at += BLOCK) {
        size_t n = std::min<size_t>(BLOCK, text.size() - at);
        std::memcpy(buffer.data(), text.data() + at, n);
        for (size_t i = 0; i < n; ++i)
            tags += buffer[i] == '<';
    }
    return tags;
}

// Processor time of this one-threaded program: what a loaded machine gives
// to others between its slices counts against neither side of a ratio.
double processorSeconds() { return double(std::clock()) / CLOCKS_PER_SEC; }

double secondsOfCopyAndScan(std::vector<uint8_t>& buffer)
{
    double start = processorSeconds();
    benchmark::DoNotOptimize(copyAndScan(bookText(), buffer));
    return processorSeconds() - start;
}

size_t parseAll(TokenSource& parser)
{
    size_t tokens = 0;
    for (;;) {
        parser.releaseToken();
        int kind = parser.nextToken();
        if (kind == TOKEN_END)
            break;
        tokens += kind != TOKEN_NOTHING;
    }
    parser.releaseToken();
    return tokens;
}

void BM_CopyAndScan(benchmark::State& state)
{
    std::vector<uint8_t> buffer(BLOCK);
    const std::string& text = bookText();
    for (auto _ : state)
        benchmark::DoNotOptimize(copyAndScan(text, buffer));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

template <class Source>
size_t parseText(const std::string& text, int32_t contentKind)
{
    testing::InMemorySource source(text, BLOCK, 1252, contentKind);
    Source parser;
    parser.attach(&source, 0);
    return parseAll(parser);
}

// Reference: a parser to time in the same run, interleaved (void: none).
template <class Source, class Reference = void>
void runParser(benchmark::State& state, int32_t contentKind)
{
    const std::string& text = bookText();
    std::vector<uint8_t> buffer(BLOCK);
    size_t tokens = 0;
    double seconds = 0, referenceSeconds = 0, baselineSeconds = 0;
    for (auto _ : state) {
        double start = processorSeconds();
        tokens += parseText<Source>(text, contentKind);
        seconds += processorSeconds() - start;
        // The plain pass and the reference, interleaved so that both see the
        // machine's load as the parser does.
        state.PauseTiming();
        baselineSeconds += secondsOfCopyAndScan(buffer);
        if constexpr (!std::is_void_v<Reference>) {
            double referenceStart = processorSeconds();
            benchmark::DoNotOptimize(parseText<Reference>(text, contentKind));
            referenceSeconds += processorSeconds() - referenceStart;
        }
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.counters["tokens_per_second"] = double(tokens) / seconds;
    state.counters["ratio_to_copy_and_scan"] = seconds / baselineSeconds;
    if constexpr (!std::is_void_v<Reference>)
        state.counters["speedup_over_first_version"] = referenceSeconds / seconds;
}

void BM_MarkupParse(benchmark::State& state)
{
    runParser<MarkupParser, testing::ReferenceMarkupParser>(state, CONTENT_MARKUP);
}
void BM_PlainTextTokens(benchmark::State& state) { runParser<PlainTextTokenSource>(state, CONTENT_PLAIN_TEXT); }

} // namespace

BENCHMARK(BM_CopyAndScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkupParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTextTokens)->Unit(benchmark::kMillisecond);
