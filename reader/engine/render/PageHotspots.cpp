/*
 * Builds the list of clickable areas for a page slot and moves the keyboard focus among them.
 * ensureHotspots runs the builders in a fixed order: the painter must place the text before the
 * link walk can read the run positions, and the note marks it gathers on the way become areas
 * last. The result is kept in the slot under hotspotsBuilt until it is invalidated, and any
 * failure empties it again. Script strings are escaped here because generated commands travel as
 * link targets.
 */
#include "reader/engine/render/PageHotspots.h"

#include "foundation/text/CodePage.h"
#include "foundation/geometry/LinkValue.h"
#include "foundation/stores/AnnotationStore.h"
#include "reader/engine/render/AreaRects.h"

#include <algorithm>
#include <string>
#include <vector>

namespace engine {

using foundation::ByteString;
using foundation::HitArea;
using foundation::Point;
using foundation::Rect;
using foundation::RefPtr;

namespace {

ByteString bytesOf(const std::string& s)
{
    return ByteString(s.data(), uint32_t(s.size()));
}

bool isEmpty(const Rect& r)
{
    return r.width <= 0 || r.height <= 0;
}

// One area of the rectangles carrying the link.
bool appendLinkArea(foundation::HitAreaList& hotspots, const std::vector<Rect>& rects,
                    const RefPtr<foundation::LinkValue>& link)
{
    // Nothing to cover is not a failure. If the rectangles cannot be set below, the area already
    // appended stays behind until ensureHotspots clears the list.
    if (rects.empty() || !link)
        return true;
    HitArea& area = hotspots.append();
    if (!setAreaRects(area, rects))
        return false;
    area.link = link;
    return true;
}

} // namespace

// Undoes escapeScriptString: a\"b becomes a"b and a doubled backslash becomes one. A lone
// backslash at the very end has nothing after it and disappears.
ByteString unescapeScriptString(const ByteString& text)
{
    if (text.view().find('\\') == std::string_view::npos)
        return text;
    std::string out;
    for (uint32_t i = 0; i < text.length(); ++i) {
        const char c = char(text.data()[i]);
        if (c == '\\') {
            if (++i < text.length())
                out += char(text.data()[i]);
            continue;
        }
        out += c;
    }
    return bytesOf(out);
}

ByteString escapeScriptString(const ByteString& text)
{
    std::string out;
    for (uint32_t i = 0; i < text.length(); ++i) {
        const char c = char(text.data()[i]);
        if (c == '\\' || c == '\'' || c == '"')
            out += '\\';
        out += c;
    }
    return bytesOf(out);
}

// The buffer holds one byte per unit and starts out full of question marks. A nonzero answer from
// the conversion gives an empty text.
ByteString noteTextBytes(const char16_t* units, uint32_t count)
{
    if (!units || count == 0)
        return {};
    std::string bytes(count, '?');
    if (foundation::wideToBytesPerUnit(units, int32_t(count), foundation::CODE_PAGE_1252,
                                       reinterpret_cast<uint8_t*>(bytes.data())))
        return {};
    bytes.erase(std::remove(bytes.begin(), bytes.end(), '\0'), bytes.end());
    return bytesOf(bytes);
}

void PageHotspots::invalidateHotspots(PageSlot& slot)
{
    slot.hotspots.clear();
    slot.hotspotsBuilt = false;
}

// The early return leaves the selection area alone when no hotspots were built.
void PageHotspots::resetPageOverlays(PageSlot& slot)
{
    if (!slot.hotspotsBuilt)
        return;
    invalidateHotspots(slot);
    slot.selection.area.reset();
}

bool PageHotspots::addCommandHotspot(PageSlot& slot, const HitArea& area, const ByteString& command)
{
    HitArea& added = slot.hotspots.append();
    if (!added.assign(area))
        return false;
    added.setClip(area.clip);
    added.link = RefPtr<foundation::LinkValue>(
        new foundation::LinkValue(foundation::LINK_SCRIPT, foundation::LINK_FROM_GENERATED));
    added.link->target = command;
    return true;
}

// The bookmark id is the one the painter stored while painting the page, and a negative id means
// no tip. The note is escaped because it goes between double quotes in the command.
bool PageHotspots::addBookmarkTip(PageSlot& slot)
{
    if (slot.bookmarkId < 0 || !annotations_)
        return true;
    uint32_t count = 0;
    const char16_t* note = annotations_->annotationText(uint32_t(slot.bookmarkId), &count);
    if (!note || count == 0)
        return true;
    const ByteString text = escapeScriptString(noteTextBytes(note, count));
    std::string command = "display_tip(\"";
    command.append(reinterpret_cast<const char*>(text.data()), text.length());
    command += "\",1)";
    const Rect mark = painter_.bookmarkMarkRect();
    HitArea area;
    // Two pixels more on each side: the 7 by 7 mark gets an 11 by 11 target.
    area.setRect({mark.x - 2, mark.y - 2, mark.width + 4, mark.height + 4});
    return addCommandHotspot(slot, area, bytesOf(command));
}

// A clipped table at position 120 gets three areas with the commands move_table(120),
// move_table(120,-40) and move_table(120,40) for its corner, left and right strips. The number is
// the masked position that also keys the table's scroll offset. Without scroller pictures a table
// gets none.
bool PageHotspots::addTableControls(PageSlot& slot)
{
    DisplayList& list = slot.list;
    for (DisplayListCursor c = DisplayListCursor::atStart(list); !c.isAtEnd(); c.advance()) {
        if (c.kind() != ITEM_TABLE_BOX)
            continue;
        const TableBox& table = list.record<TableBox>(c.recordIndex());
        Rect area, corner, left, right;
        if (!PagePainter::isClipped(table) || !painter_.tableScrollerRects(table.visible, area, corner, left, right))
            continue;
        const std::string key = "move_table(" + std::to_string(list.entry(c.index).position & POSITION_MASK);
        const Rect rects[3] = {corner, left, right};
        const std::string ends[3] = {")", ",-40)", ",40)"};
        for (int i = 0; i < 3; ++i) {
            HitArea hit;
            hit.setRect(rects[i]);
            if (!addCommandHotspot(slot, hit, bytesOf(key + ends[i])))
                return false;
        }
    }
    return true;
}

// Walks the list once, joining neighbouring items under the same link into one rectangle per line
// and collecting those rectangles until the link changes. It needs the run positions stored by
// positionPage and restarts the annotation ranges for itself.
bool PageHotspots::addLinkAreas(PageSlot& slot)
{
    DisplayList& list = slot.list;
    startAnnotationRanges(slot, annotations_, painter_.settings().textColor, true);
    AnnotationRangeTracker* tracker = slot.tracker.get();
    RefPtr<foundation::LinkValue> link, styleLink;
    bool linkIsNote = false;
    // The text of each note is one area, added after the walk.
    std::vector<std::pair<RefPtr<foundation::LinkValue>, std::vector<Rect>>> notes;
    std::vector<Rect> rects;
    LineBox line;
    bool inTable = false, open = false;
    int32_t innerTables = 0; // open inside the clipped table: they scroll with it
    Rect clip{};
    Point scrolled{};
    int32_t runStart = 0, runEnd = 0;

    // Turns the open span into a rectangle. Run x values were stored with the table's scroll
    // already taken off, but line is the untouched record, so only y is corrected here. Parts
    // outside the table's clip are cut off, and a span wholly outside leaves no rectangle.
    auto closeRun = [&] {
        if (!open)
            return;
        open = false;
        Rect r{runStart, line.y - (inTable ? scrolled.y : 0) + line.spaceAbove, runEnd - runStart,
               line.height - line.spaceAbove - line.spaceBelow};
        if (inTable)
            r = clippedRect(r, clip);
        if (!isEmpty(r))
            rects.push_back(r);
    };
    // Only the first item sets the start, so the blanks between words are covered too: runs at 10
    // to 40 and 46 to 80 give 10 to 80.
    auto extend = [&](int32_t from, int32_t to) {
        if (!link)
            return;
        if (!open) {
            open = true;
            runStart = from;
        }
        runEnd = to;
    };
    // A note's text can be interrupted by another link, so its rectangles are gathered under the
    // same link pointer until the walk ends. Other links become an area at once.
    auto closeLink = [&]() -> bool {
        closeRun();
        bool ok = true;
        if (linkIsNote && !rects.empty()) {
            auto same = std::find_if(notes.begin(), notes.end(), [&](const auto& n) { return n.first.get() == link.get(); });
            if (same == notes.end())
                notes.emplace_back(link, rects);
            else
                same->second.insert(same->second.end(), rects.begin(), rects.end());
        } else {
            ok = appendLinkArea(slot.hotspots, rects, link);
        }
        rects.clear();
        return ok;
    };
    // Links are compared by pointer, so a style change inside one link does not break its span.
    // The old link is closed before the new one takes over, as closeLink reads link and
    // linkIsNote.
    auto relink = [&]() -> bool {
        RefPtr<foundation::LinkValue> now = tracker ? tracker->mergedLink(styleLink) : styleLink;
        if (now.get() == link.get())
            return true;
        if (!closeLink())
            return false;
        link = now;
        linkIsNote = tracker && link && link.get() == tracker->noteLink().get();
        return true;
    };
    auto addArea = [&](const Rect& box, const RefPtr<foundation::LinkValue>& withLink,
                       const RefPtr<foundation::RefCounted>& object) {
        Rect r = box;
        if (inTable)
            r = clippedRect({box.x - scrolled.x, box.y - scrolled.y, box.width, box.height}, clip);
        if (isEmpty(r))
            return;
        HitArea& area = slot.hotspots.append();
        area.setRect(r);
        area.link = withLink;
        area.object = object;
    };

    for (DisplayListCursor c = DisplayListCursor::atStart(list); !c.isAtEnd(); c.advance()) {
        const uint32_t i = c.recordIndex();
        // The tracker must see every item, but at a style item relinking waits for the case below;
        // here it would still use the previous style's link.
        if (tracker && tracker->advance(list.positionAt(c), true) && c.kind() != ITEM_STYLE && !relink())
            return false;
        switch (c.kind()) {
        case ITEM_LINE_BOX:
            // Closed before line is replaced, because the rectangle takes its height and top from
            // the old line.
            closeRun();
            line = list.record<LineBox>(i);
            break;
        case ITEM_TABLE_BOX: {
            const TableBox& table = list.record<TableBox>(i);
            if (inTable) {
                ++innerTables;
            } else if (PagePainter::isClipped(table)) {
                // The span before the table is closed while inTable is still false, so it is
                // neither shifted nor clipped.
                closeRun();
                inTable = painter_.visibleTableOffset(slot.record, table.visible,
                                                      list.entry(c.index).position & POSITION_MASK, clip, scrolled);
            }
            break;
        }
        case ITEM_CONTROL: {
            const ControlItem& control = list.record<ControlItem>(i);
            if (control.kind == CONTROL_END_OF_TABLE && inTable && innerTables > 0) {
                --innerTables;
            } else if (control.kind == CONTROL_END_OF_TABLE && inTable) {
                closeRun();
                inTable = false;
            } else if (control.kind == CONTROL_HYPHEN && open) {
                // The hyphen's width is its argument; a link that continues on the next line
                // covers it.
                runEnd += int32_t(control.argument);
            }
            break;
        }
        case ITEM_STYLE:
            styleLink = list.style(i).link;
            if (!relink())
                return false;
            break;
        case ITEM_TEXT_RUN: {
            const TextRun& run = list.textRun(i);
            extend(run.x, run.x + run.width);
            break;
        }
        case ITEM_OBJECT: {
            const InlineObjectItem& item = list.object(i);
            const Rect box{item.x, item.y, item.width, item.height};
            // An object in the text flow widens the link's span like a word, while a fixed one
            // gets an area of its own carrying the link.
            if (item.flags & OBJECT_FLOWS)
                extend(item.x, item.x + item.width);
            else if (link)
                addArea(box, link, {});
            // Added besides any link area, with the object in place of a link.
            if (item.object && item.object->hasHitBehaviour())
                addArea(box, {}, item.object);
            break;
        }
        default: break;
        }
    }
    // The last link has no later change to close it.
    if (!closeLink())
        return false;
    for (const auto& note : notes)
        if (!appendLinkArea(slot.hotspots, note.second, note.first))
            return false;
    return true;
}

// The boxes were already cut to the clip of a scrolled table when the painter collected them.
bool PageHotspots::addNoteMarks(PageSlot& slot, const std::vector<NoteMark>& marks)
{
    for (const NoteMark& mark : marks) {
        RefPtr<foundation::LinkValue> tip = makeBookmarkTipLink(mark.id);
        if (!tip)
            return false;
        HitArea& area = slot.hotspots.append();
        area.setRect(mark.box);
        area.link = tip;
    }
    return true;
}

// Annotation ranges are started before positionPage, whose text pass reads them to find the note
// marks.
bool PageHotspots::ensureHotspots(PageSlot& slot)
{
    if (slot.hotspotsBuilt)
        return true;
    if (!slot.record)
        return false;
    slot.hotspots.clear();
    std::vector<NoteMark> marks;
    startAnnotationRanges(slot, annotations_, painter_.settings().textColor, false);
    const bool ok = addBookmarkTip(slot) && addTableControls(slot) && painter_.positionPage(slot, &marks) &&
                    addLinkAreas(slot) && addNoteMarks(slot, marks);
    if (!ok) {
        slot.hotspots.clear();
        return false;
    }
    slot.hotspotsBuilt = true;
    return true;
}

// An index outside the list takes the focus away: with 5 hotspots, 7 is stored as -1. The old
// index is checked against the count as well before its highlight is removed.
void PageHotspots::focusHotspot(PageSlot& slot, int32_t index)
{
    if (!slot.record || !ensureHotspots(slot))
        return;
    const int32_t count = int32_t(slot.hotspots.count());
    const int32_t old = slot.record->focusedHotspot;
    if (old == index)
        return;
    foundation::Canvas& canvas = painter_.canvas();
    canvas.beginDraw();
    if (old >= 0 && old < count)
        painter_.showHotspotFocus(false, slot.hotspots.at(uint32_t(old)));
    slot.record->focusedHotspot = index < 0 || index >= count ? -1 : index;
    if (slot.record->focusedHotspot >= 0)
        painter_.showHotspotFocus(true, slot.hotspots.at(uint32_t(index)));
    canvas.endDraw();
}

} // namespace engine
