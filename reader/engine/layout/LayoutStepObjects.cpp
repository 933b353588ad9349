// The layout step's rules, pictures and table boxes, and the table boxes a
// restored page record gets back for the table open at its start.
#include "reader/engine/ElementStack.h"
#include "reader/engine/markup/TagTable.h"
#include "reader/engine/markup/TokenSource.h"
#include "reader/engine/layout/LayoutEngine.h"
#include "reader/engine/layout/StepObjects.h"

#include <memory>
#include <new>

namespace engine {

// Rules, pictures and table boxes become display-list items here, each stored with the text
// position it came from. Tags met while reading take their attributes from source_; after a
// restore, rebuildTableBoxes reads them from the saved element stack instead and puts the boxes
// into the record's carried list through the same appendTableBox.
bool LayoutEngine::handleSpecialTag(LayoutContext& context, const ElementStyle& style, uint32_t position)
{
    uint8_t isEnd = 0, selfClosing = 0;
    const uint16_t tag = source_->currentTag(isEnd, selfClosing);
    const int32_t fontSize = settings_.fontSize + style.font.size;
    InlineObjectItem item;
    if (tag == TAG_HR) {
        // True means the step may go on, not that an item was added: a rule switched off or not
        // made is simply left out. Only a failed append returns false.
        if (!settings_.rulesFlag || !makeRuleItem(*source_, fontSize, item))
            return true;
    } else if (!makePictureItem(*source_, library_, document_, fontSize, item)) {
        return true; // a picture that cannot be read leaves nothing
    }
    return context.list.appendObject(item, position);
}

bool LayoutEngine::appendTableBox(DisplayList& list, uint16_t tag, TokenSource& attributes, uint32_t position,
                                  bool carried)
{
    switch (tag) {
    case TAG_TABLE:
        return list.append(makeTableBox(attributes), position, carried);
    case TAG_TR:
        return list.append(makeTableRowBox(attributes), position, carried);
    case TAG_TD:
    case TAG_TH:
        return list.append(makeTableCellBox(attributes), position, carried);
    // Other tags add nothing and count as success, so an empty list after true is possible.
    default:
        return true;
    }
}

int32_t LayoutEngine::outermostTable(const ElementStack& elements)
{
    int32_t table = -1;
    // The walk starts at the innermost frame and each match overwrites the last, so tables at
    // frames 6 and 2 give 2; -1 means no table is open.
    for (int32_t f = elements.topFrame(); f >= 0; f = elements.previousFrame(f)) {
        if (elements.tagIdAt(f) == TAG_TABLE)
            table = f;
    }
    return table;
}

bool LayoutEngine::rebuildTableBoxes(PageRecord& record, bool carried)
{
    const ElementStack& elements = record.elements;
    const int32_t table = outermostTable(elements);
    if (table < 0)
        return true;
    if (!record.carried) {
        record.carried.reset(new (std::nothrow) DisplayList);
        if (!record.carried)
            return false;
    }
    // The boxes go before anything carried already.
    DisplayList& list = *record.carried;
    DisplayListCursor at = DisplayListCursor::atStart(list);
    int32_t frame = table;
    // Follows the frames inward from the table and stops at the first that breaks the order:
    // table, row, then another tag gives two boxes.
    for (uint16_t expected : {uint16_t(TAG_TABLE), uint16_t(TAG_TR), uint16_t(TAG_TD)}) {
        const uint16_t tag = elements.tagIdAt(frame);
        if (tag != expected && !(expected == TAG_TD && tag == TAG_TH))
            break;
        FrameTokenSource attributes(elements, frame);
        // A scratch list lets appendTableBox build the box, whose kind and record are then
        // inserted at the cursor.
        DisplayList boxes;
        if (!appendTableBox(boxes, tag, attributes, elements.positionAt(frame), carried) ||
            !list.insertItem(boxes.entry(0).kind, at, boxes.plainRecord(boxes.entry(0).kind, 0),
                             elements.positionAt(frame), carried)) {
            // Drops the whole carried list, including what it held before, so no partial set of
            // boxes remains.
            record.carried.reset();
            return false;
        }
        // Stepping past the new box keeps the order table, row, cell.
        at.advance();
        if (!elements.nextFrame(frame))
            break;
    }
    return true;
}

} // namespace engine
