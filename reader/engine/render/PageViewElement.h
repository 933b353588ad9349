// The window element through which a document view's pages take keyboard
// and pointer input: page turns, link cycling and activation, table
// scrolling, word selection by drag or by keys, and the selection menu. It
// paints nothing; the view paints the page through the layout engine.
#pragma once

#include "foundation/geometry/Geometry.h"
#include "foundation/geometry/HitArea.h"
#include "foundation/ui/WindowElement.h"

#include <cstdint>

namespace engine {

class PageViewEngine;

// What the element asks of the view that owns it, of its window's bars and
// of the reader's preferences.
class PageViewOwner {
public:
    virtual ~PageViewOwner() = default;

    // Pages, with history.
    virtual void movePage(int32_t delta) = 0;
    virtual void firstPage() = 0;
    virtual void lastPage() = 0;
    virtual void historyBack() = 0;
    // Tables: selector -2 the selected ones, or all when none is.
    virtual void moveTable(int64_t selector, const foundation::Point& delta) = 0;
    // The first hotspot of the page that holds the point.
    virtual bool areaAt(const foundation::Point& p, foundation::HitArea*& area, int32_t& index) = 0;
    virtual bool activateArea(foundation::HitArea& area, const foundation::Point& p) = 0;
    virtual void showSelectionMenu(const foundation::Point& p) = 0;
    virtual void repaint(bool whole) = 0;
    virtual void increaseFont() = 0;
    virtual void decreaseFont() = 0;
    // The window's tool bars.
    virtual bool barsShown() = 0;
    virtual void toggleBars() = 0;
    // Preferences: turn pages by clicking either half, else by clicking the
    // margins of this width.
    virtual bool turnPageOnClick() = 0;
    virtual int32_t leftMargin() = 0;
    // 0 when a click may turn the page.
    virtual int32_t openMode() = 0;
};

enum PageViewCommand : int32_t {
    PAGE_VIEW_FONT_LARGER = 13,
    PAGE_VIEW_FONT_SMALLER = 14,
    PAGE_VIEW_SELECTION_MODE = 41,
};

class PageViewElement : public foundation::ContainerElement {
public:
    // A move further than this from the press point starts a selection.
    static constexpr int32_t DRAG_THRESHOLD = 3;
    // Live table drags move the table this many times the pointer's way.
    static constexpr int32_t TABLE_DRAG_FACTOR = 2;

    explicit PageViewElement(PageViewOwner& owner) : owner_(owner) {}

    void setEngine(PageViewEngine* engine) { engine_ = engine; }
    PageViewEngine* engine() const { return engine_; }
    const foundation::Rect& viewRect() const { return view_; }
    bool selectionMode() const { return selectionMode_; }

    bool isOverlay() override { return false; }
    bool showOverlay(bool) override { return false; }
    bool isOverlayShown() override { return false; }
    bool hitTest(const foundation::Point& p) override;
    bool onPointerDown(const foundation::Point& p) override;
    bool onPointerMove(bool leftButtonDown, const foundation::Point& p) override;
    bool onPointerUp(const foundation::Point& p) override;
    bool onHover(bool) override { return false; }
    bool onInput(foundation::InputEvent& event) override;
    void paint(const foundation::Rect*) override {}
    void doCommand(int32_t id) override;
    bool isCommandEnabled(int32_t) override { return false; }
    bool isCommandChecked(int32_t id) override { return id == PAGE_VIEW_SELECTION_MODE && selectionMode_; }
    foundation::Rect& arrange(foundation::Rect& out, const foundation::Rect& available) override;
    bool overlaps(const foundation::Rect& r) override;
    int32_t depth() override { return 0; }
    int32_t hitPriority() override { return LOWEST_HIT_PRIORITY; }

private:
    bool onSelectionKey(const foundation::InputEvent& event, bool& handled);
    bool onNormalKey(const foundation::InputEvent& event);
    void cycleLinks(bool forward, int32_t code);
    void focusDigit(uint16_t character);
    bool clickTurn(const foundation::Point& p);
    foundation::Point tableDelta(const foundation::Point& p) const;
    int32_t hotspotCount();
    foundation::HitArea* pressedHotspot();

    PageViewOwner& owner_;
    PageViewEngine* engine_ = nullptr;
    foundation::Rect view_{};
    foundation::Point press_{};
    bool tableDrag_ = false;
    bool selectionMode_ = false;
    bool firstAnchorSet_ = false;
    bool pressed_ = false;
    bool hotspotPressed_ = false;
    int32_t pressedIndex_ = -1; // looked up again at each use: the list may be rebuilt meanwhile
    bool pressClearedSelection_ = false;
};

} // namespace engine
