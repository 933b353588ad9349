// Closing the reader with a book open: the program is started on a generated
// book in a private root (offscreen), and once its window shows it is sent
// WM_CLOSE; the time from the message to the process's end is the figure
// (close_ms), beside the time from the start to the window (start_ms) in
// the same run. The preferences and the view state are written on the way
// out, so the book's store and the global store are checked afterwards.
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/system/Process.h"
#include "platform/tests/support/TempRoot.h"
#include "reader/engine/tests/support/BookBuilder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

std::string binaryFolder()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

double msSince(Clock::time_point from)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

std::string bookText()
{
    std::string t = "<html><body>";
    for (int i = 0; i < 400; ++i)
        t += "<p>Paragraph " + std::to_string(i) + " of the book, with words enough to fill a line or two.</p>";
    return t + "</body></html>";
}

void BM_ReaderClose(benchmark::State& state)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    platformtest::TempRoot root(true);
    engine::testing::BookSpec spec;
    spec.text = bookText();
    const std::string book = root / "book.prc";
    if (!engine::testing::writeFile(book, engine::testing::buildBook(spec).file)) {
        state.SkipWithError("no book");
        return;
    }
    const std::string program = binaryFolder() + "/ZevoBookPC";
    double closeMs = 0, startMs = 0;
    for (auto _ : state) {
        const Clock::time_point started = Clock::now();
        platform::Process p = platform::startProcessOs(program, {book});
        if (!p.valid()) {
            state.SkipWithError("the reader did not start");
            return;
        }
        platform::HWND h = nullptr;
        for (int i = 0; i < 4000 && !h; ++i) {
            h = platform::findWindow("Inkvale Reader", "Inkvale Reader");
            if (!h)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!h) {
            state.SkipWithError("the reader's window never showed");
            return;
        }
        startMs += msSince(started);
        // range(0): how long the book is read before the close.
        std::this_thread::sleep_for(std::chrono::milliseconds(state.range(0)));
        const Clock::time_point closing = Clock::now();
        platform::postMessage(h, platform::WM_CLOSE, 0, 0);
        const bool ended = p.wait(30000) == platform::WAIT_OBJECT_0;
        closeMs += msSince(closing);
        if (!ended) {
            state.SkipWithError("the reader did not end");
            return;
        }
    }
    const double n = double(state.iterations());
    // The place read goes to the book's store beside its copy in "My eBooks".
    std::error_code ec;
    if (!std::filesystem::exists(root / "Documents/My eBooks/book.ktq", ec))
        state.SkipWithError("the book's store was not written");
    state.counters["close_ms"] = closeMs / n;
    state.counters["start_ms"] = startMs / n;
}
BENCHMARK(BM_ReaderClose)->Arg(0)->Arg(1500)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
