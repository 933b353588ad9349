// The view as a window element: its commands, the selection and hit areas,
// painting and input.
#include "reader/app/view/ReaderView.h"

#include "reader/app/commands/LinkFollower.h"
#include "reader/app/commands/ReaderController.h"
#include "reader/app/view/SketchElement.h"
#include "reader/app/window/ReaderPreferences.h"

#include <string>

using foundation::ByteString;

namespace reader {

// ---- Commands ----

bool FrameView::closeWindow()
{
    if (controller)
        controller->runMenuCommand(10);
    return true;
}

bool FrameView::askBookmark()
{
    if (controller)
        controller->runMenuCommand(16);
    return true;
}

// A step of 2 goes through setFontSize, and only a true answer leads to a new layout and repaint.
// The function returns true either way.
bool FrameView::increaseFont()
{
    if (preferences && preferences->setFontSize(uint8_t(preferences->fontSize + 2))) {
        applyPreferences();
        repaint(false);
    }
    return true;
}

bool FrameView::decreaseFont()
{
    // The subtraction is done in int and then cut to 8 bits, so a size of 1 would be passed on as
    // 255. No limit is checked here; the answer of setFontSize decides.
    if (preferences && preferences->setFontSize(uint8_t(preferences->fontSize - 2))) {
        applyPreferences();
        repaint(false);
    }
    return true;
}

bool FrameView::startExternalApp(const ByteString& program, const ByteString& arguments)
{
    // Working on a copy lets the selected text stand in when the caller passes no arguments, while
    // the caller's string stays as it was.
    ByteString given = arguments;
    if (given.isEmpty())
        selectedText(given);
    if (controller)
        controller->startExternalProgram(program, given);
    return true;
}

bool FrameView::indexSearch(const CommandRecord& command)
{
    if (!document_)
        return false;
    engine::Location location = document_->location;
    return open(location, command);
}

bool FrameView::gotoPosition(uint32_t position) { return gotoShownPosition(position, false); }

bool FrameView::gotoApproximatePosition(uint32_t position) { return gotoShownPosition(position, true); }

// The page view must be showing before the layout can be moved. False means it could not be shown;
// a position that moves nothing still returns true, only without a repaint.
bool FrameView::gotoShownPosition(uint32_t position, bool approximate)
{
    bool wholeRepaint = false;
    if (!ensurePageView(true, wholeRepaint))
        return false;
    if (gotoLayoutPosition(position, approximate))
        repaint(wholeRepaint);
    return true;
}

// An active element other than subView_ needs no switch, so wholeRepaint stays false. When the sub
// view is active, its overlay is closed and showFragment with an empty name brings the pages back
// and decides wholeRepaint.
bool FrameView::ensurePageView(bool recordHistory, bool& wholeRepaint)
{
    wholeRepaint = false;
    if (!activeElement_)
        return false;
    if (activeElement_ != subView_.get()) {
        if (recordHistory)
            pushHistory();
        return true;
    }
    if (activeElement_->isOverlay())
        activeElement_->showOverlay(false);
    // History is pushed before showFragment, while the place being left is still the current one.
    if (recordHistory)
        pushHistory();
    return showFragment(ByteString(), false, wholeRepaint);
}

// The settings go to the layout first, then columns and margins, and the arranging at the end
// works with all of them. Without a document nothing is arranged either.
void FrameView::applyPreferences()
{
    if (!document_)
        return;
    if (layout_ && preferences) {
        const ReaderPreferences& p = *preferences;
        engine::ViewSettings settings;
        engine::ElementStyle& base = settings.baseStyle;
        base.displayKind = engine::DISPLAY_BLOCK;
        // Frame 0 takes fontSize and every other frame fontBase, so increaseFont and decreaseFont,
        // which change fontSize, do not alter the size used here for side frames.
        base.font = foundation::FontSpec{int8_t(frameIndex_ == 0 ? p.fontSize : p.fontBase), 0x30, p.fontIndex};
        base.textColor = p.textColor;
        base.background = p.backgroundColor;
        base.value = 1;
        base.block.firstLineIndent = 0x4000000A; // 10 pixels, not given by the document
        base.block.alignment = p.alignment;
        base.block.listKind = 24;
        settings.fontSize = int8_t(frameIndex_ == 0 ? p.fontSize : p.fontBase);
        settings.defaultFontIndex = p.fontIndex;
        settings.defaultTextColor = p.textColor;
        settings.defaultPageColor = p.backgroundColor;
        settings.defaultAlignment = p.alignment;
        settings.linkColor = p.linkColor;
        settings.fontNames = controller;
        settings.generatedPage = document_->location.isInternal();
        layout_->applyViewSettings(settings);
        layout_->setColumnCount(p.columns);
        const int32_t id = presentation();
        // Margins of 0 and 1 become 1 on all sides with the last argument true. If either is
        // larger, both pass unchanged: 0 and 5 give 0, 5, 0, 5.
        if (id == PRESENTATION_PAGES || id == 11) {
            if (p.hMargin <= 1 && p.vMargin <= 1)
                layout_->setMargins(1, 1, 1, 1, true);
            else
                layout_->setMargins(p.hMargin, p.vMargin, p.hMargin, p.vMargin, false);
        } else {
            layout_->setMargins(1, 1, 1, 1, false);
        }
        // Pages laid out in other settings end elsewhere now.
        const int64_t start = layout_->currentPageStart();
        // The start must be non-negative before it is cast to unsigned, and without a current page
        // there is no record to keep.
        if (layout_->currentPage() >= 1 && start >= 0) {
            bool keptCurrent = false;
            layout_->dropRecordsExcept(layout_->currentPage(), uint32_t(start), keptCurrent);
        }
    }
    foundation::Rect rest;
    if (activeElement_)
        activeElement_->arrange(rest, bounds_);
    else if (layout_)
        layout_->relayout();
}

// ---- Selection and hit areas ----

bool FrameView::selection(engine::TextRange& range, ByteString* text, foundation::Rect* bounds)
{
    // Clearing first means a false return leaves an empty range. The text and bounds are not
    // touched in that case.
    range.clear();
    if (activeElement_ != &pageView_ || !layout_ || !pageEngine_)
        return false;
    // The engine is synced before the slot is fetched, so that the selection is read against the
    // page now shown.
    syncPageEngine();
    engine::PageSlot* slot = pageEngine_->currentSlot();
    engine::TextSelection& s = pageEngine_->selection();
    s.selectionRange(slot, range);
    if (text)
        s.selectedText(slot, *text);
    if (bounds)
        *bounds = s.selectionBounds(slot);
    return true;
}

bool FrameView::selectionPictureReference(ByteString& out)
{
    if (activeElement_ != &pageView_ || !layout_ || !pageEngine_)
        return false;
    syncPageEngine();
    return pageEngine_->selection().selectionPictureReference(pageEngine_->currentSlot(), &out);
}

// An empty selection also makes selection() return true, so the controller can receive an empty
// range and text.
void FrameView::showSelectionMenu(const foundation::Point& p)
{
    engine::TextRange range;
    ByteString text;
    if (controller && selection(range, &text, nullptr))
        controller->showSelectionMenu(*this, range, text, p);
}

void FrameView::clearSelection()
{
    if (!pageEngine_)
        return;
    syncPageEngine();
    pageEngine_->clearSelection();
}

bool FrameView::pageOpeningWords(ByteString& out)
{
    if (!layout_ || !pageEngine_)
        return false;
    syncPageEngine();
    pageEngine_->selection().pageOpeningWords(pageEngine_->currentSlot(), out);
    return true;
}

// The first area in list order that contains the point wins where areas overlap. The result points
// into the engine's own list and is not a copy; a miss leaves null and -1.
bool FrameView::areaAt(const foundation::Point& p, foundation::HitArea*& area, int32_t& index)
{
    area = nullptr;
    index = -1;
    if (!pageEngine_)
        return false;
    syncPageEngine();
    foundation::HitAreaList* list = pageEngine_->currentHotspots();
    if (!list)
        return false;
    for (uint32_t i = 0; i < list->count(); ++i) {
        if (list->at(i).hitTest(p)) {
            area = &list->at(i);
            index = int32_t(i);
            return true;
        }
    }
    return false;
}

// An embedded object comes first, then a link with a target kind, and last a link that has only a
// title, which is shown as a popup.
bool FrameView::activateArea(foundation::HitArea& area, const foundation::Point& p)
{
    if (auto* object = dynamic_cast<engine::EmbeddedObject*>(area.object.get())) {
        object->activate(this, p);
        return true;
    }
    // Holding a reference keeps the link alive while it is followed, even if the page that owns
    // the area is replaced meanwhile.
    foundation::RefPtr<foundation::LinkValue> link = area.link;
    if (!link)
        return false;
    if (link->kind != foundation::LINK_NONE)
        return followLink(topView(), link.get(), p);
    if (!link->title.isEmpty() && controller) {
        controller->showTextPopup(std::string(link->title.view()), 0, p);
        return true;
    }
    return false;
}

void FrameView::openRelativeLocation(const ByteString& text) { navigate(text); }

bool FrameView::PageOwner::barsShown() { return view_.controller && view_.controller->barsShown; }

void FrameView::PageOwner::toggleBars()
{
    if (view_.controller)
        view_.controller->toggleBars();
}

bool FrameView::PageOwner::turnPageOnClick() { return view_.preferences && view_.preferences->turnPage; }

int32_t FrameView::PageOwner::leftMargin() { return view_.preferences ? view_.preferences->hMargin : 0; }

// ---- The view as a window element ----

bool FrameView::hitTest(const foundation::Point& p) { return bounds_.contains(p); }

// Edges that only touch do not overlap: a dirty rectangle whose right() is 10 misses a view
// starting at x 10.
bool FrameView::overlaps(const foundation::Rect& dirty)
{
    return dirty.x < bounds_.right() && bounds_.x < dirty.right() && dirty.y < bounds_.bottom() &&
           bounds_.y < dirty.bottom();
}

// The view takes all the available space, so the remainder handed back is a default rectangle.
// What the active element leaves over is dropped.
foundation::Rect& FrameView::arrange(foundation::Rect& out, const foundation::Rect& available)
{
    bounds_ = available;
    foundation::Rect rest;
    if (activeElement_)
        activeElement_->arrange(rest, bounds_);
    out = foundation::Rect();
    return out;
}

bool FrameView::onPointerDown(const foundation::Point& p)
{
    // The guard lives until the return value has been computed, so it covers the whole of the
    // element's handler. The other input handlers and doCommand do the same.
    Busy busy(*this);
    return activeElement_ && activeElement_->onPointerDown(p);
}

bool FrameView::onPointerMove(bool leftButtonDown, const foundation::Point& p)
{
    Busy busy(*this);
    return activeElement_ && activeElement_->onPointerMove(leftButtonDown, p);
}

bool FrameView::onPointerUp(const foundation::Point& p)
{
    Busy busy(*this);
    return activeElement_ && activeElement_->onPointerUp(p);
}

bool FrameView::onInput(foundation::InputEvent& event)
{
    Busy busy(*this);
    return activeElement_ && activeElement_->onInput(event);
}

void FrameView::doCommand(int32_t command)
{
    Busy busy(*this);
    if (activeElement_)
        activeElement_->doCommand(command);
}

bool FrameView::isCommandEnabled(int32_t command)
{
    // Adding 1 to the cursor rather than subtracting from size() avoids unsigned wraparound with
    // an empty history. With 3 entries, forward is enabled at cursor 1 but not at 2.
    if (command == COMMAND_FORWARD)
        return historyCursor_ + 1 < history_.size();
    if (command == COMMAND_BACK)
        return historyCursor_ != 0;
    return activeElement_ && activeElement_->isCommandEnabled(command);
}

bool FrameView::isCommandChecked(int32_t command) { return activeElement_ && activeElement_->isCommandChecked(command); }

void FrameView::paint(const foundation::Rect* dirty)
{
    if (!activeElement_)
        return;
    if (activeElement_ != &pageView_) {
        activeElement_->paint(dirty);
        return;
    }
    if (!layout_)
        return;
    // The drawings of the page are listed (and an open one is drawn) over it.
    engine::TextRange range;
    // The sketch layer gets its page before the refresh when the range is already known. Otherwise
    // a second attempt follows the refresh, once the layout may know where the page ends.
    const bool rangeKnown = sketchLayer_ && pageRange(range);
    if (rangeKnown)
        sketchLayer_->setPage(range, annotations_.get());
    bool ok = layout_->refreshPage(0);
    if (ok) {
        syncPageEngine();
        if (sketchLayer_ && !rangeKnown && pageRange(range))
            sketchLayer_->setPage(range, annotations_.get());
    }
}

// For example, if page 5 is current and known to be the last, starts at 900 and has no next page,
// a text of length 1000 gives 900 to 1000.
bool FrameView::pageRange(engine::TextRange& out)
{
    out.clear();
    if (!layout_)
        return false;
    const int64_t start = layout_->currentPageStart();
    int64_t end = layout_->nextPageStart();
    // The last page runs to the end of the text.
    if (end < 0 && layout_->currentPage() >= 1 && layout_->knownLastPage() == layout_->currentPage())
        end = layout_->textLength();
    // An end that is still unknown is negative and therefore below any valid start, so this test
    // rejects it too and out stays cleared.
    if (start < 0 || end < start)
        return false;
    out.start = uint32_t(start);
    out.end = uint32_t(end);
    return true;
}

} // namespace reader
