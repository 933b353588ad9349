// Mark-up with tables paged through a layout engine on the test font: every
// page of a small view is laid out from the first on (the paging must end),
// and each page's view state restored on a second engine lays out again.
// The first byte picks the columns, the view's height and whether tables
// need INLINE.
#include "foundation/ByteStream.h"
#include "reader/engine/MarkupParser.h"
#include "reader/engine/layout/LayoutEngine.h"
#include "reader/engine/tests/support/InMemorySource.h"
#include "reader/engine/tests/support/LayoutCanvas.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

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
    if (size == 0 || size > (1u << 14))
        return 0;
    static engine::testing::LayoutCanvas* kit = new engine::testing::LayoutCanvas(320, 800);
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    Pager pager(text, data[0], kit->canvas);
    if (!pager.engine.start() || !pager.engine.goToPage(1))
        return 0;
    Pager other(text, data[0], kit->canvas);
    if (!other.engine.start())
        std::abort();
    for (int32_t n = 1; n <= 200; ++n) {
        if (!pager.engine.refreshPage(0))
            break;
        PagePosition pair;
        foundation::ByteStream blob;
        if (pager.engine.saveViewState(pair, blob)) {
            blob.setPosition(0);
            if (other.engine.restoreViewState(pair, blob))
                other.engine.refreshPage(0);
        }
        if (pager.engine.knownLastPage() == n || !pager.engine.goToPage(n + 1))
            break;
    }
    return 0;
}
