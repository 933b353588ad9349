// Word-by-word text selection on the page a slot shows. A press picks the
// word under the pointer as the first anchor, a drag moves the second, and
// the keyboard moves a word cursor that becomes either anchor. From the
// anchors come the selected positions, the text, the pictures in it and
// the inverted area on the screen, of which only the changed part is
// redrawn as the selection moves.
#pragma once

#include "foundation/ByteString.h"
#include "foundation/Geometry.h"
#include "foundation/HitArea.h"
#include "reader/engine/page/DisplayList.h"
#include "reader/engine/page/PageRecord.h"
#include "reader/engine/page/SelectionState.h"

#include <cstdint>

namespace engine {

class PagePainter;

// Moves the cursor to the next (forward) or previous word content when
// seekWord is set, else to the next separator. Forward leaves the cursor at
// the item found, backward just after it. At the list's boundary the
// answer is true for a separator and false for a word.
bool wordStep(DisplayListCursor& cursor, bool forward, bool seekWord);
// n times: on to the next word, then to its end.
void skipWords(DisplayListCursor& cursor, int32_t n);
// The text of the runs in [start, end): one blank for each break or space
// that follows text, hyphens dropped, blanks trimmed at both ends.
bool textBetween(const DisplayListCursor& start, const DisplayListCursor& end, foundation::ByteString& out);

// The word cursor's moves.
enum WordDirection : int32_t {
    WORD_LINE_UP = 2,
    WORD_LINE_DOWN = 3,
    WORD_NEXT = 4,
    WORD_PREVIOUS = 5,
};

// The selection operations over one slot; every one does nothing (and
// answers false or an empty result) without a slot. The static ones draw
// nothing and need no painter.
class TextSelection {
public:
    explicit TextSelection(PagePainter& painter) : painter_(painter) {}

    static bool isSelectionEmpty(const PageSlot* slot);
    // The cursor of the anchor whose word starts first, and the other
    // anchor's cursor moved to the end of its word.
    static bool selectionCursors(PageSlot* slot, DisplayListCursor& start, DisplayListCursor& end);
    static void selectionRange(PageSlot* slot, TextRange& out);
    static bool selectedText(PageSlot* slot, foundation::ByteString& out);
    // The page's first three words: the default text of a new note.
    static void pageOpeningWords(PageSlot* slot, foundation::ByteString& out);
    // True at the first object of the selection that has a picture
    // reference (appended to text when given).
    static bool selectionPictureReference(PageSlot* slot, foundation::ByteString* text);
    static foundation::Rect selectionBounds(const PageSlot* slot);
    static foundation::Point selectionAnchorPoint(const PageSlot* slot);
    static bool moveWordCursor(PageSlot* slot, int32_t direction);
    // The word cursor's word becomes an anchor (nothing redrawn) when it is
    // not empty.
    static bool takeWordCursor(PageSlot* slot, bool second);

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
    static bool previousWord(PageSlot& slot, SelectionAnchor& anchor);
    static bool nextWord(PageSlot& slot, SelectionAnchor& anchor);

    PagePainter& painter_;
};

} // namespace engine
