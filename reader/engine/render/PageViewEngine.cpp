/*
 * Passes the view's requests on to the layout, the painter and the hotspots, filling in the
 * current slot, and does nothing or returns an empty result when there is no slot or layout.
 */
#include "reader/engine/render/PageViewEngine.h"

#include "reader/engine/layout/LayoutEngine.h"

namespace engine {

void PageViewEngine::arrange(const foundation::Rect& view)
{
    if (!layout_)
        return;
    // The new rectangle must be set before relayout, which would otherwise work with the old one.
    layout_->setViewRect(view);
    layout_->relayout();
}

foundation::HitAreaList* PageViewEngine::currentHotspots()
{
    return slot_ && hotspots_.ensureHotspots(*slot_) ? &slot_->hotspots : nullptr;
}

void PageViewEngine::focusHotspot(int32_t index)
{
    if (slot_)
        hotspots_.focusHotspot(*slot_, index);
}

uint8_t PageViewEngine::tableAt(const foundation::Point& p, uint32_t& key) const
{
    // Gives the caller a defined key even without a slot.
    key = 0;
    return slot_ ? painter_.tableAt(*slot_, p, key) : 0;
}

bool PageViewEngine::dragTable(const foundation::Point& delta, bool repaint, foundation::Rect& area, int64_t which)
{
    return slot_ && painter_.dragTable(*slot_, delta, repaint, area, which);
}

void PageViewEngine::resetTableOffsets()
{
    if (slot_)
        PagePainter::resetTableOffsets(*slot_);
}

void PageViewEngine::resetPageOverlays()
{
    if (slot_)
        PageHotspots::resetPageOverlays(*slot_);
}

} // namespace engine
