/*
 * Draws a page slot's display list on the canvas, and can run the same walk with drawing switched
 * off to learn where things are. paintItems hands line and table boxes to paintLine and
 * paintTable, which move a shared cursor past what they consume; the text pass stores run and
 * object places, and inline objects are drawn afterwards from those places. The style in force,
 * the drawing flag, the mark list and the table clip are members shared by these steps, so the
 * entry points set them up and reset them. The rest scrolls wide tables by offsets kept in the
 * page record, and draws their controls, the bookmark mark and the focus.
 */
#include "reader/engine/render/PagePainter.h"

#include "foundation/stores/AnnotationStore.h"
#include "foundation/ui/WindowElement.h"
#include "reader/engine/render/AreaRects.h"
#include "reader/engine/render/TextSelection.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace engine {

using foundation::Color;
using foundation::Point;
using foundation::Rect;
using foundation::Size;

namespace {

Color rgb(uint8_t r, uint8_t g, uint8_t b)
{
    return Color::rgb(r, g, b);
}

const Color INTERNAL_PAGE_COLOUR = rgb(251, 251, 249);
const Color BAND_COLOUR = rgb(238, 238, 227);
const Color MARK_COLOUR = rgb(255, 0, 0);

// True only for a picture with a positive width and height, so callers may use the pointer and
// divide by the size afterwards.
bool pictureSize(const foundation::RefPtr<EmbeddedObject>& picture, Size& size)
{
    bool skip = false, keep = false;
    size = {};
    return picture && picture->naturalSize(size, skip, keep) && size.width > 0 && size.height > 0;
}

// Edges that merely touch do not meet: a rectangle from 0 to 10 and one starting at 10 share no
// pixel.
bool meets(const Rect& a, const Rect& b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// The style a page starts with: the page record's base style, or the
// engine's defaults when the slot has no record.
void baseStyleOf(const PageSlot& slot, StyleChange& out)
{
    out = slot.record ? styleChangeFor(slot.record->style) : StyleChange{};
}

} // namespace

// Does nothing while positioning or for an empty or negative size, so callers need not check
// either.
void PagePainter::fill(const Rect& r, Color colour)
{
    if (!drawing_ || r.width <= 0 || r.height <= 0)
        return;
    canvas_.setPenColor(colour);
    canvas_.setFillColor(colour);
    canvas_.drawRect(r, true);
}

// Works on a copy, so the reader's size offset is never added twice to the stored style. Font
// index 0 stands for the default font of the settings.
void PagePainter::selectFont(const StyleChange& style)
{
    foundation::FontSpec spec = style.font;
    spec.size = int8_t(spec.size + settings_.fontSizeOffset);
    if (spec.fontIndex == 0)
        spec.fontIndex = settings_.defaultFontIndex;
    canvas_.setFont(spec);
}

void PagePainter::selectTextColor(Color colour)
{
    canvas_.setTextColor(colour.isNone() ? settings_.textColor : colour);
}

// Narrowed to the same signed byte as in selectFont, so both give the same size.
int32_t PagePainter::fontPixelSize(const StyleChange& style) const
{
    return int8_t(style.font.size + settings_.fontSizeOffset);
}

// Paints in layers: background, items, the note mark still held back, the bookmark, then focus and
// selection. The later layers are painted even when an item fails; the answer tells only about the
// items.
bool PagePainter::paintPage(PageSlot& slot, const Rect& area, const PageBackground& background)
{
    canvas_.beginDraw();
    area_ = area;
    drawing_ = true;
    DisplayListCursor from = DisplayListCursor::atStart(slot.list);
    const DisplayListCursor to = DisplayListCursor::atEnd(slot.list);
    baseStyleOf(slot, baseStyle_);
    // Points at a member first and later into the list's style records, so it is valid only while
    // the list is unchanged; it is set to null at the end.
    current_ = &baseStyle_;
    selectFont(*current_);
    selectTextColor(current_->textColor);
    // What an earlier painting left in the slot is reset, since the line and mark code reads
    // clippedTable.
    slot.clippedTable = 0;
    slot.paintMark = -1;
    const Color recorded = slot.record ? slot.record->pageBackground() : Color{Color::NONE};
    slot.pageColor = recorded.isNone() ? settings_.pageColor : recorded;
    // May replace slot.pageColor, which is why it comes before paintItems receives that colour.
    paintPageBackground(slot, area, background);
    slot.pendingMark = NoteMark{};
    startAnnotationRanges(slot, annotations_, settings_.textColor, false);
    const bool ok = paintItems(slot, from, to, {0, 0}, slot.pageColor);
    // A mark is held back so that a following piece can merge with it; the last one has no
    // follower and is drawn here.
    slot.pendingMark.draw(canvas_);
    paintBookmarkMark(slot);
    slot.painted = 1;
    paintFocusAndSelection(slot);
    canvas_.endDraw();
    current_ = nullptr;
    return ok;
}

// The settings and pointers taken here stay in the painter and also serve later calls such as
// positionPage and dragTable. Annotations, geometry and pictures are used as passed.
bool PagePainter::refreshPage(PageSlot& slot, const PageRefresh& refresh)
{
    settings_ = refresh.settings;
    annotations_ = refresh.annotations;
    geometry_ = refresh.geometry;
    pictures_ = refresh.pictures;
    return paintPage(slot, refresh.area, refresh.background);
}

void PagePainter::clearSelection(PageSlot* slot)
{
    TextSelection(*this).clearSelection(slot);
}

bool PagePainter::selectWordAt(PageSlot* slot, const Point& point, bool second)
{
    return TextSelection(*this).selectWordAt(slot, point, second);
}

bool PagePainter::anchorFromWordCursor(PageSlot* slot, bool second)
{
    return TextSelection(*this).anchorFromWordCursor(slot, second, true);
}

void PagePainter::updateSelectionArea(PageSlot& slot, bool draw)
{
    TextSelection(*this).updateSelectionArea(slot, draw);
}

// Null when memory runs out, so the caller has to check.
std::unique_ptr<PagePainting> makePagePainting(foundation::Canvas& canvas, const PaintSettings& settings)
{
    return std::unique_ptr<PagePainting>(new (std::nothrow) PagePainter(canvas, settings));
}

// Runs the text pass without drawing, to store the places of runs and flowing objects and, when
// marks is given, to collect the note marks. The slot's annotation ranges must already be started,
// and slot.pageColor is left as it was.
bool PagePainter::positionPage(PageSlot& slot, std::vector<NoteMark>* marks)
{
    canvas_.beginDraw();
    drawing_ = false;
    marks_ = marks;
    slot.pendingMark = NoteMark{};
    DisplayListCursor from = DisplayListCursor::atStart(slot.list);
    const DisplayListCursor to = DisplayListCursor::atEnd(slot.list);
    baseStyleOf(slot, baseStyle_);
    current_ = &baseStyle_;
    // Needed although nothing is drawn: each run's top is computed from the ascent of the selected
    // font.
    selectFont(*current_);
    const Color recorded = slot.record ? slot.record->pageBackground() : Color{Color::NONE};
    const Color page = recorded.isNone() ? settings_.pageColor : recorded;
    bool ok = true;
    // Only the text pass stores places; the object passes draw nothing here.
    while (ok && from.index < to.index) {
        const uint32_t kind = from.kind();
        // Both calls move the cursor on, so the loop ends. Another kind at this level is an error,
        // because nothing would consume it.
        if (kind == ITEM_LINE_BOX)
            ok = paintLine(slot, from, to, {0, 0}, page);
        else if (kind == ITEM_TABLE_BOX)
            ok = paintTable(slot, from, to, {0, 0}, page);
        else
            ok = false;
    }
    // Must come before marks_ is reset, or the last mark would be missing from the list.
    if (marks_)
        emitNoteMark(slot, slot.pendingMark);
    slot.pendingMark = NoteMark{};
    marks_ = nullptr;
    // Painting is the painter's normal state; the other drawing calls depend on the flag being
    // back on.
    drawing_ = true;
    canvas_.endDraw();
    current_ = nullptr;
    return ok;
}

// Without a given geometry the page is one column, the last painted area less its side margins:
// 600 wide with margins of 20 gives a column of 560.
PageGeometry PagePainter::pageColumns() const
{
    if (geometry_)
        return *geometry_;
    PageGeometry g;
    g.view = area_;
    g.columnCount = 1;
    g.columns[0] = {area_.x + settings_.leftMargin, area_.y,
                    area_.width - settings_.leftMargin - settings_.rightMargin, area_.height};
    return g;
}

// Has two outcomes: with a mark list the mark is cut to the clipped table and kept if any of it is
// left; without one it is drawn, provided drawing is on. An id of -1 is an empty mark and is
// ignored.
void PagePainter::emitNoteMark(const PageSlot& slot, const NoteMark& mark)
{
    if (mark.id == -1)
        return;
    if (!marks_) {
        if (drawing_)
            mark.draw(canvas_);
        return;
    }
    NoteMark kept = mark;
    if (slot.clippedTable)
        kept.box = clippedRect(kept.box, tableClip_);
    if (kept.box.width > 0 && kept.box.height > 0)
        marks_->push_back(kept);
}

// Pieces of a note's mark go through slot.pendingMark. When mergeOrSwap answers true, mark is
// handed on to be emitted, so drawing runs one mark behind the text.
void PagePainter::offerNoteMark(PageSlot& slot, AnnotationRangeTracker& tracker, const Point& point,
                                const LineBox& line)
{
    NoteMark mark;
    mark.id = tracker.noteId();
    mark.style = uint8_t(tracker.noteStyle());
    if (!noteMarkRect(pageColumns(), mark.style, point, line, marks_ == nullptr, mark.box))
        return;
    if (slot.pendingMark.mergeOrSwap(mark))
        emitNoteMark(slot, mark);
}

// Internal pages 0, 2 and 5 get their own colour, and 0 and 2 also a band at the left unless the
// location is the category address below. Other pages are filled plainly.
void PagePainter::paintPageBackground(PageSlot& slot, const Rect& area, const PageBackground& background)
{
    Size pictureNatural;
    const bool picture = pictureSize(background.picture, pictureNatural);
    const int32_t id = background.internalPage;
    if (id != 0 && id != 2 && id != 5) {
        fill(area, slot.pageColor);
        return;
    }
    slot.pageColor = INTERNAL_PAGE_COLOUR;
    static const char userCategory[] = "?cat=KTQ_usercat_";
    const foundation::ByteString& text = background.locationText;
    // The array's size counts its closing NUL, hence the minus one in both length and comparison.
    const bool userCategoryPage = text.length() == sizeof userCategory - 1 &&
                                  std::memcmp(text.data(), userCategory, sizeof userCategory - 1) == 0;
    Rect a = area;
    if (id != 5 && !userCategoryPage) {
        // With a size offset of 0 the band is 29 wide: 28 columns of colour and a line in the last
        // one. The rest of the page then starts at x + 29.
        const int32_t band = settings_.fontSizeOffset * 2 + 29;
        fill({a.x, a.y, band - 1, a.height}, BAND_COLOUR);
        if (drawing_) {
            canvas_.setPenColor(Color{0});
            canvas_.drawLine({a.x + band - 1, a.y}, {a.x + band - 1, a.y + a.height - 1});
        }
        a.x += band;
        a.width -= band;
    }
    if (!picture) {
        fill(a, slot.pageColor);
        return;
    }
    // The picture sits in the bottom right corner, and a failed draw is covered with the page
    // colour.
    const Rect at{a.x + a.width - pictureNatural.width, a.y + a.height - pictureNatural.height, pictureNatural.width,
                  pictureNatural.height};
    if (drawing_ && !background.picture->draw(canvas_, at, &a))
        fill(at, slot.pageColor);
    // Two strips cover what the picture leaves: for a page of 400 by 300 and a picture of 100 by
    // 80, the left one is 300 by 300 and the top one 400 by 220. If the picture is as large as the
    // page or larger, fill skips the empty strip.
    fill({a.x, a.y, a.width - pictureNatural.width, a.height}, slot.pageColor);
    fill({a.x, a.y, a.width, a.height - pictureNatural.height}, slot.pageColor);
}

// Every round must begin at a line or table box; any other kind leaves ok false, which also
// prevents an endless loop. The start is saved because the text walk moves from, and the object
// passes go over the same items again once their places are known.
bool PagePainter::paintItems(PageSlot& slot, DisplayListCursor& from, const DisplayListCursor& to,
                             const Point& offset, Color pageColor)
{
    const DisplayListCursor start = from;
    while (from.index < to.index) {
        const uint32_t kind = from.kind();
        bool ok = false;
        if (kind == ITEM_LINE_BOX)
            ok = paintLine(slot, from, to, offset, pageColor);
        else if (kind == ITEM_TABLE_BOX)
            ok = paintTable(slot, from, to, offset, pageColor);
        if (!ok)
            return false;
    }
    return paintInlineObjects(slot, to, start, pageColor, 0) && paintInlineObjects(slot, to, start, pageColor, 1);
}

// Draws the paragraph's box lines and the coloured bands above and below the text, and returns in
// inner what is left for the content.
void PagePainter::paintLineFrame(const LineBox& line, const Point& pen, Color pageColor, Rect& inner)
{
    const Rect box{pen.x - line.leftPadding, pen.y, line.width + line.leftPadding + line.rightPadding, line.height};
    inner = box;
    bool topLine = false, bottomLine = false;
    if (line.lineFlags & LINE_BOXED) {
        const int32_t right = box.x + box.width - 1, bottom = box.y + box.height - 1;
        if (drawing_) {
            canvas_.setPenColor(line.border);
            canvas_.drawLine({box.x, box.y}, {box.x, bottom});
            canvas_.drawLine({right, box.y}, {right, bottom});
        }
        // The sides are drawn on every boxed line, the top and bottom only where flagged, so the
        // lines of one paragraph join into a single box.
        if (line.paragraphFlags & PARAGRAPH_TOP_BORDER) {
            if (drawing_)
                canvas_.drawLine({box.x, box.y}, {right, box.y});
            topLine = true;
            ++inner.y;
            --inner.height;
        }
        if (line.paragraphFlags & PARAGRAPH_BOTTOM_BORDER) {
            if (drawing_)
                canvas_.drawLine({box.x, bottom}, {right, bottom});
            bottomLine = true;
            --inner.height;
        }
        ++inner.x;
        inner.width -= 2;
    }
    // The border already used one row of the band. With a top band of 4 the content starts 4 below
    // the box either way: 1 for the border plus 3, or 4 without a border.
    const int32_t top = std::max(0, line.topBand - (topLine ? 1 : 0));
    const int32_t bottom = std::max(0, line.bottomBand - (bottomLine ? 1 : 0));
    // The bands are painted only where they would differ from the page, but the content is moved
    // in by them in any case.
    if ((line.topBand || line.bottomBand) && !line.background.isNone() &&
        line.background.value != pageColor.value) {
        fill({inner.x, inner.y, inner.width, top}, line.background);
        fill({inner.x, inner.y + inner.height - bottom, inner.width, bottom}, line.background);
    }
    inner.y += top;
    inner.height -= top + bottom;
}

// Settles the alignment for this one line and shifts x to match. Code 2 moves the text by all the
// free width and 3 by half, so 30 free pixels shift it by 30 or 15; 4 and 5 leave x alone and are
// spread out later by widening blanks.
void PagePainter::alignLine(const LineBox& line, int32_t& x, int32_t& alignment, bool& verse) const
{
    alignment = line.alignment ? line.alignment : settings_.defaultAlignment;
    verse = false;
    // A paragraph's last line is not stretched. For 5 this applies only if the last line is also
    // the first.
    if (!(line.paragraphFlags & PARAGRAPH_NOT_LAST_LINE)) {
        if (alignment == 4)
            alignment = 1;
        else if (alignment == 5 && (line.lineFlags & LINE_FIRST_OF_PARAGRAPH))
            alignment = 1;
    }
    // Under 5 the continuation lines go to the right, and verse asks for the bracket in front of
    // them.
    if (alignment == 5 && !(line.lineFlags & LINE_FIRST_OF_PARAGRAPH)) {
        alignment = 2;
        verse = true;
    }
    if (alignment == 2)
        x += line.freeWidth;
    else if (alignment == 3)
        x += line.freeWidth / 2;
}

// Paints one line in two passes, backgrounds first, so that no background covers text already
// drawn. When only positioning, the text pass runs alone.
bool PagePainter::paintLine(PageSlot& slot, DisplayListCursor& cursor, const DisplayListCursor& end,
                            const Point& offset, Color pageColor)
{
    const LineBox line = slot.list.record<LineBox>(cursor.recordIndex());
    cursor.advance();
    Point pen{line.x - offset.x, line.y - offset.y};
    Rect inner;
    paintLineFrame(line, pen, pageColor, inner);
    int32_t alignment = 0;
    bool verse = false;
    alignLine(line, pen.x, alignment, verse);
    AnnotationRangeTracker* tracker = drawing_ || marks_ ? slot.tracker.get() : nullptr;
    if (drawing_) {
        // The background pass moves its own cursor copy; the caller's cursor advances only with
        // the text.
        DisplayListCursor again = cursor;
        const StyleChange* style = current_;
        // The text pass starts from the same annotation state; without a
        // copy the background shows no annotation colours.
        std::unique_ptr<AnnotationRangeTracker> copy;
        if (tracker)
            copy.reset(new (std::nothrow) AnnotationRangeTracker(*tracker));
        paintLineContent(slot, PASS_BACKGROUND, line, pen, alignment, verse, inner, pageColor, again, end,
                         copy.get());
        // The background pass went through the line's style items, so the style at the line's
        // start has to be put back for the text.
        current_ = style;
        canvas_.setFillColor(Color{Color::NONE});
    }
    paintLineContent(slot, PASS_TEXT, line, pen, alignment, verse, inner, pageColor, cursor, end, tracker);
    return true;
}

// Walks the items of one line, moving the pen by the same widths in both passes so that
// backgrounds fall under their words. It stops at the next box or table cell, or just after a
// control ending a row or cell, and leaves current_ at the last style met, which the next line
// starts with.
void PagePainter::paintLineContent(PageSlot& slot, int32_t pass, const LineBox& line, Point pen, int32_t alignment,
                                   bool verse, const Rect& inner, Color pageColor, DisplayListCursor& cursor,
                                   const DisplayListCursor& end, AnnotationRangeTracker* tracker)
{
    DisplayList& list = slot.list;
    const bool text = pass == PASS_TEXT;
    const bool draw = text && drawing_;
    const Color lineBackground = line.background.isNone() ? pageColor : line.background;
    const int32_t baseline = inner.y + line.baseline;
    // Blanks to be widened: all but the last one on the line. Justifying is off when this is 0,
    // since the free width is divided by it.
    const int32_t lastSpace = line.spaceCount - 1;
    const bool justify = (alignment == 4 || alignment == 5) && lastSpace != 0;
    int32_t carry = 0, space = 0, top = 0;
    Color last = lineBackground;
    int32_t changeX = pen.x;
    bool styleChanged = true;
    bool lineMarked = false; // a zigzag piece placed on this line
    LineBox shown = line;
    shown.y = pen.y;
    // The style in force: the current one, or it with the annotations applied.
    const StyleChange* inForce =
        tracker && tracker->isActive() ? &tracker->applyStyle(*current_, lineBackground) : current_;

    // In the background pass this closes a coloured span: when the colour changes, the stretch
    // from changeX to the pen is filled with the old colour, unless that is the page colour
    // already there. In the text pass it selects font and colour and sets top so that all sizes
    // share a baseline: baseline 100 and ascent 14 give a top of 86.
    auto applyStyle = [&] {
        const Color bg = inForce->background.isNone() ? lineBackground : inForce->background;
        if (!text) {
            if (bg.value != last.value) {
                if (last.value != pageColor.value)
                    fill({changeX, inner.y, pen.x - changeX, inner.height}, last);
                changeX = pen.x;
                last = bg;
            }
            return;
        }
        selectFont(*inForce);
        selectTextColor(inForce->textColor);
        top = baseline - canvas_.ascent();
    };
    // The mark is set so that it ends at the pen, to the left of the text, and is left out if it
    // does not fit in the room given.
    auto marker = [&](const char* mark, int32_t room) {
        const Size size = canvas_.textExtent(mark, 2);
        if (room >= size.width && draw)
            canvas_.drawText(mark, 2, {pen.x - size.width, top});
    };

    if (text) {
        applyStyle();
        styleChanged = false;
        if ((line.lineFlags & LINE_FIRST_OF_PARAGRAPH) && (line.listStyle & 3) == 1) {
            // The bullet wears the style of the item's first word, not the
            // style the line before ended in.
            const StyleChange* lead = current_;
            for (DisplayListCursor c = cursor; c.index < end.index; c.advance()) {
                const uint32_t kind = c.kind();
                if (kind == ITEM_STYLE)
                    lead = &list.style(c.recordIndex());
                else if (kind != ITEM_BLOCK_FORMAT && kind != ITEM_PAGE_SETTING && kind != ITEM_CONTROL)
                    break;
            }
            if (lead != current_) {
                selectFont(*lead);
                selectTextColor(lead->textColor);
                top = baseline - canvas_.ascent();
            }
            marker("\x95 ", line.leftPadding);
            // Brings back the style in force, annotations included, since the line's items have
            // not been read yet.
            if (lead != current_)
                applyStyle();
        } else if (verse)
            marker("[ ", line.freeWidth + line.leftPadding);
    }
    // Leaving the loop at a box or cell does not consume it; the caller handles it next.
    while (cursor.index < end.index) {
        const uint32_t kind = cursor.kind();
        const uint32_t i = cursor.recordIndex();
        // Relies on the box and cell kinds being consecutive values of the item enumeration.
        if (kind >= ITEM_LINE_BOX && kind <= ITEM_TABLE_CELL)
            break;
        // The tracker is told each position, whatever the kind. The annotated style is made again
        // when the annotations change or when the style under them does.
        if (tracker) {
            const bool changed = tracker->advance(list.positionAt(cursor), false);
            if (changed || (styleChanged && tracker->isActive())) {
                inForce = &tracker->applyStyle(*current_, lineBackground);
                styleChanged = true;
            } else if (styleChanged) {
                inForce = current_;
            }
        } else if (styleChanged) {
            inForce = current_;
        }
        // Style items only set the flag, so several in a row cause one selection, made just before
        // the next item is drawn.
        if (styleChanged) {
            applyStyle();
            styleChanged = false;
        }
        // Offered before the item moves the pen, so the mark begins at the item's left edge.
        if (text && tracker && tracker->hasNote() && (kind == ITEM_TEXT_RUN || kind == ITEM_OBJECT) &&
            NoteMark::shouldMark(slot.clippedTable != 0, marks_ != nullptr, lineMarked, *tracker, *inForce))
            offerNoteMark(slot, *tracker, {pen.x, top}, shown);
        if (kind == ITEM_STYLE) {
            current_ = &list.style(i);
            styleChanged = true;
            cursor.advance();
            continue;
        }
        if (kind == ITEM_TEXT_RUN) {
            TextRun& run = list.textRun(i);
            if (text) {
                if (draw)
                    canvas_.drawText(reinterpret_cast<const char*>(run.text.data()), run.text.length(),
                                     {pen.x, top}, settings_.codePage);
                // Kept in the list, already shifted by any table scroll; the link walk in
                // PageHotspots reads x.
                run.x = pen.x;
                run.y = top;
            }
            pen.x += run.width;
            cursor.advance();
            continue;
        }
        if (kind == ITEM_OBJECT) {
            InlineObjectItem& object = list.object(i);
            // A flowing object is placed by the text pass and takes its margin on both sides:
            // width 20 with margin 3 moves the pen by 26. Its y depends on the alignment, by
            // default standing on the baseline with its offset added.
            if (object.flags & OBJECT_FLOWS) {
                if (text) {
                    object.x = pen.x + object.horizontalMargin;
                    switch (object.verticalAlignment) {
                    case OBJECT_ALIGN_TOP: object.y = inner.y + object.topOffset; break;
                    case OBJECT_ALIGN_MIDDLE: object.y = inner.y + line.height / 2 - object.height / 2; break;
                    case OBJECT_ALIGN_BOTTOM: object.y = inner.y + line.height - object.height; break;
                    default: object.y = object.baselineOffset + line.baseline + inner.y - object.height; break;
                    }
                    object.background = lineBackground;
                }
                pen.x += object.width + 2 * object.horizontalMargin;
            } else if (text) {
                // A fixed object keeps its place from the list and does not move the pen; it only
                // learns the colour behind it.
                object.background = pageColor;
            }
            cursor.advance();
            continue;
        }
        if (kind == ITEM_CONTROL) {
            const ControlItem control = list.record<ControlItem>(i);
            // Advanced before the test below, so a control that ends the row or cell is consumed
            // together with the line.
            cursor.advance();
            if (control.kind == CONTROL_END_OF_ROW || control.kind == CONTROL_END_OF_CELL)
                break;
            if (control.kind == CONTROL_SPACE) {
                if (space++ == lastSpace)
                    continue; // the line's last blank is neither drawn nor counted
                int32_t width = int32_t(control.argument);
                // The remainder is carried from blank to blank, so no pixel is lost: 10 free
                // pixels over 3 blanks add 3, 3 and 4.
                if (justify) {
                    width += (carry + line.freeWidth) / lastSpace;
                    carry = (carry + line.freeWidth) % lastSpace;
                }
                if (draw)
                    canvas_.drawUnderline({pen.x, top}, width);
                pen.x += width;
            } else if (control.kind == CONTROL_HYPHEN) {
                if (draw)
                    canvas_.drawText("-", 1, {pen.x, top});
                pen.x += int32_t(control.argument);
            }
            continue;
        }
        cursor.advance(); // block formats and page settings
    }
    // The last coloured span has no later change to close it. After it the line's own background
    // is drawn from the pen to the right edge.
    if (!text) {
        if (last.value != pageColor.value)
            fill({changeX, inner.y, pen.x - changeX, inner.height}, last);
        if (lineBackground.value != pageColor.value)
            fill({pen.x, inner.y, inner.x + inner.width - pen.x, inner.height}, lineBackground);
    }
}

// Paints a table up to and including its end control, calling itself for tables inside cells. A
// table that is clipped is drawn through a clip and shifted by the scroll offset remembered under
// its position.
bool PagePainter::paintTable(PageSlot& slot, DisplayListCursor& cursor, const DisplayListCursor& end,
                             const Point& offset, Color pageColor)
{
    DisplayList& list = slot.list;
    const TableBox table = list.record<TableBox>(cursor.recordIndex());
    const uint32_t key = list.entry(cursor.index).position & POSITION_MASK;
    cursor.advance();
    Point pen = offset;
    const bool clipped = isClipped(table);
    if (clipped) {
        slot.clippedTable = 1;
        Rect clip;
        const bool strips = tableScrollArea(table.visible, clip);
        if (!strips)
            clip = table.visible; // no pictures: still the clipped table, without strips
        // The farthest the table can scroll: a box 900 wide seen through a clip of 560 can move by
        // 340.
        const Point maximum{table.box.width - clip.width, table.box.height - clip.height};
        TableOffset* entry = slot.record ? slot.record->findTableOffset(key) : nullptr;
        if (entry) {
            // The maximum is renewed at each painting, because the clip depends on margins and
            // pictures. The clamped zero move is then added to the stored offset, and
            // visibleTableOffset does the same so that objects and hit areas follow the text.
            entry->setMaximum(maximum, true);
            const Point d = entry->clampedDelta({0, 0}, false);
            pen.x += entry->offsetX + d.x;
            pen.y += entry->offsetY + d.y;
            canvas_.setFillColor(pageColor);
            if (strips && drawing_)
                paintTableScroller(table.visible, area_, *entry, pageColor);
        } else if (slot.record) {
            TableOffset fresh;
            fresh.key = key;
            fresh.maximumX = maximum.x;
            fresh.maximumY = maximum.y;
            slot.record->tableOffsets.append(fresh);
        }
        // Starts the content at the clip's left edge instead of under the strip. If the strip
        // takes 12 pixels this adds -12 to the pen, and since positions have the pen subtracted,
        // the content moves 12 to the right.
        pen.x += table.visible.x - clip.x;
        pen.y += table.visible.y - clip.y;
        // emitNoteMark cuts collected marks to this rectangle while clippedTable is set.
        tableClip_ = clip;
        if (drawing_)
            canvas_.clipTo(clip);
    }
    while (cursor.index < end.index) {
        const uint32_t kind = cursor.kind();
        const uint32_t i = cursor.recordIndex();
        if (kind == ITEM_LINE_BOX) {
            paintLine(slot, cursor, end, pen, pageColor);
            continue;
        }
        if (kind == ITEM_TABLE_BOX) {
            // A table inside a cell, painted in it; the outer table goes on
            // after the inner one's end, in its own clip.
            const Rect outerClip = tableClip_;
            const uint8_t outerClipped = slot.clippedTable;
            if (!paintTable(slot, cursor, end, pen, pageColor))
                return false;
            // The inner table may have replaced the member clip, zeroed clippedTable and removed
            // the canvas clip, so all three are put back before the outer table goes on.
            tableClip_ = outerClip;
            slot.clippedTable = outerClipped;
            if (clipped && drawing_)
                canvas_.clipTo(outerClip);
            continue;
        }
        // From here the item counts as consumed, so breaking at the end control leaves the cursor
        // just after it.
        cursor.advance();
        if (kind == ITEM_TABLE_CELL) {
            const TableCellBox& cell = list.record<TableCellBox>(i);
            const Color background = cell.format.background.isNone() ? pageColor : cell.format.background;
            Rect r{cell.box.x - pen.x, cell.box.y - pen.y, cell.box.width, cell.box.height};
            // The low four bits are dropped, and what remains counts sixteenths of a pixel. A
            // stored 512 gives 32, which is 2 pixels, so the cell grows by 2 at the top and 2 at
            // the bottom.
            const int32_t topWidth = cell.format.edges[0].widthAndStyle >> 4;
            const int32_t leftWidth = cell.format.edges[1].widthAndStyle >> 4;
            // With a top edge under one pixel the outline takes the background colour and cannot
            // be seen.
            Color edge = background;
            if (topWidth >= 16) {
                r.y -= topWidth / 16;
                r.height += 2 * (topWidth / 16);
                r.x -= leftWidth / 16;
                r.width += 2 * (leftWidth / 16);
                edge = cell.format.edges[0].border;
            }
            if (drawing_) {
                canvas_.setFillColor(background);
                canvas_.setPenColor(edge);
                canvas_.drawRect(r, true);
            }
        } else if (kind == ITEM_STYLE) {
            // Styles between cells count as well, as the next cell's first line starts from
            // current_.
            current_ = &list.style(i);
            selectFont(*current_);
            selectTextColor(current_->textColor);
        } else if (kind == ITEM_CONTROL) {
            const uint32_t control = list.record<ControlItem>(i).kind;
            if (control == CONTROL_END_OF_TABLE || control == CONTROL_END_OF_CONTENT)
                break;
        }
    }
    // The cells changed the fill colour, and what follows the table expects the page colour.
    canvas_.setFillColor(pageColor);
    if (clipped) {
        if (drawing_)
            canvas_.resetClip();
        slot.clippedTable = 0;
    }
    return true;
}

// Draws the objects between from and to. Pass 0 draws those that do not ask to be painted later;
// pass 1 starts at the first one left over, which slot.objectCursor remembers.
bool PagePainter::paintInlineObjects(PageSlot& slot, const DisplayListCursor& to, const DisplayListCursor& from,
                                     Color pageColor, int32_t pass)
{
    DisplayList& list = slot.list;
    DisplayListCursor c = from;
    // The remembered cursor is used only if it belongs to this list and lies within the range;
    // otherwise the pass starts from the beginning.
    if (pass == 1 && slot.objectCursor.list == &list && slot.objectCursor.index > c.index &&
        slot.objectCursor.index <= to.index)
        c = slot.objectCursor;
    bool inTable = false, leftForLater = false;
    Rect clip{};
    Point scrolled{};
    while (c.index < to.index) {
        const uint32_t kind = c.kind();
        const uint32_t i = c.recordIndex();
        if (pass == 0 && kind == ITEM_TABLE_BOX) {
            const TableBox& table = list.record<TableBox>(i);
            if (isClipped(table) &&
                visibleTableOffset(slot.record, table.visible, list.entry(c.index).position & POSITION_MASK, clip,
                                   scrolled)) {
                canvas_.clipTo(clip);
                inTable = true;
            }
        } else if (pass == 0 && kind == ITEM_CONTROL && inTable &&
                   list.record<ControlItem>(i).kind == CONTROL_END_OF_TABLE) {
            canvas_.resetClip();
            inTable = false;
        } else if (kind == ITEM_OBJECT) {
            InlineObjectItem& item = list.object(i);
            Rect box{item.x, item.y, item.width, item.height};
            // Fixed objects still hold unscrolled places, while flowing ones got theirs from the
            // text pass with the scroll included, so only the first kind is shifted.
            if (!(item.flags & OBJECT_FLOWS) && inTable) {
                box.x -= scrolled.x;
                box.y -= scrolled.y;
            }
            const bool empty = box.width <= 0 || box.height <= 0;
            if (item.object && !((item.flags & OBJECT_SKIP_WHEN_EMPTY) && empty)) {
                const Color background = item.background.isNone() ? pageColor : item.background;
                // Bounds are set before drawing, and for objects left for later too, so they know
                // their place in either pass.
                item.object->setBounds(box);
                canvas_.setFillColor(background);
                if (foundation::WindowElement* element = item.object->windowElement())
                    element->showOverlay(true);
                if (pass == 0 && item.object->paintLater())
                    leftForLater = true;
                else if (!item.object->draw(canvas_, box, inTable ? &clip : nullptr)) {
                    // paintPage still draws marks and focus after a failure, and a clip left on
                    // would cut them off.
                    if (inTable)
                        canvas_.resetClip();
                    return false;
                }
            }
        }
        c.advance();
        // Stops following at the first object left over. If none is, the cursor ends at to and
        // pass 1 has nothing to do.
        if (pass == 0 && !leftForLater)
            slot.objectCursor = c;
    }
    if (inTable)
        canvas_.resetClip();
    return true;
}

// A 7 by 7 square in the top right corner, 2 pixels from both edges: for an area 600 wide starting
// at 0 it covers x 591 to 597. It follows the area last painted.
Rect PagePainter::bookmarkMarkRect() const
{
    return {area_.x + area_.width - 9, area_.y + 2, 7, 7};
}

// Looks up the page's bookmark and stores its id, from which PageHotspots later makes the tip.
// Without an annotation store the id already in the slot is used.
void PagePainter::paintBookmarkMark(PageSlot& slot)
{
    if (annotations_) {
        // The first bookmark that starts on the page or carries over into it.
        slot.bookmarkId = -1;
        uint32_t first = 0, end = 0;
        slot.list.pageRange(first, end);
        // The record may start before the list's first position, so the earlier of the two opens
        // the range.
        if (slot.record)
            first = std::min(first, slot.record->start);
        foundation::AnnotationCursor cursor;
        for (uint32_t id = annotations_->firstAnnotation(first, end, cursor); id != foundation::RECORD_NONE;
             id = annotations_->nextAnnotation(cursor))
            if (annotations_->annotationKind(id) & 1) {
                slot.bookmarkId = int32_t(id);
                break;
            }
    }
    if (slot.bookmarkId < 0)
        return;
    fill(bookmarkMarkRect(), MARK_COLOUR);
}

// The hotspots may have been rebuilt with fewer entries, so the focus is pulled back to the last
// one: 6 becomes 3 when four are left, and -1 when there are none.
void PagePainter::paintFocusAndSelection(PageSlot& slot)
{
    if (slot.record && slot.record->focusedHotspot >= 0 && slot.hotspotsBuilt) {
        const int32_t last = int32_t(slot.hotspots.count()) - 1;
        slot.record->focusedHotspot = std::min(slot.record->focusedHotspot, last);
        if (slot.record->focusedHotspot >= 0)
            showHotspotFocus(true, slot.hotspots.at(uint32_t(slot.record->focusedHotspot)));
    }
    TextSelection(*this).paintSelection(slot);
}

// An area with a window element is activated or deactivated. For the others drawHighlight is
// called the same way for on and off, so each call to show it needs one matching call to hide it.
void PagePainter::showHotspotFocus(bool on, const foundation::HitArea& area)
{
    if (foundation::WindowElement* element = area.objectElement()) {
        if (on)
            element->activate();
        else
            element->deactivate();
        return;
    }
    area.drawHighlight(canvas_);
}

// The part of the visible table left between the scroller strips. False if any of the three
// pictures is missing, and callers then fall back to the whole visible rectangle or draw no
// scroller.
bool PagePainter::tableScrollArea(const Rect& visible, Rect& area) const
{
    Size corner, left, right;
    if (!pictureSize(pictures_.corner, corner) || !pictureSize(pictures_.left, left) ||
        !pictureSize(pictures_.right, right))
        return false;
    // The strip first uses up the page margin and only its excess narrows the table: a corner 16
    // wide takes 8 with a margin of 10 and nothing with a margin of 20.
    const int32_t l = std::max(0, corner.width - settings_.leftMargin + 2);
    int32_t r = right.width - settings_.rightMargin + 2;
    // With several columns the right excess may stay negative, and the area then extends beyond
    // the visible edge into the margin.
    if (settings_.columnCount <= 1)
        r = std::max(0, r);
    area = {visible.x + l, visible.y, visible.width - l - r, visible.height};
    return true;
}

// Lays the strips outside the area: the corner at its top left, the left strip under the corner
// and the right one along the other side. With the area at x 28 and a corner picture 16 wide, the
// corner starts at 10 and is 18 wide. Strips are at least 6 high, however low the table is.
bool PagePainter::tableScrollerRects(const Rect& visible, Rect& area, Rect& corner, Rect& left, Rect& right) const
{
    Size c, r;
    if (!tableScrollArea(visible, area) || !pictureSize(pictures_.corner, c) || !pictureSize(pictures_.right, r))
        return false;
    corner = {area.x - c.width - 2, area.y, c.width + 2, c.height + 2};
    const int32_t leftTop = area.y + c.height + 2;
    left = {corner.x, leftTop, c.width + 2, std::max(6, area.y + area.height - leftTop)};
    right = {area.x + area.width, area.y, r.width + 2, std::max(6, area.height)};
    return true;
}

// Spreads up to three copies of the picture evenly down the strip: a strip 100 high and a picture
// 20 high give three copies with gaps of 20, at 0, 40 and 80. A single copy is centred, and a
// strip lower than the picture shows its upper part.
void PagePainter::tileStrip(EmbeddedObject& picture, const Rect& strip, const Rect& clip)
{
    Size size;
    bool skip = false, keep = false;
    if (!picture.naturalSize(size, skip, keep) || size.width <= 0 || size.height <= 0)
        return;
    const int32_t n = std::min(3, strip.height / size.height);
    const int32_t x = strip.x + (strip.width - size.width) / 2;
    if (n == 0) {
        const Rect cut{x, strip.y, size.width, strip.height};
        picture.draw(canvas_, {x, strip.y, size.width, size.height}, &cut);
        return;
    }
    if (n == 1) {
        picture.draw(canvas_, {x, strip.y + (strip.height - size.height) / 2, size.width, size.height}, &clip);
        return;
    }
    const int32_t gap = (strip.height - n * size.height) / (n - 1);
    for (int32_t k = 0; k < n; ++k)
        picture.draw(canvas_, {x, strip.y + k * (size.height + gap), size.width, size.height}, &clip);
}

// Success of tableScrollerRects means all three pictures exist, so they are used below without a
// check. Arrows appear only on a side with something left to scroll to; the strip is cleared even
// without arrows, which removes old ones.
void PagePainter::paintTableScroller(const Rect& visible, const Rect& clip, const TableOffset& offset, Color colour)
{
    Rect area, corner, left, right;
    if (!tableScrollerRects(visible, area, corner, left, right))
        return;
    fill(corner, colour);
    if (offset.selected) {
        canvas_.setPenColor(MARK_COLOUR);
        canvas_.drawRect(corner, false);
    }
    const Rect inset{corner.x + 1, corner.y + 1, corner.width - 2, corner.height - 2};
    pictures_.corner->draw(canvas_, inset, &inset);
    if (meets(left, clip)) {
        fill(left, colour);
        if (offset.offsetX > 0)
            tileStrip(*pictures_.left, left, left);
    }
    if (meets(right, clip)) {
        fill(right, colour);
        if (offset.offsetX < offset.maximumX)
            tileStrip(*pictures_.right, right, right);
    }
}

// Gives the clip and scroll offset that paintTable uses for the same table, so that objects and
// hit areas match the drawn text. No record or no entry means an offset of zero, and the answer is
// always true.
bool PagePainter::visibleTableOffset(PageRecord* record, const Rect& visible, uint32_t key, Rect& clip,
                                     Point& offset) const
{
    if (!tableScrollArea(visible, clip))
        clip = visible;
    offset = {};
    if (TableOffset* entry = record ? record->findTableOffset(key) : nullptr) {
        const Point d = entry->clampedDelta({0, 0}, false);
        offset = {entry->offsetX + d.x, entry->offsetY + d.y};
    }
    return true;
}

Rect PagePainter::tableClip(const Rect& visible) const
{
    Rect clip;
    return tableScrollArea(visible, clip) ? clip : visible;
}

// Null when no table in the list has this position. The pointer leads into the list and lasts only
// as long as the list is unchanged.
const TableBox* PagePainter::findTable(PageSlot& slot, uint32_t key) const
{
    for (DisplayListCursor c = DisplayListCursor::atStart(slot.list); !c.isAtEnd(); c.advance())
        if (c.kind() == ITEM_TABLE_BOX && (slot.list.entry(c.index).position & POSITION_MASK) == key)
            return &slot.list.record<TableBox>(c.recordIndex());
    return nullptr;
}

// Tests the point as a rectangle of one pixel against each clipped table. The answer 0 means
// either no table or one not selected; key tells them apart, as it is written only on a hit.
uint8_t PagePainter::tableAt(PageSlot& slot, const Point& point, uint32_t& key) const
{
    for (DisplayListCursor c = DisplayListCursor::atStart(slot.list); !c.isAtEnd(); c.advance()) {
        if (c.kind() != ITEM_TABLE_BOX)
            continue;
        const TableBox& table = slot.list.record<TableBox>(c.recordIndex());
        if (!isClipped(table) || !meets(tableClip(table.visible), {point.x, point.y, 1, 1}))
            continue;
        key = slot.list.entry(c.index).position & POSITION_MASK;
        const TableOffset* entry = slot.record ? slot.record->findTableOffset(key) : nullptr;
        return entry ? entry->selected : 0;
    }
    return 0;
}

// Records the present offsets as the start of a drag; the tables themselves do not move.
void PagePainter::resetTableOffsets(PageSlot& slot)
{
    if (!slot.record)
        return;
    auto& offsets = slot.record->tableOffsets;
    for (uint32_t i = 0; i < offsets.count(); ++i) {
        TableOffset& o = *offsets.at(i);
        o.dragStartX = o.offsetX;
        o.dragStartY = o.offsetY;
    }
}

// Moves tables by delta and, with repaint, shifts their pixels and returns in area the rectangle
// around all that changed. A which of -2 takes the selected tables, or all of them if none is
// selected; -1 takes only selected ones; another value names one table by key.
bool PagePainter::dragTable(PageSlot& slot, const Point& delta, bool repaint, Rect& area, int64_t which)
{
    area = {};
    if (!slot.record)
        return false;
    auto& offsets = slot.record->tableOffsets;
    bool anySelected = false;
    for (uint32_t i = 0; i < offsets.count(); ++i)
        anySelected = anySelected || offsets.at(i)->selected;
    const Color recorded = slot.record->pageBackground();
    const Color page = recorded.isNone() ? settings_.pageColor : recorded;
    bool moved = false;
    if (repaint)
        canvas_.beginDraw();
    for (uint32_t i = 0; i < offsets.count(); ++i) {
        TableOffset& o = *offsets.at(i);
        const bool applies = which == -2 ? (!anySelected || o.selected) : which == -1 ? o.selected != 0
                                                                                      : int64_t(o.key) == which;
        if (!applies)
            continue;
        // Limits the move to what the table can still scroll, so one already at its end is skipped
        // and does not count as moved.
        const Point d = o.clampedDelta(delta, true);
        if (d.x == 0 && d.y == 0)
            continue;
        o.offsetX += d.x;
        o.offsetY += d.y;
        moved = true;
        // Without repaint only the offset changes, and area stays empty.
        const TableBox* table = repaint ? findTable(slot, o.key) : nullptr;
        if (!table)
            continue;
        const Rect clip = tableClip(table->visible);
        // Scrolling right by 40 moves the pixels 40 to the left and leaves the rightmost 40
        // columns bare, which are then filled with the table's background.
        canvas_.scroll(clip, {-d.x, -d.y});
        const Color background = table->format.background.isNone() ? page : table->format.background;
        // The content moved away from one side; that side's strip is bare.
        if (d.x > 0)
            fill({clip.x + clip.width - d.x, clip.y, d.x, clip.height}, background);
        else if (d.x < 0)
            fill({clip.x, clip.y, -d.x, clip.height}, background);
        if (d.y > 0)
            fill({clip.x, clip.y + clip.height - d.y, clip.width, d.y}, background);
        else if (d.y < 0)
            fill({clip.x, clip.y, clip.width, -d.y}, background);
        if (area.width == 0) {
            area = clip;
        } else {
            const int32_t x0 = std::min(area.x, clip.x), y0 = std::min(area.y, clip.y);
            const int32_t x1 = std::max(area.x + area.width, clip.x + clip.width);
            const int32_t y1 = std::max(area.y + area.height, clip.y + clip.height);
            area = {x0, y0, x1 - x0, y1 - y0};
        }
    }
    if (repaint)
        canvas_.endDraw();
    return moved;
}

// Switches the selection of one table by key, or of all with -1, and redraws the corner frames of
// those that changed.
void PagePainter::paintTableScrollers(PageSlot& slot, int64_t key)
{
    if (!slot.record || slot.record->tableOffsets.count() == 0)
        return;
    auto& offsets = slot.record->tableOffsets;
    // The first entry decides for all: if it is selected everything is cleared, otherwise
    // everything is selected. A mixed state thus becomes uniform in one step.
    const uint8_t all = offsets.at(0)->selected ? 0 : 1;
    const Color recorded = slot.record->pageBackground();
    const Color page = recorded.isNone() ? settings_.pageColor : recorded;
    canvas_.beginDraw();
    for (uint32_t i = 0; i < offsets.count(); ++i) {
        TableOffset& o = *offsets.at(i);
        const uint8_t before = o.selected;
        if (key == -1)
            o.selected = all;
        else if (int64_t(o.key) == key)
            o.selected = o.selected ? 0 : 1;
        if (o.selected == before)
            continue;
        const TableBox* table = findTable(slot, o.key);
        Rect area, corner, left, right;
        if (!table || !isClipped(*table) || !tableScrollerRects(table->visible, area, corner, left, right))
            continue;
        // Drawing the frame in the page colour is how the mark of a deselected table is removed.
        canvas_.setPenColor(o.selected ? MARK_COLOUR : page);
        canvas_.drawRect(corner, false);
    }
    canvas_.endDraw();
}

} // namespace engine
