// Converting 1 MB of Windows-1252 text to UTF-16 and back through
// String::convert, against the C library's iconv doing the same in the same
// run (the ratio of the two is the figure to watch), with memcpy as a floor.
#include "foundation/String.h"

#include <benchmark/benchmark.h>

#include <iconv.h>

#include <cstring>
#include <string>
#include <vector>

using foundation::String;

namespace {

constexpr size_t kTextBytes = 1 << 20;

// Book-like text: mostly ASCII words with accented letters, typographic
// quotes and dashes from the 0x80-0x9F range.
const std::string& sampleText()
{
    static const std::string text = [] {
        const char* words[] = {"the", "caf\xE9", "\x93quoted\x94", "na\xEFve", "\x96", "r\xE9sum\xE9", "line\r\n",
                               "\x80" "5", "stra\xDF" "e", "and"};
        std::string t;
        for (size_t i = 0; t.size() < kTextBytes; ++i) {
            t += words[(i * 7) % 10];
            t += ' ';
        }
        t.resize(kTextBytes);
        return t;
    }();
    return text;
}

void BM_StringConvert1252RoundTrip(benchmark::State& state)
{
    const std::string& text = sampleText();
    for (auto _ : state) {
        String s;
        s.assign(text.data(), static_cast<uint32_t>(text.size()), 1252);
        bool ok = s.convertToCodePage(foundation::CODE_PAGE_UTF16) && s.convertToCodePage(1252);
        if (!ok || s.byteLength() != text.size())
            state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(s.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTextBytes));
}
BENCHMARK(BM_StringConvert1252RoundTrip)->Unit(benchmark::kMillisecond);

void BM_Iconv1252RoundTrip(benchmark::State& state)
{
    const std::string& text = sampleText();
    iconv_t toWide = iconv_open("UTF-16LE", "CP1252");
    iconv_t toNarrow = iconv_open("CP1252", "UTF-16LE");
    std::vector<char> wide(kTextBytes * 2), narrow(kTextBytes);
    for (auto _ : state) {
        // Fresh buffers each time, as String::convert allocates its own.
        std::vector<char> w(wide.size()), n(narrow.size());
        char* src = const_cast<char*>(text.data());
        size_t srcLeft = text.size();
        char* dst = w.data();
        size_t dstLeft = w.size();
        iconv(toWide, &src, &srcLeft, &dst, &dstLeft);
        src = w.data();
        srcLeft = w.size() - dstLeft;
        dst = n.data();
        dstLeft = n.size();
        iconv(toNarrow, &src, &srcLeft, &dst, &dstLeft);
        if (dstLeft != 0)
            state.SkipWithError("iconv failed");
        benchmark::DoNotOptimize(n.data());
    }
    iconv_close(toWide);
    iconv_close(toNarrow);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTextBytes));
}
BENCHMARK(BM_Iconv1252RoundTrip)->Unit(benchmark::kMillisecond);

void BM_MemcpyRoundTrip(benchmark::State& state)
{
    const std::string& text = sampleText();
    for (auto _ : state) {
        std::vector<char> w(kTextBytes * 2), n(kTextBytes);
        std::memcpy(w.data(), text.data(), kTextBytes);
        std::memcpy(n.data(), w.data(), kTextBytes);
        benchmark::DoNotOptimize(n.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTextBytes));
}
BENCHMARK(BM_MemcpyRoundTrip)->Unit(benchmark::kMillisecond);

} // namespace
