// What the layout engine needs to lay out one page without looking back: its
// number and start, the token source's saved state there, the open elements,
// the style in force, the content carried over from the page before, page
// settings and the scroll offsets of its wide tables. The "EBVS" blob is its
// stored form, kept in history entries and annotation stores so a page can
// be shown again exactly where it began after a restart.
#pragma once

#include "foundation/containers/ByteStream.h"
#include "foundation/geometry/Geometry.h"
#include "foundation/geometry/HitArea.h"
#include "foundation/containers/SegmentedArray.h"
#include "reader/engine/page/DisplayList.h"
#include "reader/engine/ElementStack.h"
#include "reader/engine/Style.h"
#include "reader/engine/ViewSettings.h"
#include "reader/engine/page/AnnotationOverlays.h"
#include "reader/engine/page/SelectionState.h"

#include <cstdint>
#include <memory>

namespace engine {

constexpr uint32_t VIEW_STATE_MAGIC = 0x45425653; // "EBVS"
constexpr uint32_t VIEW_STATE_VERSION = 3;

// Page-level values carried from a page's record to its successor's.
struct PageSettings {
    static constexpr uint32_t WORD_COUNT = 24;
    static constexpr uint32_t BACKGROUND = 6; // the page background colour (NONE by default)

    uint32_t words[WORD_COUNT] = {0, 0, 0, 0, 0, 0, foundation::Color::NONE};

    foundation::Color background() const { return {words[BACKGROUND]}; }
    void setBackground(foundation::Color c) { words[BACKGROUND] = c.value; }
};

// The scroll state of one wide table of a page, keyed by the text position of
// the table's display-list entry.
struct TableOffset {
    uint8_t selected = 0;
    uint32_t key = 0;
    int32_t dragStartX = 0;
    int32_t dragStartY = 0;
    int32_t offsetX = 0;
    int32_t offsetY = 0;
    int32_t maximumX = 0;
    int32_t maximumY = 0;

    // The change to the current offset that moves it by requested from the
    // drag start (or from the current offset), kept within [0, maximum].
    foundation::Point clampedDelta(const foundation::Point& requested, bool fromDragStart) const
    {
        auto clamp = [](int32_t v, int32_t maximum) { return maximum < 0 || v < 0 ? 0 : v > maximum ? maximum : v; };
        const int32_t x = clamp((fromDragStart ? dragStartX : offsetX) + requested.x, maximumX);
        const int32_t y = clamp((fromDragStart ? dragStartY : offsetY) + requested.y, maximumY);
        return {x - offsetX, y - offsetY};
    }
    void setMaximum(const foundation::Point& m, bool growOnly)
    {
        maximumX = growOnly && maximumX > m.x ? maximumX : m.x;
        maximumY = growOnly && maximumY > m.y ? maximumY : m.y;
    }
};

struct PagePosition {
    int32_t page = -1;
    uint32_t start = 0;
};

class PageRecord {
public:
    PageRecord();
    ~PageRecord();
    PageRecord(const PageRecord&) = delete;
    PageRecord& operator=(const PageRecord&) = delete;

    // Page -1, use 0, parser state, elements, carried list and offsets emptied.
    void reset();
    // A copy of every field, the carried list deep (none when that copy
    // fails); false when the parser state or the elements cannot be copied.
    bool cloneFrom(const PageRecord& other);
    // The plain fields copied, the owned parts taken; the other keeps none.
    void moveFrom(PageRecord& other);
    // By start (1 when this starts first); with equal starts by the carried
    // list, then by the page background colour (0 equal, else 1).
    int32_t compare(const PageRecord& other) const;

    // Appends the blob; pair receives the page and start.
    bool writeViewState(PagePosition& pair, foundation::ByteStream& stream, uint32_t identity) const;
    // Reads a blob (or the headerless form) for the page in pair. A refused
    // blob changes nothing, the stream's position included.
    bool readViewState(const PagePosition& pair, foundation::ByteStream& stream, const ViewSettings& settings,
                       uint32_t identity);
    // The style at the start from the open elements: the innermost one's,
    // else the base style; no first-line indent pending.
    void styleFromElements(const ElementStyle& base);

    foundation::Color pageBackground() const { return settings.background(); }
    TableOffset* findTableOffset(uint32_t key);

    int32_t page = -1;
    uint32_t start = 0;
    uint32_t useStamp = 0;
    foundation::ByteStream parserState;
    ElementStack elements;
    ElementStyle style;
    std::unique_ptr<DisplayList> carried;
    uint16_t id = 0;
    PageSettings settings;
    foundation::SegmentedArrayOf<TableOffset> tableOffsets{5};
    int32_t focusedHotspot = -1;
    // Where the page ends, when it is the page before a page that begins
    // there: nothing from there on is laid out on it. NO_END: where the
    // page fills.
    static constexpr uint32_t NO_END = UINT32_MAX;
    uint32_t endsAt = NO_END;
};

// One laid-out page of the engine.
struct PageSlot {
    PageSlot() = default;
    ~PageSlot() { clear(); }
    PageSlot(const PageSlot&) = delete;
    PageSlot& operator=(const PageSlot&) = delete;

    // No record, the list, the hotspots, the selection and the annotation
    // walker emptied, flags 0, no bookmark.
    void clear();
    bool isInUse() const { return list.entryCount() > 0 || hotspots.count() > 0; }

    PageRecord* record = nullptr; // not owned: a cached record or the first page's
    DisplayList list;
    DisplayListCursor objectCursor; // where the painter's object pass resumes
    uint8_t painted = 0;
    uint8_t hasWideTables = 0;
    foundation::HitAreaList hotspots;
    bool hotspotsBuilt = false;
    int32_t bookmarkId = -1;
    int32_t paintMark = -1; // reset at each paint
    uint8_t clippedTable = 0;
    foundation::Color pageColor{foundation::Color::NONE};
    SlotSelection selection;
    std::unique_ptr<AnnotationRangeTracker> tracker; // made at each paint when the page has annotations
    NoteMark pendingMark; // a zigzag that later lines may still lengthen
};

} // namespace engine
