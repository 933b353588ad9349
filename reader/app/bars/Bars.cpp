/*
 * Docks bars at the edges of an area, draws them and turns pointer presses into host calls. A
 * bar's arrange() fixes its rectangle and returns what is left over; painting and hit testing then
 * work from that rectangle, so it has to run first. The button bar adds a cached layout of title,
 * buttons and page field, renewed when the rectangle, the digit count or the button set changes. A
 * press captures the pointer and draws an inverted outline; the release draws it again and acts on
 * the pressed part. The bars keep no document state and ask the host for title, page, position and
 * annotations each time.
 */
#include "reader/app/bars/Bars.h"

#include "foundation/image/ImageDecoder.h"

#include <algorithm>

namespace reader {

using foundation::Color;
using foundation::Point;
using foundation::Rect;

namespace {

constexpr int32_t BUTTON_SIZE = 34;
// The ellipsis as one Windows-1252 byte, the encoding of the interface texts it is appended to.
constexpr char ELLIPSIS = '\x85';

// CMD_PAN_TOOL is the command that is run, while CMD_PANNABLE is only asked about, to learn
// whether the pan tool applies.
enum : int32_t {
    CMD_LEAVE_PICTURE = 3,
    CMD_BACK = 21,
    CMD_FORWARD = 20,
    CMD_MAIN_MENU = 23,
    CMD_NAVIGATION_MENU = 24,
    CMD_PAN_TOOL = 38,
    CMD_PANNABLE = 39,
    CMD_PICTURE_MENU = 40,
};

constexpr int32_t PICTURE_ARROW = 6;
constexpr int32_t TEXT_UNTITLED = 152;
constexpr int32_t TEXT_PICTURE_TITLE = 153;
constexpr int32_t TEXT_PICTURE_BACK = 154;
constexpr int32_t TEXT_PAN_HINT = 155;

// Both lists give the buttons from left to right, and each command in them needs a case in
// pictureOf().
constexpr int32_t PICTURE_BUTTONS[] = {38, 30, 32, 28, 29};
constexpr int32_t BOOK_BUTTONS[] = {0, 22, 11, 54, 21, 57, 56};

Color rgb(uint8_t r, uint8_t g, uint8_t b)
{
    Color c;
    c.setRgb(r, g, b);
    return c;
}

// Zero and negative numbers count as one digit; 1250 is divided down to 125, 12 and 1, which gives
// 4.
int32_t decimalDigits(int32_t n)
{
    int32_t digits = 1;
    for (uint32_t v = uint32_t(std::max(n, 0)); v >= 10; v /= 10)
        ++digits;
    return digits;
}

} // namespace

// --- BarPicture ---

bool BarPicture::load(BarHost& host, int32_t n)
{
    // Cleared before loading, so that after a failure present() is false and no earlier picture is
    // drawn.
    data = nullptr;
    length = 0;
    size = {};
    size_t len = 0;
    const uint8_t* bytes = host.libraryPicture(n, len);
    if (!bytes)
        return false;
    foundation::ImageDecoder decoder;
    if (!decoder.parse(bytes, len) || !decoder.isValid())
        return false;
    // Just the pointer is kept, so the host's bytes must stay valid for as long as the picture is
    // drawn.
    data = bytes;
    length = len;
    size = {decoder.width(), decoder.height()};
    return true;
}

// --- Bar ---

Bar::Bar(BarHost* host) : host_(host), canvas_(host->canvas())
{
    if (canvas_)
        attach(canvas_);
}

bool Bar::setBackgroundPicture(int32_t n)
{
    return background_.load(*host_, n);
}

// The picture's size across the docking edge; a plain bar without a picture takes no room.
int32_t Bar::thickness()
{
    if (!background_.present())
        return 0;
    return side_ == TOP || side_ == BOTTOM ? background_.size.height : background_.size.width;
}

// A hidden bar hands on the whole area and keeps its old rectangles. For a bottom bar 10 thick
// with 3 extra in an 800 by 600 area at the origin, rect_ covers y 590 to 600, hitRect_ starts at
// 587 and the page gets a height of 590. The extra depth widens the hit area over the page without
// taking room from it.
Rect& Bar::arrange(Rect& out, const Rect& available)
{
    out = available;
    if (!visible_)
        return out;
    // Limited to the room there is, so that the rest handed on does not get a negative size.
    const int32_t t = std::min(thickness(), side_ == TOP || side_ == BOTTOM ? available.height : available.width);
    const int32_t extra = extraHitDepth();
    switch (side_) {
    case TOP:
        rect_ = {available.x, available.y, available.width, t};
        hitRect_ = {available.x, available.y, available.width, t + extra};
        out = {available.x, available.y + t, available.width, available.height - t};
        break;
    case BOTTOM:
        rect_ = {available.x, available.bottom() - t, available.width, t};
        hitRect_ = {available.x, available.bottom() - t - extra, available.width, t + extra};
        out = {available.x, available.y, available.width, available.height - t};
        break;
    case LEFT:
        rect_ = {available.x, available.y, t, available.height};
        hitRect_ = {available.x, available.y, t + extra, available.height};
        out = {available.x + t, available.y, available.width - t, available.height};
        break;
    case RIGHT:
        rect_ = {available.right() - t, available.y, t, available.height};
        hitRect_ = {available.right() - t - extra, available.y, t + extra, available.height};
        out = {available.x, available.y, available.width - t, available.height};
        break;
    }
    return out;
}

// Callers may pass computed widths that came out zero or negative; these draw nothing. The surface
// takes edges, not a width and height, hence right() and bottom().
void Bar::fillRect(const Rect& r, Color c)
{
    if (r.width > 0 && r.height > 0 && canvas_->surface())
        canvas_->surface()->fillRect({r.x, r.y, r.right(), r.bottom()}, platform::createSolidBrush(c.value));
}

// Drawn in invert mode, so a second call with the same rectangle restores the pixels. The press
// and release handlers rely on this instead of repainting.
void Bar::outline(const Rect& r)
{
    const int32_t old = canvas_->setInvertMode(1);
    canvas_->drawRect(r, false);
    canvas_->setInvertMode(old);
}

// r counts only for a bar without a picture; with one, painting goes by the whole of rect_.
void Bar::paintBackground(const Rect& r)
{
    if (!background_.present()) {
        fillRect(r, host_->backgroundColor());
        return;
    }
    const Color fill = rgb(131, 171, 231);
    const foundation::Size s = background_.size;
    // The picture sits at the left end and the rest of the strip is filled: a 300 wide picture on
    // a 1000 wide bar leaves 700 to fill.
    if (side_ == TOP) {
        const Rect picture{rect_.x, rect_.y, s.width, s.height};
        canvas_->drawImage(picture, picture, background_.data, background_.length);
        fillRect({rect_.x + s.width, rect_.y, rect_.width - s.width, rect_.height}, fill);
    } else if (side_ == LEFT) {
        // Here the picture stands at the lower end with the fill above it; when it is as tall as
        // the bar, top is 0 and fillRect() skips the fill.
        const int32_t top = rect_.height - s.height;
        fillRect({rect_.x, rect_.y, rect_.width, top}, fill);
        const Rect picture{rect_.x, rect_.y + top, s.width, s.height};
        canvas_->drawImage(picture, picture, background_.data, background_.length);
    }
}

void Bar::paint(const Rect* /*dirty*/)
{
    if (!visible_ || !canvas_)
        return;
    canvas_->beginDraw();
    paintBackground(rect_);
    canvas_->endDraw();
}

// The capture is taken even when no link lies under the pointer; pressedLink_ is then null and the
// release does nothing.
bool Bar::onPointerDown(const Point& p)
{
    if (!links_)
        return false;
    pressedLink_ = links_->hitTest(p);
    takeCapture(false);
    return true;
}

bool Bar::onPointerUp(const Point& p)
{
    if (!links_)
        return false;
    releaseCapture(false);
    foundation::RefPtr<foundation::LinkValue> link = links_->hitTest(p);
    // A link is followed only if press and release meet the same link object, so dragging off it
    // cancels. The null test keeps two misses from counting as a match.
    if (link && link.get() == pressedLink_.get()) {
        pressedLink_ = nullptr;
        if (link->kind == foundation::LINK_TEXT)
            host_->navigate(link->target);
        else if (link->kind == foundation::LINK_SCRIPT)
            host_->runCommandLink(link->target);
    }
    return true;
}

// --- LinkBar ---

bool LinkBar::setUp(int32_t picture, const foundation::RefPtr<foundation::LinkValue>& link)
{
    // The link is installed before the picture is loaded, so it is set even when the result is
    // false.
    auto links = std::make_shared<foundation::HitAreaList>();
    links->setDefaultLink(link);
    setLinks(std::move(links));
    return setBackgroundPicture(picture);
}

// --- ButtonBar ---

ButtonBar::ButtonBar(BarHost* host) : Bar(host)
{
    side_ = TOP;
}

// At least 32, which fits the buttons: a 34 high button centred in it starts one pixel above the
// bar, and its picture, inset by one pixel, fills the 32 exactly. A font base of 40 gives 42.
int32_t ButtonBar::thickness()
{
    const int32_t base = host_->fontBase();
    return base > 30 ? base + 2 : 32;
}

int32_t ButtonBar::pictureOf(int32_t command)
{
    switch (command) {
    case 0: return 7;
    case 11: return 8;
    case 21: return 9;
    case 22: return 10;
    case 26: return 28;
    case 27: return 29;
    case 28: return 30;
    case 29: return 31;
    case 30: return 28;
    case 32: return 29;
    case 37: return 25;
    case 38: return 25;
    case 54: return 65;
    case 56: return 80;
    case 57: return 81;
    case 59: return 7;
    default: return 0;
    }
}

// Clearing laidOut_ forces the next layout() to place the new buttons. The arrow is loaded once
// and kept for later documents; without it no buttons are made.
bool ButtonBar::setButtons(int32_t documentKind)
{
    buttons_.clear();
    pressed_ = -1;
    hovered_ = -1;
    pictureMode_ = documentKind == PICTURE_DOCUMENT;
    laidOut_ = false;
    if (!arrow_.present() && !arrow_.load(*host_, PICTURE_ARROW))
        return false;
    const int32_t* first = pictureMode_ ? std::begin(PICTURE_BUTTONS) : std::begin(BOOK_BUTTONS);
    const int32_t* last = pictureMode_ ? std::end(PICTURE_BUTTONS) : std::end(BOOK_BUTTONS);
    for (const int32_t* c = first; c != last; ++c) {
        Button b;
        b.command = *c;
        if (!b.picture.load(*host_, pictureOf(*c)))
            return false;
        buttons_.push_back(b);
    }
    return true;
}

void ButtonBar::selectFont()
{
    // The size is passed as an int8_t, so larger values are held at 127 instead of wrapping to a
    // negative size.
    canvas_->setUiFont(1, int8_t(std::clamp(host_->fontBase(), 1, 127)));
}

// Measures in the canvas's current font, so selectFont() must have run before.
int32_t ButtonBar::textWidth(const std::string& s)
{
    return s.empty() ? 0 : canvas_->textExtent(s.data(), s.size()).width;
}

// Two digits at least, so that going from page 9 to 10 moves nothing; 1250 pages need 4.
int32_t ButtonBar::neededDigits()
{
    return std::max(decimalDigits(host_->pageCount()), 2);
}

void ButtonBar::layout()
{
    // A new size of the bar moves everything: the page field stays at its
    // right edge.
    if (!canvas_ || (laidOut_ && laidOutFor_ == rect_ && (pictureMode_ || digitCount_ == neededDigits())))
        return;
    // Placed from right to left: page field, buttons, then the title in what remains. On an 800
    // wide bar at x 0 with a 50 wide page field, the seven book buttons take 238 pixels, so the
    // first starts at 512 and the title area is 512 wide.
    canvas_->beginDraw();
    selectFont();
    int32_t width;
    if (pictureMode_) {
        width = textWidth(host_->text(TEXT_PICTURE_BACK)) + 4;
    } else {
        digitCount_ = neededDigits();
        // Room for the widest page number, not the current one, so turning pages does not shift
        // the buttons.
        pageTextWidth_ = digitCount_ * textWidth("9");
        width = arrow_.size.width + pageTextWidth_ + 3 + 2;
    }
    const int32_t height = canvas_->ascent() + canvas_->descent();
    canvas_->endDraw();
    pageField_ = {rect_.right() - width, rect_.y + (rect_.height - height) / 2, width, height};
    int32_t x = pageField_.x;
    for (auto b = buttons_.rbegin(); b != buttons_.rend(); ++b) {
        x -= BUTTON_SIZE;
        b->rect = {x, rect_.y + (rect_.height - BUTTON_SIZE) / 2, BUTTON_SIZE, BUTTON_SIZE};
    }
    titleArea_ = {rect_.x, pageField_.y, x - rect_.x, pageField_.height};
    // Leaves room for the arrow: a title of full width puts the arrow's end two pixels before the
    // first button. On a narrow bar this goes negative, and title and arrow are then left out.
    titleWidth_ = titleArea_.width - arrow_.size.width - 5;
    laidOutFor_ = rect_;
    laidOut_ = true;
}

bool ButtonBar::buttonEnabled(const Button& b)
{
    if (b.command == CMD_FORWARD || b.command == CMD_BACK)
        return host_->viewCommandEnabled(b.command);
    if (b.command == CMD_PAN_TOOL)
        return host_->viewCommandEnabled(CMD_PANNABLE);
    return true;
}

// Needs the font selected and titleWidth_ set by layout(). Only a book without a title gets the
// untitled text.
std::string ButtonBar::fittedTitle()
{
    std::string title = pictureMode_ ? host_->text(TEXT_PICTURE_TITLE) : host_->documentTitle();
    if (!pictureMode_ && title.empty())
        title = host_->text(TEXT_UNTITLED);
    if (titleWidth_ < 0)
        return {};
    if (textWidth(title) <= titleWidth_)
        return title;
    // One byte is one character in this encoding, so dropping bytes cannot split one. If nothing
    // fits, the ellipsis alone is returned, even when it is too wide itself.
    while (!title.empty()) {
        title.pop_back();
        if (textWidth(title + ELLIPSIS) <= titleWidth_)
            break;
    }
    return title + ELLIPSIS;
}

// Must run between beginDraw() and endDraw(), after layout().
void ButtonBar::paintParts(bool withTitle, bool eraseButtons)
{
    selectFont();
    canvas_->setTextColor({0});
    canvas_->setFillColor({Color::NONE});
    const int32_t arrowY = rect_.y + (rect_.height - arrow_.size.height) / 2;
    auto drawArrow = [&](int32_t x) {
        if (arrow_.present()) {
            const Rect r{x, arrowY, arrow_.size.width, arrow_.size.height};
            canvas_->drawImage(r, r, arrow_.data, arrow_.length);
        }
    };
    if (withTitle) {
        const std::string title = fittedTitle();
        // Kept because partRect() sizes the title's clickable part by the text as last drawn; a
        // refresh without the title leaves it unchanged.
        titleTextWidth_ = textWidth(title);
        if (titleWidth_ >= 0) {
            canvas_->drawText(title.data(), title.size(), {titleArea_.x + 1, titleArea_.y});
            drawArrow(titleArea_.x + titleTextWidth_ + 3);
        }
    }
    if (pictureMode_) {
        const std::string back = host_->text(TEXT_PICTURE_BACK);
        canvas_->setFont({int8_t(std::clamp(host_->fontBase(), 1, 127)), foundation::FONT_UNDERLINE, 1});
        canvas_->setTextColor(host_->linkColor());
        canvas_->drawText(back.data(), back.size(), {pageField_.x + 1, pageField_.y + 1});
    } else {
        const std::string page = std::to_string(host_->currentPage());
        // Aligned right in the reserved width: with 40 reserved and a number 10 wide, it starts 31
        // pixels into the field.
        const int32_t x = pageField_.x + pageTextWidth_ - textWidth(page) + 1;
        canvas_->drawText(page.data(), page.size(), {x, pageField_.y});
        drawArrow(pageField_.right() - arrow_.size.width - 1);
    }
    for (const Button& b : buttons_) {
        const Rect inner{b.rect.x + 1, b.rect.y + 1, b.rect.width - 2, b.rect.height - 2};
        // A disabled button is simply not drawn. On a refresh its old picture is still there and
        // must be painted over, while paint() has just cleared the whole bar.
        if (buttonEnabled(b))
            canvas_->drawImage(inner, inner, b.picture.data, b.picture.length);
        else if (eraseButtons)
            paintBackground(b.rect);
    }
}

void ButtonBar::paint(const Rect* /*dirty*/)
{
    if (!visible_ || !canvas_)
        return;
    layout();
    canvas_->beginDraw();
    paintBackground(rect_);
    paintParts(true, false);
    canvas_->endDraw();
}

void ButtonBar::refresh()
{
    if (!visible_ || !canvas_)
        return;
    // Tested before layout(), which would store the new rectangle and digit count and hide the
    // change. Moved parts need a full paint, as the lines below renew just the page field and the
    // buttons.
    if (laidOut_ && (!(laidOutFor_ == rect_) || (!pictureMode_ && digitCount_ != neededDigits()))) {
        paint(nullptr);
        return;
    }
    layout();
    canvas_->beginDraw();
    paintBackground(pageField_);
    paintParts(false, true);
    canvas_->endDraw();
}

// The title part ends after its arrow, not at the first button: text 120 wide and an arrow of 10
// give 134. Buttons go by index, which must stay below HIT_PAGE_FIELD.
Rect ButtonBar::partRect(int32_t part)
{
    Rect r;
    if (part == HIT_PAGE_FIELD)
        r = pageField_;
    else if (part == HIT_TITLE)
        r = {titleArea_.x, titleArea_.y, titleTextWidth_ + arrow_.size.width + 4, titleArea_.height};
    else if (part >= 0 && size_t(part) < buttons_.size())
        return buttons_[size_t(part)].rect;
    else
        return {};
    // Stretches the low text rectangles to the height of the button pictures, so they are as easy
    // to hit.
    if (!buttons_.empty()) {
        const Rect& b = buttons_.front().rect;
        r.unite({r.x, b.y + 1, r.width, b.height - 2});
    }
    return r;
}

// Lays out first, since a press may come before a paint; without a canvas nothing is placed and
// the result is -1.
int32_t ButtonBar::hit(const Point& p)
{
    layout();
    if (!laidOut_)
        return -1;
    if (partRect(HIT_PAGE_FIELD).contains(p))
        return HIT_PAGE_FIELD;
    if (partRect(HIT_TITLE).contains(p))
        return HIT_TITLE;
    for (size_t i = 0; i < buttons_.size(); ++i)
        if (buttons_[i].rect.contains(p))
            return int32_t(i);
    return -1;
}

bool ButtonBar::onPointerDown(const Point& p)
{
    const int32_t part = hit(p);
    if (part < 0)
        return false;
    canvas_->beginDraw();
    outline(partRect(part));
    canvas_->endDraw();
    takeCapture(false);
    pressed_ = part;
    return true;
}

bool ButtonBar::onPointerMove(bool /*leftButtonDown*/, const Point& p)
{
    if (!laidOut_)
        return true;
    const int32_t part = hit(p);
    canvas_->setCursor(part >= 0 && part < HIT_PAGE_FIELD ? 1 : 0);
    // Menus open once when the pointer enters their part.
    if (part != hovered_ && pressed_ < 0) {
        // In picture mode the page field holds the link back, which needs a click; merely passing
        // over it must not leave the picture.
        if (part == HIT_PAGE_FIELD && !pictureMode_)
            host_->runMenuCommand(CMD_NAVIGATION_MENU);
        else if (part == HIT_TITLE)
            host_->runMenuCommand(pictureMode_ ? CMD_PICTURE_MENU : CMD_MAIN_MENU);
    }
    // Updated during a press too, so a menu does not open on release over a part the pointer is
    // already in.
    hovered_ = part;
    return true;
}

bool ButtonBar::onPointerUp(const Point& p)
{
    releaseCapture(false);
    if (pressed_ < 0)
        return false;
    const int32_t pressed = pressed_;
    // Cleared before a command runs, so the press is over by then. The second outline() removes
    // the first, which needs the part at the same place as on the press.
    pressed_ = -1;
    canvas_->beginDraw();
    outline(partRect(pressed));
    canvas_->endDraw();
    // Releasing over another part, or none, cancels the press.
    if (hit(p) != pressed)
        return false;
    if (pressed == HIT_PAGE_FIELD) {
        host_->runMenuCommand(pictureMode_ ? CMD_LEAVE_PICTURE : CMD_NAVIGATION_MENU);
    } else if (pressed == HIT_TITLE) {
        host_->runMenuCommand(pictureMode_ ? CMD_PICTURE_MENU : CMD_MAIN_MENU);
    } else {
        const int32_t command = buttons_[size_t(pressed)].command;
        if (command == CMD_PAN_TOOL && host_->viewCommandEnabled(CMD_PANNABLE))
            host_->showTextPopup(host_->text(TEXT_PAN_HINT), p);
        host_->runMenuCommand(command);
    }
    return false;
}

// --- ProgressBar ---

ProgressBar::ProgressBar(BarHost* host) : Bar(host)
{
    side_ = BOTTOM;
}

// For a length of 4194304 the shift is 11 and total 2048; position 1048576 becomes 512, which on a
// 724 wide track gives 181.
int32_t ProgressBar::Geometry::offset(uint32_t position) const
{
    // Track width times position passes 2^31 on wide windows.
    return total == 0 ? 0 : int32_t(int64_t(trackWidth) * (position >> shift) / total);
}

// 77 is two end zones of 38 plus one pixel, so trackWidth is at least 1 and safe to divide by. On
// false g is not fully set, and callers must stop.
bool ProgressBar::geometry(Geometry& g)
{
    const uint32_t length = host_->textLength();
    if (length == 0 || rect_.width < 77)
        return false;
    g.shift = length > 2097152 ? 11 : 0;
    g.total = length >> g.shift;
    g.trackX = rect_.x + END_ZONE;
    g.trackWidth = rect_.width - 2 * END_ZONE;
    return g.total > 0;
}

void ProgressBar::paintTrack(bool erase)
{
    Geometry g;
    if (!geometry(g))
        return;
    const int32_t centre = rect_.y + rect_.height / 2;
    const int32_t current = g.trackX + g.offset(host_->currentPosition());
    const int32_t trackEnd = g.trackX + g.trackWidth;
    // Clearing from the current position on is enough: after a move back it removes the red left
    // ahead, after a move forward the red bar covers the line.
    if (erase)
        paintBackground({current, rect_.y, trackEnd - current, rect_.height});
    canvas_->setPenColor(rgb(128, 128, 128));
    canvas_->drawLine({current, centre}, {trackEnd, centre});
    fillRect({g.trackX, centre - 3, current - g.trackX, 6}, rgb(200, 0, 0));

    const std::vector<BarAnnotation> marks = host_->annotations();
    if (marks.empty())
        return;
    canvas_->setPenColor(rgb(0, 0, 192));
    // Subtracting an x from this reflects it across the bar's middle: on an 800 wide bar at 0, 13
    // becomes 787. So the six arrow heads at the left, shown only when there are annotations to
    // step through, are repeated pointing right.
    const int32_t mirror = 2 * rect_.x + rect_.width;
    for (int32_t d = 3; d <= 18; d += 3) {
        const Point a{rect_.x + d + 10, rect_.y}, b{rect_.x + d + 5, centre},
            c{rect_.x + d + 10, 2 * centre - rect_.y};
        canvas_->drawLine(a, b);
        canvas_->drawLine(b, c);
        canvas_->drawLine({mirror - a.x, a.y}, {mirror - b.x, b.y});
        canvas_->drawLine({mirror - b.x, b.y}, {mirror - c.x, c.y});
    }
    const uint32_t position = host_->currentPosition();
    bool past = false;
    for (const BarAnnotation& m : marks) {
        // Once a mark lies beyond the current position, those after it in the list take the same
        // colour, whatever their own position.
        past = past || m.position > position;
        canvas_->setPenColor(past ? rgb(0, 0, 255) : rgb(64, 64, 255));
        const int32_t x = g.trackX + g.offset(m.position);
        canvas_->drawLine({x, rect_.y}, {x, rect_.bottom() - 1});
    }
}

void ProgressBar::paint(const Rect* /*dirty*/)
{
    if (!visible_ || !canvas_)
        return;
    canvas_->beginDraw();
    paintBackground(rect_);
    paintTrack(false);
    canvas_->endDraw();
}

void ProgressBar::refresh()
{
    if (!visible_ || !canvas_)
        return;
    canvas_->beginDraw();
    paintTrack(true);
    canvas_->endDraw();
}

// Works from pressPoint_, not the present pointer, so that the call on release inverts exactly the
// rectangle drawn on the press.
void ProgressBar::drawMarker()
{
    const int32_t x = pressPoint_.x - rect_.x;
    Rect r;
    if (x >= END_ZONE && x < rect_.width - END_ZONE)
        r = {pressPoint_.x, rect_.y, rect_.height, rect_.height};
    else if (x < END_ZONE)
        r = {rect_.x, rect_.y, END_ZONE, rect_.height};
    else
        r = {rect_.right() - END_ZONE, rect_.y, END_ZONE, rect_.height};
    canvas_->beginDraw();
    outline(r);
    canvas_->endDraw();
}

bool ProgressBar::onPointerDown(const Point& p)
{
    dragging_ = true;
    pressPoint_ = p;
    takeCapture(false);
    drawMarker();
    return true;
}

bool ProgressBar::onPointerMove(bool /*leftButtonDown*/, const Point& /*p*/)
{
    canvas_->setCursor(1);
    return true;
}

bool ProgressBar::onPointerUp(const Point& p)
{
    releaseCapture(false);
    if (!dragging_)
        return false;
    drawMarker();
    dragging_ = false;
    Geometry g;
    // The release must lie in rect_ itself; the extra hit depth counts for the press only.
    // Elsewhere the jump is cancelled.
    if (!rect_.contains(p) || !geometry(g))
        return true;
    // The target is where the press was; moving along the bar before the release does not change
    // it.
    const int32_t d = pressPoint_.x;
    const std::vector<BarAnnotation> marks = host_->annotations();
    if (!marks.empty()) {
        // The end zones step through annotations only when there are some; otherwise a press there
        // lies outside the track and does nothing.
        if (d < rect_.x + END_ZONE) {
            host_->previousAnnotation();
            return true;
        }
        if (d > rect_.right() - END_ZONE) {
            host_->nextAnnotation();
            return true;
        }
        for (const BarAnnotation& m : marks) {
            // Up to 3 pixels to either side count as a hit, and the first such mark in the list
            // wins.
            if (std::abs(g.offset(m.position) - (d - g.trackX)) < 4) {
                host_->gotoAnnotation(m.id);
                return true;
            }
        }
    }
    if (d >= g.trackX && d < g.trackX + g.trackWidth) {
        // The reverse of offset(): 181 pixels into a 724 wide track with total 2048 give 512,
        // shifted back by 11 to 1048576. Long texts are thus reached in steps of 2048.
        const int64_t position = (int64_t(d - g.trackX) * g.total / g.trackWidth) << g.shift;
        host_->gotoApproximatePosition(uint32_t(position));
    }
    return true;
}

} // namespace reader
