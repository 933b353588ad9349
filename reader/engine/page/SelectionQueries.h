// What the text selection on a slot's page amounts to, read from the
// slot's display list and selection state without drawing: whether there is
// one, its positions, its text and pictures, its area, and the keyboard's
// word cursor moving over the words.
#pragma once

#include "foundation/text/ByteString.h"
#include "foundation/geometry/Geometry.h"
#include "reader/engine/page/DisplayList.h"
#include "reader/engine/page/PageRecord.h"
#include "reader/engine/page/SelectionState.h"

#include <cstdint>

namespace engine {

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

// The selection queries over one slot; every one does nothing (and answers
// false or an empty result) without a slot.
class SelectionQueries {
public:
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

private:
    static bool previousWord(PageSlot& slot, SelectionAnchor& anchor);
    static bool nextWord(PageSlot& slot, SelectionAnchor& anchor);
};

} // namespace engine
