/*
 * Collects styled text, wraps it into rows, paints them over a saved piece of the screen and turns
 * keys and pointer events into a chosen link. addLine keeps a running estimate of the text's area,
 * from which layout picks a width; nextWrappedLine then cuts the text into pieces that point back
 * into lines_. The first paint saves the screen and also records where the links lie, so links
 * have to be added before it. Closing deletes the object, and every handler that may close it
 * touches no member afterwards.
 */
#include "reader/app/popups/PopupList.h"

#include <algorithm>
#include <cstring>

using foundation::Canvas;
using foundation::Color;
using foundation::FontSpec;
using foundation::HitArea;
using foundation::LinkValue;
using foundation::Point;
using foundation::Rect;
using foundation::RefPtr;
using foundation::Size;

namespace reader {

namespace {

// Two neighbouring text lines can share a row just when they agree in all these bits.
constexpr uint32_t ALIGNMENT_BITS = 0x20 | POPUP_RIGHT | POPUP_CENTRED;
constexpr int32_t PADDING = 3;

Color rgb(uint8_t r, uint8_t g, uint8_t b)
{
    Color c;
    c.setRgb(r, g, b);
    return c;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isBreak(char c) { return c == '\r' || c == '\n'; }
// The test for zero is needed because strchr also finds the terminating zero of its string.
bool isPunctuation(char c) { return c && std::strchr("!,-.:;>?", c); }

// A drawing bracket for the popup's measuring and painting.
class Drawing {
public:
    // Pairs each beginDraw with an endDraw on every way out of a scope and does nothing without a
    // canvas. Copying is barred, since a copy would end the drawing twice.
    explicit Drawing(Canvas* c) : c_(c)
    {
        if (c_)
            c_->beginDraw();
    }
    ~Drawing()
    {
        if (c_)
            c_->endDraw();
    }
    Drawing(const Drawing&) = delete;
    Drawing& operator=(const Drawing&) = delete;

private:
    Canvas* c_;
};

} // namespace

// The view rectangle is read once here, and both the text budget and the layout use that copy.
// Input and the pointer are taken over at once, before anything is shown.
PopupList::PopupList(PopupListHost* host) : host_(host), canvas_(host->canvas()), available_(host->viewRect())
{
    if (canvas_) {
        Drawing d(canvas_);
        canvas_->setFont(fontOf(0));
        const Size average = canvas_->textExtent("Some Average Text", 16);
        // The area of one average character: 16 characters measuring 96 by 12 give 72. The minimum
        // of 1 matters because addLine divides by it.
        averageArea_ = std::max(1, average.width * average.height / 16);
        canvas_->setFont(fontOf(POPUP_BOLD));
        elisionSize_ = canvas_->textExtent(ELISION, std::strlen(ELISION));
        attach(canvas_);
    }
    registerInputHandler(foundation::ContainerElement::FRONT_PRIORITY);
    takeCapture(false);
}

PopupList::~PopupList()
{
    // Set first, so that a handler, paint or close called back during the steps below returns at
    // once.
    closing_ = true;
    releaseCapture(false);
    if (canvas_ && saved_) {
        bool failed;
        {
            Drawing d(canvas_);
            failed = canvas_->restoreUnder(saveUnder_, popup_);
        }
        // A true result means that the saved pixels could not be put back, and the canvas has to
        // repaint instead.
        if (failed) {
            detach();
            canvas_->invalidate(nullptr);
        }
    }
    saveUnder_.release();
    // The host is told last, when the pointer is released and the screen has been dealt with.
    host_->popupClosed(this);
}

void PopupList::close()
{
    // Keeps a call that arrives during destruction from deleting the object a second time.
    if (closing_)
        return;
    delete this;
}

FontSpec PopupList::fontOf(uint32_t flags) const
{
    // The size is clamped to fit int8_t, and the mask passes on just bold, italic and underlined:
    // flags 0x15 give 5.
    return {int8_t(std::clamp(host_->textSize(), 1, 127)), uint8_t(flags & 7), 1};
}

bool PopupList::addLine(const std::string& text, uint32_t flags, LinkValue* link)
{
    if (text.empty())
        return false;
    const int64_t area = int64_t(available_.width) * available_.height;
    // Text is accepted up to one and a quarter times the view's area. A 400 by 300 view gives
    // 150000.
    const int64_t budget = area + area / 4;
    const bool kept = flags & POPUP_KEPT;
    if (estimate_ >= budget && !kept)
        return true;
    size_t length = text.size();
    const int64_t lineArea = int64_t(length) * averageArea_;
    const int64_t remaining = std::max<int64_t>(0, budget - estimate_);
    // The extra character takes the estimate past the budget, so the next line that is not kept is
    // refused. With 1000 left and 72 per character, 14 characters stay and count as 1008.
    if (lineArea > remaining && !kept)
        length = size_t(std::min<int64_t>(int64_t(length), remaining / averageArea_ + 1));
    Line line{text.substr(0, length), flags, -1};
    if (link) {
        auto area = std::make_unique<HitArea>();
        area->link = RefPtr<LinkValue>(link);
        // hotspots_ and hotspotRects_ grow together, so this one index serves both; -1 marks a
        // line without a link.
        line.hotspot = int32_t(hotspots_.size());
        hotspots_.push_back(std::move(area));
        hotspotRects_.emplace_back();
    }
    lines_.push_back(std::move(line));
    estimate_ += int64_t(length) * averageArea_;
    // Makes the next show lay out again with the new line.
    laidOut_ = false;
    return false;
}

Size PopupList::measure(uint32_t line, uint32_t offset, uint32_t length)
{
    // Without a canvas each character counts as 1 wide and each row as 1 high, so wrapping counts
    // characters.
    if (!canvas_)
        return {int32_t(length), 1};
    canvas_->setFont(fontOf(lines_[line].flags));
    return canvas_->textExtent(lines_[line].text.data() + offset, length);
}

bool PopupList::nextWrappedLine(Cursor& cursor, int32_t wrapWidth, OutputLine& out)
{
    out = OutputLine{};
    if (cursor.line >= lines_.size())
        return false;
    Drawing d(canvas_);
    out.first = cursor;
    bool started = false;
    while (cursor.line < lines_.size()) {
        const std::string& text = lines_[cursor.line].text;
        if (cursor.offset >= text.size()) {
            // The next text line flows on unless the alignment changes.
            const uint32_t next = cursor.line + 1;
            // The exclusive or leaves the bits that differ. A centred line and a centred kept line
            // differ in 0x10 alone, which is outside the mask, so they flow together.
            const bool sameAlignment = next < lines_.size() && ((lines_[next].flags ^ lines_[cursor.line].flags) &
                                                                ALIGNMENT_BITS) == 0;
            cursor = {next, 0};
            if (!sameAlignment)
                break;
            continue;
        }
        if (!started) {
            out.first = cursor;
            started = true;
        }
        const bool keptLine = lines_[cursor.line].flags & POPUP_KEPT;
        // Marks a row that begins in a kept line even if it holds nothing but a break and so gets
        // no piece.
        if (keptLine && out.first.line == cursor.line && out.first.offset == cursor.offset)
            out.kept = true;
        const char c = text[cursor.offset];
        if (isBreak(c)) {
            ++cursor.offset;
            // A carriage return and a line feed, in either order, count as one break, while two
            // equal characters count as two and leave an empty row.
            if (cursor.offset < text.size() && isBreak(text[cursor.offset]) && text[cursor.offset] != c)
                ++cursor.offset;
            // An empty row has no piece to give it a height, so it borrows that of the line's
            // first character.
            if (out.height == 0)
                out.height = measure(cursor.line, 0, 1).height;
            break;
        }
        // One word: up to two blanks, the letters, a closing punctuation run.
        uint32_t start = cursor.offset, end = start;
        // Blanks belong to the word after them. If that word moves to the next row, the cursor
        // still stands before them and they are dropped there. The text "re-do, now" gives the
        // pieces "re-", "do," and " now", so a row may also end after a hyphen.
        for (int blanks = 0; blanks < 2 && end < text.size() && isBlank(text[end]); ++blanks)
            ++end;
        if (out.pieces.empty())
            start = end; // no blanks at the start of an output line
        while (end < text.size() && !isBlank(text[end]) && !isBreak(text[end]) && !isPunctuation(text[end]))
            ++end;
        while (end < text.size() && isPunctuation(text[end]))
            ++end;
        // Only leading blanks were passed; the cursor still moves on, so the loop cannot stall.
        if (end == start) {
            cursor.offset = end;
            continue;
        }
        Size size = measure(cursor.line, start, end - start);
        if (out.width + size.width > wrapWidth) {
            if (!out.pieces.empty())
                break;
            // A first word wider than the line is cut to it.
            uint32_t fit = end - start;
            // At least one character stays, even if it is wider than the row, so that each call
            // makes progress.
            while (fit > 1 && size.width > wrapWidth)
                size = measure(cursor.line, start, --fit);
            end = start + fit;
        }
        out.pieces.push_back({cursor.line, start, end - start, size.width, size.height});
        out.kept = out.kept || keptLine;
        out.width += size.width;
        out.height = std::max(out.height, size.height);
        cursor.offset = end;
    }
    return started;
}

// Tries ever wider rows until the text is lower than a target height that grows at the same rate,
// or the view's width is reached. If the rows are still too high, it drops some from the middle or
// the end, and then places the popup inside the view.
void PopupList::layout()
{
    laidOut_ = true;
    shown_.clear();
    elidedAfter_ = -1;
    if (lines_.empty()) {
        popup_.width = popup_.height = 0;
        return;
    }
    const int32_t availW = std::max(1, available_.width - 2 * PADDING);
    const int32_t availH = std::max(1, available_.height - 2 * PADDING);

    int32_t side = 100;
    // Finds the side of a square that holds the estimate, in steps of 25. An estimate of 40000
    // gives side 200 and a starting width of 300.
    while (int64_t(side) * side < estimate_)
        side += 25;
    int32_t width = side + side / 2;
    // Skips widths at which the estimate alone shows that the text would be too high, which saves
    // wrapping it for nothing.
    while (width + width / 5 <= availW && estimate_ / width > availH)
        width += width / 5;
    int32_t target = side;

    std::vector<OutputLine> all;
    int32_t widest = 0, rowHeight = 0, total = 0, firstKept = -1;
    bool widening = true;
    do {
        // The step comes before the wrapping, so width 300 and target 200 are first tried as 360
        // and 240, then as 432 and 288.
        width += width / 5;
        target += target / 5;
        if (width >= availW) {
            width = availW;
            widening = false;
        }
        all.clear();
        widest = rowHeight = total = 0;
        firstKept = -1;
        Cursor cursor;
        OutputLine line;
        while (nextWrappedLine(cursor, width, line)) {
            widest = std::max(widest, line.width);
            rowHeight = std::max(rowHeight, line.height);
            total += line.height;
            if (line.kept && firstKept < 0)
                firstKept = int32_t(all.size());
            all.push_back(std::move(line));
        }
    } while (total >= target && widening);
    rowHeight = std::max(rowHeight, 1);
    rowHeight_ = rowHeight;

    const int32_t count = int32_t(all.size());
    if (total > availH) {
        const int32_t fitting = availH / rowHeight;
        if (firstKept > 0) {
            // Every row from the first kept one to the end counts here, whether it is marked as
            // kept or not.
            const int32_t keptRows = count - firstKept;
            // With height 200, rows of 10 and 30 rows of which the last 3 are kept, 17 rows fit
            // before them. Rows 0 to 16 and 27 to 29 are shown, and elidedAfter_ is 16.
            const int32_t before = (availH - keptRows * rowHeight) / rowHeight;
            if (before >= 1) {
                for (int32_t i = 0; i < std::min(before, firstKept); ++i)
                    shown_.push_back(all[size_t(i)]);
                elidedAfter_ = int32_t(shown_.size()) - 1;
                for (int32_t i = firstKept; i < count; ++i)
                    shown_.push_back(all[size_t(i)]);
            } else {
                // Not even the kept lines fit: as many of them as do.
                for (int32_t i = firstKept; i < count && int32_t(shown_.size()) < fitting; ++i)
                    shown_.push_back(all[size_t(i)]);
            }
        } else {
            // With no kept row, or with the very first row kept, the end is cut off and no elision
            // mark is set.
            for (int32_t i = 0; i < count && i < fitting; ++i)
                shown_.push_back(all[size_t(i)]);
        }
    } else {
        shown_ = std::move(all);
    }
    popup_.width = widest + 2 * PADDING;
    popup_.height = int32_t(shown_.size()) * rowHeight + 2 * PADDING;
    // Leaves room for the elision mark even if all rows are narrower, but not beyond the view.
    if (elidedAfter_ >= 0)
        popup_.width = std::max(popup_.width, std::min(available_.width, elisionSize_.width + 2 * PADDING));

    if (centred_) {
        popup_.x = available_.x + (available_.width - popup_.width) / 2;
        popup_.y = available_.y + (available_.height - popup_.height) / 2;
    } else {
        // The left and top limits are applied last, so they win if the popup is too large. In a
        // view from 0 to 400, a corner at 380 with width 100 moves to 300.
        popup_.x = std::max(std::min(popup_.x, available_.right() - popup_.width), available_.x);
        popup_.y = std::max(std::min(popup_.y, available_.bottom() - popup_.height), available_.y);
    }
}

void PopupList::show()
{
    if (!laidOut_)
        layout();
    paint(nullptr);
}

void PopupList::addHotspotRect(int32_t hotspot, const Rect& r)
{
    std::vector<Rect>& rects = hotspotRects_[size_t(hotspot)];
    // Pieces that touch on the same row are joined: x 10 width 30 and x 40 width 20 become x 10
    // width 50. A link that wraps gets one rectangle per row.
    if (!rects.empty() && rects.back().y == r.y && rects.back().height == r.height && rects.back().right() == r.x) {
        rects.back().width += r.width;
        return;
    }
    rects.push_back(r);
}

void PopupList::buildHotspots()
{
    for (size_t i = 0; i < hotspots_.size(); ++i) {
        const std::vector<Rect>& rects = hotspotRects_[i];
        // A link whose rows were all left out has no rectangle here and is given no area.
        if (rects.size() == 1) {
            hotspots_[i]->setRect(rects[0]);
        } else if (rects.size() > 1) {
            auto* array = new foundation::RectArray();
            for (const Rect& r : rects)
                array->append(r);
            hotspots_[i]->setRects(array);
        }
    }
    hotspotRects_.clear();
    hotspotsBuilt_ = true;
}

void PopupList::drawLine(const OutputLine& line, int32_t y, bool elideAfter)
{
    // The first piece decides the alignment of the row, since lines with different alignment bits
    // never share one.
    const uint32_t flags = line.pieces.empty() ? 0 : lines_[line.pieces[0].line].flags;
    const int32_t free = popup_.width - 2 * PADDING - line.width;
    int32_t x = popup_.x + PADDING;
    if (flags & POPUP_RIGHT)
        x += free;
    else if (flags & POPUP_CENTRED)
        x += free / 2;
    for (size_t i = 0; i < line.pieces.size(); ++i) {
        const Piece& piece = line.pieces[i];
        const Line& source = lines_[piece.line];
        const bool last = i + 1 == line.pieces.size();
        // Stops at the first piece that would leave no room for the mark, or at the last one. With
        // the inner edge at 200, x 120, a piece of 60 and a mark of 30, the sum is 210, so the
        // mark replaces the piece.
        if (elideAfter && (x + piece.width + elisionSize_.width > popup_.right() - PADDING || last)) {
            if (x + piece.width + elisionSize_.width <= popup_.right() - PADDING) {
                canvas_->setFont(fontOf(source.flags));
                canvas_->setTextColor(source.flags & POPUP_UNDERLINED ? rgb(0, 0, 132) : rgb(0, 0, 0));
                canvas_->drawText(source.text.data() + piece.offset, piece.length, {x, y});
                x += piece.width;
            }
            canvas_->setFont(fontOf(POPUP_BOLD));
            canvas_->setTextColor(rgb(0, 0, 0));
            canvas_->drawText(ELISION, std::strlen(ELISION), {x, y});
            return;
        }
        canvas_->setFont(fontOf(source.flags));
        canvas_->setTextColor(source.flags & POPUP_UNDERLINED ? rgb(0, 0, 132) : rgb(0, 0, 0));
        canvas_->drawText(source.text.data() + piece.offset, piece.length, {x, y});
        // Link areas are gathered during the first paint alone. They take the common row height,
        // so areas on neighbouring rows meet without a gap.
        if (!hotspotsBuilt_ && source.hotspot >= 0)
            addHotspotRect(source.hotspot, {x, y, piece.width, rowHeight_});
        x += piece.width;
    }
}

void PopupList::paint(const Rect*)
{
    if (!canvas_ || closing_ || !laidOut_ || popup_.isEmpty())
        return;
    Drawing d(canvas_);
    // Saved just once, before the first drawing; a later save would pick up the popup's own
    // pixels.
    if (!saved_) {
        canvas_->saveUnder(saveUnder_, popup_);
        saved_ = true;
    }
    canvas_->clipTo(popup_);
    canvas_->setPenColor(rgb(0, 0, 0));
    canvas_->setFillColor(rgb(255, 255, 229));
    canvas_->drawRect(popup_, true);
    canvas_->setFillColor({Color::NONE});
    int32_t y = popup_.y + PADDING;
    for (size_t i = 0; i < shown_.size(); ++i) {
        drawLine(shown_[i], y, int32_t(i) == elidedAfter_);
        y += rowHeight_;
    }
    canvas_->resetClip();
    // The areas have to be complete before the highlight is drawn, because it is drawn from them.
    if (!hotspotsBuilt_)
        buildHotspots();
    if (selected_ >= 0)
        hotspots_[size_t(selected_)]->drawHighlight(*canvas_);
}

int32_t PopupList::hotspotAt(const Point& p) const
{
    // Searches backwards, so the link added last wins where areas overlap.
    for (size_t i = hotspots_.size(); i-- > 0;)
        if (hotspots_[i]->hitTest(p))
            return int32_t(i);
    return -1;
}

void PopupList::select(int32_t index)
{
    if (index == selected_)
        return;
    Drawing d(canvas_);
    // Draws the highlight again on the old link, counting on the second drawing to undo the first.
    // An index of -1 just clears the selection.
    if (selected_ >= 0 && canvas_)
        hotspots_[size_t(selected_)]->drawHighlight(*canvas_);
    selected_ = index;
    if (selected_ >= 0 && canvas_)
        hotspots_[size_t(selected_)]->drawHighlight(*canvas_);
}

void PopupList::activate(int32_t index)
{
    if (index < 0 || index >= int32_t(hotspots_.size()) || !hotspots_[size_t(index)]->link)
        return;
    // The link outlives the popup while it runs, with texts of its own.
    RefPtr<LinkValue> link(new LinkValue(*hotspots_[size_t(index)]->link));
    PopupListHost* host = host_;
    close();
    host->followLink(*link);
}

bool PopupList::onInput(foundation::InputEvent& event)
{
    if (closing_)
        return true;
    // Without links any key closes the popup. With links, keys not listed below are swallowed and
    // leave it open.
    if (hotspots_.empty()) {
        close();
        return true;
    }
    const int32_t count = int32_t(hotspots_.size());
    switch (event.code) {
    case foundation::INPUT_ESCAPE: close(); break;
    case foundation::INPUT_ENTER: activate(selected_); break;
    case foundation::INPUT_TAB:
    // With 3 links, going on from 2 gives 3 % 3 = 0, and going back from 0 gives 2. With nothing
    // selected, forward starts at the first link and backward at the last.
    case 31: select(selected_ < 0 ? 0 : (selected_ + 1) % count); break;
    case foundation::INPUT_SHIFT_TAB:
    case 30: select(selected_ < 0 ? count - 1 : (selected_ + count - 1) % count); break;
    default: break;
    }
    return true;
}

bool PopupList::onPointerDown(const Point& p)
{
    if (closing_)
        return true;
    pressed_ = true;
    const int32_t hit = hotspotAt(p);
    // hitTest accepts every point, so a press outside the popup also arrives here and closes it,
    // as does one on plain text.
    if (hit < 0) {
        close();
        return true;
    }
    select(hit);
    return true;
}

bool PopupList::onPointerMove(bool, const Point& p)
{
    // Dragging off the links clears the selection but keeps the popup open.
    if (!closing_ && pressed_)
        select(hotspotAt(p));
    return true;
}

bool PopupList::onPointerUp(const Point& p)
{
    // Ignores a release whose press came before the popup existed, such as that of the click that
    // opened it.
    if (closing_ || !pressed_)
        return true;
    pressed_ = false;
    // The link under the release counts, not the one pressed; a release off the links does
    // nothing. The popup may be gone after this call.
    activate(hotspotAt(p));
    return true;
}

} // namespace reader
