/*
 * Turns a text position into the place of the item that shows it and then into a fraction of the
 * page, and measures spaces and text runs anew under their styles. Both walk the display list in
 * order, because an item's place or style depends on the boxes or style items before it.
 */
#include "reader/engine/layout/PageFraction.h"

#include "foundation/ui/Canvas.h"

namespace engine {

bool pageFraction(DisplayList& list, uint32_t position, const PageGeometry& geometry, int32_t& fraction)
{
    const uint32_t n = list.entryCount();
    if (n == 0)
        return false;
    int64_t last = -1;
    for (uint32_t i = 0; i < n; ++i) {
        if ((list.entry(i).position & POSITION_MASK) <= position)
            last = i;
    }
    if (last < 0)
        return false;
    uint32_t target = static_cast<uint32_t>(last);
    // An exact match is the target, otherwise the item after it. With entries at 10, 20 and 30,
    // position 20 gives index 1, 25 gives index 2, and 35 runs off the list, which yields 255 if
    // endPosition is at least 35.
    if ((list.entry(target).position & POSITION_MASK) < position)
        ++target;
    if (target >= n) {
        if (list.endPosition < position)
            return false;
        fraction = 255;
        return true;
    }

    // One walk to the item: the nearest box before it and the table open
    // around that box.
    int32_t boxKind = -1;
    foundation::Point box;
    bool inTable = false;
    foundation::Point table;
    DisplayListCursor c = DisplayListCursor::atStart(list);
    for (; c.index < target; c.advance()) {
        const uint32_t kind = c.kind();
        if (kind == ITEM_TABLE_BOX) {
            const TableBox& t = list.record<TableBox>(c.recordIndex());
            boxKind = ITEM_TABLE_BOX;
            box = table = {t.box.x, t.box.y};
            inTable = true;
        } else if (kind == ITEM_LINE_BOX) {
            const LineBox& l = list.record<LineBox>(c.recordIndex());
            boxKind = ITEM_LINE_BOX;
            box = {l.x, l.y};
        } else if (kind == ITEM_CONTROL && list.record<ControlItem>(c.recordIndex()).kind == CONTROL_END_OF_TABLE) {
            inTable = false;
        }
    }
    foundation::Point point;
    // An object that does not flow has its own place; text and flowing objects take that of the
    // nearest box before them.
    if (c.kind() == ITEM_OBJECT && !(list.object(c.recordIndex()).flags & OBJECT_FLOWS)) {
        const InlineObjectItem& o = list.object(c.recordIndex());
        point = {o.x, o.y};
    } else if (c.kind() == ITEM_LINE_BOX || c.kind() == ITEM_TABLE_BOX) {
        if (c.kind() == ITEM_LINE_BOX) {
            const LineBox& l = list.record<LineBox>(c.recordIndex());
            // A line in a table takes the table's x, and its y counts from the table's top: 30 in
            // a table at 100 is 130.
            point = inTable ? foundation::Point{table.x, table.y + l.y} : foundation::Point{l.x, l.y};
        } else {
            const TableBox& t = list.record<TableBox>(c.recordIndex());
            point = {t.box.x, t.box.y};
        }
    } else if (boxKind < 0) {
        return false;
    } else if (boxKind == ITEM_LINE_BOX && inTable) {
        // Lines inside a table are placed from the table's top.
        point = {table.x, table.y + box.y};
    } else {
        point = box;
    }
    fraction = geometry.stackedFraction(point);
    return true;
}

void remeasureList(DisplayList& list, foundation::Canvas& canvas, int32_t codePage,
                   const std::function<void(const StyleChange*)>& applyStyle)
{
    const StyleChange* pending = nullptr;
    bool apply = true; // the record's style at the start
    int32_t spaceWidth = 0;
    for (DisplayListCursor c = DisplayListCursor::atStart(list); !c.isAtEnd(); c.advance()) {
        const uint32_t kind = c.kind();
        if (kind == ITEM_STYLE) {
            // Only remembered here: of several style items in a row just the last is applied,
            // right before something is measured.
            pending = &list.style(c.recordIndex());
            apply = true;
            continue;
        }
        if (kind != ITEM_CONTROL && kind != ITEM_TEXT_RUN)
            continue;
        if (apply) {
            applyStyle(pending);
            // The width of a space depends on the style just applied, so it is measured once per
            // change and reused for the spaces that follow.
            spaceWidth = canvas.textExtent(" ", 1).width;
            apply = false;
        }
        if (kind == ITEM_TEXT_RUN) {
            list.textRun(c.recordIndex()).measure(canvas, codePage);
        } else {
            ControlItem& control = list.record<ControlItem>(c.recordIndex());
            if (control.kind == CONTROL_SPACE)
                control.argument = static_cast<uint32_t>(spaceWidth);
        }
    }
}

} // namespace engine
