/*
 * Builds small display lists by hand and checks word stepping, text extraction, selection by point
 * and the word cursor on them. Point tests lay out items, call paint() so that runs get the
 * coordinates they are shown at, then set a first anchor with selectWordAt(..., false) and a
 * second with true; the selected text is what lies between. List tests skip painting and walk a
 * DisplayListCursor straight over the items. Selection state lives in page.slot.selection, so
 * calls within a test build on one another and their order matters.
 */
#include "reader/engine/render/TextSelection.h"

#include "reader/engine/page/DisplayListItems.h"
#include "support/HandBuiltPage.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace engine;
using foundation::ByteString;
using foundation::Point;
using foundation::Rect;

namespace {

// A list from words: "_" a space, "-" a hyphen, "/" a line break, "L" a line
// box, "S" a style change; anything else a text run.
void fill(testsupport::HandBuiltPage& page, const std::string& items)
{
    // Tokens are split at white space, so a blank in the string only separates items; a space item
    // has to be written as "_". An empty string leaves the list as it was.
    std::istringstream in(items);
    std::string w;
    while (in >> w) {
        if (w == "_")
            page.space();
        else if (w == "-")
            page.control(CONTROL_HYPHEN, 8);
        else if (w == "/")
            page.control(CONTROL_LINE_BREAK);
        else if (w == "L")
            page.line(0, 0, 300);
        else if (w == "S")
            page.linkStyle(nullptr);
        else
            page.run(w.c_str());
    }
}

// The fixture is built anew for each test, so no list, anchor or word cursor carries over from one
// test to the next.
class TextSelectionTest : public ::testing::Test {
protected:
    // The centre of a run as painted.
    static Point at(const TextRun& r) { return {r.x + r.width / 2, r.y + 5}; }
    // Fails the running test if selectedText reports failure, but still returns what was filled
    // in. An empty selection gives an empty string, not a failure.
    std::string selected()
    {
        ByteString text;
        EXPECT_TRUE(selection.selectedText(&page.slot, text));
        return page.str(text);
    }
    // Reads the word the word cursor stands on. The cursor is expected at the start of a word: a
    // copy is stepped forward to that word's end and the text between the two is returned. The
    // copy keeps the page's own cursor in place, so this can be called between moves without
    // affecting them.
    std::string cursorWord()
    {
        const SelectionAnchor& c = page.slot.selection.wordCursor;
        DisplayListCursor end = c.cursor;
        wordStep(end, true, false);
        ByteString text;
        textBetween(c.cursor, end, text);
        return page.str(text);
    }
    // Returns the range by value, so a test can keep one and compare it after the selection has
    // been made again.
    TextRange range()
    {
        TextRange r;
        selection.selectionRange(&page.slot, r);
        return r;
    }

    testsupport::HandBuiltPage page{"Text Selection Test Window"};
    // Declared after page because its initializer uses page.painter, and members are built in
    // order of declaration.
    TextSelection selection{page.painter};
};

} // namespace

// Text between two cursors is words joined by single blanks. A hyphen item vanishes and joins its
// neighbours, a line break counts as a blank, and blanks at either end or in a row are dropped.
TEST_F(TextSelectionTest, TextBetweenJoinsHyphenatedWordsAndCollapsesBlanks)
{
    struct Case {
        const char* items;
        const char* text;
    };
    // In "L a _ L b S c" the space gives the one blank, the second line box adds none, and the
    // style change does not part "b" from "c", hence "a bc".
    const Case cases[] = {
        {"co - operate _ now", "cooperate now"},
        {"_ _ a _ _ b _", "a b"},
        {"a / b", "a b"},
        {"L a _ L b S c", "a bc"},
        {"_ / _", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        page.slot.list.clear();
        fill(page, c.items);
        // Starts with old content to show that textBetween replaces the output, also when the
        // result is empty.
        ByteString out = page.bytes("stale");
        EXPECT_TRUE(textBetween(DisplayListCursor::atStart(page.slot.list), DisplayListCursor::atEnd(page.slot.list),
                                out));
        EXPECT_EQ(page.str(out), c.text) << c.items;
    }
}

// The second argument of wordStep chooses forward or backward; the third chooses between finding
// the next word (true) and leaving the current one (false). A step that finds nothing more returns
// false.
TEST_F(TextSelectionTest, WordStepsStopAtWordsAndSeparators)
{
    // Indexes: line box 0, "co" 1, hyphen 2, "operate" 3, space 4, style change 5, "now" 6, end 7.
    fill(page, "L co - operate _ S now");
    DisplayList& list = page.slot.list;
    DisplayListCursor c = DisplayListCursor::atStart(list);
    EXPECT_TRUE(wordStep(c, true, true));
    EXPECT_EQ(c.index, 1u) << "over the line box to the first run";
    EXPECT_TRUE(wordStep(c, true, false));
    EXPECT_EQ(c.index, 4u) << "the hyphen belongs to the word";
    EXPECT_TRUE(wordStep(c, true, true));
    EXPECT_EQ(c.index, 6u) << "the style change is passed over";
    // "now" is the third text run, so its index among the runs is 2. A cursor counts the items of
    // each kind it passes, and these counts must follow index in both directions.
    EXPECT_EQ(c.recordIndex(), 2u) << "counters kept in step";
    EXPECT_TRUE(wordStep(c, true, false)) << "the list's end ends a word";
    EXPECT_TRUE(c.isAtEnd());
    EXPECT_FALSE(wordStep(c, true, true));

    // From the end, the item found is "now" at 6, so the cursor stays at 7, just after it. Leaving
    // the word then goes back over the style change to 5, after the space at 4, with the two runs
    // "co" and "operate" still before it.
    EXPECT_TRUE(wordStep(c, false, true));
    EXPECT_EQ(c.index, 7u) << "backward stops just after the item found";
    EXPECT_TRUE(wordStep(c, false, false));
    EXPECT_EQ(c.index, 5u) << "just after the space";
    EXPECT_EQ(c.counters[ITEM_TEXT_RUN], 2u) << "counters kept in step backward too";
    EXPECT_TRUE(wordStep(c, false, true));
    EXPECT_TRUE(wordStep(c, false, false)) << "the start ends a word";
    EXPECT_EQ(c.index, 0u);
    EXPECT_FALSE(wordStep(c, false, true));

    // Skipping one word from the start passes the line box and the whole hyphenated word, and
    // stops at the space.
    DisplayListCursor end = DisplayListCursor::atStart(list);
    skipWords(end, 1);
    EXPECT_EQ(end.index, 4u);
}

// The line break parts "two" from "three" just as a space would. A null page empties the output,
// which still holds the words of the call before.
TEST_F(TextSelectionTest, OpeningWordsAreTheFirstThree)
{
    fill(page, "L one _ two / three _ four _ five");
    ByteString out;
    selection.pageOpeningWords(&page.slot, out);
    EXPECT_EQ(page.str(out), "one two three");
    selection.pageOpeningWords(nullptr, out);
    EXPECT_EQ(out.length(), 0u);
}

// The first anchor may lie after the second. Selecting from "gamma" back to "alpha" must give the
// same start and end positions as going forward, with both end words whole.
TEST_F(TextSelectionTest, RightToLeftGivesTheRangeOfLeftToRight)
{
    page.line(10, 10, 300);
    TextRun& a = page.run("alpha");
    page.space();
    page.run("beta");
    page.space();
    TextRun& c = page.run("gamma");
    page.end();
    ASSERT_TRUE(page.paint());

    ASSERT_TRUE(selection.selectWordAt(&page.slot, at(a), false));
    ASSERT_TRUE(selection.selectWordAt(&page.slot, at(c), true));
    const TextRange forward = range();
    EXPECT_EQ(selected(), "alpha beta gamma");
    ASSERT_TRUE(selection.selectWordAt(&page.slot, at(c), false));
    ASSERT_TRUE(selection.selectWordAt(&page.slot, at(a), true));
    const TextRange backward = range();
    EXPECT_EQ(backward.start, forward.start);
    EXPECT_EQ(backward.end, forward.end);
    EXPECT_EQ(selected(), "alpha beta gamma");
}

// No item follows "omega", so its end position cannot come from a next item and is taken from the
// list's endPosition, set to 99 here. Extending back to "alpha" must keep that end, although the
// second anchor now starts the range.
TEST_F(TextSelectionTest, AWordThatEndsThePageEndsTheRangeAtThePageEnd)
{
    page.line(10, 10, 300);
    TextRun& a = page.run("alpha");
    page.space();
    TextRun& b = page.run("omega");
    page.slot.list.endPosition = 99;
    ASSERT_TRUE(page.paint());
    ASSERT_TRUE(selection.selectWordAt(&page.slot, at(b), false));
    ASSERT_TRUE(selection.selectWordAt(&page.slot, at(b), true));
    EXPECT_EQ(page.slot.selection.first.word.end, 99u);
    EXPECT_EQ(range().end, 99u);
    ASSERT_TRUE(selection.selectWordAt(&page.slot, at(a), true));
    EXPECT_EQ(range().end, 99u) << "the first anchor's word ends it";
    EXPECT_EQ(selected(), "alpha omega");
}

// A point that hits no word returns false. Past the end of a line there is a difference: on the
// first line the nearest item is taken, but beyond the last item of the page nothing is.
TEST_F(TextSelectionTest, PointsOutsideTheTextSelectNothing)
{
    page.line(10, 10, 300);
    TextRun& a = page.run("alpha");
    page.space();
    page.line(10, 30, 300);
    page.control(CONTROL_PARAGRAPH_BREAK);
    page.line(10, 50, 300);
    TextRun& last = page.run("last");
    page.end();
    ASSERT_TRUE(page.paint());
    EXPECT_FALSE(selection.selectWordAt(&page.slot, {20, 5}, false)) << "above every line";
    EXPECT_FALSE(selection.selectWordAt(&page.slot, {20, 35}, false)) << "a line without text";
    EXPECT_FALSE(selection.selectWordAt(&page.slot, {last.x + last.width + 5, 55}, false))
        << "right of the page's last item";
    EXPECT_TRUE(selection.selectWordAt(&page.slot, {a.x + a.width + 50, 15}, false))
        << "right of a line's last item: that item";
    EXPECT_TRUE(selection.isSelectionEmpty(&page.slot)) << "one anchor is no selection";
    EXPECT_TRUE(selection.selectWordAt(&page.slot, {a.x, 15}, true));
    EXPECT_EQ(selected(), "alpha");
    // Kept as a plain point, so that the last check does not read the run after its list has been
    // cleared.
    const Point onA{a.x, 15};
    EXPECT_FALSE(selection.selectWordAt(nullptr, onA, true));
    page.slot.list.clear();
    EXPECT_FALSE(selection.selectWordAt(&page.slot, onA, true)) << "an empty list";
}

// Selection must follow what is painted. The table is 400 wide but shows 200, and its content is
// moved left by 40 between two paints.
TEST_F(TextSelectionTest, AWordInAScrolledTableIsTheOneShownUnderThePoint)
{
    TableBox t;
    t.box = {20, 10, 400, 40};
    t.visible = {20, 10, 200, 40};
    // The position the table is appended under is also the key its scroll offset is looked up by,
    // so it is saved before the increment.
    const uint32_t key = page.position;
    ASSERT_TRUE(page.slot.list.append(t, page.position++));
    page.line(20, 10, 400);
    std::vector<TextRun*> runs;
    for (const char* w : {"aaaa", "bbbb", "cccc", "dddd", "eeee", "ffff"}) {
        runs.push_back(&page.run(w));
        page.space();
    }
    page.control(CONTROL_END_OF_TABLE);
    page.end();
    ASSERT_TRUE(page.paint());
    TableOffset* offset = page.record.findTableOffset(key);
    ASSERT_NE(offset, nullptr);
    // Saved as a number because the next paint rewrites the run's x.
    const int32_t unscrolled = runs[2]->x;
    offset->offsetX = 40;
    ASSERT_TRUE(page.paint());
    ASSERT_EQ(runs[2]->x, unscrolled - 40);

    // Where "cccc" was before scrolling, another word is shown now.
    const Point p{unscrolled + 2, 20};
    ASSERT_TRUE(selection.selectWordAt(&page.slot, p, false));
    ASSERT_TRUE(selection.selectWordAt(&page.slot, p, true));
    std::string shown;
    // The extra 8 stretches a run over the gap behind it, so a point between two words still
    // counts for the word before it.
    for (TextRun* r : runs)
        if (p.x >= r->x && p.x < r->x + r->width + 8)
            shown = page.str(r->text);
    EXPECT_NE(shown, "cccc");
    EXPECT_EQ(selected(), shown);
    // The visible part ends at 20 + 200 = 220 and the point is at 230. The line box is 400 wide,
    // yet the "last item of the line" rule must not apply beyond the cut.
    EXPECT_FALSE(selection.selectWordAt(&page.slot, {t.visible.x + t.visible.width + 10, 20}, false))
        << "the line is cut at the table's edge";
    const Rect bounds = selection.selectionBounds(&page.slot);
    EXPECT_GE(bounds.x, t.visible.x);
    EXPECT_LE(bounds.x + bounds.width, t.visible.x + t.visible.width);
}

// Each move starts from where the one before left the cursor; only the clear() below resets it.
// Nothing is painted, so the moves depend on the list alone.
TEST_F(TextSelectionTest, TheWordCursorStepsAndWraps)
{
    page.line(10, 10, 300);
    page.words({"one", "two", "three"});
    page.line(10, 30, 300);
    page.words({"four", "five"});
    page.control(CONTROL_PARAGRAPH_BREAK);
    page.end();

    EXPECT_TRUE(selection.moveWordCursor(&page.slot, WORD_NEXT));
    EXPECT_EQ(cursorWord(), "two") << "an empty cursor starts before the first word and steps out of it";
    page.slot.selection.wordCursor.clear();
    EXPECT_TRUE(selection.moveWordCursor(&page.slot, WORD_PREVIOUS));
    EXPECT_EQ(cursorWord(), "five") << "an empty cursor going back takes the last word";
    EXPECT_TRUE(selection.moveWordCursor(&page.slot, WORD_NEXT));
    EXPECT_EQ(cursorWord(), "one") << "on from the last word wraps to the first";
    EXPECT_TRUE(selection.moveWordCursor(&page.slot, WORD_PREVIOUS));
    EXPECT_EQ(cursorWord(), "five") << "back from the first word wraps to the last";
    EXPECT_TRUE(selection.moveWordCursor(&page.slot, WORD_PREVIOUS));
    EXPECT_EQ(cursorWord(), "four");
    EXPECT_TRUE(selection.moveWordCursor(&page.slot, WORD_LINE_UP));
    EXPECT_EQ(cursorWord(), "one") << "up: the first word of the line above";
    // Steps to "two" first, so that moving down shows that the first word of the next line is
    // taken, not the second.
    EXPECT_TRUE(selection.moveWordCursor(&page.slot, WORD_NEXT));
    EXPECT_TRUE(selection.moveWordCursor(&page.slot, WORD_LINE_DOWN));
    EXPECT_EQ(cursorWord(), "four") << "down: the first word of the line below";
    // An unknown direction is refused and leaves the cursor where it was.
    EXPECT_FALSE(selection.moveWordCursor(&page.slot, 6));
    EXPECT_EQ(cursorWord(), "four");

    // The word cursor can set both anchors in place of points: the first at "four", then, one word
    // on, the second at "five".
    EXPECT_TRUE(selection.anchorFromWordCursor(&page.slot, false, false));
    EXPECT_TRUE(selection.moveWordCursor(&page.slot, WORD_NEXT));
    EXPECT_TRUE(selection.anchorFromWordCursor(&page.slot, true, false));
    EXPECT_EQ(selected(), "four five");
}

// Line boxes and paragraph breaks are not words. With nothing to stand on, the moves fail instead
// of wrapping for ever, and no anchor can be made from the unset cursor.
TEST_F(TextSelectionTest, AListWithoutWordsMovesNoCursor)
{
    page.line(10, 10, 300);
    page.control(CONTROL_PARAGRAPH_BREAK);
    page.end();
    for (int32_t d : {2, 3, 4, 5})
        EXPECT_FALSE(selection.moveWordCursor(&page.slot, d)) << d;
    EXPECT_FALSE(selection.anchorFromWordCursor(&page.slot, false, true));
}

// Moving the second anchor redraws the difference between the old and new area. Inverting a pixel
// twice restores it, so a part redrawn once too often or too seldom shows up in the comparison
// with a full paint.
TEST_F(TextSelectionTest, OnlyTheChangedPartIsRedrawnAndClearingRestoresThePage)
{
    page.line(10, 10, 300);
    TextRun& a = page.run("one");
    page.space();
    page.run("two");
    page.space();
    TextRun& c = page.run("three");
    page.space();
    page.line(10, 30, 300);
    TextRun& d = page.run("four");
    page.end();
    ASSERT_TRUE(page.paint());
    const std::vector<uint32_t> plain = page.snapshot();

    ASSERT_TRUE(selection.selectWordAt(&page.slot, at(a), false));
    ASSERT_TRUE(selection.selectWordAt(&page.slot, at(a), true));
    // Pending redraws have to be handled before the snapshot, or it would show the window as it
    // was before the change.
    testsupport::TestWindow::pump();
    EXPECT_NE(page.snapshot(), plain) << "the word is inverted";
    EXPECT_NE(page.pixel(a.x + 1, 12), page.pixel(a.x + 1, 12 + 40));

    struct Step {
        const TextRun* to;
        const char* text;
        uint32_t rects;
    };
    // The first anchor stays on "one". The steps grow the selection within a line (one rectangle),
    // grow it onto a second line (two), then shrink it back, where the highlight must be taken off
    // again.
    for (const Step& s : {Step{&c, "one two three", 1}, Step{&d, "one two three four", 2}, Step{&a, "one", 1}}) {
        ASSERT_TRUE(selection.selectWordAt(&page.slot, at(*s.to), true));
        testsupport::TestWindow::pump();
        const std::vector<uint32_t> moved = page.snapshot();
        EXPECT_EQ(selected(), s.text);
        EXPECT_EQ(page.slot.selection.area.rectCount(), s.rects) << s.text;
        ASSERT_TRUE(page.paint());
        EXPECT_EQ(page.snapshot(), moved) << "redrawing the change equals painting the page: " << s.text;
    }
    selection.clearSelection(&page.slot);
    testsupport::TestWindow::pump();
    EXPECT_EQ(page.snapshot(), plain);
    EXPECT_TRUE(page.slot.selection.area.isEmpty());
    EXPECT_TRUE(selection.isSelectionEmpty(&page.slot));
}

// Resetting the overlays drops only the drawn area; the anchors stay, so the next paint can
// rebuild it. Clearing the slot drops the items themselves, so anchors and word cursor must let go
// of their list pointer too.
TEST_F(TextSelectionTest, CursorsDoNotOutliveTheirList)
{
    page.line(10, 10, 300);
    TextRun& a = page.run("alpha");
    page.space();
    page.end();
    ASSERT_TRUE(page.paint());
    ASSERT_TRUE(selection.selectWordAt(&page.slot, at(a), false));
    ASSERT_TRUE(selection.selectWordAt(&page.slot, at(a), true));
    ASSERT_TRUE(selection.moveWordCursor(&page.slot, WORD_NEXT));
    ASSERT_FALSE(page.slot.selection.area.isEmpty());

    ASSERT_TRUE(page.hotspots.ensureHotspots(page.slot));
    PageHotspots::resetPageOverlays(page.slot);
    EXPECT_TRUE(page.slot.selection.area.isEmpty()) << "the drawn area is forgotten";
    EXPECT_EQ(selected(), "alpha") << "the range stays";
    ASSERT_TRUE(page.paint());
    EXPECT_FALSE(page.slot.selection.area.isEmpty()) << "painting builds it again";

    page.slot.clear();
    EXPECT_TRUE(page.slot.selection.area.isEmpty());
    EXPECT_EQ(page.slot.selection.first.cursor.list, nullptr);
    EXPECT_EQ(page.slot.selection.wordCursor.cursor.list, nullptr);
    EXPECT_TRUE(selection.isSelectionEmpty(&page.slot));
    // With no selection selectedText still succeeds and replaces the old content with nothing.
    ByteString text = page.bytes("x");
    EXPECT_TRUE(selection.selectedText(&page.slot, text));
    EXPECT_EQ(text.length(), 0u);
}

// Asking for a picture reference looks through the selected items for a picture that has one,
// passing over those without.
TEST_F(TextSelectionTest, PicturesInTheSelectionGiveTheirReference)
{
    class Picture final : public EmbeddedObject {
    public:
        explicit Picture(bool has) : has(has) {}
        bool draw(foundation::Canvas&, const Rect&, const Rect*) override { return true; }
        // The comma sets the size first and then returns true; the two flags are left as the
        // caller set them.
        bool naturalSize(foundation::Size& s, bool&, bool&) override { return s = {10, 10}, true; }
        // The text may be null when the caller only wants to know whether there is a reference.
        // Otherwise the reference is appended, not assigned.
        bool pictureReference(ByteString* text) override
        {
            if (has && text)
                text->append(ByteString("$7", 2));
            return has;
        }
        bool has;
    };
    auto object = [&](bool has) {
        InlineObjectItem item;
        item.object = foundation::RefPtr<EmbeddedObject>(new Picture(has));
        item.flags = OBJECT_FLOWS;
        item.width = item.height = 10;
        EXPECT_TRUE(page.slot.list.appendObject(item, page.position++));
    };
    page.line(10, 10, 300);
    TextRun& a = page.run("see");
    // No space parts this picture from "see", so selecting that word alone takes the picture in.
    object(false);
    page.space();
    object(true);
    page.space();
    TextRun& b = page.run("here");
    page.end();
    ASSERT_TRUE(page.paint());
    EXPECT_FALSE(selection.selectionPictureReference(&page.slot, nullptr)) << "nothing selected";
    ASSERT_TRUE(selection.selectWordAt(&page.slot, at(a), false));
    ASSERT_TRUE(selection.selectWordAt(&page.slot, at(a), true));
    EXPECT_FALSE(selection.selectionPictureReference(&page.slot, nullptr)) << "a picture without a reference";
    ASSERT_TRUE(selection.selectWordAt(&page.slot, at(b), true));
    // The existing "book" must survive: the reference is added behind it, unlike selectedText,
    // which replaces its output.
    ByteString text = page.bytes("book");
    EXPECT_TRUE(selection.selectionPictureReference(&page.slot, &text));
    EXPECT_EQ(page.str(text), "book$7");
}
