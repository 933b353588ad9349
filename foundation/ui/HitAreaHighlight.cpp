// The parts of hit areas that reach the window elements: the element of an
// embedded object, and the inverted highlight drawn through the canvas.
#include "foundation/geometry/HitArea.h"

#include "foundation/ui/Canvas.h"
#include "foundation/ui/ElementOwner.h"

#include <vector>

namespace foundation {

WindowElement* HitArea::objectElement() const
{
    auto* owner = dynamic_cast<ElementOwner*>(object.get());
    return owner ? owner->ownedElement() : nullptr;
}

void HitArea::drawHighlight(Canvas& canvas) const
{
    canvas.clipTo(clip);
    const int32_t previous = canvas.setInvertMode(1);
    canvas.setPenColor({0x00FFFFFF});
    switch (kind) {
    case HIT_AREA_RECT:
        canvas.setFillColor({0x00FFFFFF});
        canvas.drawRect(shape, true);
        break;
    case HIT_AREA_CIRCLE:
        canvas.drawCircle({shape.x, shape.y}, radius, false);
        break;
    case HIT_AREA_POLYGON:
        if (polygon && polygon->count() > 0) {
            // One polyline through the vertices (no closing edge), so each
            // pixel is inverted once.
            std::vector<Point> points;
            for (uint32_t i = 0; i < polygon->count(); ++i)
                points.push_back(*polygon->elementAt(i));
            canvas.drawPolyline(points.data(), points.size());
        }
        break;
    case HIT_AREA_RECTS:
        canvas.setFillColor({0x00FFFFFF});
        for (uint32_t i = 0; rects && i < rects->count(); ++i)
            canvas.drawRect(*rects->elementAt(i), true);
        break;
    default:
        break;
    }
    canvas.setInvertMode(previous);
    canvas.resetClip();
}

} // namespace foundation
