// Painting one laid-out page of 30 justified lines of words on a 600 x 800
// window, beside filling and copying the same back buffer once each in the
// same run (compare the pages per second with the fill-and-copy rate), and
// both in turn in one loop for a ratio that the machine's load moves less.
#include "foundation/ui/Canvas.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/WindowTesting.h"
#include "platform/gfx/Surface.h"
#include "reader/engine/page/PageRecord.h"
#include "reader/engine/render/PagePainter.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <string>

namespace {

using namespace engine;

constexpr int W = 600;
constexpr int H = 800;

class Fonts final : public foundation::FontNameTable {
public:
    bool fontEntry(uint32_t index, bool& isBitmapFont, std::string& name) const override
    {
        isBitmapFont = false;
        name = "Liberation Serif";
        return index == 1;
    }
    bool clearTypeEnabled() const override { return false; }
};

struct Page {
    platform::HWND window = nullptr;
    Fonts fonts;
    foundation::Canvas canvas{&fonts};
    PaintSettings settings;
    PageRecord record;
    PageSlot slot;

    Page()
    {
        platform::WNDCLASS wc;
        wc.lpfnWndProc = platform::defWindowProc;
        wc.lpszClassName = "Page Render Bench";
        platform::registerClass(wc);
        window = platform::createWindowEx(0, "Page Render Bench", "page", platform::WS_POPUP | platform::WS_VISIBLE,
                                          0, 0, W, H, nullptr, 0, nullptr, nullptr);
        canvas.setWindow(window);
        settings.pageColor.setRgb(255, 255, 255);
        record.style.font = {16, 0, 0};
        slot.record = &record;
        static const char* const pool[] = {"the", "reader", "lays", "out", "pages", "of", "text,", "with",
                                           "words", "and", "longer", "paragraphs", "in", "books."};
        canvas.beginDraw();
        canvas.setFont({16, 0, 1});
        const int32_t blank = canvas.textExtent(" ", 1).width;
        uint32_t position = 1;
        for (int32_t row = 0; row < 30; ++row) {
            LineBox line;
            line.x = 20;
            line.y = 20 + row * 24;
            line.width = W - 40;
            line.height = 24;
            line.baseline = 18;
            line.alignment = 4;
            line.paragraphFlags = PARAGRAPH_NOT_LAST_LINE;
            slot.list.append(line, position++);
            int32_t used = 0, spaces = 0;
            for (int word = 0; used < W - 140; ++word) {
                TextRun run;
                const char* w = pool[(row * 5 + word * 3) % 14];
                run.text = foundation::ByteString(w, uint32_t(std::strlen(w)));
                run.measure(canvas);
                slot.list.appendTextRun(run, position++);
                ControlItem space;
                space.kind = CONTROL_SPACE;
                space.argument = uint32_t(blank);
                slot.list.append(space, position++);
                used += run.width + blank;
                ++spaces;
            }
            LineBox& stored = slot.list.record<LineBox>(uint32_t(row));
            stored.spaceCount = spaces;
            stored.freeWidth = line.width - used + blank;
        }
        canvas.endDraw();
    }
    ~Page()
    {
        slot.clear();
        canvas.setWindow(nullptr);
        platform::destroyWindow(window);
    }
};

void BM_PaintPage(benchmark::State& state)
{
    Page page;
    PagePainter painter(page.canvas, page.settings);
    for (auto _ : state)
        benchmark::DoNotOptimize(painter.paintPage(page.slot, {0, 0, W, H}, {}));
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.SetLabel("pages");
}

// One fill and one copy of the window's back buffer, shown like a page.
struct FillAndCopy {
    std::unique_ptr<platform::Surface> mem = platform::Surface::createCompatible();
    platform::Brush brush = platform::createSolidBrush(0x00FFFFFF);

    FillAndCopy() { mem->selectBitmap(platform::Bitmap::createCompatible(W, H)); }
    void operator()(foundation::Canvas& canvas)
    {
        canvas.beginDraw();
        canvas.surface()->fillRect({0, 0, W, H}, brush);
        canvas.surface()->blit(0, 0, W, H, *mem, 0, 0);
        canvas.endDraw();
    }
};

void BM_FillAndCopySurface(benchmark::State& state)
{
    Page page;
    FillAndCopy fillAndCopy;
    for (auto _ : state)
        fillAndCopy(page.canvas);
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.SetLabel("surfaces");
}

// Processor time of this thread alone, as the two benchmarks above count
// it: the window system's thread showing each present is neither side's.
double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Both in each iteration, so that the load of a shared machine weighs on the
// two sides of the ratio alike: "rate_ratio" is pages per second over
// fill-and-copies per second (their time over the page's).
void BM_PaintPageRatio(benchmark::State& state)
{
    Page page;
    PagePainter painter(page.canvas, page.settings);
    FillAndCopy fillAndCopy;
    double paintSeconds = 0, surfaceSeconds = 0;
    for (auto _ : state) {
        const double start = threadSeconds();
        benchmark::DoNotOptimize(painter.paintPage(page.slot, {0, 0, W, H}, {}));
        const double middle = threadSeconds();
        fillAndCopy(page.canvas);
        surfaceSeconds += threadSeconds() - middle;
        paintSeconds += middle - start;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["rate_ratio"] = surfaceSeconds / paintSeconds;
}

BENCHMARK(BM_PaintPage);
BENCHMARK(BM_FillAndCopySurface);
BENCHMARK(BM_PaintPageRatio);

} // namespace
