/*
 * Collects the extents of a line's fonts, objects and text, then derives its height and baseline;
 * also resolves a block's margins to indents and a content width. Font extents count only once a
 * non-blank character was added.
 */
#include "reader/engine/layout/LineGeometry.h"

#include "foundation/text/CharTables.h"

namespace engine {

void LineMetrics::addObject(int32_t height, int32_t baselineOffset, int32_t margin, int32_t alignment)
{
    if (alignment == 3) {
        // A height of 20 with offset 5 and margin 2 gives 17 above the baseline and 7 below,
        // together the height and both margins.
        objectAbove = std::max(objectAbove, height + margin - baselineOffset);
        objectBelow = std::max(objectBelow, baselineOffset + margin);
    } else if (alignment == 1) {
        middleHeight = std::max(middleHeight, height + 2 * margin);
    } else {
        edgeHeight = std::max(edgeHeight, height + 2 * margin);
    }
}

void LineMetrics::addText(const char* text, uint32_t length)
{
    for (uint32_t i = 0; i < length; ++i) {
        if (foundation::charCategory(static_cast<uint8_t>(text[i])) != foundation::CHAR_CATEGORY_SPACE_SEPARATOR) {
            flags |= LINE_HAS_TEXT;
            return;
        }
    }
}

int32_t LineMetrics::above() const
{
    return (flags & LINE_HAS_TEXT) ? std::max(objectAbove, textAscent) : objectAbove;
}

int32_t LineMetrics::below() const
{
    return (flags & LINE_HAS_TEXT) ? std::max(objectBelow, textDescent) : objectBelow;
}

int32_t LineMetrics::height() const
{
    return std::max({edgeHeight, above() + below(), middleHeight});
}

int32_t LineMetrics::baseline() const
{
    // Height left over by a taller middle or edge object is halved: 12 above, 4 below and a middle
    // height of 30 put the baseline at 19.
    return above() + (height() - below() - above()) / 2;
}

void LineIndents::resolve(const BlockFormat& format, int32_t regionWidth, int32_t fontSize, bool firstLine)
{
    left = resolveLength(format.leftMargin, fontSize, regionWidth);
    right = resolveLength(format.rightMargin, fontSize, regionWidth);
    if (firstLine)
        left += resolveLength(format.firstLineIndent, fontSize, regionWidth);
}

int32_t LineIndents::availableWidth(int32_t regionWidth, bool boxed)
{
    int32_t available = regionWidth - (boxed ? 4 : 0) - right - left;
    if (available < 0) {
        // The members themselves are zeroed, so left and right must be read after this call.
        left = right = 0;
        available = regionWidth - (boxed ? 4 : 0);
    }
    return available;
}

} // namespace engine
