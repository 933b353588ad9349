// Where a text position lies on a laid-out page, as a fraction of 256 of
// the page's stacked columns, and re-measuring a carried list after the
// fonts changed.
#pragma once

#include "reader/engine/page/DisplayList.h"
#include "reader/engine/page/PageGeometry.h"

#include <functional>

namespace foundation {
class Canvas;
}

namespace engine {

// False when the list is empty or the position lies before it or past its
// end; 255 when it lies at the list's end.
bool pageFraction(DisplayList& list, uint32_t position, const PageGeometry& geometry, int32_t& fraction);

// Measures the space controls and text runs of a carried list again.
// applyStyle(nullptr) sets the record's own style, else the item's.
void remeasureList(DisplayList& list, foundation::Canvas& canvas, int32_t codePage,
                   const std::function<void(const StyleChange*)>& applyStyle);

} // namespace engine
