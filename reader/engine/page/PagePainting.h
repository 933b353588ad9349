// What painting a laid-out page takes besides its slot, and the interface
// through which the layout engine has its pages drawn: layout decides what a
// page holds, the code behind this interface (render/PagePainter) draws it
// and keeps the selection's inverted area on the screen in step.
#pragma once

#include "foundation/text/ByteString.h"
#include "foundation/geometry/Geometry.h"
#include "foundation/core/RefCounted.h"
#include "reader/engine/EmbeddedObject.h"
#include "reader/engine/page/PageGeometry.h"

#include <cstdint>
#include <memory>

namespace foundation {
class AnnotationStore;
class Canvas;
} // namespace foundation

namespace engine {

struct PageSlot;

// The engine settings painting reads.
struct PaintSettings {
    int8_t fontSizeOffset = 0;
    uint8_t defaultFontIndex = 1;
    foundation::Color textColor{0};
    foundation::Color pageColor{0x00FFFFFF};
    int32_t defaultAlignment = 1;
    int32_t leftMargin = 0; // of the page, beside wide tables
    int32_t rightMargin = 0;
    int32_t columnCount = 1;
    int32_t codePage = 1252; // of the document's text runs
};

// What the page background is drawn from: the internal page id of the
// document's location (-1 for a book), its location text and the BODY
// BACKGROUND picture when there is one.
struct PageBackground {
    int32_t internalPage = -1;
    foundation::ByteString locationText;
    foundation::RefPtr<EmbeddedObject> picture;
};

// The corner, left-strip and right-strip pictures of wide tables.
struct TablePictures {
    foundation::RefPtr<EmbeddedObject> corner;
    foundation::RefPtr<EmbeddedObject> left;
    foundation::RefPtr<EmbeddedObject> right;
};

// One refresh of the current page: what the painter is set up with before
// it paints the slot into area.
struct PageRefresh {
    PaintSettings settings;
    foundation::AnnotationStore* annotations = nullptr;
    const PageGeometry* geometry = nullptr; // outlives the refresh
    TablePictures pictures;
    foundation::Rect area{};
    PageBackground background;
};

class PagePainting {
public:
    virtual ~PagePainting() = default;

    virtual foundation::Canvas& canvas() = 0;
    // Paints the slot's page; false when the item walk met an unexpected
    // item (the overlays are still drawn).
    virtual bool refreshPage(PageSlot& slot, const PageRefresh& refresh) = 0;

    // The selection operations that draw: both anchors emptied and the
    // drawn area erased; an anchor set from the word under the point, or
    // from the word cursor, with the area on the screen following; the
    // slot's selected area built again, with draw only what changed inverted.
    virtual void clearSelection(PageSlot* slot) = 0;
    virtual bool selectWordAt(PageSlot* slot, const foundation::Point& point, bool second) = 0;
    virtual bool anchorFromWordCursor(PageSlot* slot, bool second) = 0;
    virtual void updateSelectionArea(PageSlot& slot, bool draw) = 0;
};

// The standard painting on a canvas, which an engine given only a canvas
// paints with; the painter's room defines it.
std::unique_ptr<PagePainting> makePagePainting(foundation::Canvas& canvas, const PaintSettings& settings);

} // namespace engine
