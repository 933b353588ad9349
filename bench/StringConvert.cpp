// Converting 1 MB of Windows-1252 text to UTF-16 and back through
// String::convert, against the C library's iconv doing the same in the same
// run: speedup_over_iconv is iconv's time over ours. memcpy is the floor.
#include "foundation/text/String.h"

#include "bench/support/Timing.h"

#include <benchmark/benchmark.h>

#include <iconv.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

using foundation::String;

namespace {

// The same text is widened and narrowed again by String and by iconv, while a third benchmark only
// copies bytes between buffers of the same sizes. The String benchmark tries both conversions once
// before timing, so a failed one skips it instead of giving a figure. The text must be exactly
// kTextBytes long, since the buffers and the iconv success test are built on that size.
constexpr size_t kTextBytes = 1 << 20;

// Book-like text: mostly ASCII words with accented letters, typographic
// quotes and dashes from the 0x80-0x9F range.
const std::string& sampleText()
{
    static const std::string text = [] {
        // A hex escape takes in every hex digit that follows, so the literals are split where the
        // next character is 5 or e.
        const char* words[] = {"the", "caf\xE9", "\x93quoted\x94", "na\xEFve", "\x96", "r\xE9sum\xE9", "line\r\n",
                               "\x80" "5", "stra\xDF" "e", "and"};
        std::string t;
        for (size_t i = 0; t.size() < kTextBytes; ++i) {
            // 7 and 10 share no factor, so ten steps use all ten words, in the order 0, 7, 4, 1,
            // 8, 5, 2, 9, 6, 3.
            t += words[(i * 7) % 10];
            t += ' ';
        }
        t.resize(kTextBytes);
        return t;
    }();
    return text;
}

bool stringRoundTrip(const std::string& text)
{
    String s;
    s.assign(text.data(), static_cast<uint32_t>(text.size()), 1252);
    bool ok = s.convertToCodePage(foundation::CODE_PAGE_UTF16) && s.convertToCodePage(1252);
    benchmark::DoNotOptimize(s.data());
    // Comparing lengths first keeps memcmp within a shorter result. This check also runs in the
    // timed loop, so it counts in our time.
    return ok && s.byteLength() == text.size() && std::memcmp(s.data(), text.data(), text.size()) == 0;
}

// Naming the byte order keeps a byte order mark out of the output, so each input byte becomes
// exactly two. Pass the pair by reference: a copy would close the same descriptors twice.
struct IconvPair {
    iconv_t toWide = iconv_open("UTF-16LE", "CP1252");
    iconv_t toNarrow = iconv_open("CP1252", "UTF-16LE");
    ~IconvPair()
    {
        iconv_close(toWide);
        iconv_close(toNarrow);
    }
};

bool iconvRoundTrip(const IconvPair& cd, const std::string& text)
{
    // Fresh buffers each time, as String::convert allocates its own.
    std::vector<char> w(kTextBytes * 2), n(kTextBytes);
    char* src = const_cast<char*>(text.data());
    size_t srcLeft = text.size();
    char* dst = w.data();
    size_t dstLeft = w.size();
    iconv(cd.toWide, &src, &srcLeft, &dst, &dstLeft);
    // iconv has moved the pointers and lowered the counts, so the source goes back to the start of
    // w, and its length is what the first call wrote.
    src = w.data();
    srcLeft = w.size() - dstLeft;
    dst = n.data();
    dstLeft = n.size();
    iconv(cd.toNarrow, &src, &srcLeft, &dst, &dstLeft);
    benchmark::DoNotOptimize(n.data());
    // Only the amount is checked: a full-length text leaves no room in n.
    return dstLeft == 0;
}

void BM_StringConvert1252RoundTrip(benchmark::State& state)
{
    const std::string& text = sampleText();
    IconvPair cd;
    if (!stringRoundTrip(text) || !iconvRoundTrip(cd, text)) {
        state.SkipWithError("conversion failed");
        return;
    }
    const double iconvSeconds = benchtiming::secondsPerRun([&] { iconvRoundTrip(cd, text); }, 40);
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        stringRoundTrip(text);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTextBytes));
    // Above 1 means String is faster: 4 ms for iconv against 2 ms a round here gives 2.
    state.counters["speedup_over_iconv"] = iconvSeconds / (seconds / double(state.iterations()));
}
BENCHMARK(BM_StringConvert1252RoundTrip)->Unit(benchmark::kMillisecond);

void BM_Iconv1252RoundTrip(benchmark::State& state)
{
    const std::string& text = sampleText();
    IconvPair cd;
    for (auto _ : state)
        if (!iconvRoundTrip(cd, text))
            state.SkipWithError("iconv failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTextBytes));
}
BENCHMARK(BM_Iconv1252RoundTrip)->Unit(benchmark::kMillisecond);

void BM_MemcpyRoundTrip(benchmark::State& state)
{
    const std::string& text = sampleText();
    for (auto _ : state) {
        // The vectors are zero-filled on creation, so this floor includes allocating and clearing
        // 3 MB as well as the two 1 MB copies.
        std::vector<char> w(kTextBytes * 2), n(kTextBytes);
        std::memcpy(w.data(), text.data(), kTextBytes);
        std::memcpy(n.data(), w.data(), kTextBytes);
        benchmark::DoNotOptimize(n.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTextBytes));
}
BENCHMARK(BM_MemcpyRoundTrip)->Unit(benchmark::kMillisecond);

} // namespace
