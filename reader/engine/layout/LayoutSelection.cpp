// The engine's text selection: the selection operations on the slot of the
// current page, drawn with the engine's painter.
#include "reader/engine/layout/LayoutEngine.h"
#include "reader/engine/render/PagePainter.h"
#include "reader/engine/render/TextSelection.h"

namespace engine {

bool LayoutEngine::isSelectionEmpty()
{
    return TextSelection::isSelectionEmpty(currentSlot());
}

bool LayoutEngine::selectionCursors(DisplayListCursor& start, DisplayListCursor& end)
{
    return TextSelection::selectionCursors(currentSlot(), start, end);
}

void LayoutEngine::selectionRange(TextRange& out)
{
    TextSelection::selectionRange(currentSlot(), out);
}

bool LayoutEngine::selectedText(foundation::ByteString& out)
{
    return TextSelection::selectedText(currentSlot(), out);
}

void LayoutEngine::pageOpeningWords(foundation::ByteString& out)
{
    TextSelection::pageOpeningWords(currentSlot(), out);
}

bool LayoutEngine::selectionPictureReference(foundation::ByteString* text)
{
    return TextSelection::selectionPictureReference(currentSlot(), text);
}

void LayoutEngine::clearSelection()
{
    PageSlot* slot = currentSlot();
    if (!slot)
        return;
    if (painter_) {
        TextSelection(*painter_).clearSelection(slot);
        return;
    }
    // Never painted: nothing is on the screen to erase.
    slot->selection.first.word.clear();
    slot->selection.second.word.clear();
    slot->selection.area.reset();
}

void LayoutEngine::selectionBounds(foundation::Rect& out)
{
    out = TextSelection::selectionBounds(currentSlot());
}

void LayoutEngine::selectionAnchorPoint(foundation::Point& out)
{
    out = TextSelection::selectionAnchorPoint(currentSlot());
}

bool LayoutEngine::selectWordAt(const foundation::Point& point, bool second)
{
    return painter_ && TextSelection(*painter_).selectWordAt(currentSlot(), point, second);
}

bool LayoutEngine::anchorFromWordCursor(bool second, bool redraw)
{
    PageSlot* slot = currentSlot();
    if (redraw && painter_)
        return TextSelection(*painter_).anchorFromWordCursor(slot, second, true);
    return TextSelection::takeWordCursor(slot, second);
}

bool LayoutEngine::moveWordCursor(int32_t direction)
{
    return TextSelection::moveWordCursor(currentSlot(), direction);
}

void LayoutEngine::updateSelectionArea(PageSlot& slot, bool draw)
{
    if (painter_)
        TextSelection(*painter_).updateSelectionArea(slot, draw);
}

} // namespace engine
