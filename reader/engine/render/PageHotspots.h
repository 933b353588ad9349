// The hit areas of a laid-out page, built once per slot on first use from its
// display list: the bookmark tip, the controls of wide tables, the rectangles
// of links (one area per link, however many lines it covers), fixed objects
// inside links and objects with their own hit behaviour, and the text and
// marks of the reader's notes.
#pragma once

#include "foundation/text/ByteString.h"
#include "foundation/geometry/HitArea.h"
#include "reader/engine/page/PageRecord.h"
#include "reader/engine/render/PagePainter.h"

#include <cstdint>
#include <vector>

namespace foundation {
class AnnotationStore;
}

namespace engine {

// The text with a backslash before every backslash and quote.
foundation::ByteString escapeScriptString(const foundation::ByteString& text);
// The text of a quoted script argument: every backslash dropped, the
// character after it kept as it is.
foundation::ByteString unescapeScriptString(const foundation::ByteString& text);
// The note text in code page 1252 ('?' for what it cannot hold, no NUL).
foundation::ByteString noteTextBytes(const char16_t* units, uint32_t count);

class PageHotspots {
public:
    explicit PageHotspots(PagePainter& painter) : painter_(painter) {}

    void setAnnotations(foundation::AnnotationStore* store) { annotations_ = store; }

    // Builds the slot's hotspots when not built; false when the slot holds
    // no page or building failed (the list is then empty).
    bool ensureHotspots(PageSlot& slot);
    // Empties the list so the next use builds it again.
    static void invalidateHotspots(PageSlot& slot);
    // The same, and the drawn selection area forgotten, only when the list
    // was built.
    static void resetPageOverlays(PageSlot& slot);
    // A copy of area carrying a command of the reader's own, appended.
    static bool addCommandHotspot(PageSlot& slot, const foundation::HitArea& area,
                                  const foundation::ByteString& command);

    // Moves the keyboard focus, undrawing the old focus and drawing the new.
    void focusHotspot(PageSlot& slot, int32_t index);
    static int32_t focusedHotspot(const PageSlot& slot)
    {
        return slot.record ? slot.record->focusedHotspot : -1;
    }

private:
    bool addBookmarkTip(PageSlot& slot);
    bool addTableControls(PageSlot& slot);
    bool addLinkAreas(PageSlot& slot);
    bool addNoteMarks(PageSlot& slot, const std::vector<NoteMark>& marks);

    PagePainter& painter_;
    foundation::AnnotationStore* annotations_ = nullptr;
};

} // namespace engine
