// Mark-up with tables paged through a layout engine on the test font: every
// page of a small view is laid out from the first on (the paging must end),
// then a few pages' saved view states are restored and laid out again. The
// first byte picks the columns, the view's height and whether tables need
// INLINE. The pages are drawn in one bracket, so the window is shown once
// an input, not after every page.
#include "foundation/containers/ByteStream.h"
#include "fuzz/support/MarkupPages.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace engine;

namespace {

struct Pager {
    Pager(const std::string& text, uint8_t flags, foundation::Canvas& canvas) : source(text, 512)
    {
        parser.setTablesRequireInline(flags & 8);
        parser.attach(&source, 0);
        engine.attachTokenSource(&parser);
        engine.setCanvas(&canvas);
        engine.setViewRect({0, 0, 240, 80 + 40 * (flags >> 4)});
        engine.setColumnCount(1 + (flags & 3));
        engine.setMargins(4, 4, 4, 4, true);
        ViewSettings settings;
        settings.fontSize = 12;
        engine.applyViewSettings(settings);
    }
    ~Pager() { parser.releaseToken(); }

    engine::testing::InMemorySource source;
    MarkupParser parser;
    LayoutEngine engine;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (2u << 10) + 1)
        return 0;
    fuzzing::DrawBracket bracket;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    Pager pager(text, data[0], fuzzing::sharedCanvas().canvas);
    if (!pager.engine.start() || !pager.engine.goToPage(1))
        return 0;
    // The view states of the first pages, and of every 16th after them.
    struct Saved {
        PagePosition pair;
        foundation::ByteStream blob;
    };
    std::vector<std::unique_ptr<Saved>> saved;
    for (int32_t n = 1; n <= 200; ++n) {
        if (!pager.engine.refreshPage(0))
            break;
        if (n <= 3 || n % 16 == 0) {
            auto state = std::make_unique<Saved>();
            if (pager.engine.saveViewState(state->pair, state->blob))
                saved.push_back(std::move(state));
        }
        if (pager.engine.knownLastPage() == n || !pager.engine.goToPage(n + 1))
            break;
    }
    for (auto& state : saved) {
        state->blob.setPosition(0);
        if (pager.engine.restoreViewState(state->pair, state->blob))
            pager.engine.refreshPage(0);
    }
    return 0;
}
