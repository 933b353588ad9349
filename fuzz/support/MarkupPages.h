// What the page fuzz targets share: a mark-up document laid out on the test
// font's canvas in a page set up by the input's first bytes, paged forward
// to the end, a few pages back, to a few positions and through a saved
// view state, with a hook for each page laid out. The first seven bytes:
// width and height (two bytes each, little-endian, 1..256: the painters'
// pixel loops are instrumented too, so every pixel counts), the column
// count (1..4, in the low bits), the font size offset (-16..47, so that
// a page holds more than a letter or two) and the margin. One
// engine and a small page per input, so that a run tries many inputs.
#pragma once

#include "foundation/containers/ByteStream.h"
#include "reader/engine/markup/MarkupParser.h"
#include "reader/engine/layout/LayoutEngine.h"
#include "reader/engine/tests/support/InMemorySource.h"
#include "reader/engine/tests/support/LayoutCanvas.h"
#include "platform/WindowTesting.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "fuzz/support/FuzzSupport.h"

// A failed check names itself before stopping the run.
#define PAGE_CHECK(condition) \
    ((condition) ? void() : (std::fprintf(stderr, "check failed: %s (line %d)\n", #condition, __LINE__), std::abort()))

namespace fuzzing {

constexpr size_t PAGE_HEADER = 7;
constexpr size_t MARKUP_LIMIT = 2u << 10;
constexpr int32_t CANVAS_SIDE = 800;
constexpr int32_t PAGE_SIDE = 256;

struct PageSetup {
    int32_t width = 0;
    int32_t height = 0;
    int32_t columns = 1;
    int8_t fontSize = 0;
    int32_t margin = 0;
    std::string markup;
};

inline bool readPageSetup(const uint8_t* data, size_t size, PageSetup& out)
{
    if (size < PAGE_HEADER || size - PAGE_HEADER > MARKUP_LIMIT)
        return false;
    out.width = 1 + (data[0] | data[1] << 8) % PAGE_SIDE;
    out.height = 1 + (data[2] | data[3] << 8) % PAGE_SIDE;
    out.columns = 1 + data[4] % 4;
    out.fontSize = static_cast<int8_t>((data[5] + 16) % 64 - 16); // -16..47 as they stand
    out.margin = data[6] % 64;
    out.markup.assign(reinterpret_cast<const char*>(data + PAGE_HEADER), size - PAGE_HEADER);
    return true;
}

// One hidden window for the whole run: made once, never closed.
inline engine::testing::LayoutCanvas& sharedCanvas()
{
    static engine::testing::LayoutCanvas* kit = [] {
        const std::filesystem::path root = fuzzing::lastingFolder("root");
        setenv("INKVALE_ROOT", root.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new engine::testing::LayoutCanvas(CANVAS_SIDE, CANVAS_SIDE);
    }();
    return *kit;
}

// An engine over the set-up's mark-up, started.
struct MarkupPages {
    explicit MarkupPages(const PageSetup& setup) : source(setup.markup, 512)
    {
        engine::testing::LayoutCanvas& kit = sharedCanvas();
        PAGE_CHECK(kit.ready());
        parser.attach(&source, 0);
        engine.attachTokenSource(&parser);
        engine.setCanvas(&kit.canvas);
        engine.setViewRect({0, 0, setup.width, setup.height});
        engine.setColumnCount(setup.columns);
        engine.setMargins(setup.margin, setup.margin, setup.margin, setup.margin, true);
        engine::ViewSettings settings;
        settings.fontSize = setup.fontSize;
        settings.fontNames = &kit.fonts;
        engine.applyViewSettings(settings);
        started = engine.start();
    }
    ~MarkupPages()
    {
        engine.detachDocument();
        parser.releaseToken();
        parser.attach(nullptr, 0);
    }
    MarkupPages(const MarkupPages&) = delete;
    MarkupPages& operator=(const MarkupPages&) = delete;

    engine::testing::InMemorySource source;
    engine::MarkupParser parser;
    engine::LayoutEngine engine;
    bool started = false;
};

// Called with the engine on each page reached, painted.
struct PageVisitor {
    virtual ~PageVisitor() = default;
    // Once, when the engine has started, before the first page.
    virtual void started(engine::LayoutEngine&) {}
    virtual void visit(engine::LayoutEngine& engine, engine::PageSlot& slot) = 0;
};

// Lays out the current page; with a visitor it is painted and shown to it.
inline bool showPage(engine::LayoutEngine& engine, PageVisitor* visitor)
{
    if (!visitor) {
        engine::PageRecord* record = nullptr;
        return engine.cache().findRecord(engine.currentPage(), record) &&
               engine.layOutPage(engine.currentPage(), record->id);
    }
    if (!engine.refreshPage(0))
        return false;
    engine::PageSlot* slot = engine.currentSlot();
    PAGE_CHECK(slot != nullptr);
    visitor->visit(engine, *slot);
    return true;
}

// The drive of a started engine. Pages forward stop at a cap well above
// what the text can fill; every page starts at or after the one before it,
// and the last page is known once paging stops. The positions and the page
// whose view state is saved come from tail's bytes (up to 9).
inline void driveEngine(engine::LayoutEngine& engine, const uint8_t* tail, size_t tailSize, PageVisitor* visitor)
{
    if (visitor)
        visitor->started(engine);
    const uint32_t length = engine.textLength();
    const int32_t cap = int32_t(4 * length + 64);
    if (!engine.goToPage(1))
        return;
    // Without room for a line (or a font) no page is laid out.
    const bool laidOut = showPage(engine, visitor);
    int64_t start = engine.currentPageStart();
    int32_t pages = 1;
    engine::PagePosition savedPair;
    foundation::ByteStream saved;
    bool haveSaved = false;
    while (pages < cap && engine.goToPage(engine.currentPage() + 1)) {
        ++pages;
        const int64_t next = engine.currentPageStart();
        PAGE_CHECK(next >= start);
        start = next;
        showPage(engine, visitor);
        if (pages == 2 || (tailSize && pages == 2 + tail[0] % 8)) {
            saved.clear();
            haveSaved = engine.saveViewState(savedPair, saved);
        }
    }
    PAGE_CHECK(pages < cap);
    const int32_t last = engine.currentPage();
    PAGE_CHECK(!laidOut || engine.knownLastPage() >= 1);

    // Back towards the start, one page at a time: each step searches for the
    // page before, the dearest move there is (a step over a long page can
    // take a second), so three only; PageSearch goes back further.
    for (int32_t steps = 0; steps < 3 && engine.currentPage() > 1; ++steps) {
        const int64_t before = engine.currentPageStart();
        if (!engine.goToPage(engine.currentPage() - 1))
            break;
        PAGE_CHECK(engine.currentPageStart() <= before);
        showPage(engine, visitor);
    }
    engine.goToPage(-1);
    showPage(engine, visitor);
    engine.goToPage(last / 2 + 1);
    showPage(engine, visitor);

    // A few positions named by the tail.
    for (size_t i = 0; i + 1 < tailSize && i < 8 && length; i += 2) {
        const uint32_t at = uint32_t(tail[i] | tail[i + 1] << 8) % (length + 2);
        if (engine.goToPosition(at)) {
            // A position in the head shows the first page.
            const bool inHead = at <= engine.cache().firstPage.start && engine.currentPage() == 1;
            PAGE_CHECK(inHead || engine.currentPageStart() == int64_t(at));
            showPage(engine, visitor);
            engine.goToPage(engine.currentPage() + 1);
            showPage(engine, visitor);
            engine.goToPage(engine.currentPage() - 1);
            showPage(engine, visitor);
        }
    }

    if (haveSaved) {
        engine.goToPage(1);
        saved.setPosition(0);
        if (engine.restoreViewState(savedPair, saved)) {
            showPage(engine, visitor);
            engine.goToPage(engine.currentPage() + 1);
            showPage(engine, visitor);
            engine.goToPage(engine.currentPage() - 1);
            showPage(engine, visitor);
        }
    }
}

// One drawing bracket around a run: the window is shown once at its end,
// not after every page laid out. The showing is done by the GUI thread,
// which is waited for: work left queued would outlive the input, and
// libFuzzer would take what it holds for a leak and search the whole heap
// after every input.
struct DrawBracket {
    foundation::Canvas& canvas = sharedCanvas().canvas;
    DrawBracket() { canvas.beginDraw(); }
    ~DrawBracket()
    {
        canvas.endDraw();
        platform::testing::flushPresenter();
    }
    DrawBracket(const DrawBracket&) = delete;
    DrawBracket& operator=(const DrawBracket&) = delete;
};

// The whole drive over the set-up's mark-up; the tail is its last bytes.
inline void drivePages(const PageSetup& setup, PageVisitor* visitor)
{
    const size_t tailSize = std::min<size_t>(9, setup.markup.size());
    const uint8_t* tail = reinterpret_cast<const uint8_t*>(setup.markup.data()) + setup.markup.size() - tailSize;
    DrawBracket bracket;
    MarkupPages book(setup);
    if (!book.started)
        return;
    driveEngine(book.engine, tail, tailSize, visitor);
    PAGE_CHECK(book.source.badReleases() == 0);
}

} // namespace fuzzing
