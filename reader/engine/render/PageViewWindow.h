// A book paged in a real window: a platform window with a canvas, the
// current page painted on it, and a page view element taking the keys and
// the pointer. Page keys, Home and End move through the pages, Tab and
// Enter cycle and follow links, clicks at the margins turn pages, drags
// select words and move wide tables. What a reader would see happen is
// reported line by line: "page N", "link TARGET", "selected: TEXT".
#pragma once

#include "foundation/geometry/Geometry.h"
#include "foundation/geometry/HitArea.h"
#include "foundation/ui/Canvas.h"
#include "platform/WindowTypes.h"
#include "reader/engine/page/PageRecord.h"
#include "reader/engine/render/PageHotspots.h"
#include "reader/engine/render/PagePainter.h"
#include "reader/engine/render/PageViewElement.h"
#include "reader/engine/render/PageViewEngine.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace engine {

// Where the window's pages come from.
class PageSource {
public:
    virtual ~PageSource() = default;
    // Page n (-1 the last) becomes current; false leaves it as it was.
    virtual bool goToPage(int32_t n) = 0;
    virtual int32_t currentPage() = 0;
    // The laid-out current page, null when there is none.
    virtual PageSlot* currentSlot() = 0;
    // Paints the current page's slot into area.
    virtual bool paint(PagePainter& painter, PageSlot& slot, const foundation::Rect& area)
    {
        return painter.paintPage(slot, area, {});
    }
};

class LayoutEngine;

// The pages of a layout engine, laid out (and painted by the engine) when
// first shown.
class LayoutPageSource final : public PageSource {
public:
    explicit LayoutPageSource(LayoutEngine& layout) : layout_(layout) {}
    bool goToPage(int32_t n) override;
    int32_t currentPage() override;
    PageSlot* currentSlot() override;
    // Through the engine's own painter, as its page refresh does.
    bool paint(PagePainter& painter, PageSlot& slot, const foundation::Rect& area) override;

private:
    LayoutEngine& layout_;
};

class PageViewWindow final : public PageViewOwner {
public:
    using Report = std::function<void(const std::string&)>;

    // The window is made hidden at (x, y) with a client area of size; its
    // canvas is ready for measuring before any page is laid out.
    PageViewWindow(const foundation::FontNameTable* fonts, const PaintSettings& settings,
                   const foundation::Size& size, const foundation::Point& at, Report report);
    ~PageViewWindow() override;
    PageViewWindow(const PageViewWindow&) = delete;
    PageViewWindow& operator=(const PageViewWindow&) = delete;

    bool ready() const { return window_ != nullptr; }
    platform::HWND handle() const { return window_; }
    foundation::Canvas& canvas() { return canvas_; }
    PageViewElement& element() { return element_; }
    PageViewEngine& viewEngine() { return engine_; }
    // Its settings should be those the pages are painted with.
    PagePainter& painter() { return painter_; }

    // Shows the source's current page (reported) and the window.
    void show(PageSource& source);
    // Paints the current page outside a paint bracket.
    void paintPage();

    // What the element asks.
    void movePage(int32_t delta) override;
    void firstPage() override;
    void lastPage() override;
    void historyBack() override;
    void moveTable(int64_t selector, const foundation::Point& delta) override;
    bool areaAt(const foundation::Point& p, foundation::HitArea*& area, int32_t& index) override;
    bool activateArea(foundation::HitArea& area, const foundation::Point& p) override;
    void showSelectionMenu(const foundation::Point& p) override;
    void repaint(bool whole) override;
    void increaseFont() override {}
    void decreaseFont() override {}
    bool barsShown() override { return true; } // the window has none
    void toggleBars() override {}
    bool turnPageOnClick() override { return false; }
    int32_t leftMargin() override { return painter_.settings().leftMargin; }
    int32_t openMode() override { return 0; }

private:
    static platform::LRESULT windowProc(platform::HWND hwnd, platform::UINT message, platform::WPARAM wParam,
                                        platform::LPARAM lParam);
    void onPaint();
    void deliver(foundation::InputEvent event);
    // Page n becomes current; false when it does not exist.
    bool goTo(int32_t n, bool remember);
    void pageShown();

    foundation::Canvas canvas_;
    PagePainter painter_;
    PageHotspots hotspots_;
    PageViewEngine engine_;
    PageViewElement element_;
    foundation::Size size_;
    Report report_;
    PageSource* source_ = nullptr;
    std::vector<int32_t> history_;
    platform::HWND window_ = nullptr;
};

} // namespace engine
