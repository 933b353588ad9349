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

enum WordClass { TRANSPARENT, WORD, SEPARATOR };

WordClass classOf(const DisplayListCursor& c)
{
    switch (c.kind()) {
    case ITEM_TEXT_RUN:
    case ITEM_OBJECT: return WORD;
    case ITEM_CONTROL:
        return c.list->record<ControlItem>(c.recordIndex()).kind == CONTROL_HYPHEN ? WORD : SEPARATOR;
    case ITEM_BLOCK_FORMAT:
    case ITEM_LINE_BOX:
    case ITEM_STYLE: return TRANSPARENT;
    default: return SEPARATOR;
    }
}

void stepBack(DisplayListCursor& c)
{
    --c.index;
    --c.counters[c.list->entry(c.index).kind];
}

// A cursor of this slot's list that still lies inside it.
bool belongsTo(const DisplayListCursor& c, const PageSlot& slot)
{
    return c.list == &slot.list && c.index <= slot.list.entryCount();
}

bool anchorSet(const SelectionAnchor& a, const PageSlot& slot)
{
    return !a.word.isEmpty() && belongsTo(a.cursor, slot);
}

// The walk's view of clipped tables: where their scroll area is and how far
// they are scrolled, from a clipped table's box to its end.
struct TableTracker {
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
        return inTable ? clippedRect({box.x - scrolled.x, box.y - scrolled.y, box.width, box.height}, clip) : box;
    }
};

} // namespace

bool wordStep(DisplayListCursor& cursor, bool forward, bool seekWord)
{
    if (!cursor.list)
        return !seekWord;
    for (;;) {
        if (forward) {
            if (cursor.isAtEnd())
                return !seekWord;
        } else {
            if (cursor.index == 0)
                return !seekWord;
            stepBack(cursor);
        }
        const WordClass c = classOf(cursor);
        if (c != TRANSPARENT && (c == WORD) == seekWord) {
            if (!forward)
                cursor.advance();
            return true;
        }
        if (forward)
            cursor.advance();
    }
}

void skipWords(DisplayListCursor& cursor, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        wordStep(cursor, true, true);
        wordStep(cursor, true, false);
    }
}

bool textBetween(const DisplayListCursor& start, const DisplayListCursor& end, ByteString& out)
{
    out = ByteString();
    if (!start.list)
        return true;
    std::string text;
    bool added = false;
    for (DisplayListCursor c = start; !c.isAtEnd() && c.index < end.index; c.advance()) {
        if (c.kind() == ITEM_TEXT_RUN) {
            text += c.list->textRun(c.recordIndex()).text.view();
            added = true;
        } else if (c.kind() == ITEM_CONTROL && c.list->record<ControlItem>(c.recordIndex()).kind != CONTROL_HYPHEN &&
                   added) {
            text += ' ';
            added = false;
        }
    }
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return true;
    const size_t last = text.find_last_not_of(' ');
    out = ByteString(text.data() + first, uint32_t(last + 1 - first));
    return out.length() == last + 1 - first;
}

bool TextSelection::isSelectionEmpty(const PageSlot* slot)
{
    return !slot || !anchorSet(slot->selection.first, *slot) || !anchorSet(slot->selection.second, *slot);
}

bool TextSelection::selectionCursors(PageSlot* slot, DisplayListCursor& start, DisplayListCursor& end)
{
    if (isSelectionEmpty(slot))
        return false;
    const SelectionAnchor& first = slot->selection.first;
    const SelectionAnchor& second = slot->selection.second;
    const bool secondFirst = second.word.start < first.word.start;
    start = secondFirst ? second.cursor : first.cursor;
    end = secondFirst ? first.cursor : second.cursor;
    wordStep(end, true, false);
    return true;
}

void TextSelection::selectionRange(PageSlot* slot, TextRange& out)
{
    DisplayListCursor start, end;
    if (!selectionCursors(slot, start, end)) {
        out.clear();
        return;
    }
    out.start = slot->list.positionAt(start);
    out.end = slot->list.positionAt(end);
}

bool TextSelection::selectedText(PageSlot* slot, ByteString& out)
{
    DisplayListCursor start, end;
    if (!slot)
        return false;
    if (!selectionCursors(slot, start, end)) {
        out = ByteString();
        return true;
    }
    return textBetween(start, end, out);
}

void TextSelection::pageOpeningWords(PageSlot* slot, ByteString& out)
{
    out = ByteString();
    if (!slot)
        return;
    const DisplayListCursor start = DisplayListCursor::atStart(slot->list);
    DisplayListCursor end = start;
    skipWords(end, 3);
    textBetween(start, end, out);
}

bool TextSelection::selectionPictureReference(PageSlot* slot, ByteString* text)
{
    DisplayListCursor start, end;
    if (!selectionCursors(slot, start, end))
        return false;
    for (DisplayListCursor c = start; !c.isAtEnd() && c.index < end.index; c.advance()) {
        if (c.kind() != ITEM_OBJECT)
            continue;
        const InlineObjectItem& item = slot->list.object(c.recordIndex());
        if (item.object && item.object->pictureReference(text))
            return true;
    }
    return false;
}

void TextSelection::clearSelection(PageSlot* slot)
{
    if (!slot)
        return;
    SlotSelection& s = slot->selection;
    s.first.word.clear();
    s.second.word.clear();
    if (s.area.isEmpty())
        return;
    foundation::Canvas& canvas = painter_.canvas();
    canvas.beginDraw();
    s.area.drawHighlight(canvas);
    canvas.endDraw();
    s.area.reset();
}

Rect TextSelection::selectionBounds(const PageSlot* slot)
{
    return slot ? slot->selection.area.bounds() : Rect{};
}

Point TextSelection::selectionAnchorPoint(const PageSlot* slot)
{
    return slot ? slot->selection.area.anchorPoint() : Point{};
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
            stopped = point.x < run.x + run.width;
            break;
        }
        case ITEM_OBJECT: {
            const InlineObjectItem& item = list.object(i);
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
    DisplayListCursor start = at, end = at;
    wordStep(start, false, false);
    wordStep(end, true, false);
    anchor.cursor = start;
    anchor.word = {list.positionAt(start), list.positionAt(end)};
    updateSelectionArea(*slot, true);
    return true;
}

bool TextSelection::takeWordCursor(PageSlot* slot, bool second)
{
    if (!slot || !anchorSet(slot->selection.wordCursor, *slot))
        return false;
    SlotSelection& s = slot->selection;
    (second ? s.second : s.first) = s.wordCursor;
    return true;
}

bool TextSelection::anchorFromWordCursor(PageSlot* slot, bool second, bool redraw)
{
    if (!takeWordCursor(slot, second))
        return false;
    if (redraw)
        updateSelectionArea(*slot, true);
    return true;
}

bool TextSelection::previousWord(PageSlot& slot, SelectionAnchor& anchor)
{
    DisplayListCursor c = anchor.cursor;
    if (!wordStep(c, false, true)) {
        c = DisplayListCursor::atEnd(slot.list);
        if (!wordStep(c, false, true))
            return false;
    }
    anchor.word.end = slot.list.positionAt(c);
    stepBack(c);
    wordStep(c, false, false);
    anchor.word.start = slot.list.positionAt(c);
    anchor.cursor = c;
    return true;
}

bool TextSelection::nextWord(PageSlot& slot, SelectionAnchor& anchor)
{
    DisplayListCursor c = anchor.cursor;
    wordStep(c, true, false);
    if (!wordStep(c, true, true)) {
        c = DisplayListCursor::atStart(slot.list);
        if (!wordStep(c, true, true))
            return false;
    }
    DisplayListCursor end = c;
    wordStep(end, true, false);
    anchor.cursor = c;
    anchor.word = {slot.list.positionAt(c), slot.list.positionAt(end)};
    return true;
}

bool TextSelection::moveWordCursor(PageSlot* slot, int32_t direction)
{
    if (!slot || direction < WORD_LINE_UP || direction > WORD_PREVIOUS)
        return false;
    SelectionAnchor& cursor = slot->selection.wordCursor;
    if (!anchorSet(cursor, *slot)) {
        const bool atStart = direction == WORD_LINE_DOWN || direction == WORD_NEXT;
        cursor.cursor = atStart ? DisplayListCursor::atStart(slot->list) : DisplayListCursor::atEnd(slot->list);
        cursor.word.clear();
    }
    DisplayListCursor& c = cursor.cursor;
    switch (direction) {
    case WORD_LINE_UP: {
        if (!previousWord(*slot, cursor))
            return false;
        // Back to the line's box, wrapping once from the list's start.
        bool wrapped = false;
        do {
            if (c.index == 0) {
                if (wrapped || slot->list.entryCount() == 0)
                    break;
                wrapped = true;
                c = DisplayListCursor::atEnd(slot->list);
            }
            stepBack(c);
        } while (c.kind() != ITEM_LINE_BOX);
        return previousWord(*slot, cursor) && nextWord(*slot, cursor);
    }
    case WORD_LINE_DOWN:
        if (!c.isAtEnd()) {
            do
                c.advance();
            while (!c.isAtEnd() && c.kind() != ITEM_LINE_BOX);
        }
        return previousWord(*slot, cursor) && nextWord(*slot, cursor);
    case WORD_NEXT: return nextWord(*slot, cursor);
    default: return previousWord(*slot, cursor);
    }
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
        const int32_t top = line.y - (table.inTable ? table.scrolled.y : 0) + line.spaceAbove;
        Rect r{runStart, top, runEnd - runStart, line.height - line.spaceAbove - line.spaceBelow};
        if (table.inTable)
            r = clippedRect(r, table.clip);
        if (r.width > 0 && r.height > 0)
            rects.push_back(r);
    };
    auto extend = [&](int32_t from, int32_t to) {
        if (!open) {
            open = true;
            runStart = from;
        }
        runEnd = to;
    };
    for (DisplayListCursor c = DisplayListCursor::atStart(list); !c.isAtEnd() && c.index < end.index; c.advance()) {
        const bool inRange = c.index >= start.index;
        const uint32_t kind = c.kind();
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
    closeRun();
    if (rects.empty())
        return true;
    return setAreaRects(out, rects);
}

void TextSelection::updateSelectionArea(PageSlot& slot, bool draw)
{
    HitArea fresh;
    DisplayListCursor start, end;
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
    if (slot.selection.area.isEmpty())
        updateSelectionArea(slot, false);
    slot.selection.area.drawHighlight(painter_.canvas());
}

} // namespace engine
