/*
 * Word movement and selection queries over a slot's display list, all resting on one primitive,
 * wordStep, which sorts items into word content, separators and items it looks through. Each query
 * first checks that the stored anchors still belong to the slot's list, then works on copies of
 * their cursors. The keyboard moves write their result into the selection's word cursor, and
 * takeWordCursor later copies that into one of the two anchors the other queries read.
 */
#include "reader/engine/page/SelectionQueries.h"

#include <string>

namespace engine {

using foundation::ByteString;
using foundation::Point;
using foundation::Rect;

namespace {

enum WordClass { TRANSPARENT, WORD, SEPARATOR };

// A hyphen control counts as word content, so a word split over two lines stays one word: the run,
// the hyphen, the line box (looked through) and the next run join up. Kinds not named here
// separate words.
WordClass classOf(const DisplayListCursor& c)
{
    switch (c.kind()) {
    case ITEM_TEXT_RUN:
    case ITEM_OBJECT: return WORD;
    case ITEM_CONTROL:
        return c.list->record<ControlItem>(c.recordIndex()).kind == CONTROL_HYPHEN ? WORD : SEPARATOR;
    case ITEM_BLOCK_FORMAT:
    case ITEM_LINE_BOX:
    case ITEM_STYLE: return TRANSPARENT;
    default: return SEPARATOR;
    }
}

// The per-kind counter has to go down with the index, because recordIndex() depends on it to find
// the item's record. The index must be above 0.
void stepBack(DisplayListCursor& c)
{
    --c.index;
    --c.counters[c.list->entry(c.index).kind];
}

// A cursor of this slot's list that still lies inside it.
bool belongsTo(const DisplayListCursor& c, const PageSlot& slot)
{
    return c.list == &slot.list && c.index <= slot.list.entryCount();
}

bool anchorSet(const SelectionAnchor& a, const PageSlot& slot)
{
    return !a.word.isEmpty() && belongsTo(a.cursor, slot);
}

} // namespace

// Forward, the item under the cursor is tested first, so a cursor already on a match does not
// move. Backward, the cursor steps before it tests and then advances once past the match.
bool wordStep(DisplayListCursor& cursor, bool forward, bool seekWord)
{
    if (!cursor.list)
        return !seekWord;
    for (;;) {
        if (forward) {
            if (cursor.isAtEnd())
                return !seekWord;
        } else {
            if (cursor.index == 0)
                return !seekWord;
            stepBack(cursor);
        }
        const WordClass c = classOf(cursor);
        if (c != TRANSPARENT && (c == WORD) == seekWord) {
            if (!forward)
                cursor.advance();
            return true;
        }
        if (forward)
            cursor.advance();
    }
}

// With fewer than n words left the cursor simply stays at the list's end, since both steps stop
// there.
void skipWords(DisplayListCursor& cursor, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        wordStep(cursor, true, true);
        wordStep(cursor, true, false);
    }
}

// Runs "ab", hyphen, "cd", space, line break, "ef" give "abcd ef": the flag added is cleared by
// the first blank, so further separators add none until another run comes. A null list or nothing
// but blanks gives an empty string and true.
bool textBetween(const DisplayListCursor& start, const DisplayListCursor& end, ByteString& out)
{
    out = ByteString();
    if (!start.list)
        return true;
    std::string text;
    bool added = false;
    for (DisplayListCursor c = start; !c.isAtEnd() && c.index < end.index; c.advance()) {
        if (c.kind() == ITEM_TEXT_RUN) {
            text += c.list->textRun(c.recordIndex()).text.view();
            added = true;
        } else if (c.kind() == ITEM_CONTROL && c.list->record<ControlItem>(c.recordIndex()).kind != CONTROL_HYPHEN &&
                   added) {
            text += ' ';
            added = false;
        }
    }
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return true;
    const size_t last = text.find_last_not_of(' ');
    out = ByteString(text.data() + first, uint32_t(last + 1 - first));
    // A shorter string than asked for means the bytes could not be stored, which is the one way to
    // answer false.
    return out.length() == last + 1 - first;
}

bool SelectionQueries::isSelectionEmpty(const PageSlot* slot)
{
    return !slot || !anchorSet(slot->selection.first, *slot) || !anchorSet(slot->selection.second, *slot);
}

// The anchors may lie in either order, as the selection can grow backwards, so they are sorted by
// word start. Only the end cursor is moved, on a copy, which makes [start, end) include the last
// word whole.
bool SelectionQueries::selectionCursors(PageSlot* slot, DisplayListCursor& start, DisplayListCursor& end)
{
    if (isSelectionEmpty(slot))
        return false;
    const SelectionAnchor& first = slot->selection.first;
    const SelectionAnchor& second = slot->selection.second;
    const bool secondFirst = second.word.start < first.word.start;
    start = secondFirst ? second.cursor : first.cursor;
    end = secondFirst ? first.cursor : second.cursor;
    wordStep(end, true, false);
    return true;
}

void SelectionQueries::selectionRange(PageSlot* slot, TextRange& out)
{
    DisplayListCursor start, end;
    if (!selectionCursors(slot, start, end)) {
        out.clear();
        return;
    }
    out.start = slot->list.positionAt(start);
    out.end = slot->list.positionAt(end);
}

// False means no slot or a failed string; an empty selection is a success with empty text.
bool SelectionQueries::selectedText(PageSlot* slot, ByteString& out)
{
    DisplayListCursor start, end;
    if (!slot)
        return false;
    if (!selectionCursors(slot, start, end)) {
        out = ByteString();
        return true;
    }
    return textBetween(start, end, out);
}

void SelectionQueries::pageOpeningWords(PageSlot* slot, ByteString& out)
{
    out = ByteString();
    if (!slot)
        return;
    const DisplayListCursor start = DisplayListCursor::atStart(slot->list);
    DisplayListCursor end = start;
    skipWords(end, 3);
    textBetween(start, end, out);
}

// Stops at the first object that answers, so text receives one reference at most from an accepted
// object.
bool SelectionQueries::selectionPictureReference(PageSlot* slot, ByteString* text)
{
    DisplayListCursor start, end;
    if (!selectionCursors(slot, start, end))
        return false;
    for (DisplayListCursor c = start; !c.isAtEnd() && c.index < end.index; c.advance()) {
        if (c.kind() != ITEM_OBJECT)
            continue;
        const InlineObjectItem& item = slot->list.object(c.recordIndex());
        if (item.object && item.object->pictureReference(text))
            return true;
    }
    return false;
}

Rect SelectionQueries::selectionBounds(const PageSlot* slot)
{
    return slot ? slot->selection.area.bounds() : Rect{};
}

Point SelectionQueries::selectionAnchorPoint(const PageSlot* slot)
{
    return slot ? slot->selection.area.anchorPoint() : Point{};
}

bool SelectionQueries::takeWordCursor(PageSlot* slot, bool second)
{
    if (!slot || !anchorSet(slot->selection.wordCursor, *slot))
        return false;
    SlotSelection& s = slot->selection;
    (second ? s.second : s.first) = s.wordCursor;
    return true;
}

// Finds the word's end first: wordStep backward stops just after its last item, and a second
// backward step reaches its start. With no word before the cursor the search wraps to the list's
// end. False means the list holds no word, and the anchor is then unchanged.
bool SelectionQueries::previousWord(PageSlot& slot, SelectionAnchor& anchor)
{
    DisplayListCursor c = anchor.cursor;
    if (!wordStep(c, false, true)) {
        c = DisplayListCursor::atEnd(slot.list);
        if (!wordStep(c, false, true))
            return false;
    }
    anchor.word.end = slot.list.positionAt(c);
    stepBack(c);
    wordStep(c, false, false);
    anchor.word.start = slot.list.positionAt(c);
    anchor.cursor = c;
    return true;
}

// Leaves the present word before looking for another, then wraps to the list's start if none
// follows. The anchor is written only once a word is found.
bool SelectionQueries::nextWord(PageSlot& slot, SelectionAnchor& anchor)
{
    DisplayListCursor c = anchor.cursor;
    wordStep(c, true, false);
    if (!wordStep(c, true, true)) {
        c = DisplayListCursor::atStart(slot.list);
        if (!wordStep(c, true, true))
            return false;
    }
    DisplayListCursor end = c;
    wordStep(end, true, false);
    anchor.cursor = c;
    anchor.word = {slot.list.positionAt(c), slot.list.positionAt(end)};
    return true;
}

bool SelectionQueries::moveWordCursor(PageSlot* slot, int32_t direction)
{
    if (!slot || direction < WORD_LINE_UP || direction > WORD_PREVIOUS)
        return false;
    SelectionAnchor& cursor = slot->selection.wordCursor;
    if (!anchorSet(cursor, *slot)) {
        const bool atStart = direction == WORD_LINE_DOWN || direction == WORD_NEXT;
        cursor.cursor = atStart ? DisplayListCursor::atStart(slot->list) : DisplayListCursor::atEnd(slot->list);
        // Clearing the word keeps a failed first move from leaving something that takeWordCursor
        // would accept.
        cursor.word.clear();
    }
    DisplayListCursor& c = cursor.cursor;
    switch (direction) {
    case WORD_LINE_UP: {
        if (!previousWord(*slot, cursor))
            return false;
        // Back to the line's box, wrapping once from the list's start.
        bool wrapped = false;
        do {
            if (c.index == 0) {
                if (wrapped || slot->list.entryCount() == 0)
                    break;
                wrapped = true;
                c = DisplayListCursor::atEnd(slot->list);
            }
            stepBack(c);
        } while (c.kind() != ITEM_LINE_BOX);
        // Stepping to the word before the line box and then one forward lands on the first word
        // that begins after the box. A word hyphenated across the break is passed over as a whole.
        return previousWord(*slot, cursor) && nextWord(*slot, cursor);
    }
    case WORD_LINE_DOWN:
        if (!c.isAtEnd()) {
            // Advances at least once, so a cursor already on a line box leaves it. At the list's
            // end the pair of calls below wraps round to the page's first word.
            do
                c.advance();
            while (!c.isAtEnd() && c.kind() != ITEM_LINE_BOX);
        }
        return previousWord(*slot, cursor) && nextWord(*slot, cursor);
    case WORD_NEXT: return nextWord(*slot, cursor);
    default: return previousWord(*slot, cursor);
    }
}

} // namespace engine
