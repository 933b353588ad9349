// The page fuzz targets' hotspot pass over a page shown: a painter with the
// set-up's font size and columns builds the slot's hotspots afresh, focuses
// the first few in turn and, if asked, clears the focus.
#pragma once

#include "fuzz/support/MarkupPages.h"
#include "reader/engine/render/PageHotspots.h"
#include "reader/engine/render/PagePainter.h"

#include <algorithm>
#include <cstdint>

namespace fuzzing {

inline void focusPageHotspots(const PageSetup& setup, engine::LayoutEngine& engine, engine::PageSlot& slot,
    uint32_t most, bool clearFocus)
{
    engine::PaintSettings settings;
    settings.fontSizeOffset = setup.fontSize;
    settings.columnCount = setup.columns;
    engine::PagePainter painter(sharedCanvas().canvas, settings);
    painter.setGeometry(&engine.geometry());
    engine::PageHotspots hotspots(painter);
    engine::PageHotspots::invalidateHotspots(slot);
    if (!hotspots.ensureHotspots(slot))
        return;
    const int32_t n = int32_t(std::min<uint32_t>(slot.hotspots.count(), most));
    for (int32_t i = 0; i < n; ++i)
        hotspots.focusHotspot(slot, i);
    if (clearFocus)
        hotspots.focusHotspot(slot, -1);
}

} // namespace fuzzing
