// Mark-up paged on the test font in a small view, then paged back: the
// search for the page before each page, the jump to the last page and back
// to positions must all end, whatever the text. The first byte picks the
// columns and the view's height. The pages are drawn in one bracket, so
// the window is shown once an input, not after every page.
#include "fuzz/support/MarkupPages.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A kilobyte pages into tens of small pages: enough for every way the
    // search goes, and about a hundred inputs a second under the sanitizers.
    if (size == 0 || size > (1u << 10) + 1)
        return 0;
    engine::testing::LayoutCanvas& kit = fuzzing::sharedCanvas();
    fuzzing::DrawBracket bracket;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    engine::testing::InMemorySource source(text, 512);
    MarkupParser parser;
    parser.attach(&source, 0);
    LayoutEngine engine;
    engine.attachTokenSource(&parser);
    engine.setCanvas(&kit.canvas);
    engine.setViewRect({0, 0, 200, 60 + 20 * (data[0] >> 4)});
    engine.setColumnCount(1 + (data[0] & 3));
    engine.setMargins(4, 4, 4, 4, true);
    ViewSettings settings;
    settings.fontSize = 12;
    engine.applyViewSettings(settings);
    if (engine.start() && engine.goToPage(-1)) {
        engine.refreshPage(0);
        // Back towards the first page; every step must leave the page before.
        for (int32_t n = 0; n < 24 && engine.currentPage() > 1; ++n) {
            const int64_t start = engine.currentPageStart();
            if (!engine.goToPage(engine.currentPage() - 1))
                break;
            if (engine.currentPageStart() > start)
                std::abort();
            engine.refreshPage(0);
        }
        for (uint32_t at = 0; at < text.size(); at += 97) {
            if (engine.goToApproximatePosition(at))
                engine.refreshPage(0);
        }
    }
    parser.releaseToken();
    return 0;
}
