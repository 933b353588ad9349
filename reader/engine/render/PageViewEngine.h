// The page-level side of the layout engine that the page view element
// drives: the slot of the current page, its hotspots and their focus, its
// wide tables and its text selection. The layout engine (or a tool that
// lays out pages by itself) points it at the slot it shows and gives it the
// page's text area; arrange hands a new view rectangle back.
#pragma once

#include "foundation/geometry/Geometry.h"
#include "foundation/geometry/HitArea.h"
#include "reader/engine/page/PageRecord.h"
#include "reader/engine/render/PageHotspots.h"
#include "reader/engine/render/PagePainter.h"
#include "reader/engine/render/TextSelection.h"

#include <cstdint>

namespace engine {

class LayoutEngine;

class PageViewEngine {
public:
    PageViewEngine(PagePainter& painter, PageHotspots& hotspots)
        : painter_(painter), hotspots_(hotspots), selection_(painter)
    {
    }
    virtual ~PageViewEngine() = default;
    PageViewEngine(const PageViewEngine&) = delete;
    PageViewEngine& operator=(const PageViewEngine&) = delete;

    // The slot showing the current page (null: no page).
    void setCurrentSlot(PageSlot* slot) { slot_ = slot; }
    PageSlot* currentSlot() const { return slot_; }
    // Where the page's text begins and ends inside the view.
    void setTextArea(const foundation::Rect& r) { textArea_ = r; }
    const foundation::Rect& textArea() const { return textArea_; }
    // With a layout engine bound, arrange sets its view and lays out again.
    void setLayout(LayoutEngine* layout) { layout_ = layout; }
    // The view's rectangle changed.
    virtual void arrange(const foundation::Rect& view);

    PagePainter& painter() { return painter_; }
    foundation::Canvas& canvas() { return painter_.canvas(); }
    TextSelection& selection() { return selection_; }

    // The current page's hotspots, built when needed; null without a page
    // or when building failed.
    foundation::HitAreaList* currentHotspots();
    int32_t focusedHotspot() const { return slot_ ? PageHotspots::focusedHotspot(*slot_) : -1; }
    void focusHotspot(int32_t index);
    uint8_t tableAt(const foundation::Point& p, uint32_t& key) const;
    bool dragTable(const foundation::Point& delta, bool repaint, foundation::Rect& area, int64_t which);
    void resetTableOffsets();
    void resetPageOverlays();

    // Selection on the current page.
    bool isSelectionEmpty() const { return selection_.isSelectionEmpty(slot_); }
    void clearSelection() { selection_.clearSelection(slot_); }
    bool selectWordAt(const foundation::Point& p, bool second) { return selection_.selectWordAt(slot_, p, second); }
    bool moveWordCursor(int32_t direction) { return selection_.moveWordCursor(slot_, direction); }
    bool anchorFromWordCursor(bool second, bool redraw)
    {
        return selection_.anchorFromWordCursor(slot_, second, redraw);
    }
    foundation::Point selectionAnchorPoint() const { return selection_.selectionAnchorPoint(slot_); }

private:
    PagePainter& painter_;
    PageHotspots& hotspots_;
    TextSelection selection_;
    PageSlot* slot_ = nullptr;
    LayoutEngine* layout_ = nullptr;
    foundation::Rect textArea_{};
};

} // namespace engine
