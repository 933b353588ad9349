// Draws one laid-out page of a page slot on the canvas: the background, the
// lines and tables of its display list with their frames, alignment, bullets
// and hyphens, the embedded objects in two passes, the bookmark square and the
// focused hotspot, with the reader's notes and highlights restyling the text
// they cover and the note marks. It is the layout engine's painting: the
// engine's page refresh and the selection it draws come through PagePainting;
// hotspots and wide tables use its positioning pass.
#pragma once

#include "foundation/text/ByteString.h"
#include "foundation/geometry/Geometry.h"
#include "foundation/geometry/HitArea.h"
#include "foundation/ui/Canvas.h"
#include "reader/engine/page/DisplayList.h"
#include "reader/engine/page/DisplayListItems.h"
#include "reader/engine/EmbeddedObject.h"
#include "reader/engine/page/PageRecord.h"
#include "reader/engine/page/AnnotationOverlays.h"
#include "reader/engine/page/PageGeometry.h"
#include "reader/engine/page/PagePainting.h"

#include <cstdint>
#include <vector>

namespace foundation {
class AnnotationStore;
}

namespace engine {

// How a page is painted: the positioning pass only stores places.
enum PaintPass : int32_t { PASS_BACKGROUND = 0, PASS_TEXT = 1 };

class PagePainter : public PagePainting {
public:
    PagePainter(foundation::Canvas& canvas, const PaintSettings& settings) : canvas_(canvas), settings_(settings) {}

    PaintSettings& settings() { return settings_; }
    foundation::Canvas& canvas() override { return canvas_; }
    // Where the page's bookmark is looked up; without one the slot's
    // bookmark id is taken as it stands.
    void setAnnotations(foundation::AnnotationStore* store) { annotations_ = store; }
    TablePictures& tablePictures() { return pictures_; }
    // The columns whose margins hold zigzag note marks; without them the
    // page area less the margins of the settings is one column.
    void setGeometry(const PageGeometry* geometry) { geometry_ = geometry; }

    // Paints the slot's page into area; false when the item walk met an
    // unexpected item (the overlays are still drawn).
    bool paintPage(PageSlot& slot, const foundation::Rect& area, const PageBackground& background);
    // Takes the refresh's settings, store, geometry and pictures, then
    // paints as paintPage.
    bool refreshPage(PageSlot& slot, const PageRefresh& refresh) override;
    // The drawing selection operations, through TextSelection.
    void clearSelection(PageSlot* slot) override;
    bool selectWordAt(PageSlot* slot, const foundation::Point& point, bool second) override;
    bool anchorFromWordCursor(PageSlot* slot, bool second) override;
    void updateSelectionArea(PageSlot& slot, bool draw) override;
    // Stores the places of text runs and flowing objects without drawing.
    // With marks, the note marks that get hotspots are collected there (the
    // slot's tracker, started by the caller, walks the page).
    bool positionPage(PageSlot& slot, std::vector<NoteMark>* marks = nullptr);

    void paintPageBackground(PageSlot& slot, const foundation::Rect& area, const PageBackground& background);
    bool paintItems(PageSlot& slot, DisplayListCursor& from, const DisplayListCursor& to,
                    const foundation::Point& offset, foundation::Color pageColor);
    void paintLineFrame(const LineBox& line, const foundation::Point& pen, foundation::Color pageColor,
                        foundation::Rect& inner);
    void alignLine(const LineBox& line, int32_t& x, int32_t& alignment, bool& verse) const;
    bool paintInlineObjects(PageSlot& slot, const DisplayListCursor& to, const DisplayListCursor& from,
                            foundation::Color pageColor, int32_t pass);

    void selectFont(const StyleChange& style);
    void selectTextColor(foundation::Color colour);
    int32_t fontPixelSize(const StyleChange& style) const;

    // The bookmark square of the page area.
    foundation::Rect bookmarkMarkRect() const;
    void paintBookmarkMark(PageSlot& slot);
    void paintFocusAndSelection(PageSlot& slot);
    // Activates a hotspot's window element, or inverts the hotspot.
    void showHotspotFocus(bool on, const foundation::HitArea& area);

    // Wide tables: the area beside the strips, and the strip rectangles.
    bool tableScrollArea(const foundation::Rect& visible, foundation::Rect& area) const;
    bool tableScrollerRects(const foundation::Rect& visible, foundation::Rect& area, foundation::Rect& corner,
                            foundation::Rect& left, foundation::Rect& right) const;
    void paintTableScroller(const foundation::Rect& visible, const foundation::Rect& clip, const TableOffset& offset,
                            foundation::Color colour);
    // The clip and current offset of a table; false when it has no scroll area.
    bool visibleTableOffset(PageRecord* record, const foundation::Rect& visible, uint32_t key,
                            foundation::Rect& clip, foundation::Point& offset) const;

    // The selected flag of the clipped table whose area holds the point (0
    // when none or when it has no offsets yet); key receives its key.
    uint8_t tableAt(PageSlot& slot, const foundation::Point& point, uint32_t& key) const;
    // Every table's drag start becomes its current offset.
    static void resetTableOffsets(PageSlot& slot);
    // Scrolls the tables which names (-2 the selected or else all, -1 the
    // selected, else a key) by delta from their drag start; with repaint the
    // canvas is scrolled and the uncovered strips filled. area receives the
    // scrolled areas; true when a table moved.
    bool dragTable(PageSlot& slot, const foundation::Point& delta, bool repaint, foundation::Rect& area,
                   int64_t which);
    // Toggles the selection of one table (or, with -1, of all, to the
    // opposite of the first) and redraws the corner frames that changed.
    void paintTableScrollers(PageSlot& slot, int64_t key);

    static bool isClipped(const TableBox& table)
    {
        return table.visible.width < table.box.width || table.visible.height < table.box.height;
    }

private:
    struct LineState;

    bool paintLine(PageSlot& slot, DisplayListCursor& cursor, const DisplayListCursor& end,
                   const foundation::Point& offset, foundation::Color pageColor);
    void paintLineContent(PageSlot& slot, int32_t pass, const LineBox& line, foundation::Point pen,
                          int32_t alignment, bool verse, const foundation::Rect& inner, foundation::Color pageColor,
                          DisplayListCursor& cursor, const DisplayListCursor& end, AnnotationRangeTracker* tracker);
    // A note mark at point: drawn, collected, or kept pending.
    void offerNoteMark(PageSlot& slot, AnnotationRangeTracker& tracker, const foundation::Point& point,
                       const LineBox& line);
    void emitNoteMark(const PageSlot& slot, const NoteMark& mark);
    PageGeometry pageColumns() const;
    bool paintTable(PageSlot& slot, DisplayListCursor& cursor, const DisplayListCursor& end,
                    const foundation::Point& offset, foundation::Color pageColor);
    void fill(const foundation::Rect& r, foundation::Color colour);
    // The scroll area of a table, or its visible rectangle without pictures.
    foundation::Rect tableClip(const foundation::Rect& visible) const;
    const TableBox* findTable(PageSlot& slot, uint32_t key) const;
    void tileStrip(EmbeddedObject& picture, const foundation::Rect& strip, const foundation::Rect& clip);

    foundation::Canvas& canvas_;
    foundation::AnnotationStore* annotations_ = nullptr;
    PaintSettings settings_;
    TablePictures pictures_;
    foundation::Rect area_{};
    const StyleChange* current_ = nullptr; // the style in force while painting
    StyleChange baseStyle_;
    bool drawing_ = true; // false in the positioning pass
    const PageGeometry* geometry_ = nullptr;
    std::vector<NoteMark>* marks_ = nullptr; // collecting the marks of hotspots
    foundation::Rect tableClip_{}; // of the clipped table being painted
};

} // namespace engine
