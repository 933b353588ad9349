// Word-by-word text selection on the page a slot shows. A press picks the
// word under the pointer as the first anchor, a drag moves the second, and
// the keyboard moves a word cursor that becomes either anchor. From the
// anchors come the selected positions, the text, the pictures in it and
// the inverted area on the screen, of which only the changed part is
// redrawn as the selection moves.
#pragma once

#include "foundation/text/ByteString.h"
#include "foundation/geometry/Geometry.h"
#include "foundation/geometry/HitArea.h"
#include "reader/engine/page/DisplayList.h"
#include "reader/engine/page/PageRecord.h"
#include "reader/engine/page/SelectionQueries.h"
#include "reader/engine/page/SelectionState.h"

#include <cstdint>

namespace engine {

class PagePainter;

// The selection operations over one slot that draw; every one does nothing
// (and answers false) without a slot. The queries it inherits draw nothing
// and need no painter.
class TextSelection : public SelectionQueries {
public:
    explicit TextSelection(PagePainter& painter) : painter_(painter) {}

    // Both anchors emptied and the drawn area erased.
    void clearSelection(PageSlot* slot);
    // The first (or second) anchor becomes the word under the point, and the
    // area on the screen follows.
    bool selectWordAt(PageSlot* slot, const foundation::Point& point, bool second);
    // The same, and with redraw the area on the screen follows.
    bool anchorFromWordCursor(PageSlot* slot, bool second, bool redraw);
    // The area of the selected items again; with draw only what changed is
    // inverted on the screen.
    void updateSelectionArea(PageSlot& slot, bool draw);
    // For the painter: the selection's area, built when empty, inverted.
    void paintSelection(PageSlot& slot);

    // The rectangles of the items in [start, end) as one area (empty when
    // nothing in the range is shown); false when memory ran out.
    bool collectRangeArea(PageSlot& slot, const DisplayListCursor& start, const DisplayListCursor& end,
                          foundation::HitArea& out) const;

private:
    PagePainter& painter_;
};

} // namespace engine
