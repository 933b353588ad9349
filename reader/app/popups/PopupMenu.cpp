/*
 * Builds a list of menu rows, draws it over the canvas and tracks pointer and keys until it
 * closes. The prepare methods and fill() replace items_ and end in measure(), which sets the row
 * height and size that show(), paint() and rowAt() use; rows added singly need a measure() call
 * before show(). paint() saves the pixels beneath and hide() puts them back, so bounds_ must not
 * change in between. A pointer release on a highlighted row and the Enter key both go through
 * choose(), which closes the menu before it calls the host.
 */
#include "reader/app/popups/PopupMenu.h"

#include "platform/io/HandheldSoftware.h"

#include <algorithm>

using foundation::Canvas;
using foundation::Color;
using foundation::Point;
using foundation::Rect;

namespace reader {

namespace {

// Only for the tables passed to addSpecs(); in fill() a text id of -1 skips the pair instead.
constexpr int32_t SEPARATOR_TEXT = -1;

Color rgb(uint8_t r, uint8_t g, uint8_t b)
{
    Color c;
    c.setRgb(r, g, b);
    return c;
}

const Color WHITE = rgb(255, 255, 255);
const Color BLACK = rgb(0, 0, 0);
const Color BAND = rgb(220, 220, 220);
const Color HIGHLIGHT = rgb(173, 199, 239);

struct ItemSpec {
    int32_t text; // SEPARATOR_TEXT for "-"
    int32_t command;
};

void addSpecs(PopupMenu& menu, std::initializer_list<ItemSpec> specs)
{
    for (const ItemSpec& s : specs) {
        if (s.text == SEPARATOR_TEXT)
            menu.addItem("-", PopupMenuItem::NO_COMMAND);
        else
            menu.addResourceItem(s.text, s.command);
    }
}

} // namespace

bool isDesktopManagerInstalled()
{
    return platform::handheldSoftwareInstalled(platform::HandheldSoftware::QuilloxDesktop);
}

PopupMenu::~PopupMenu()
{
    // Closing comes first because it draws saveUnder_ back, and it needs host_ alive if the menu
    // is still shown.
    hide();
    saveUnder_.release();
}

void PopupMenu::prepareMainMenu()
{
    clear();
    addResourceItem(116, 0);
    if (isDesktopManagerInstalled())
        addResourceItem(238, 58);
    addSpecs(*this, {{117, 9}, {107, 15}, {SEPARATOR_TEXT, 0}, {119, 4}, {230, 55}, {120, 6}, {SEPARATOR_TEXT, 0},
                     {122, 5}, {123, 7}, {124, 10}});
    measure();
}

void PopupMenu::prepareNavigationMenu()
{
    clear();
    addSpecs(*this, {{132, 19}, {131, 18}, {133, 16}, {186, 51}});
    const int32_t guides = host_->guideCount();
    // The separator is added only with a guide to follow it, so the menu does not end in a bare
    // line.
    if (guides > 0) {
        addItem("-", PopupMenuItem::NO_COMMAND);
        for (int32_t i = 0; i < guides; ++i)
            addGuideItem(host_->guideText(i), i);
    }
    measure();
}

void PopupMenu::preparePictureMenu()
{
    clear();
    addSpecs(*this, {{112, 30}, {113, 32}, {150, 28}, {151, 29}, {SEPARATOR_TEXT, 0}, {130, 3}});
    measure();
}

void PopupMenu::fill(const std::vector<std::pair<int32_t, int32_t>>& items)
{
    clear();
    for (const auto& [command, text] : items) {
        if (command == PopupMenuItem::NO_COMMAND)
            addItem("-", PopupMenuItem::NO_COMMAND);
        else if (text != -1)
            addResourceItem(text, command);
    }
    measure();
}

void PopupMenu::addResourceItem(int32_t textId, int32_t command)
{
    addItem(host_->text(textId), command);
}

void PopupMenu::addItem(const std::string& text, int32_t command)
{
    items_.push_back({text, command, -1});
}

void PopupMenu::addGuideItem(const std::string& text, int32_t index)
{
    // An index of 0 or more keeps a guide titled "-" from counting as a separator and sends
    // choose() to gotoGuide().
    items_.push_back({text, PopupMenuItem::NO_COMMAND, index});
}

void PopupMenu::setFont(Canvas& c)
{
    // Clamped before the cast to int8_t: a base of 200 becomes 127 rather than turning negative.
    c.setUiFont(1, int8_t(std::clamp(host_->fontBase(), 1, 127)));
}

void PopupMenu::measure()
{
    Canvas* c = host_->canvas();
    int32_t widest = 0, tallest = 0;
    if (c) {
        c->beginDraw();
        setFont(*c);
        for (const PopupMenuItem& item : items_) {
            if (item.isSeparator())
                continue;
            const foundation::Size extent = c->textExtent(item.text.data(), item.text.size());
            widest = std::max(widest, extent.width);
            tallest = std::max(tallest, extent.height + 3);
        }
        c->endDraw();
    }
    itemHeight_ = tallest;
    bounds_.width = widest + 50;
    // Separators count as full rows, and 3 pixels go above and below the rows: 4 rows with text 16
    // high give 19 each and 4 * 19 + 6 = 82. Without a canvas the row height is 0, which rowAt()
    // checks for.
    bounds_.height = int32_t(items_.size()) * itemHeight_ + 6;
}

bool PopupMenu::size(int32_t& width, int32_t& height) const
{
    width = bounds_.width;
    height = bounds_.height;
    return width > 0 && height > 0;
}

bool PopupMenu::show(const Point& at, bool alignLeft)
{
    Canvas* c = host_->canvas();
    // A second show() would save the menu's own pixels as the background.
    if (shown_ || !c)
        return false;
    // Set before paint(), which draws nothing while this is false.
    shown_ = true;
    highlighted_ = -1;
    bounds_.x = alignLeft ? at.x : at.x - bounds_.width;
    bounds_.y = at.y;
    attach(c);
    paint(nullptr);
    registerInputHandler(foundation::ContainerElement::FRONT_PRIORITY);
    takeCapture(false);
    return true;
}

bool PopupMenu::hide()
{
    if (!shown_)
        return false;
    shown_ = false;
    Canvas* c = host_->canvas();
    detach();
    if (c) {
        c->beginDraw();
        const bool failed = c->restoreUnder(saveUnder_, bounds_);
        c->endDraw();
        // A true result means the saved pixels could not be put back, so the canvas is invalidated
        // instead.
        if (failed)
            c->invalidate(nullptr);
    }
    releaseCapture(false);
    unregisterInputHandler();
    return true;
}

void PopupMenu::choose(int32_t row)
{
    // Comes before the range check, so that Enter with nothing highlighted, row -1, still closes
    // the menu.
    hide();
    if (row < 0 || row >= int32_t(items_.size()))
        return;
    const PopupMenuItem item = items_[size_t(row)]; // the command may prepare the menu anew
    if (item.index >= 0)
        host_->gotoGuide(item.index);
    else
        host_->runMenuCommand(item.command);
}

void PopupMenu::paint(const Rect*)
{
    Canvas* c = host_->canvas();
    if (!shown_ || !c)
        return;
    c->beginDraw();
    // Has to precede all drawing here, as hide() restores this copy.
    c->saveUnder(saveUnder_, bounds_);
    c->setPenColor(BLACK);
    c->setFillColor(WHITE);
    c->drawRect(bounds_, true);
    c->setPenColor(BAND);
    c->setFillColor(BAND);
    c->drawRect({bounds_.x + 1, bounds_.y + 1, 20, bounds_.height - 2}, true);
    c->setTextColor(BLACK);
    c->setFillColor({Color::NONE});
    setFont(*c);
    // rowAt() and paintRow() use the same offset of 3; change them together.
    int32_t y = bounds_.y + 3;
    for (const PopupMenuItem& item : items_) {
        if (item.isSeparator()) {
            c->setPenColor(BAND);
            const int32_t middle = y + itemHeight_ / 2;
            c->drawLine({bounds_.x + 20, middle}, {bounds_.right() - 15, middle});
        } else {
            c->drawText(item.text.data(), item.text.size(), {bounds_.x + 35, y});
        }
        y += itemHeight_;
    }
    c->endDraw();
}

// Redraws one row over itself, to the right of the side band and inside the border. Row -1 and
// separators draw nothing, so highlight() need not test for them. With rows 19 high, row 2 is
// filled from 39 pixels below the menu's top and its text starts at 41.
void PopupMenu::paintRow(int32_t row, bool highlighted)
{
    Canvas* c = host_->canvas();
    if (!c || row < 0 || row >= int32_t(items_.size()) || items_[size_t(row)].isSeparator())
        return;
    const PopupMenuItem& item = items_[size_t(row)];
    c->beginDraw();
    c->setPenColor(highlighted ? BLACK : WHITE);
    c->setFillColor(highlighted ? HIGHLIGHT : WHITE);
    c->drawRect({bounds_.x + 22, bounds_.y + 1 + row * itemHeight_, bounds_.width - 24, itemHeight_}, true);
    c->setTextColor(BLACK);
    c->setFillColor({Color::NONE});
    setFont(*c);
    c->drawText(item.text.data(), item.text.size(), {bounds_.x + 35, bounds_.y + 3 + row * itemHeight_});
    c->endDraw();
}

int32_t PopupMenu::rowAt(const Point& p) const
{
    if (!bounds_.contains(p) || items_.empty() || itemHeight_ <= 0)
        return -1;
    // The clamp gives the padding to the nearest row: in a menu of 4 rows of 19, an offset of 81
    // yields 78 / 19 = 4, cut to row 3.
    return std::clamp((p.y - bounds_.y - 3) / itemHeight_, 0, int32_t(items_.size()) - 1);
}

void PopupMenu::highlight(int32_t row)
{
    if (row == highlighted_)
        return;
    paintRow(highlighted_, false);
    highlighted_ = row;
    paintRow(highlighted_, true);
}

bool PopupMenu::onPointerDown(const Point& p)
{
    if (bounds_.contains(p)) {
        const int32_t row = rowAt(p);
        if (row >= 0)
            highlight(row);
    } else {
        hide();
    }
    return true;
}

bool PopupMenu::onPointerMove(bool, const Point& p)
{
    // Outside the menu the row is -1, which clears the highlight even while the margin keeps the
    // menu open.
    highlight(rowAt(p));
    const Rect margin{bounds_.x - 10, bounds_.y - 10, bounds_.width + 20, bounds_.height + 20};
    if (!openerRect_.contains(p) && !margin.contains(p))
        hide();
    return true;
}

bool PopupMenu::onPointerUp(const Point& p)
{
    if (bounds_.contains(p) && highlighted_ >= 0) {
        choose(highlighted_);
        return true;
    }
    // A release elsewhere, such as over the opener button, leaves the menu open and only clears
    // the highlight.
    paintRow(highlighted_, false);
    highlighted_ = -1;
    return false;
}

void PopupMenu::moveHighlight(int32_t step)
{
    const int32_t count = int32_t(items_.size());
    if (count == 0)
        return;
    // With no highlight both directions start at row 0. Adding count keeps the remainder from
    // going negative: from row 0 of 5, step -1 gives 4.
    auto next = [&](int32_t row) { return row < 0 ? 0 : (row + step + count) % count; };
    int32_t row = next(highlighted_);
    // Steps over one separator only, so no two may be adjacent; the prepared menus keep to that.
    if (items_[size_t(row)].isSeparator())
        row = next(row);
    highlight(row);
}

bool PopupMenu::onInput(foundation::InputEvent& event)
{
    if (!shown_)
        return false;
    switch (event.code) {
    case foundation::INPUT_PAGE_DOWN:
    case foundation::INPUT_DOWN: moveHighlight(1); break;
    case foundation::INPUT_PAGE_UP:
    case foundation::INPUT_UP: moveHighlight(-1); break;
    case 6:
    case foundation::INPUT_ENTER: choose(highlighted_); break;
    default: break;
    }
    return true;
}

} // namespace reader
