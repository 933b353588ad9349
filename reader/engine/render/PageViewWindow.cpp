/*
 * Hosts the page view element in a popup window of its own and reports shown pages, activated
 * links and selected text as lines of text. Window messages reach windowProc, which hands input to
 * the canvas the element is attached to; the element's requests come back through the owner
 * methods here. Those change the page through the source, update the engine's current slot and
 * paint again. Until show supplies a source, page moves do nothing.
 */
#include "reader/engine/render/PageViewWindow.h"

#include "foundation/geometry/LinkValue.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "reader/engine/layout/LayoutEngine.h"

namespace engine {

using foundation::InputEvent;
using foundation::Point;
using foundation::Rect;

namespace {

constexpr const char* WINDOW_CLASS = "Page View Window";

// Each half is read as a signed 16-bit number, because a captured pointer can be left of or above
// the window. 0xFFFF becomes -1, not 65535.
Point pointOf(platform::LPARAM lParam)
{
    return {int16_t(lParam & 0xFFFF), int16_t((lParam >> 16) & 0xFFFF)};
}

// The high bit tells that the key is down; the low bit, the toggle state, is masked out.
bool held(int32_t virtualKey)
{
    return (platform::getKeyState(virtualKey) & 0x8000) != 0;
}

} // namespace

bool LayoutPageSource::goToPage(int32_t n)
{
    return layout_.goToPage(n);
}

int32_t LayoutPageSource::currentPage()
{
    return layout_.currentPage();
}

PageSlot* LayoutPageSource::currentSlot()
{
    PageSlot* slot = layout_.currentSlot();
    // The layout may have no slot before its first refresh, so one refresh is tried and the slot
    // asked for again. The result is still null if that fails.
    if (!slot && layout_.refreshPage(0))
        slot = layout_.currentSlot();
    return slot;
}

// The arguments are ignored: the layout refreshes its own current page.
bool LayoutPageSource::paint(PagePainter&, PageSlot&, const Rect&)
{
    return layout_.refreshPage(0);
}

PageViewWindow::PageViewWindow(const foundation::FontNameTable* fonts, const PaintSettings& settings,
                               const foundation::Size& size, const Point& at, Report report)
    : canvas_(fonts), painter_(canvas_, settings), hotspots_(painter_),
      engine_(painter_, hotspots_), element_(*this), size_(size), report_(std::move(report))
{
    // The window class is registered once per process, however many windows are made.
    static bool registered = false;
    if (!registered) {
        platform::WNDCLASS wc;
        wc.lpfnWndProc = windowProc;
        wc.lpszClassName = WINDOW_CLASS;
        platform::registerClass(wc);
        registered = true;
    }
    // The last argument carries this object to WM_CREATE, where windowProc stores it with the
    // window. Messages that come earlier find no object.
    window_ = platform::createWindowEx(0, WINDOW_CLASS, "pagedump", platform::WS_POPUP, at.x, at.y, size.width,
                                       size.height, nullptr, 0, nullptr, this);
    if (!window_)
        return;
    canvas_.setWindow(window_);
    element_.attach(&canvas_);
    element_.registerInputHandler(0);
    // The engine is set before arrange below, so that the call reaches the engine as well as the
    // element.
    element_.setEngine(&engine_);
    engine_.setTextArea({0, 0, size.width, size.height});
    Rect rest;
    element_.arrange(rest, {0, 0, size.width, size.height});
}

PageViewWindow::~PageViewWindow()
{
    element_.unregisterInputHandler();
    element_.detach();
    // The window may already have been destroyed by other means, so the handle is checked first.
    if (window_ && platform::isWindow(window_)) {
        // destroyWindow sends messages to windowProc while it runs. Clearing the pointer first
        // keeps them from reaching an object that is being destroyed.
        platform::setWindowLongPtr(window_, platform::GWLP_USERDATA, 0);
        canvas_.setWindow(nullptr);
        platform::destroyWindow(window_);
    }
}

// Keeps only a pointer to the source, which must therefore live as long as the window uses it.
void PageViewWindow::show(PageSource& source)
{
    source_ = &source;
    pageShown();
    platform::showWindow(window_, platform::SW_SHOW);
    platform::updateWindow(window_);
}

void PageViewWindow::pageShown()
{
    // The slot must be set before paintPage, which draws whatever slot the engine holds.
    engine_.setCurrentSlot(source_ ? source_->currentSlot() : nullptr);
    report_("page " + std::to_string(source_ ? source_->currentPage() : 0));
    paintPage();
}

// Draws at once, outside WM_PAINT. Without a slot or source the whole window is filled with the
// page colour, so no earlier page stays visible.
void PageViewWindow::paintPage()
{
    PageSlot* slot = engine_.currentSlot();
    canvas_.beginDraw();
    if (slot && source_) {
        source_->paint(painter_, *slot, {0, 0, size_.width, size_.height});
    } else {
        canvas_.setPenColor(painter_.settings().pageColor);
        canvas_.setFillColor(painter_.settings().pageColor);
        canvas_.drawRect({0, 0, size_.width, size_.height}, true);
    }
    canvas_.endDraw();
}

void PageViewWindow::onPaint()
{
    platform::PAINTSTRUCT paint{};
    if (!platform::beginPaint(window_, &paint))
        return;
    // Runs even when there is nothing to draw: beginPaint and endPaint mark the area as painted,
    // and without them WM_PAINT would keep coming.
    canvas_.beginPaint(paint);
    if (PageSlot* slot = engine_.currentSlot(); slot && source_)
        source_->paint(painter_, *slot, {0, 0, size_.width, size_.height});
    canvas_.endPaint();
    platform::endPaint(window_, &paint);
}

bool PageViewWindow::goTo(int32_t n, bool remember)
{
    if (!source_)
        return false;
    // The page is compared before and after, so a move that ends on the same page is neither
    // remembered nor painted.
    const int32_t from = source_->currentPage();
    if (n == 0 || !source_->goToPage(n) || source_->currentPage() == from)
        return false;
    if (remember)
        history_.push_back(from);
    pageShown();
    return true;
}

void PageViewWindow::movePage(int32_t delta)
{
    // From page 1 a step of -1 gives 0 and is refused. A negative sum must not get through either,
    // since lastPage uses -1 to ask for the last page.
    if (source_ && source_->currentPage() + delta > 0)
        goTo(source_->currentPage() + delta, true);
}

void PageViewWindow::firstPage()
{
    goTo(1, true);
}

void PageViewWindow::lastPage()
{
    goTo(-1, true);
}

void PageViewWindow::historyBack()
{
    if (history_.empty())
        return;
    const int32_t page = history_.back();
    history_.pop_back();
    // Going back doesn't remember the page it leaves; otherwise two steps back would swap between
    // the same two pages.
    goTo(page, false);
}

void PageViewWindow::moveTable(int64_t selector, const Point& delta)
{
    Rect area;
    // The delta counts from the drag start, so that is first moved to the current offset. Two
    // calls with 40 then scroll by 80; without the reset the second would land at 40 again.
    engine_.resetTableOffsets();
    if (engine_.dragTable(delta, false, area, selector)) {
        engine_.resetPageOverlays();
        repaint(false);
    }
}

// The first match in list order wins where hotspots overlap. When none matches, area and index
// keep the caller's values, and a null list counts as no match.
bool PageViewWindow::areaAt(const Point& p, foundation::HitArea*& area, int32_t& index)
{
    foundation::HitAreaList* list = engine_.currentHotspots();
    for (uint32_t i = 0; list && i < list->count(); ++i) {
        if (list->at(i).hitTest(p)) {
            area = &list->at(i);
            index = int32_t(i);
            return true;
        }
    }
    return false;
}

namespace {

// What the report says of an activated link: its kind with its target, its
// position or its command.
std::string describeLink(const foundation::LinkValue& link)
{
    const std::string target(link.target.view());
    switch (link.kind) {
    case foundation::LINK_TEXT:
        return "link " + target;
    case foundation::LINK_POSITION:
        return "link position " + std::to_string(link.position);
    case foundation::LINK_SCRIPT:
        return "link script " + target;
    // Object 3, command 7 and position 12 give "link command 3.7 12".
    case foundation::LINK_COMMAND:
        return "link command " + std::to_string(link.objectId) + "." + std::to_string(link.commandId) + " " +
               std::to_string(link.position);
    default:
        return "link kind " + std::to_string(link.kind) + " position " + std::to_string(link.position) +
               (target.empty() ? "" : " " + target);
    }
}

} // namespace

// Only reports the link and doesn't follow it. An area without a link gives false.
bool PageViewWindow::activateArea(foundation::HitArea& area, const Point&)
{
    if (!area.link)
        return false;
    report_(describeLink(*area.link));
    return true;
}

// Shows no menu: the selected text is reported in its place, and an empty selection reports
// nothing.
void PageViewWindow::showSelectionMenu(const Point&)
{
    foundation::ByteString text;
    if (engine_.selection().selectedText(engine_.currentSlot(), text) && text.length() > 0)
        report_("selected: " + std::string(text.view()));
}

void PageViewWindow::repaint(bool)
{
    paintPage();
}

void PageViewWindow::deliver(InputEvent event)
{
    canvas_.onInput(event);
}

platform::LRESULT PageViewWindow::windowProc(platform::HWND hwnd, platform::UINT message, platform::WPARAM wParam,
                                             platform::LPARAM lParam)
{
    using namespace platform;
    // Null before WM_CREATE has stored the object and again once the destructor has cleared it, so
    // the cases below check it before use.
    auto* self = reinterpret_cast<PageViewWindow*>(getWindowLongPtr(hwnd, GWLP_USERDATA));
    switch (message) {
    case WM_CREATE: {
        const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
        if (cs && cs->lpCreateParams)
            setWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
        // Goes on to the default handling, whose result lets the creation continue.
        break;
    }
    case WM_PAINT:
        if (!self)
            break;
        self->onPaint();
        return 0;
    case WM_KEYDOWN: {
        InputEvent event;
        if (self && foundation::inputFromKey(uint32_t(wParam), held(VK_SHIFT), held(VK_CONTROL), event) ==
                        foundation::InputTranslation::Deliver)
            self->deliver(event);
        return 0;
    }
    case WM_CHAR: {
        InputEvent event;
        const auto t = foundation::inputFromCharacter(uint8_t(wParam), held(VK_SHIFT), event);
        // The close request is posted, not sent, so this message is finished before WM_CLOSE is
        // handled.
        if (t == foundation::InputTranslation::CloseWindow)
            postMessage(hwnd, WM_CLOSE, 0, 0);
        else if (self && t == foundation::InputTranslation::Deliver)
            self->deliver(event);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (self)
            self->canvas_.onPointerMove((wParam & MK_LBUTTON) != 0, pointOf(lParam));
        return 0;
    case WM_LBUTTONDOWN:
        if (self)
            self->canvas_.onPointerDown(pointOf(lParam));
        return 0;
    case WM_LBUTTONUP:
        if (self)
            self->canvas_.onPointerUp(pointOf(lParam));
        return 0;
    // Ends the message loop but leaves the window in place; the destructor destroys it.
    case WM_CLOSE: postQuitMessage(0); return 0;
    default: break;
    }
    return defWindowProc(hwnd, message, wParam, lParam);
}

} // namespace engine
