// The engine's text selection: the selection operations on the slot of the
// current page, drawn through the engine's painting.
#include "reader/engine/layout/LayoutEngine.h"
#include "reader/engine/page/PagePainting.h"
#include "reader/engine/page/SelectionQueries.h"

namespace engine {

// Apart from updateSelectionArea, which is handed its slot, these methods work on whatever slot
// currentSlot() returns at the time of the call. Plain queries and word cursor moves go straight
// to SelectionQueries, while changes that may show on the screen go through painting_ when there
// is one. Without it, clearing and taking the word cursor still change the slot's data.
bool LayoutEngine::isSelectionEmpty()
{
    return SelectionQueries::isSelectionEmpty(currentSlot());
}

bool LayoutEngine::selectionCursors(DisplayListCursor& start, DisplayListCursor& end)
{
    return SelectionQueries::selectionCursors(currentSlot(), start, end);
}

void LayoutEngine::selectionRange(TextRange& out)
{
    SelectionQueries::selectionRange(currentSlot(), out);
}

bool LayoutEngine::selectedText(foundation::ByteString& out)
{
    return SelectionQueries::selectedText(currentSlot(), out);
}

void LayoutEngine::pageOpeningWords(foundation::ByteString& out)
{
    SelectionQueries::pageOpeningWords(currentSlot(), out);
}

bool LayoutEngine::selectionPictureReference(foundation::ByteString* text)
{
    return SelectionQueries::selectionPictureReference(currentSlot(), text);
}

void LayoutEngine::clearSelection()
{
    PageSlot* slot = currentSlot();
    if (!slot)
        return;
    if (painting_) {
        painting_->clearSelection(slot);
        return;
    }
    // Never painted: nothing is on the screen to erase.
    slot->selection.first.word.clear();
    // Both ends and the area are emptied together, so no half selection stays in the slot.
    slot->selection.second.word.clear();
    slot->selection.area.reset();
}

void LayoutEngine::selectionBounds(foundation::Rect& out)
{
    out = SelectionQueries::selectionBounds(currentSlot());
}

void LayoutEngine::selectionAnchorPoint(foundation::Point& out)
{
    out = SelectionQueries::selectionAnchorPoint(currentSlot());
}

// Returns false without looking up the current slot while there is no painting_.
bool LayoutEngine::selectWordAt(const foundation::Point& point, bool second)
{
    return painting_ && painting_->selectWordAt(currentSlot(), point, second);
}

bool LayoutEngine::anchorFromWordCursor(bool second, bool redraw)
{
    PageSlot* slot = currentSlot();
    // A redraw asked for without painting_ falls through to the plain query, so the anchor is
    // still taken.
    if (redraw && painting_)
        return painting_->anchorFromWordCursor(slot, second);
    return SelectionQueries::takeWordCursor(slot, second);
}

bool LayoutEngine::moveWordCursor(int32_t direction)
{
    return SelectionQueries::moveWordCursor(currentSlot(), direction);
}

void LayoutEngine::updateSelectionArea(PageSlot& slot, bool draw)
{
    // Without painting_ the slot's area stays as it is, whatever draw says.
    if (painting_)
        painting_->updateSelectionArea(slot, draw);
}

} // namespace engine
