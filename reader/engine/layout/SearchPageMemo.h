// The pages the backward page search laid out, by what each layout began
// with. The search tries many starts near one another and, paging back,
// often the same ones again for the page before; a page whose record
// begins with the same parser state, open elements, style and page
// settings, on the same geometry, comes out the same, so it is taken from
// here instead of being laid out again.
#pragma once

#include "reader/engine/page/DisplayList.h"
#include "reader/engine/page/PageGeometry.h"
#include "reader/engine/page/PageRecord.h"

#include <cstdint>
#include <deque>
#include <memory>

namespace foundation {
class Canvas;
}

namespace engine {

class TokenSource;

// The same items in both lists (null is an empty one): kinds, positions
// and the texts of the runs.
bool sameCarriedItems(const DisplayList* a, const DisplayList* b);

// What a page's layout depends on besides its record.
struct SearchLayoutFrame {
    const TokenSource* source = nullptr;
    const foundation::Canvas* canvas = nullptr;
    int32_t columnCount = 0;
    foundation::Rect columns[MAX_COLUMNS];
    int8_t fontSize = 0;

    bool operator==(const SearchLayoutFrame& o) const;
};

// A page as the layout left it: the slot's list, the page settings of its
// record afterwards and the record of the next page.
struct SearchPageLayout {
    DisplayList list;
    PageSettings settings;
    bool more = false; // else the text ends on the page
    PageRecord next;   // while more
    bool stalled = false; // the page did not move past its start
    bool stopped = false; // it ended where its record told it to
};

class SearchPageMemo {
public:
    static constexpr size_t CAPACITY = 32;

    // A new search: the pages that did not move past their start, whose
    // next records were built from the record cache as it stood, are of the
    // searches before.
    void beginSearch() { ++search_; }
    // The kept layout of the record (before its layout) in that frame, else
    // null. A layout is used for another start only when its page moved on
    // past both starts, where the start no longer counts; a last page, or
    // one that did not move on (then only in the same search), only for the
    // same start.
    const SearchPageLayout* find(const PageRecord& record, const SearchLayoutFrame& frame);
    // Keeps the page laid out from before (its record as it was, whose
    // parts are taken; next null for a last page) when its layout did not
    // depend on more than the memo compares (the items carried in by their
    // kinds, places and texts): no table offsets and no inline objects (they
    // are told their sizes).
    void keep(PageRecord& before, const SearchLayoutFrame& frame, const DisplayList& list,
              const PageSettings& settingsAfter, const PageRecord* next, bool stalled, bool stopped);
    void clear() { entries_.clear(); }
    bool empty() const { return entries_.empty(); }

    // Whether a record may be looked up at all (see keep).
    static bool eligible(const PageRecord& record);

private:
    struct Entry {
        uint32_t search = 0; // of a stalled page
        uint32_t start = 0;
        uint32_t endsAt = PageRecord::NO_END;
        foundation::ByteStream parserState;
        ElementStack elements;
        std::unique_ptr<DisplayList> carried; // none when nothing was carried in
        ElementStyle style;
        PageSettings settings;
        SearchLayoutFrame frame;
        SearchPageLayout layout;
    };

    std::deque<std::unique_ptr<Entry>> entries_; // the most recently used first
    uint32_t search_ = 0;
};

} // namespace engine
