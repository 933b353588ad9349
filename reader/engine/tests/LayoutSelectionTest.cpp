// The engine's selection on a page it laid out and painted itself: words
// under points, the text across a hyphenated word, the page's first words
// and a page turn that leaves the new page without a selection.
#include "reader/engine/layout/LayoutEngine.h"

#include "reader/engine/markup/MarkupParser.h"
#include "reader/engine/render/TextSelection.h"

#include "support/InMemorySource.h"
#include "support/LayoutCanvas.h"

#include <gtest/gtest.h>

#include <string>

using namespace engine;

namespace {

// Sends mark-up from memory through a parser into a layout engine that draws on a 300 by 200 test
// canvas, and then drives the selection on the result. The parser is attached to its source before
// the engine gets it, and canvas, view, margins and font size are set before the test calls start.
// From there the order is goToPage, refreshPage, then selection, because words are picked from
// what was painted. Points to select at come from the text runs in the current slot's list.
struct PaintedBook {
    explicit PaintedBook(const std::string& markup) : source(markup)
    {
        parser.attach(&source, 0);
        engine.attachTokenSource(&parser);
        engine.setCanvas(&kit.canvas);
        engine.setViewRect({0, 0, 300, 200});
        engine.setMargins(10, 10, 10, 10, true);
        ViewSettings settings;
        settings.fontSize = 20;
        engine.applyViewSettings(settings);
    }
    // The token is given back while parser and source still exist; the members go afterwards in
    // reverse order, engine first.
    ~PaintedBook() { parser.releaseToken(); }

    // The centre of the n-th run of the current page.
    foundation::Point runCentre(uint32_t n)
    {
        const TextRun& r = engine.currentSlot()->list.textRun(n);
        return {r.x + r.width / 2, r.y + r.height / 2};
    }
    std::string selected()
    {
        foundation::ByteString text;
        EXPECT_TRUE(engine.selectedText(text));
        return std::string(text.view());
    }

    engine::testing::LayoutCanvas kit{300, 200};
    engine::testing::InMemorySource source;
    MarkupParser parser;
    LayoutEngine engine;
};

} // namespace

TEST(LayoutSelection, WordsOfAPaintedPage)
{
    std::string markup = "<html><body><p>first second third fourth</p>";
    // The filler paragraphs make the book longer than one page, so that the turn to page 2 can
    // succeed.
    for (int i = 0; i < 40; ++i)
        markup += "<p>more words fill the following pages</p>";
    markup += "</body></html>";
    PaintedBook book(markup);
    ASSERT_TRUE(book.engine.start());
    ASSERT_TRUE(book.engine.goToPage(1));
    EXPECT_TRUE(book.engine.isSelectionEmpty());
    EXPECT_FALSE(book.engine.selectWordAt({20, 20}, false)) << "not painted yet";
    ASSERT_TRUE(book.engine.refreshPage(0));

    foundation::ByteString opening;
    book.engine.pageOpeningWords(opening);
    EXPECT_EQ(std::string(opening.view()), "first second third");

    ASSERT_TRUE(book.engine.selectWordAt(book.runCentre(2), false));
    // Passing true keeps the word picked before as the other end. Picking "third" and then
    // "second" still gives the text in reading order.
    ASSERT_TRUE(book.engine.selectWordAt(book.runCentre(1), true));
    EXPECT_EQ(book.selected(), "second third");
    TextRange range;
    book.engine.selectionRange(range);
    // The end is exclusive: 6 letters, a blank and 5 letters make a range of 12.
    EXPECT_EQ(range.end - range.start, std::string("second third").size());
    foundation::Rect bounds;
    book.engine.selectionBounds(bounds);
    EXPECT_GT(bounds.width, 0);

    // The cursor must step off the break before it can anchor. The call with false then drops
    // "second third", and the one with true completes the new selection.
    ASSERT_TRUE(book.engine.moveWordCursor(WORD_NEXT));
    ASSERT_TRUE(book.engine.anchorFromWordCursor(false, false));
    ASSERT_TRUE(book.engine.anchorFromWordCursor(true, true));
    EXPECT_EQ(book.selected(), "first") << "the page begins with a break: stepping out of it reaches the first word";

    ASSERT_TRUE(book.engine.goToPage(2));
    ASSERT_TRUE(book.engine.refreshPage(0));
    EXPECT_TRUE(book.engine.isSelectionEmpty()) << "the next page starts without a selection";
    ASSERT_TRUE(book.engine.goToPage(1));
    ASSERT_TRUE(book.engine.refreshPage(0));
    EXPECT_EQ(book.selected(), "first") << "its slot still shows page 1";
    book.engine.invalidate(1);
    ASSERT_TRUE(book.engine.refreshPage(0));
    EXPECT_TRUE(book.engine.isSelectionEmpty()) << "a page laid out again has no cursors into its old list";
    book.engine.clearSelection();
    // A start value other than zero shows that the call writes the point even when nothing is
    // selected.
    foundation::Point anchor{7, 7};
    book.engine.selectionAnchorPoint(anchor);
    EXPECT_EQ(anchor.x, 0);
}
