// What a page slot remembers of the text selection on its page: the word
// where the selection began, the word at its moving end, the word the
// keyboard cursor stands on and the inverted area drawn on the screen. The
// cursors point into the slot's own display list, so the slot drops them
// whenever that list is cleared.
#pragma once

#include "foundation/geometry/HitArea.h"
#include "reader/engine/page/DisplayList.h"

#include <cstdint>

namespace engine {

// Text positions [start, end); empty when both are equal.
struct TextRange {
    uint32_t start = 0;
    uint32_t end = 0;

    void clear() { start = end = 0; }
    bool isEmpty() const { return start == end; }
};

// One selected word: its positions and the cursor at its first item.
struct SelectionAnchor {
    TextRange word;
    DisplayListCursor cursor;

    void clear()
    {
        word.clear();
        cursor = DisplayListCursor();
    }
};

struct SlotSelection {
    SelectionAnchor first;
    SelectionAnchor second;
    SelectionAnchor wordCursor;
    foundation::HitArea area; // the rectangles inverted on the screen

    void clear()
    {
        first.clear();
        second.clear();
        wordCursor.clear();
        area.reset();
    }
};

} // namespace engine
