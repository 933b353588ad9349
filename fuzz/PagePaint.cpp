// Fuzz target of the page painter, hotspots and selection over laid-out
// mark-up: the input is read and paged as for LayoutPages (see
// fuzz/support/MarkupPages.h). Each page reached is painted; on the first
// eight shown (the selection and highlights cost most) its hotspots
// are built and each focused in turn, and a word selection runs across it
// from its first run to its last, at points the input names and by the
// keyboard's word cursor. A selection's range never runs backwards.
#include "fuzz/support/MarkupPages.h"
#include "fuzz/support/PageHotspotsPaint.h"

#include "reader/engine/render/TextSelection.h"

namespace {

using namespace engine;

struct PaintVisitor final : fuzzing::PageVisitor {
    explicit PaintVisitor(const fuzzing::PageSetup& setup) : setup(setup)
    {
        const size_t n = std::min<size_t>(setup.markup.size(), 16);
        for (size_t i = 0; i < n; ++i)
            moves[i] = uint8_t(setup.markup[setup.markup.size() - 1 - i]);
    }

    void checkSelection(LayoutEngine& engine)
    {
        TextRange range;
        engine.selectionRange(range);
        PAGE_CHECK(range.start <= range.end);
        foundation::ByteString text;
        engine.selectedText(text);
        foundation::Rect bounds;
        engine.selectionBounds(bounds);
        PAGE_CHECK(bounds.width >= 0 && bounds.height >= 0);
        foundation::Point anchor;
        engine.selectionAnchorPoint(anchor);
        foundation::ByteString reference;
        engine.selectionPictureReference(&reference);
        DisplayListCursor a, b;
        engine.selectionCursors(a, b);
    }

    void visit(LayoutEngine& engine, PageSlot& slot) override
    {
        if (++visits > 8)
            return;
        fuzzing::focusPageHotspots(setup, engine, slot, 16, true);

        foundation::ByteString opening;
        engine.pageOpeningWords(opening);
        const uint32_t runs = slot.list.storeCount(ITEM_TEXT_RUN);
        auto centre = [&](uint32_t i) {
            const TextRun& r = slot.list.textRun(i);
            return foundation::Point{r.x + r.width / 2, r.y + r.height / 2};
        };
        if (runs > 0) {
            engine.selectWordAt(centre(0), false);
            engine.selectWordAt(centre(runs - 1), true);
            checkSelection(engine);
            engine.selectWordAt(centre(runs / 2), true);
            checkSelection(engine);
        }
        // Points the input names, in the view and around it.
        const foundation::Rect& view = engine.geometry().view;
        for (size_t i = 0; i + 1 < 8; i += 2) {
            const foundation::Point p{int32_t(moves[i] * (view.width + 40) / 256) - 20,
                                      int32_t(moves[i + 1] * (view.height + 40) / 256) - 20};
            engine.selectWordAt(p, i > 0);
            checkSelection(engine);
        }
        for (size_t i = 8; i < 16; ++i) {
            engine.moveWordCursor(WORD_LINE_UP + moves[i] % 4);
            if (moves[i] & 0x10)
                engine.anchorFromWordCursor(moves[i] & 0x20, moves[i] & 0x40);
            checkSelection(engine);
        }
        engine.clearSelection();
        PAGE_CHECK(engine.isSelectionEmpty());
    }

    const fuzzing::PageSetup& setup;
    uint8_t moves[16] = {};
    int32_t visits = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::PageSetup setup;
    if (!fuzzing::readPageSetup(data, size, setup))
        return 0;
    PaintVisitor visitor(setup);
    fuzzing::drivePages(setup, &visitor);
    return 0;
}
