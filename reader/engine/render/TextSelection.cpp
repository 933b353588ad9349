/*
 * Sets the two anchors of a selection and keeps the highlight on the screen in step with them.
 * selectWordAt and anchorFromWordCursor change an anchor; updateSelectionArea then rebuilds the
 * area through collectRangeArea and inverts what differs from the stored one. Highlighting
 * inverts, so drawing the same area twice erases it, and the slot's stored area has to match what
 * the screen shows. Both walks over the display list carry a TableTracker, because items in a
 * clipped table keep their unscrolled layout places.
 */
#include "reader/engine/render/TextSelection.h"

#include "foundation/ui/Canvas.h"
#include "reader/engine/render/AreaRects.h"
#include "reader/engine/render/PagePainter.h"

#include <algorithm>
#include <string>
#include <vector>

namespace engine {

using foundation::ByteString;
using foundation::HitArea;
using foundation::Point;
using foundation::Rect;

namespace {

// The walk's view of clipped tables: where their scroll area is and how far
// they are scrolled, from a clipped table's box to its end.
struct TableTracker {
    // clip and scrolled count only while this is true.
    bool inTable = false;
    Rect clip{};
    Point scrolled{};

    // True when the item was a table's start or end.
    bool follow(PagePainter& painter, PageSlot& slot, const DisplayListCursor& c)
    {
        if (c.kind() == ITEM_TABLE_BOX) {
            const TableBox& table = slot.list.record<TableBox>(c.recordIndex());
            if (PagePainter::isClipped(table))
                inTable = painter.visibleTableOffset(slot.record, table.visible,
                                                     slot.list.entry(c.index).position & POSITION_MASK, clip, scrolled);
            return true;
        }
        if (c.kind() == ITEM_CONTROL && slot.list.record<ControlItem>(c.recordIndex()).kind == CONTROL_END_OF_TABLE) {
            inTable = false;
            return true;
        }
        return false;
    }
    // A box in layout places as it shows on the screen.
    Rect shown(const Rect& box) const
    {
        // With scrolled.x 120, a box at x 300 shows at x 180, then is cut to clip.
        return inTable ? clippedRect({box.x - scrolled.x, box.y - scrolled.y, box.width, box.height}, clip) : box;
    }
};

} // namespace

void TextSelection::clearSelection(PageSlot* slot)
{
    if (!slot)
        return;
    SlotSelection& s = slot->selection;
    s.first.word.clear();
    s.second.word.clear();
    if (s.area.isEmpty())
        return;
    // Inverting the still highlighted area once more erases it, so the reset has to come after the
    // drawing.
    foundation::Canvas& canvas = painter_.canvas();
    canvas.beginDraw();
    s.area.drawHighlight(canvas);
    canvas.endDraw();
    s.area.reset();
}

bool TextSelection::selectWordAt(PageSlot* slot, const Point& point, bool second)
{
    if (!slot || slot->list.entryCount() == 0)
        return false;
    DisplayList& list = slot->list;
    TableTracker table;
    bool lineFound = false, remembered = false, stopped = false;
    DisplayListCursor at;
    DisplayListCursor c = DisplayListCursor::atStart(list);
    for (; !c.isAtEnd() && !stopped; c.advance()) {
        if (table.follow(painter_, *slot, c))
            continue;
        const uint32_t i = c.recordIndex();
        switch (c.kind()) {
        case ITEM_LINE_BOX: {
            // The next line box means the point lies right of everything on its line, so the last
            // item remembered is taken; a line without one selects nothing. The break leaves only
            // the switch, and stopped ends the walk.
            if (lineFound) {
                if (!remembered)
                    return false;
                stopped = true;
                break;
            }
            const LineBox& line = list.record<LineBox>(i);
            lineFound = table.shown({line.x, line.y, line.width, line.height}).contains(point);
            break;
        }
        case ITEM_TEXT_RUN: {
            if (!lineFound)
                break;
            const TextRun& run = list.textRun(i);
            at = c;
            remembered = true;
            // Only the right edge is tested, so a gap belongs to the run after it: with runs at
            // 10-50 and 60-90, x 55 picks the second.
            stopped = point.x < run.x + run.width;
            break;
        }
        case ITEM_OBJECT: {
            const InlineObjectItem& item = list.object(i);
            // An object outside the text flow is hit by its own box, whether or not the point's
            // line has been found.
            if (!(item.flags & OBJECT_FLOWS)) {
                if (table.shown({item.x, item.y, item.width, item.height}).contains(point)) {
                    at = c;
                    stopped = true;
                }
            } else if (lineFound) {
                at = c;
                remembered = true;
                stopped = point.x < item.x + item.width;
            }
            break;
        }
        default: break;
        }
    }
    if (!stopped)
        return false;
    SelectionAnchor& anchor = second ? slot->selection.second : slot->selection.first;
    // Two copies of the hit cursor step apart, one back and one forward, and their positions bound
    // the word.
    DisplayListCursor start = at, end = at;
    wordStep(start, false, false);
    wordStep(end, true, false);
    anchor.cursor = start;
    anchor.word = {list.positionAt(start), list.positionAt(end)};
    updateSelectionArea(*slot, true);
    return true;
}

// Without redraw the stored area still belongs to the earlier anchors, and paintSelection rebuilds
// only an empty one, so updateSelectionArea has to follow.
bool TextSelection::anchorFromWordCursor(PageSlot* slot, bool second, bool redraw)
{
    if (!takeWordCursor(slot, second))
        return false;
    if (redraw)
        updateSelectionArea(*slot, true);
    return true;
}

bool TextSelection::collectRangeArea(PageSlot& slot, const DisplayListCursor& start, const DisplayListCursor& end,
                                     HitArea& out) const
{
    out.reset();
    DisplayList& list = slot.list;
    TableTracker table;
    std::vector<Rect> rects;
    LineBox line;
    bool open = false;
    int32_t runStart = 0, runEnd = 0;
    auto closeRun = [&] {
        if (!open)
            return;
        open = false;
        // The space above and below the line stays unhighlighted: y 100, height 30, spaces 4 and 6
        // give top 104 and height 20.
        const int32_t top = line.y - (table.inTable ? table.scrolled.y : 0) + line.spaceAbove;
        Rect r{runStart, top, runEnd - runStart, line.height - line.spaceAbove - line.spaceBelow};
        if (table.inTable)
            r = clippedRect(r, table.clip);
        if (r.width > 0 && r.height > 0)
            rects.push_back(r);
    };
    // Keeps the first left edge and the latest right edge, so gaps between words are covered too:
    // 10-50 and 60-90 become 10-90.
    auto extend = [&](int32_t from, int32_t to) {
        if (!open) {
            open = true;
            runStart = from;
        }
        runEnd = to;
    };
    // Starts at the list's beginning, not at start, so that the line and table state are already
    // right when the range opens in the middle of a line.
    for (DisplayListCursor c = DisplayListCursor::atStart(list); !c.isAtEnd() && c.index < end.index; c.advance()) {
        const bool inRange = c.index >= start.index;
        const uint32_t kind = c.kind();
        // closeRun reads line and table by reference, so the run must be closed before either
        // changes below.
        if (kind == ITEM_TABLE_BOX || kind == ITEM_LINE_BOX)
            closeRun();
        if (kind == ITEM_CONTROL && table.inTable &&
            list.record<ControlItem>(c.recordIndex()).kind == CONTROL_END_OF_TABLE)
            closeRun();
        if (table.follow(painter_, slot, c))
            continue;
        const uint32_t i = c.recordIndex();
        switch (kind) {
        case ITEM_LINE_BOX: line = list.record<LineBox>(i); break;
        case ITEM_TEXT_RUN:
            if (inRange) {
                const TextRun& run = list.textRun(i);
                extend(run.x, run.x + run.width);
            }
            break;
        case ITEM_CONTROL:
            if (inRange && open && list.record<ControlItem>(i).kind == CONTROL_HYPHEN)
                runEnd += int32_t(list.record<ControlItem>(i).argument);
            break;
        case ITEM_OBJECT:
            if (inRange) {
                const InlineObjectItem& item = list.object(i);
                if (item.flags & OBJECT_FLOWS) {
                    extend(item.x, item.x + item.width);
                } else {
                    const Rect r = table.shown({item.x, item.y, item.width, item.height});
                    if (r.width > 0 && r.height > 0)
                        rects.push_back(r);
                }
            }
            break;
        default: break;
        }
    }
    // The last line in the range has no later line box to close it.
    closeRun();
    if (rects.empty())
        return true;
    return setAreaRects(out, rects);
}

void TextSelection::updateSelectionArea(PageSlot& slot, bool draw)
{
    HitArea fresh;
    DisplayListCursor start, end;
    // A failure leaves fresh empty, so the drawing below just erases the old area.
    if (!selectionCursors(&slot, start, end) || !collectRangeArea(slot, start, end, fresh))
        fresh.reset();
    HitArea& old = slot.selection.area;
    if (draw) {
        foundation::Canvas& canvas = painter_.canvas();
        canvas.beginDraw();
        HitArea changed;
        if (old.xorRects(fresh, changed)) {
            changed.drawHighlight(canvas);
        } else {
            // Without the difference, both are inverted whole: the overlap flips twice and stays
            // highlighted.
            old.drawHighlight(canvas);
            fresh.drawHighlight(canvas);
        }
        canvas.endDraw();
    }
    old.reset();
    old.moveFrom(fresh);
}

void TextSelection::paintSelection(PageSlot& slot)
{
    if (isSelectionEmpty(&slot))
        return;
    // Built without drawing, since the next line inverts the area and a second inversion would
    // cancel it.
    if (slot.selection.area.isEmpty())
        updateSelectionArea(slot, false);
    slot.selection.area.drawHighlight(painter_.canvas());
}

} // namespace engine
