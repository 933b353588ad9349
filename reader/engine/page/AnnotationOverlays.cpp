/*
 * Lays highlights and notes over the text of a page. startAnnotationRanges gives the page slot a
 * tracker, which walks the annotation store in step with the text position. At each boundary
 * advance updates the list of open ranges and copies the latest note and highlight into the fields
 * that applyStyle, mergedLink and noteNeedsLink read. A tracker must be reset, then started, then
 * advanced through rising positions. NoteMark separately decides where a note gets a visible mark,
 * joins matching zigzag marks and draws them.
 */
#include "reader/engine/page/AnnotationOverlays.h"

#include "reader/engine/page/PageRecord.h"

#include <algorithm>
#include <memory>
#include <new>

namespace engine {

using foundation::Color;
using foundation::LinkValue;
using foundation::Point;
using foundation::Rect;
using foundation::RefPtr;

namespace {

constexpr uint16_t OBJECT_READER = 0;
constexpr uint16_t OBJECT_BOOKMARKS = 2;
constexpr uint16_t COMMAND_DISPLAY_BOOKMARK_TIP = 29;
constexpr uint16_t COMMAND_OPEN_ANNOTATION = 38;

const Color RED = Color::rgb(255, 0, 0);

// Gives a null link when memory runs out, so users of the two makers below must allow for that.
RefPtr<LinkValue> commandLink(uint16_t object, uint16_t command, int32_t argument)
{
    RefPtr<LinkValue> link(new (std::nothrow) LinkValue(foundation::LINK_COMMAND, foundation::LINK_FROM_GENERATED));
    if (link)
        link->setCommand(object, command, argument);
    return link;
}

// One part text colour to fourteen parts background: black on white gives 14 * 255 / 15 = 238. The
// sum is at most 15 * 255, so the result fits a byte.
uint8_t mix(uint8_t text, uint8_t background)
{
    return uint8_t((uint32_t(text) + 14u * background) / 15u);
}

} // namespace

// Indexes run from 1 to 8. Any other, 0 included, returns false and leaves out alone, which
// callers use to pick their own fallback colour.
bool HighlightPalette::colour(uint32_t index, Color& out)
{
    static const uint8_t table[8][3] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255}, {0, 255, 255},
                                        {255, 0, 255}, {255, 255, 0}, {0, 0, 0},   {255, 255, 255}};
    if (index < 1 || index > 8)
        return false;
    const uint8_t* c = table[index - 1];
    out = Color::rgb(c[0], c[1], c[2]);
    return true;
}

RefPtr<LinkValue> makeNoteLink(int32_t noteId)
{
    return commandLink(OBJECT_BOOKMARKS, COMMAND_OPEN_ANNOTATION, noteId);
}

RefPtr<LinkValue> makeBookmarkTipLink(int32_t annotationId)
{
    return commandLink(OBJECT_READER, COMMAND_DISPLAY_BOOKMARK_TIP, annotationId);
}

// --- AnnotationRangeTracker ---

void AnnotationRangeTracker::reset(foundation::AnnotationStore* store, Color highlight, int32_t defaultNoteStyle,
                                   Color textColor)
{
    *this = AnnotationRangeTracker{};
    store_ = store;
    highlightColour_ = highlight;
    defaultNoteStyle_ = defaultNoteStyle;
    textColour_ = textColor;
}

// Puts the cursor on the first annotation of the range and makes its start the first boundary, so
// advance returns at once for earlier positions. A nonzero result from annotationPlace is taken as
// failure.
bool AnnotationRangeTracker::start(uint32_t first, uint32_t end)
{
    if (!store_ || store_->firstAnnotation(first, end, cursor_) == foundation::RECORD_NONE)
        return false;
    uint32_t start = 0;
    if (store_->annotationPlace(cursor_.uid, &start, nullptr, nullptr, nullptr, nullptr))
        return false;
    nextBoundary_ = start;
    return true;
}

// Gives -1 without a note; a stored style of 0 stands for the default style.
int32_t AnnotationRangeTracker::noteStyle() const
{
    if (noteStyle_ < 0)
        return -1;
    return noteStyle_ == 0 ? defaultNoteStyle_ : noteStyle_;
}

// Reading clears the flag, so a note start is reported once.
bool AnnotationRangeTracker::takeNoteStarted()
{
    const bool started = noteStarted_ != 0;
    noteStarted_ = 0;
    return started;
}

void AnnotationRangeTracker::dropKind(uint32_t kind)
{
    active_.erase(std::remove_if(active_.begin(), active_.end(), [kind](const Active& a) { return a.kind == kind; }),
                  active_.end());
}

// Drops every open highlight, not just the one showing. nextBoundary_ stays, so a later advance
// may wake there and find nothing changed.
void AnnotationRangeTracker::clearHighlight()
{
    dropKind(foundation::ANNOTATION_HIGHLIGHT);
    highlightStyle_ = -1;
    highlightEnd_ = 0;
}

void AnnotationRangeTracker::clearNote()
{
    dropKind(foundation::ANNOTATION_NOTE);
    noteStyle_ = -1;
    noteEnd_ = 0;
    noteId_ = -1;
    linked_ = -1;
    noteLink_ = nullptr;
}

// active_ keeps the order in which ranges were taken up, so the last entry of each kind is the one
// that shows.
void AnnotationRangeTracker::showLatest()
{
    const Active* note = nullptr;
    const Active* highlight = nullptr;
    for (const Active& a : active_)
        (a.kind == foundation::ANNOTATION_NOTE ? note : highlight) = &a;
    highlightStyle_ = highlight ? highlight->style : -1;
    highlightEnd_ = highlight ? highlight->end : 0;
    noteStyle_ = note ? note->style : -1;
    noteEnd_ = note ? note->end : 0;
    noteId_ = note ? note->id : -1;
    linked_ = note ? note->linked : -1;
    noteLink_ = note ? note->link : RefPtr<LinkValue>();
}

// Returns true when the open ranges changed. Positions must not go back, because the cursor only
// moves forward and ended ranges are erased. With a note over 10 to 50 and a highlight over 20 to
// 30, the boundaries are 10, 20, 30 and 50; calls in between return at the first test.
bool AnnotationRangeTracker::advance(uint32_t position, bool makeLinks)
{
    if (position < nextBoundary_)
        return false;
    const size_t before = active_.size();
    // The end is exclusive: a range ending at 30 no longer covers position 30.
    active_.erase(std::remove_if(active_.begin(), active_.end(),
                                 [position](const Active& a) { return a.end <= position; }),
                  active_.end());
    bool changed = active_.size() != before;
    uint32_t next = NO_BOUNDARY;
    // Everything that starts here or earlier is taken up, however many
    // overlap: a note inside another ends, the outer one shows again.
    while (store_ && cursor_.uid != foundation::RECORD_NONE) {
        const uint32_t id = cursor_.uid;
        const uint32_t kind = store_->annotationKind(id);
        uint32_t start = 0, end = 0, style = 0;
        if (kind == 0 || store_->annotationPlace(id, &start, &end, nullptr, nullptr, &style)) {
            cursor_.uid = foundation::RECORD_NONE; // an unreadable record ends the walk
            break;
        }
        if (start > position) {
            next = start;
            break;
        }
        // Ranges already over and annotations of other kinds are passed by, but the cursor still
        // has to step past them.
        if (end > position && (kind == foundation::ANNOTATION_NOTE || kind == foundation::ANNOTATION_HIGHLIGHT)) {
            Active a;
            a.kind = kind;
            a.id = int32_t(id);
            a.end = end;
            a.style = int32_t(style & 0xFF);
            if (kind == foundation::ANNOTATION_NOTE) {
                a.linked = int32_t(store_->linkedAnnotation(id));
                // Without a link here, mergedLink hands back the link of the text unchanged.
                if (makeLinks)
                    a.link = makeNoteLink(a.id);
                noteStarted_ = 1;
            }
            active_.push_back(a);
            changed = true;
        }
        store_->nextAnnotation(cursor_);
    }
    // The next boundary is the nearer of the next start and the earliest end; without the ends, a
    // style would run on past its range.
    for (const Active& a : active_)
        next = std::min(next, a.end);
    nextBoundary_ = next;
    if (changed)
        showLatest();
    return changed;
}

// Works on a copy in effective_ and returns a reference to it, so the result holds only until the
// next call.
const StyleChange& AnnotationRangeTracker::applyStyle(const StyleChange& style, Color lineBackground)
{
    effective_ = style;
    uint8_t& flags = effective_.font.flags;
    if (hasNote()) {
        uint32_t s = uint32_t(noteStyle());
        // A note with a linked annotation shows as underlined text, red unless the text has its
        // own colour; its stored style is not used.
        if (linked_ >= 0) {
            if (effective_.textColor.isNone())
                effective_.textColor = RED;
            s = NOTE_UNDERLINE;
        }
        if (s & NOTE_UNDERLINE)
            flags |= foundation::FONT_UNDERLINE;
        if (s & NOTE_STRIKE_OUT)
            flags |= foundation::FONT_STRIKE_OUT;
        const Color under = effective_.background.isNone() ? lineBackground : effective_.background;
        // Tinting needs a background to blend with, so it is left out when neither the style nor
        // the line has one.
        if ((s & NOTE_TINT) && !under.isNone()) {
            const Color text = effective_.textColor.isNone() ? textColour_ : effective_.textColor;
            uint8_t tr, tg, tb, br, bg, bb;
            text.getRgb(tr, tg, tb);
            under.getRgb(br, bg, bb);
            effective_.background = Color::rgb(mix(tr, br), mix(tg, bg), mix(tb, bb));
        }
        Color c;
        if (HighlightPalette::colour(s & NOTE_PALETTE, c))
            effective_.textColor = c;
    }
    // Comes after the note, so a highlight background replaces a note's tint where both cover the
    // text.
    if (hasHighlight()) {
        const uint32_t s = uint32_t(highlightStyle_);
        const uint32_t lines = s & (NOTE_UNDERLINE | NOTE_STRIKE_OUT | 0x10);
        // A line is drawn only if exactly one of the two line bits is set and 0x10 is not; any
        // other combination colours the background.
        if (lines == NOTE_STRIKE_OUT) {
            flags |= foundation::FONT_STRIKE_OUT;
        } else if (lines == NOTE_UNDERLINE) {
            flags |= foundation::FONT_UNDERLINE;
        } else {
            Color c;
            effective_.background = HighlightPalette::colour(s & NOTE_PALETTE, c) ? c : highlightColour_;
        }
    }
    return effective_;
}

// A text link that already has a kind wins over the note's link.
RefPtr<LinkValue> AnnotationRangeTracker::mergedLink(const RefPtr<LinkValue>& link) const
{
    if (!hasNote() || !noteLink_)
        return link;
    if (!link)
        return noteLink_;
    if (link->kind != foundation::LINK_NONE)
        return link;
    // A link that only pops up its text also opens the note.
    RefPtr<LinkValue> both(new (std::nothrow) LinkValue(*link));
    if (!both)
        return link;
    // The link of the text may be shared, so the note's action goes into a copy, which keeps the
    // remaining fields of the original.
    both->kind = noteLink_->kind;
    both->target = noteLink_->target;
    both->position = noteLink_->position;
    both->objectId = noteLink_->objectId;
    both->commandId = noteLink_->commandId;
    both->origin = noteLink_->origin;
    return both;
}

bool AnnotationRangeTracker::noteNeedsLink(const StyleChange& style) const
{
    return hasNote() && linked_ >= 0 && (!style.link || style.link->kind == foundation::LINK_NONE);
}

// --- NoteMark ---

bool NoteMark::sameMark(const NoteMark& other) const
{
    // An id of -1 is an empty mark and matches anything. The vertical place is not compared, so
    // marks on different lines can join.
    if (id == -1 || other.id == -1)
        return true;
    return id == other.id && style == other.style && box.x == other.box.x && box.width == other.box.width;
}

void NoteMark::absorb(const NoteMark& other)
{
    if (id == -1) {
        *this = other;
        return;
    }
    // Grows the box to the union of both: y 100 and y 120, each 20 high, become y 100 with height
    // 40.
    const int32_t x0 = std::min(box.x, other.box.x), y0 = std::min(box.y, other.box.y);
    const int32_t x1 = std::max(box.x + box.width, other.box.x + other.box.width);
    const int32_t y1 = std::max(box.y + box.height, other.box.y + other.box.height);
    box = {x0, y0, x1 - x0, y1 - y0};
}

// False means other was merged into this mark. True means other still holds a mark to deal with:
// itself if it is no zigzag, or else the mark held here before, swapped out for the new one.
bool NoteMark::mergeOrSwap(NoteMark& other)
{
    if (!other.isZigzag())
        return true;
    if (sameMark(other)) {
        absorb(other);
        return false;
    }
    std::swap(*this, other);
    return true;
}

void NoteMark::draw(foundation::Canvas& canvas) const
{
    if (id == -1 || box.width <= 0 || box.height <= 0)
        return;
    Color c;
    if (!HighlightPalette::colour(style & NOTE_PALETTE, c))
        c = RED;
    canvas.setPenColor(c);
    if (style & NOTE_ZIGZAG)
        canvas.drawZigzag(box, true, true, true);
    else
        canvas.drawRect(box, false);
}

// A zigzag note is marked at most once per line, which the caller's lineMarked records; other
// notes are marked once, where they start.
bool NoteMark::shouldMark(bool inClippedTable, bool skipLinkedNotes, bool& lineMarked,
                          AnnotationRangeTracker& tracker, const StyleChange& style)
{
    if (!tracker.hasNote())
        return false;
    if (uint32_t(tracker.noteStyle()) & NOTE_ZIGZAG) {
        if (inClippedTable || lineMarked)
            return false;
        lineMarked = true;
        return true;
    }
    // The start is used up even if the next test refuses the mark, so the note is not marked
    // further on instead.
    if (!tracker.takeNoteStarted())
        return false;
    return !(skipLinkedNotes && tracker.noteNeedsLink(style));
}

// Other marks are a 7 by 7 box at the point; a zigzag goes into the gap left of its column. On
// failure out is an empty rectangle.
bool noteMarkRect(const PageGeometry& geometry, uint32_t style, const Point& point, const LineBox& line, bool narrow,
                  Rect& out)
{
    out = {};
    if (!(style & NOTE_ZIGZAG)) {
        out = {point.x, point.y, 7, 7};
        return true;
    }
    Rect column;
    const int32_t i = geometry.columnAt(point, &column);
    if (i < 0)
        return false;
    // The gap begins at the right edge of the previous column or, for the first column, at the
    // left edge of the view.
    const int32_t left = i == 0 ? geometry.view.x : geometry.columns[i - 1].x + geometry.columns[i - 1].width;
    const int32_t margin = column.x - left;
    const int32_t height = line.height - line.topBand - line.bottomBand;
    if (margin <= 0 || height <= 0)
        return false;
    // Centred in the gap: a margin of 40 gives width 15 at offset 12, or width 5 at offset 17 when
    // narrow.
    const int32_t width = std::min(margin, narrow ? 5 : 15);
    out = {left + (margin - width) / 2, line.y + line.topBand, width, height};
    return true;
}

void startAnnotationRanges(PageSlot& slot, foundation::AnnotationStore* store, Color textColor, bool makeLinks)
{
    // Removes the previous tracker first, so each early return below leaves the slot without one.
    slot.tracker.reset();
    if (!store)
        return;
    uint32_t first = 0, end = 0;
    slot.list.pageRange(first, end);
    std::unique_ptr<AnnotationRangeTracker> tracker(new (std::nothrow) AnnotationRangeTracker);
    if (!tracker)
        return; // the page shows without annotation styles
    tracker->reset(store, Color::rgb(255, 255, 0), DEFAULT_NOTE_STYLE, textColor);
    if (!tracker->start(first, end))
        return;
    // Takes up annotations that begin at or before the first position, so their styles apply from
    // the start of the page.
    tracker->advance(first, makeLinks);
    slot.tracker = std::move(tracker);
}

} // namespace engine
