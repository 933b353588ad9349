/*
 * Decides what each key press and pointer gesture means and passes it to the owner or the page
 * engine. Keys go first to an active child, then in selection mode to the selection keys, and what
 * those leave goes to the normal key map. A press settles the kind of gesture: a table drag,
 * showing the bars, or an ordinary press that may become a click or a word selection. It stores
 * its point and flags, which the moves and the release read, and the release clears the gesture
 * flags. The engine may be null, so the entry points check for it before use.
 */
#include "reader/engine/render/PageViewElement.h"

#include "foundation/containers/CycleIndex.h"
#include "foundation/ui/Canvas.h"
#include "reader/engine/render/PageViewEngine.h"
#include "reader/engine/render/TextSelection.h"

#include <algorithm>
#include <cstdlib>

namespace engine {

using foundation::HitArea;
using foundation::InputEvent;
using foundation::Point;
using foundation::Rect;

namespace {

enum CursorShape : int32_t { CURSOR_ARROW = 0, CURSOR_HAND = 1 };

// Codes the frame window and the skins send for the arrow keys.
enum ExtraCode : int32_t {
    CODE_LEFT_ALT = 25,
    CODE_RIGHT_ALT = 26,
    CODE_UP_ALT = 30,
    CODE_DOWN_ALT = 31,
};

// One Ctrl+arrow key passes this distance to moveTable as it is. TABLE_DRAG_FACTOR applies to
// pointer drags alone, where 20 units of travel give the same 40.
constexpr int32_t TABLE_STEP = 40;

} // namespace

bool PageViewElement::hitTest(const Point& p)
{
    return view_.contains(p);
}

bool PageViewElement::overlaps(const Rect& r)
{
    return view_.overlaps(r);
}

Rect& PageViewElement::arrange(Rect& out, const Rect& available)
{
    view_ = available;
    if (engine_)
        engine_->arrange(available);
    out = available;
    return out;
}

void PageViewElement::doCommand(int32_t id)
{
    switch (id) {
    case PAGE_VIEW_FONT_LARGER: owner_.increaseFont(); break;
    case PAGE_VIEW_FONT_SMALLER: owner_.decreaseFont(); break;
    // Leaving the mode here keeps the selected words and opens no menu, unlike Escape and Enter in
    // onSelectionKey.
    case PAGE_VIEW_SELECTION_MODE: selectionMode_ = !selectionMode_; break;
    default: break;
    }
}

// Returns 0 without an engine as well as without hotspots, so cycleLinks and focusDigit may use
// engine_ unchecked once the count is not 0.
int32_t PageViewElement::hotspotCount()
{
    foundation::HitAreaList* list = engine_ ? engine_->currentHotspots() : nullptr;
    return list ? int32_t(list->count()) : 0;
}

bool PageViewElement::onInput(InputEvent& event)
{
    if (activeChild() && activeChild()->onInput(event))
        return true;
    if (selectionMode_) {
        bool handled = false;
        if (onSelectionKey(event, handled))
            return handled;
    }
    return onNormalKey(event);
}

// True when the code belongs to selection mode (handled says how it ended).
bool PageViewElement::onSelectionKey(const InputEvent& event, bool& handled)
{
    int32_t direction = 0;
    bool extend = false;
    switch (event.code) {
    case foundation::INPUT_UP:
    case CODE_UP_ALT: direction = WORD_LINE_UP; break;
    case foundation::INPUT_DOWN:
    case CODE_DOWN_ALT: direction = WORD_LINE_DOWN; break;
    case foundation::INPUT_RIGHT:
    case CODE_RIGHT_ALT: direction = WORD_NEXT; break;
    case foundation::INPUT_LEFT:
    case CODE_LEFT_ALT: direction = WORD_PREVIOUS; break;
    case foundation::INPUT_SHIFT_LEFT: direction = WORD_PREVIOUS, extend = true; break;
    case foundation::INPUT_SHIFT_RIGHT: direction = WORD_NEXT, extend = true; break;
    case foundation::INPUT_SHIFT_UP: direction = WORD_LINE_UP, extend = true; break;
    case foundation::INPUT_SHIFT_DOWN: direction = WORD_LINE_DOWN, extend = true; break;
    // Escape works twice: it ends the mode and clears the selection here, then returns false so
    // that onNormalKey also drops the hotspot focus.
    case foundation::INPUT_ESCAPE:
        selectionMode_ = false;
        if (engine_)
            engine_->clearSelection();
        return false; // on to the normal map
    case foundation::INPUT_ENTER:
        // The mode ends before the menu is shown, but the selection stays, since the menu acts on
        // it. Without an engine the menu gets the origin as its point.
        selectionMode_ = false;
        owner_.showSelectionMenu(engine_ ? engine_->selectionAnchorPoint() : Point{});
        handled = true;
        return true;
    // Other keys go to the normal map with the mode still on, so Page Down turns the page and the
    // arrows select again afterwards.
    default: return false;
    }
    // A plain arrow puts both anchors on the word the cursor reaches, so one word is selected.
    // With Shift the first anchor stays where it was and only the second follows, which extends
    // the selection. The first call asks for no redraw because the second one redraws the final
    // state.
    if (engine_) {
        engine_->moveWordCursor(direction);
        if (!extend)
            engine_->anchorFromWordCursor(false, false);
        engine_->anchorFromWordCursor(true, true);
    }
    handled = true;
    return true;
}

bool PageViewElement::onNormalKey(const InputEvent& event)
{
    switch (event.code) {
    case foundation::INPUT_PAGE_DOWN:
    case foundation::INPUT_DOWN:
    case foundation::INPUT_RIGHT:
    case foundation::INPUT_SPACE:
    case CODE_RIGHT_ALT: owner_.movePage(1); return true;
    case foundation::INPUT_PAGE_UP:
    case foundation::INPUT_UP:
    case foundation::INPUT_LEFT:
    case CODE_LEFT_ALT: owner_.movePage(-1); return true;
    case foundation::INPUT_BACKSPACE: owner_.historyBack(); return true;
    case foundation::INPUT_HOME: owner_.firstPage(); return true;
    case foundation::INPUT_END: owner_.lastPage(); return true;
    case foundation::INPUT_FIND: owner_.toggleBars(); return true;
    case foundation::INPUT_ESCAPE:
        if (engine_ && engine_->focusedHotspot() >= 0)
            engine_->focusHotspot(-1);
        return false;
    case foundation::INPUT_CTRL_LEFT: owner_.moveTable(-2, {-TABLE_STEP, 0}); return false;
    case foundation::INPUT_CTRL_RIGHT: owner_.moveTable(-2, {TABLE_STEP, 0}); return false;
    case foundation::INPUT_CTRL_UP: owner_.moveTable(-2, {0, -TABLE_STEP}); return false;
    case foundation::INPUT_CTRL_DOWN: owner_.moveTable(-2, {0, TABLE_STEP}); return false;
    case foundation::INPUT_ENTER: {
        foundation::HitAreaList* list = engine_ ? engine_->currentHotspots() : nullptr;
        if (!list)
            return false;
        // The focused index is checked against the list just fetched, as it may not fit a rebuilt
        // one. With no usable focus, Enter focuses the first hotspot instead of activating it, so
        // a further Enter can activate that one.
        const int32_t focused = engine_->focusedHotspot();
        if (focused >= 0 && focused < int32_t(list->count())) {
            HitArea& area = list->at(uint32_t(focused));
            owner_.activateArea(area, area.anchorPoint());
        } else if (list->count() > 0) {
            engine_->focusHotspot(0);
        }
        return false;
    }
    case foundation::INPUT_TAB:
    case CODE_DOWN_ALT: cycleLinks(true, event.code); return false;
    case foundation::INPUT_SHIFT_TAB:
    case CODE_UP_ALT: cycleLinks(false, event.code); return false;
    case foundation::INPUT_CHARACTER:
        if (event.character == ' ')
            owner_.movePage(1);
        else
            focusDigit(event.character);
        return false;
    default: return false;
    }
}

// Moves the focus to the next or previous hotspot. On a page without hotspots the alternate up and
// down codes turn the page instead, while Tab and Shift+Tab do nothing.
void PageViewElement::cycleLinks(bool forward, int32_t code)
{
    const int32_t count = hotspotCount();
    if (count == 0) {
        if (code == CODE_DOWN_ALT)
            owner_.movePage(1);
        else if (code == CODE_UP_ALT)
            owner_.movePage(-1);
        return;
    }
    int32_t next = -1;
    bool fromValid = false, changed = false;
    if (foundation::cycleIndex(forward, engine_->focusedHotspot(), count, &next, &fromValid, &changed))
        engine_->focusHotspot(next);
}

void PageViewElement::focusDigit(uint16_t character)
{
    if (character < '0' || character > '9')
        return;
    const int32_t count = hotspotCount();
    if (count == 0)
        return;
    // The digits 1 to 9 count hotspots from the first, 0 means the last, and a digit beyond the
    // end is held to the last. With 4 hotspots, 3 gives index 2, while 9 gives min(8, 3) = 3 and 0
    // gives 3 too.
    const int32_t index = character == '0' ? count - 1 : std::min(int32_t(character - '1'), count - 1);
    engine_->focusHotspot(index);
}

// Finds the hotspot by its index at each call and gives null when no hotspot press is in force or
// the index no longer fits the list. Don't keep the pointer beyond the current event.
HitArea* PageViewElement::pressedHotspot()
{
    foundation::HitAreaList* list = hotspotPressed_ && engine_ ? engine_->currentHotspots() : nullptr;
    return list && pressedIndex_ >= 0 && pressedIndex_ < int32_t(list->count()) ? &list->at(uint32_t(pressedIndex_))
                                                                               : nullptr;
}

// The distance runs from the press point to p, not from the previous move, and is positive when
// the pointer goes left or up. A press at x 100 dragged to x 90 gives (100 - 90) * 2 = 20.
Point PageViewElement::tableDelta(const Point& p) const
{
    return {(press_.x - p.x) * TABLE_DRAG_FACTOR, (press_.y - p.y) * TABLE_DRAG_FACTOR};
}

bool PageViewElement::onPointerDown(const Point& p)
{
    if (childHasCapture())
        return ContainerElement::onPointerDown(p);
    if (!engine_)
        return false;
    uint32_t key = 0;
    // Tables are tried before hotspots. The result is the table's selected flag, so a press on an
    // unselected table goes on to the ordinary handling below.
    if (engine_->tableAt(p, key)) {
        tableDrag_ = true;
        // Makes the current offsets the drag start. Later moves pass the whole distance since the
        // press, which would be added to an old start without this.
        engine_->resetTableOffsets();
        press_ = p;
        takeCapture(false);
        return true;
    }
    // A press above the text only brings up hidden bars. It returns before pressed_ is set, so its
    // release turns no page.
    if (p.y < engine_->textArea().y && !owner_.barsShown()) {
        owner_.toggleBars();
        return true;
    }
    pressed_ = true;
    selectionMode_ = false;
    firstAnchorSet_ = false;
    hotspotPressed_ = false;
    pressClearedSelection_ = false;
    press_ = p;
    takeCapture(false);
    HitArea* area = nullptr;
    int32_t index = -1;
    if (!owner_.areaAt(p, area, index) || !area) {
        // A press beside the hotspots first removes an existing selection. The flag then keeps the
        // release of this same click from turning the page or selecting a word.
        if (!engine_->isSelectionEmpty()) {
            engine_->clearSelection();
            pressClearedSelection_ = true;
        }
        return false;
    }
    hotspotPressed_ = true;
    pressedIndex_ = index;
    // An embedded window element handles the press itself; a plain hotspot shows the focus until
    // the release or until a drag begins.
    if (foundation::WindowElement* element = area->objectElement())
        element->onPointerDown(p);
    else
        engine_->focusHotspot(index);
    return true;
}

bool PageViewElement::onPointerMove(bool leftButtonDown, const Point& p)
{
    if (childHasCapture())
        return ContainerElement::onPointerMove(leftButtonDown, p);
    if (!engine_)
        return false;
    if (!leftButtonDown) {
        HitArea* area = nullptr;
        int32_t index = -1;
        const bool over = owner_.areaAt(p, area, index) && area;
        foundation::WindowElement* element = over ? area->objectElement() : nullptr;
        // An element that takes the hover move gets the arrow; the hand is for the other hotspots
        // under the pointer.
        if (element && element->onPointerMove(false, p))
            engine_->canvas().setCursor(CURSOR_ARROW);
        else
            engine_->canvas().setCursor(over ? CURSOR_HAND : CURSOR_ARROW);
        return false;
    }
    if (tableDrag_) {
        Rect area;
        engine_->dragTable(tableDelta(p), true, area, -2);
        return true;
    }
    if (!pressed_)
        return false;
    // While the press is on an embedded element, its moves all go there, so dragging inside it
    // never starts a text selection.
    if (HitArea* pressedArea = pressedHotspot()) {
        if (foundation::WindowElement* element = pressedArea->objectElement())
            return element->onPointerMove(true, p);
    }
    // The larger of the two axis distances counts. A move by (3, 3) is still a click, while (4, 0)
    // starts a selection.
    const int32_t distance = std::max(std::abs(p.x - press_.x), std::abs(p.y - press_.y));
    if (!selectionMode_ && distance > DRAG_THRESHOLD) {
        // The drag cancels the hotspot press, so the release shows the selection menu instead of
        // activating the link.
        if (hotspotPressed_) {
            engine_->focusHotspot(-1);
            hotspotPressed_ = false;
        }
        selectionMode_ = true;
        // The selection starts at the press point, not where the threshold was passed, so the word
        // first pressed is included. If that fails, each later move tries its own point until a
        // first anchor is set.
        firstAnchorSet_ = engine_->selectWordAt(press_, false);
    }
    if (!selectionMode_)
        return false;
    if (!firstAnchorSet_)
        firstAnchorSet_ = engine_->selectWordAt(p, false);
    engine_->selectWordAt(p, true);
    return true;
}

// Turns the page for a click in a turning zone. True means the click is used up, even when
// openMode is not 0 and the page stays.
bool PageViewElement::clickTurn(const Point& p)
{
    int32_t delta = 0;
    const int32_t x = p.x - view_.x;
    if (owner_.turnPageOnClick()) {
        // In a view 600 wide, x 300 still goes back and 301 goes forward, so each click falls in a
        // zone.
        delta = x <= view_.width / 2 ? -1 : 1;
    } else {
        // With a margin of 40 in a view 600 wide, x 0 to 39 goes back, 560 and above goes forward,
        // and the clicks between are left to the caller.
        const int32_t margin = owner_.leftMargin();
        if (x < margin)
            delta = -1;
        else if (x >= view_.width - margin)
            delta = 1;
    }
    if (delta == 0)
        return false;
    if (owner_.openMode() == 0)
        owner_.movePage(delta);
    return true;
}

bool PageViewElement::onPointerUp(const Point& p)
{
    if (childHasCapture())
        return ContainerElement::onPointerUp(p);
    if (!engine_)
        return false;
    if (tableDrag_) {
        releaseCapture(false);
        Rect area;
        // Applies the final distance without drawing, because the repaint below draws the page
        // again once the overlays are reset.
        engine_->dragTable(tableDelta(p), false, area, -2);
        engine_->resetPageOverlays();
        owner_.repaint(false);
        tableDrag_ = false;
        return false;
    }
    bool handled = false;
    if (pressed_) {
        releaseCapture(false);
        // The order matters: a selection comes before a hotspot, and a hotspot before a page turn,
        // so one release has one outcome.
        if (selectionMode_) {
            owner_.showSelectionMenu(p);
        } else if (HitArea* area = pressedHotspot()) {
            if (foundation::WindowElement* element = area->objectElement()) {
                element->onPointerUp(p);
            } else {
                engine_->focusHotspot(-1);
                hotspotPressed_ = false;
                owner_.activateArea(*area, p);
            }
            handled = true;
        } else if (!pressClearedSelection_) {
            if (clickTurn(p)) {
                // Only a click between the margins gets here. Setting both anchors at the same
                // point selects the single word there, and the menu follows only if both succeed.
                handled = true;
            } else if (!owner_.turnPageOnClick() && engine_->selectWordAt(p, false) &&
                       engine_->selectWordAt(p, true)) {
                owner_.showSelectionMenu(p);
            }
        }
    }
    // Ends the gesture. pressedIndex_ may keep its old value, since pressedHotspot ignores it
    // while hotspotPressed_ is false.
    selectionMode_ = false;
    pressed_ = false;
    hotspotPressed_ = false;
    return handled;
}

} // namespace engine
