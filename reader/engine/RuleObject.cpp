/*
 * Draws two one-pixel-offset lines, centred in the box, at a width resolved anew on each draw.
 * setColour derives the dark colour from the light one, so the two stay matched.
 */
#include "reader/engine/RuleObject.h"

#include "foundation/ui/Canvas.h"
#include "reader/engine/Style.h"

#include <algorithm>

namespace engine {

bool RuleObject::draw(foundation::Canvas& canvas, const foundation::Rect& box, const foundation::Rect*)
{
    const int32_t w = resolveLength(width, 0, box.width);
    // In a box 200 wide, 95 percent gives 190 and an inset of 5 on each side. The min keeps the
    // inset from going negative when the length exceeds the box.
    const int32_t inset = (box.width - std::min(box.width, w)) / 2;
    const int32_t middle = box.y + box.height / 2;
    const int32_t left = box.x + inset, right = box.right() - inset;
    canvas.setPenColor(light);
    canvas.drawLine({left, middle}, {right, middle});
    canvas.setPenColor(dark);
    canvas.drawLine({left + 1, middle + 1}, {right + 1, middle + 1});
    return true;
}

bool RuleObject::naturalSize(foundation::Size& size, bool& skipWhenEmpty, bool& keepAspect)
{
    size = {0x0FFFFFFF, 4};
    skipWhenEmpty = true;
    keepAspect = false;
    return true;
}

void RuleObject::setColour(foundation::Color c)
{
    light = c;
    uint8_t r, g, b;
    c.getRgb(r, g, b);
    dark.setRgb(r / 2, g / 2, b / 2);
}

} // namespace engine
