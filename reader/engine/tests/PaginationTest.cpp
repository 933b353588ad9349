// Whole pages: generated mark-up books paged through in one to four
// columns on the test font, the backward search, the last page, position
// navigation, pages laid out again from their records and degenerate input.
#include "reader/engine/layout/LayoutEngine.h"

#include "foundation/core/Memory.h"
#include "reader/engine/markup/MarkupParser.h"
#include "reader/engine/markup/PlainTextTokenSource.h"
#include "reader/engine/layout/PageFraction.h"

#include "platform/WindowTesting.h"

#include "support/GeneratedBook.h"
#include "support/InMemorySource.h"
#include "support/LayoutCanvas.h"
#include "support/PageWords.h"
#include "support/RecordingOwner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <map>
#include <string>
#include <vector>

using namespace engine;
using engine::testing::GeneratedBook;
using engine::testing::GeneratedBookOptions;
using engine::testing::InMemorySource;
using engine::testing::LayoutCanvas;
using engine::testing::RecordingOwner;

namespace {

// The default view size in pixels. Tests that need an exact line length or only a few lines a page
// set a rectangle of their own after building the book.
constexpr int32_t VIEW_WIDTH = 600;
constexpr int32_t VIEW_HEIGHT = 400;

// The engine is handed the addresses of the parser, the canvas and the owner, and the parser that
// of the source. Members are destroyed in reverse order of declaration, so the engine, declared
// last, goes first and what it was given outlives it. A new member that the engine is to point at
// must be declared above it. The constructor does not call start(), so a test can still change the
// view or the margins before the first layout.
struct PagedBook {
    explicit PagedBook(const std::string& markup, int32_t columns = 1, int8_t fontSize = 20)
        : source(markup)
    {
        parser.attach(&source, 0);
        engine.attachTokenSource(&parser);
        engine.setCanvas(&kit.canvas);
        engine.setOwner(&owner);
        engine.setViewRect({0, 0, VIEW_WIDTH, VIEW_HEIGHT});
        engine.setColumnCount(columns);
        engine.setMargins(10, 10, 10, 10, true);
        ViewSettings settings;
        settings.fontSize = fontSize;
        engine.applyViewSettings(settings);
    }
    // A destructor's body runs before the members are destroyed, so the parser gives up its token
    // while the source it reads from still exists.
    ~PagedBook() { parser.releaseToken(); }

    LayoutCanvas kit;
    InMemorySource source;
    MarkupParser parser;
    RecordingOwner owner;
    LayoutEngine engine;
};

// What one laid-out page shows.
struct Page {
    int32_t number = 0;
    uint32_t start = 0;
    std::vector<std::string> words; // hyphenated parts joined
    // Taken from the text runs alone: true when nothing closed the last word before the display
    // list ended, as when a page stops in the middle of a hyphenated word.
    bool endsInWord = false;        // the last word goes on past the page
    std::vector<LineBox> lines;
    std::vector<std::string> texts; // of the lines
    // Holds kind and position of every display item, and for runs and line boxes their text and
    // rectangle too. Two pages with equal strings therefore agree in item order, positions, text
    // and line geometry, which is much stricter than comparing words or line texts.
    std::string list; // the kinds of its items, for comparing pages
};

// Declared here because readPage needs it while its body stands further down. Both places are in
// the file's unnamed namespace, so they name the same function.
std::vector<std::string> lineTexts(DisplayList& list);

// Walks the display list once and joins text runs into words. A run leaves the word open; a
// control other than a hyphen, or an object, closes it. A line box does not, so the run "remarka",
// a hyphen, a new line box and the run "ble" give the single word "remarkable".
Page readPage(PageSlot& slot)
{
    Page page;
    page.number = slot.record->page;
    page.start = slot.record->start;
    std::string word;
    // The test for an empty word matters because several closing items can follow one another,
    // such as a blank before an object; without it empty strings would get into the word list and
    // spoil comparisons with the book's words.
    auto endWord = [&] {
        if (!word.empty())
            page.words.push_back(word);
        word.clear();
    };
    DisplayList& list = slot.list;
    for (DisplayListCursor c = DisplayListCursor::atStart(list); !c.isAtEnd(); c.advance()) {
        const uint32_t kind = c.kind();
        // Written before the kind is examined, so items with no branch below still count when two
        // pages are compared.
        page.list += std::to_string(kind) + "@" + std::to_string(list.entry(c.index).position) + " ";
        if (kind == ITEM_TEXT_RUN) {
            const TextRun& run = list.textRun(c.recordIndex());
            word.append(reinterpret_cast<const char*>(run.text.data()), run.text.length());
            page.list += std::string(reinterpret_cast<const char*>(run.text.data()), run.text.length()) + " ";
        } else if (kind == ITEM_CONTROL) {
            const ControlItem& control = list.record<ControlItem>(c.recordIndex());
            // Hyphens added by a line cut are controls and not text, so they neither end the word
            // nor appear in it. A hyphen written in the book is part of a run and stays.
            if (control.kind != CONTROL_HYPHEN)
                endWord();
        } else if (kind == ITEM_LINE_BOX) {
            const LineBox& line = list.record<LineBox>(c.recordIndex());
            page.lines.push_back(line);
            page.list += std::to_string(line.x) + "," + std::to_string(line.y) + "," + std::to_string(line.width) +
                         "," + std::to_string(line.height) + " ";
        } else if (kind == ITEM_OBJECT) {
            endWord();
        }
    }
    // Must be read before endWord(), which clears the word and would make this false on every
    // page.
    page.endsInWord = !word.empty();
    endWord();
    page.texts = lineTexts(list);
    return page;
}

// Pages forward from page 1 to the end; at most limit pages.
std::vector<Page> pageThrough(LayoutEngine& engine, int32_t limit = 400)
{
    return engine::testing::pagesThrough(engine, limit, readPage);
}

// Every line lies in one column of the page: inside it across, and below
// its top; only a column's first line may be taller than the column.
void expectLinesInColumns(LayoutEngine& engine, const Page& page)
{
    const PageGeometry& g = engine.geometry();
    int32_t column = 0;
    int32_t bottom = 0;
    for (const LineBox& line : page.lines) {
        // A line's x lies to the right of its left padding, so the padding is taken off to get the
        // outer edge. That edge is what decides the column and what must stay inside it.
        const int32_t left = line.x - line.leftPadding;
        // The column index only moves forward, which relies on the lines being listed column by
        // column. A line whose outer edge is at or past the right edge of the current column
        // belongs to a later one, and the filled height starts again from 0. The last column is
        // not left, so a line too far right fails the width check below instead of indexing past
        // the columns.
        while (column < g.columnCount - 1 && left >= g.columns[column].x + g.columns[column].width)
            ++column, bottom = 0;
        const foundation::Rect& c = g.columns[column];
        EXPECT_GE(left, c.x) << "page " << page.number;
        EXPECT_LE(line.x + line.width + line.rightPadding, c.x + c.width) << "page " << page.number;
        EXPECT_GE(line.y, c.y + bottom) << "page " << page.number;
        // A line exactly at the column's top is exempt from the height check: it may be taller
        // than the column, since something must be placed for paging to get on. Lines further down
        // have to fit.
        if (line.y > c.y) {
            EXPECT_LE(line.y + line.height, c.y + c.height) << "page " << page.number << " column " << column;
        }
        // Kept relative to the column's top, as the check above adds c.y again. With a column at y
        // 10 and a line at y 30 of height 20, bottom becomes 40, so the next line must start at 50
        // or lower.
        bottom = line.y + line.height - c.y;
    }
}

} // namespace

// Eight books in all: four column counts with two seeds each. Paging to the end has to give rising
// page numbers and starts, filled pages and the book's own word sequence, so a word lost, doubled
// or moved at a column or page edge shows up in the comparison.
TEST(Pagination, GeneratedBooksInOneToFourColumns)
{
    for (int32_t columns = 1; columns <= 4; ++columns) {
        for (uint32_t seed : {3u, 11u}) {
            SCOPED_TRACE("columns " + std::to_string(columns) + " seed " + std::to_string(seed));
            GeneratedBookOptions options;
            options.seed = seed;
            options.paragraphs = 60;
            const GeneratedBook book = engine::testing::generateBook(options);
            PagedBook b(book.markup, columns);
            ASSERT_TRUE(b.kit.ready());
            ASSERT_TRUE(b.engine.start());
            const std::vector<Page> pages = pageThrough(b.engine);
            ASSERT_GT(pages.size(), 1u);
            for (size_t i = 0; i < pages.size(); ++i) {
                EXPECT_EQ(pages[i].number, int32_t(i + 1));
                if (i) {
                    EXPECT_GT(pages[i].start, pages[i - 1].start);
                }
                EXPECT_FALSE(pages[i].lines.empty());
                expectLinesInColumns(b.engine, pages[i]);
                // rfind with position 0 can match at index 0 alone, so the result is 0 when the
                // line begins with a blank and npos otherwise; blanks further on do not matter.
                for (const std::string& text : pages[i].texts)
                    EXPECT_NE(text.rfind(' ', 0), 0u) << "a blank leads a line of page " << i + 1;
            }
            // Every word is shown once, in order, on the pages.
            EXPECT_EQ(engine::testing::wordsOfPages(pages), book.words);
            // Nobody told the engine how long the book is. The number becomes known because paging
            // forward ran into the end, and the cache's count must agree with the pages that were
            // seen.
            EXPECT_EQ(b.engine.knownLastPage(), int32_t(pages.size()));
            EXPECT_EQ(b.engine.pageCount(), pages.size());
        }
    }
}
TEST(Pagination, PlainParagraphsFillPagesInOrder)
{
    GeneratedBookOptions options;
    options.paragraphs = 30;
    options.headings = options.lists = options.longWords = options.pageBreaks = false;
    const GeneratedBook book = engine::testing::generateBook(options);
    PagedBook b(book.markup);
    ASSERT_TRUE(b.kit.ready());
    ASSERT_TRUE(b.engine.start());
    const std::vector<Page> pages = pageThrough(b.engine);
    ASSERT_GT(pages.size(), 2u);
    EXPECT_EQ(engine::testing::wordsOfPages(pages), book.words);
}

namespace {

// The records of a book's pages as paging forward made them.
std::vector<std::unique_ptr<PageRecord>> recordsOf(LayoutEngine& engine, int32_t limit = 200)
{
    // The result owns deep copies, because the engine's cache may drop or replace its records
    // during the searches and layouts a test runs afterwards. An engine that cannot show page 1
    // gives an empty list, which the callers notice by its size.
    std::vector<std::unique_ptr<PageRecord>> records;
    if (!engine.goToPage(1))
        return records;
    // The page is laid out before its record is copied and before the next page is asked for.
    // goToPage returns false past the last page, which ends the loop; limit guards against a book
    // that does not end.
    for (int32_t n = 0; n < limit && engine.refreshPage(0); ++n) {
        auto copy = std::make_unique<PageRecord>();
        EXPECT_TRUE(copy->cloneFrom(*engine.currentSlot()->record));
        records.push_back(std::move(copy));
        if (!engine.goToPage(engine.currentPage() + 1))
            break;
    }
    return records;
}

// Finds the cache slot by page number and chain id together, since pages of different chains can
// have the same number. A slot whose list is empty has a record but no layout and is passed over.
// The result points into the cache, so read what is needed before laying out another page.
PageSlot* slotShowing(LayoutEngine& engine, int32_t page, uint16_t id)
{
    for (PageSlot& slot : engine.cache().slots) {
        if (slot.record && slot.record->page == page && slot.record->id == id && slot.list.entryCount())
            return &slot;
    }
    return nullptr;
}

// How far (in pixels of line height) the page (page, id) ends from the
// position: the lines it shows from the position on, or the lines of the
// page after it that lie before the position.
int32_t endDistance(LayoutEngine& engine, int32_t page, uint16_t id, uint32_t position)
{
    // More than a million pixels, far above any tolerance used here, so a layout that fails also
    // fails the caller's upper limit.
    constexpr int32_t FAR = 1 << 20;
    if (!engine.layOutPage(page, id))
        return FAR;
    PageSlot* slot = slotShowing(engine, page, id);
    uint32_t first = 0, end = 0;
    slot->list.pageRange(first, end);
    // The lines with the positions of the lines after them.
    auto lines = [](PageSlot& s, std::vector<std::pair<uint32_t, int32_t>>& out) {
        DisplayList& list = s.list;
        for (DisplayListCursor c = DisplayListCursor::atStart(list); !c.isAtEnd(); c.advance()) {
            if (c.kind() == ITEM_LINE_BOX)
                out.push_back({list.entry(c.index).position & POSITION_MASK,
                               list.record<LineBox>(c.recordIndex()).height});
        }
    };
    // The heights are copied out of the slot here, before the following page is laid out below, so
    // it does not matter whether that layout reuses the slot.
    std::vector<std::pair<uint32_t, int32_t>> shown;
    lines(*slot, shown);
    int32_t distance = 0;
    // The page reaches or passes the position, so the lines that end after it are shown twice.
    // With lines beginning at 100, 140 and 180, a page end of 220 and position 150, the second and
    // third lines end after 150 and give 40 pixels at 20 each. When the page ends exactly at the
    // position the result is 0.
    if (end >= position) {
        for (size_t i = 0; i < shown.size(); ++i) {
            const uint32_t next = i + 1 < shown.size() ? shown[i + 1].first : end;
            if (next > position)
                distance += shown[i].second;
        }
        return distance;
    }
    // The page stops short, so what lies between is measured on the page after it.
    if (!engine.layOutPage(page + 1, id))
        return FAR;
    std::vector<std::pair<uint32_t, int32_t>> after;
    PageSlot* nextSlot = slotShowing(engine, page + 1, id);
    // first and end are overwritten with the range of the following page; the old end was needed
    // only for the choice above.
    nextSlot->list.pageRange(first, end);
    lines(*nextSlot, after);
    for (size_t i = 0; i < after.size(); ++i) {
        const uint32_t next = i + 1 < after.size() ? after[i + 1].first : end;
        // Counts lines that end at or before the position. If they begin at 100, 130 and 150, the
        // page ends at 190 and the position is 160, the first two count and the third, which holds
        // the position, does not.
        if (next <= position)
            distance += after[i].second;
    }
    return distance;
}

// Paragraphs alone, with nothing that changes the line height or forces a page to end early. That
// keeps page ends regular, so tests can ask for exact pages and tight distances. The same seed and
// paragraph count are used wherever a test needs the same book.
GeneratedBook plainBook(uint32_t seed, uint32_t paragraphs)
{
    GeneratedBookOptions options;
    options.seed = seed;
    options.paragraphs = paragraphs;
    options.headings = options.lists = options.longWords = options.pageBreaks = false;
    return engine::testing::generateBook(options);
}

} // namespace

// Takes the chain of records from paging forward as the truth and asks the backward search for the
// predecessor of each page but the first. Plain and mixed books are both run, because headings and
// forced page ends limit where a page can stop.
TEST(Pagination, ThePageBeforeEveryPageEndsWhereThatPageBegins)
{
    for (int32_t columns : {1, 2}) {
        for (bool mixed : {false, true}) {
            SCOPED_TRACE("columns " + std::to_string(columns) + (mixed ? " mixed" : " plain"));
            GeneratedBookOptions options;
            options.seed = 5;
            options.paragraphs = 50;
            options.pageBreaks = options.headings = options.lists = options.longWords = mixed;
            const GeneratedBook book = engine::testing::generateBook(options);
            PagedBook b(book.markup, columns);
            ASSERT_TRUE(b.engine.start());
            const auto records = recordsOf(b.engine);
            ASSERT_GT(records.size(), 4u);
            const uint32_t firstStart = records[0]->start;
            for (size_t i = 1; i < records.size(); ++i) {
                const PageRecord& target = *records[i];
                PageRecord found;
                // findPageBefore fills a record and draws nothing; the page has to be laid out
                // separately below before its end can be measured.
                ASSERT_TRUE(b.engine.findPageBefore(target, found)) << "page " << target.page;
                EXPECT_LT(found.start, target.start) << "page " << target.page;
                // Paged over forward: the very page, with its number.
                EXPECT_EQ(found.start, records[i - 1]->start) << "page " << target.page;
                // Page number 1 is reserved for the page at the start of the book. Elsewhere the
                // number is one less than the target's.
                EXPECT_EQ(found.page, found.start == firstStart ? 1 : target.page - 1) << "page " << target.page;
                // Never a gap: the page found reaches the target.
                ASSERT_TRUE(b.engine.layOutPage(found.page, found.id));
                uint32_t first = 0, end = 0;
                // The slot is used without a null check, which relies on the successful layOutPage
                // just before it having left the list in the cache.
                slotShowing(b.engine, found.page, found.id)->list.pageRange(first, end);
                EXPECT_GE(end, target.start) << "page " << target.page;
                // Lines shown twice: one and a half lines of the font; with
                // headings and page breaks no page may end nearer than two.
                EXPECT_LE(endDistance(b.engine, found.page, found.id, target.start), mixed ? 40 : 30)
                    << "page " << target.page;
            }
        }
    }
}

TEST(Pagination, PagingBackAndForthStaysInTheChain)
{
    const GeneratedBook book = plainBook(9, 40);
    PagedBook b(book.markup);
    ASSERT_TRUE(b.engine.start());
    ASSERT_TRUE(b.engine.goToPage(1));
    for (int32_t n = 2; n <= 5; ++n)
        ASSERT_TRUE(b.engine.goToPage(n));
    const int64_t fifth = b.engine.currentPageStart();
    // Cached pages of the same chain come back as they were.
    ASSERT_TRUE(b.engine.goToPage(4));
    ASSERT_TRUE(b.engine.goToPage(5));
    EXPECT_EQ(b.engine.currentPageStart(), fifth);
    // The page before the last known one, with no record of it left.
    b.engine.cache().dropAll();
    ASSERT_TRUE(b.engine.goToPosition(uint32_t(fifth)));
    // The number is read back instead of being taken as 5, because after the records are gone the
    // engine numbers the page anew. What must hold is that going one back moves the start forward
    // in neither case: it has to lie before the old fifth page.
    const int32_t page = b.engine.currentPage();
    ASSERT_TRUE(b.engine.goToPage(page - 1));
    EXPECT_LT(b.engine.currentPageStart(), fifth);
    EXPECT_TRUE(b.engine.refreshPage(0));
}

TEST(Pagination, TheLastPageWithItsNumberUnknownAndKnown)
{
    const GeneratedBook book = plainBook(4, 40);
    const std::string& last = book.words.back();
    {
        PagedBook b(book.markup);
        ASSERT_TRUE(b.engine.start());
        ASSERT_TRUE(b.engine.goToPage(1));
        EXPECT_EQ(b.engine.knownLastPage(), -1);
        // Forgets the calls made while opening the book and going to page 1, so the string below
        // holds what the jump to the end alone reported: one "changing" followed by one "changed".
        b.owner.calls.clear();
        ASSERT_TRUE(b.engine.goToPage(-1));
        EXPECT_EQ(b.owner.calls, "changing changed ");
        EXPECT_EQ(b.engine.knownLastPage(), b.engine.currentPage());
        ASSERT_TRUE(b.engine.refreshPage(0));
        const Page page = readPage(*b.engine.currentSlot());
        ASSERT_FALSE(page.words.empty());
        EXPECT_EQ(page.words.back(), last);
        // Nothing comes after it, and the page stays.
        const int32_t lastPage = b.engine.currentPage();
        // Both requests are refused for a page that is already the last one. Returning false
        // without moving is what lets the paging loops in these tests stop.
        EXPECT_FALSE(b.engine.goToPage(lastPage + 1));
        EXPECT_FALSE(b.engine.goToPage(-1));
        EXPECT_EQ(b.engine.currentPage(), lastPage);
    }
    // A second engine pages through the whole book first, so its jump to the end goes by a known
    // number. It must land on the same page, with the same start and words, that paging forward
    // produced.
    PagedBook b(book.markup);
    ASSERT_TRUE(b.engine.start());
    const std::vector<Page> pages = pageThrough(b.engine);
    ASSERT_GT(pages.size(), 2u);
    ASSERT_EQ(b.engine.knownLastPage(), int32_t(pages.size()));
    ASSERT_TRUE(b.engine.goToPage(1));
    ASSERT_TRUE(b.engine.goToPage(-1));
    EXPECT_EQ(b.engine.currentPage(), int32_t(pages.size()));
    EXPECT_EQ(b.engine.currentPageStart(), pages.back().start);
    ASSERT_TRUE(b.engine.refreshPage(0));
    EXPECT_EQ(readPage(*b.engine.currentSlot()).words, pages.back().words);
    // A page number past the end is the last page as well.
    ASSERT_TRUE(b.engine.goToPage(1));
    // Forty pages too far is not refused when another page is showing; the request is brought down
    // to the last page.
    ASSERT_TRUE(b.engine.goToPage(int32_t(pages.size()) + 40));
    EXPECT_EQ(b.engine.currentPage(), int32_t(pages.size()));
}

TEST(Pagination, GoingToAPositionShowsThePageHoldingIt)
{
    const GeneratedBook book = plainBook(6, 30);
    PagedBook b(book.markup, 2);
    ASSERT_TRUE(b.engine.start());
    // Runs through the markup along with the words, so a word that occurs often is found at its
    // own occurrence and not at the first one in the book.
    size_t at = 0;
    for (size_t i = 0; i < book.words.size(); ++i) {
        // The word itself, not a part of a longer one.
        auto boundary = [&](size_t k) { return k >= book.markup.size() || std::strchr(" <>", book.markup[k]); };
        // Repeats the search from one character further until the match has a blank or tag bracket
        // on both sides; "an" inside "band" is rejected because "b" stands before it. A match at
        // offset 0 passes as well, since at - 1 wraps to a huge number and counts as past the end.
        for (at = book.markup.find(book.words[i], at); !(boundary(at - 1) && boundary(at + book.words[i].size()));
             at = book.markup.find(book.words[i], at + 1)) {
        }
        // Samples the words 0, 37, 74 and so on to keep the test short. The words between must
        // still move the search position on, or the next search would find a word too early.
        if (i % 37) {
            at += book.words[i].size();
            continue;
        }
        ASSERT_TRUE(b.engine.goToPosition(uint32_t(at))) << at;
        ASSERT_TRUE(b.engine.refreshPage(0));
        const Page page = readPage(*b.engine.currentSlot());
        ASSERT_FALSE(page.words.empty());
        EXPECT_EQ(page.words.front(), book.words[i]) << at;
        // The page begins at the requested word itself, even in the middle of a paragraph, and not
        // at the start of the page that paging forward would have put it on.
        EXPECT_EQ(page.start, at);
        at += book.words[i].size();
    }
}

TEST(Pagination, APageFromItsRecordItsViewStateAndAfreshIsOnePage)
{
    const GeneratedBook book = plainBook(2, 40);
    PagedBook b(book.markup);
    ASSERT_TRUE(b.engine.start());
    const std::vector<Page> pages = pageThrough(b.engine, 6);
    ASSERT_EQ(pages.size(), 6u);
    for (int32_t n = 2; n <= 6; ++n) {
        SCOPED_TRACE("page " + std::to_string(n));
        const Page& chained = pages[size_t(n - 1)];
        // From the record the page before made.
        ASSERT_TRUE(b.engine.goToPage(n));
        ASSERT_TRUE(b.engine.refreshPage(0));
        EXPECT_EQ(readPage(*b.engine.currentSlot()).list, chained.list);
        PagePosition pair;
        foundation::ByteStream blob;
        ASSERT_TRUE(b.engine.saveViewState(pair, blob));

        PagedBook restored(book.markup);
        ASSERT_TRUE(restored.engine.start());
        // Saving leaves the stream positioned behind the data it wrote, so it has to be rewound
        // before another engine reads it.
        blob.setPosition(0);
        ASSERT_TRUE(restored.engine.restoreViewState(pair, blob));
        ASSERT_TRUE(restored.engine.refreshPage(0));
        // The whole item list must match here, not just the text: the saved state has to carry
        // enough of the open elements for a new engine to rebuild the page exactly.
        EXPECT_EQ(readPage(*restored.engine.currentSlot()).list, chained.list);

        PagedBook fresh(book.markup);
        ASSERT_TRUE(fresh.engine.start());
        ASSERT_TRUE(fresh.engine.goToPosition(chained.start));
        ASSERT_TRUE(fresh.engine.refreshPage(0));
        // Afresh the open elements are the first page's: the same lines.
        const Page again = readPage(*fresh.engine.currentSlot());
        // Going to a bare position brings no state from the pages before, so the comparison is
        // limited to line texts, vertical positions and heights and leaves the item lists out.
        EXPECT_EQ(again.texts, chained.texts);
        ASSERT_EQ(again.lines.size(), chained.lines.size());
        for (size_t i = 0; i < again.lines.size(); ++i) {
            EXPECT_EQ(again.lines[i].y, chained.lines[i].y);
            EXPECT_EQ(again.lines[i].height, chained.lines[i].height);
        }
    }
}

TEST(Pagination, PagingAlwaysAdvancesOnDegenerateInput)
{
    const std::string many(200, ' ');
    std::string breaks;
    for (int i = 0; i < 50; ++i)
        breaks += "<ktq:pagebreak>";
    const struct {
        const char* name;
        std::string markup;
        int32_t columns;
        // An upper limit, not an exact count. Fifty page breaks in a row may give two pages at
        // most, so consecutive breaks have to collapse instead of making one page each.
        size_t maxPages;
    } cases[] = {
        {"empty body", "<html><body></body></html>", 1, 1},
        {"blanks only", "<html><body>" + many + "</body></html>", 1, 1},
        {"page breaks only", "<html><body>" + breaks + "</body></html>", 1, 2},
        {"page breaks around a word", "<html><body>" + breaks + "word" + breaks + "</body></html>", 3, 3},
        {"empty paragraphs", "<html><body><p></p><p></p><br><br></body></html>", 1, 1},
        {"text ends inside a tag", "<html><body>word <b", 1, 1},
        {"no end tags", "<html><body><p>one<p>two<ul><li>three", 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PagedBook b(c.markup, c.columns);
        ASSERT_TRUE(b.engine.start());
        const std::vector<Page> pages = pageThrough(b.engine, 50);
        ASSERT_GE(pages.size(), 1u);
        EXPECT_LE(pages.size(), c.maxPages);
        EXPECT_EQ(b.engine.knownLastPage(), int32_t(pages.size()));
        ASSERT_TRUE(b.engine.goToPage(1));
        // The last page already shown is no page to go to.
        EXPECT_EQ(b.engine.goToPage(-1), pages.size() > 1);
        EXPECT_EQ(b.engine.currentPage(), int32_t(pages.size()));
    }
    // A column narrower than one character drops what cannot be shown and
    // still ends.
    PagedBook narrow("<html><body>abc def</body></html>");
    // The margins of 10 on both sides leave 5 of the 25 pixels, while a character of the test font
    // takes 10. The limit on pages shows that the layout gets past text it has no room for.
    narrow.engine.setViewRect({0, 0, 25, 400});
    ASSERT_TRUE(narrow.engine.relayout());
    const std::vector<Page> pages = pageThrough(narrow.engine, 50);
    EXPECT_LE(pages.size(), 2u);
}

TEST(Pagination, AColumnShorterThanALineStillEnds)
{
    // A rule or break alone on a page lower than its line: the next page
    // must not begin where this one did.
    for (const char* markup : {"<html><body><hr>", "<html><body><p>text</p><hr><p>more</p>", "<html><body><br>"}) {
        SCOPED_TRACE(markup);
        PagedBook b(markup);
        // With no margins the column is 12 pixels high and a line of the font 20, so not even one
        // line fits. The page must accept its first line anyway, or paging would stay at the same
        // place.
        b.engine.setViewRect({0, 0, VIEW_WIDTH, 12});
        b.engine.setMargins(0, 0, 0, 0, true);
        ASSERT_TRUE(b.engine.start());
        const std::vector<Page> pages = pageThrough(b.engine, 50);
        EXPECT_LE(pages.size(), 4u);
        EXPECT_GE(b.engine.knownLastPage(), 1);
        // What follows the page that could not go on is still shown.
        if (std::strstr(markup, "more")) {
            const std::vector<std::string> words = engine::testing::wordsOfPages(pages);
            EXPECT_TRUE(std::find(words.begin(), words.end(), "more") != words.end()) << "\"more\" is lost";
        }
    }
}

namespace {

// Each line of a laid-out page as text: blanks as " ", hyphens as "-",
// objects as "[w x h]".
std::vector<std::string> lineTexts(DisplayList& list)
{
    std::vector<std::string> lines;
    for (DisplayListCursor c = DisplayListCursor::atStart(list); !c.isAtEnd(); c.advance()) {
        const uint32_t kind = c.kind();
        if (kind == ITEM_LINE_BOX)
            lines.emplace_back();
        // Items that come before the first line box belong to no line and are left out; without
        // this check lines.back() would be called on an empty vector.
        if (lines.empty())
            continue;
        if (kind == ITEM_TEXT_RUN) {
            const TextRun& run = list.textRun(c.recordIndex());
            lines.back().append(reinterpret_cast<const char*>(run.text.data()), run.text.length());
        } else if (kind == ITEM_CONTROL) {
            const uint32_t k = list.record<ControlItem>(c.recordIndex()).kind;
            // Control kinds other than blank and hyphen add nothing, so a line holding just a line
            // break reads as an empty string and is written as "()" by linesOfBook.
            lines.back() += k == CONTROL_SPACE ? " " : k == CONTROL_HYPHEN ? "-" : "";
        } else if (kind == ITEM_OBJECT) {
            const InlineObjectItem& o = list.object(c.recordIndex());
            lines.back() += "[" + std::to_string(o.width) + "x" + std::to_string(o.height) + "]";
        }
    }
    return lines;
}

// Every line of every page, pages apart by "|".
std::string linesOfBook(const std::string& markup, int32_t width, int32_t columns = 1)
{
    // Builds the book at the default font size of 20 and then removes the margins, so with one
    // column the width passed in is the room a line has. Two pages holding a line each come out as
    // "(aa)|(bb)".
    PagedBook b(markup, columns);
    b.engine.setViewRect({0, 0, width, VIEW_HEIGHT});
    b.engine.setMargins(0, 0, 0, 0, true);
    // A text no expected string equals, so a failed start shows up as a readable mismatch.
    if (!b.engine.start() || !b.engine.goToPage(1))
        return "no page";
    std::string out;
    // Stops after 20 pages at the latest, so books passed in must be short enough to end before
    // that; later pages would be missing from the string.
    for (int32_t n = 0; n < 20 && b.engine.refreshPage(0); ++n) {
        if (n)
            out += "|";
        for (const std::string& line : lineTexts(b.engine.currentSlot()->list))
            out += "(" + line + ")";
        if (!b.engine.goToPage(b.engine.currentPage() + 1))
            break;
    }
    return out;
}

struct FixedPicture final : EmbeddedObject {
    bool draw(foundation::Canvas&, const foundation::Rect&, const foundation::Rect*) override { return true; }
    bool naturalSize(foundation::Size& size, bool& skipWhenEmpty, bool& keepAspect) override
    {
        // The natural size is given as empty and both switches as off, so the sizes in the test
        // come from the item's own width and height.
        size = {0, 0};
        skipWhenEmpty = keepAspect = false;
        return true;
    }
    bool place(LayoutEngine*, const foundation::Size& size, const ElementStyle&) override
    {
        // Keeps the size the layout settled on. The initial -1 by -1 cannot come from a real
        // placement, so a picture that was not placed fails the comparison.
        placed = size;
        return true;
    }
    foundation::Size placed{-1, -1};
};

} // namespace

TEST(Pagination, LinesBreakBetweenWordsAndCutOnlyWhatMust)
{
    // The test font: 20 pixels a line, 10 a character; 200 pixels hold 20.
    const struct {
        const char* name;
        const char* body;
        // At 200 pixels, "aaaa bbbb cccc dddd " is 20 characters and fills the line exactly, so
        // "eeee" starts the next one. In "xxxxxxxxxx remarkable" the first word and its blank take
        // 110 pixels and the second would end at 210; "remarka-" needs 80 and ends at 190, so the
        // word is cut there. Blanks stay at the end of the line they close.
        const char* lines;
    } cases[] = {
        {"words wrap at blanks, none leads a line", "aaaa bbbb cccc dddd eeee ffff", "(aaaa bbbb cccc dddd )(eeee ffff)"},
        {"blanks collapse", "aaaa <b> </b> bbbb", "(aaaa bbbb)"},
        {"no blank leads a list item after its list's own break", "<h2>hh</h2>\n<ul>\n<li>aa bb</li>\n<li>cc</li></ul>",
         "(hh)(aa bb)(cc)()"},
        {"three quarters full: the word moves whole", "xxxxxxxxxxxxxxxx remarkable", "(xxxxxxxxxxxxxxxx )(remarkable)"},
        {"room left: the word is hyphenated", "xxxxxxxxxx remarkable words", "(xxxxxxxxxx remarka-)(ble words)"},
        {"an explicit hyphen cuts without another", "xxxxxxxxxx hyphen-ated", "(xxxxxxxxxx hyphen-)(ated)"},
        {"a word longer than a line is cut below the line's end", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
         "(aaaaaaaaaaaaaaaaaa-)(aaaaaaaaaaaaaaaaaa-)(aaaaa)"},
        {"an explicit hyphen just past the room is not drawn twice", "aaaaaaaaaaaaaaaaaaa-bbbbb",
         "(aaaaaaaaaaaaaaaaaa-)(a-bbbbb)"},
        {"a line break ends the line, an empty one keeps its height", "aa<br><br>bb", "(aa)()(bb)"},
        {"a page break at the top of a page makes no empty page",
         "<ktq:pagebreak>aa<ktq:pagebreak>bb<ktq:pagebreak>", "(aa)|(bb)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(linesOfBook(std::string("<html><body>") + c.body + "</body></html>", 200), c.lines);
    }
}

TEST(Pagination, AColumnTooNarrowForALetterAndAHyphenShowsEveryLetter)
{
    // The test font: 10 pixels a character and a hyphen. What fits without
    // the hyphen is placed without it, and at least one letter a line.
    const struct {
        const char* body;
        int32_t width;
        // At 25 pixels a letter and a hyphen take 20 and leave some room, so "s-" is placed. At 20
        // they would reach the line's very end, so the hyphen is given up and two letters are
        // placed instead. At 15, 5 and 1 the rule of one letter a line decides. The blank after
        // "b" stays with its letter even where it has no room.
        const char* lines;
    } cases[] = {
        {"software", 20, "(so)(ft)(wa)(re)"},
        {"software", 15, "(s)(o)(f)(t)(w)(a)(r)(e)"},
        {"ab cd", 5, "(a)(b )(c)(d)"},
        {"ab cd", 1, "(a)(b )(c)(d)"},
        {"software", 25, "(s-)(o-)(f-)(t-)(w-)(a-)(re)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.body) + " at " + std::to_string(c.width));
        EXPECT_EQ(linesOfBook(std::string("<html><body>") + c.body + "</body></html>", c.width), c.lines);
    }
}

TEST(Pagination, ListsNestedPastTheLinesWidthShowEveryLevel)
{
    std::string markup = "<html><body>", words;
    // The lists are not closed, so each one lies inside the one before and the indent grows forty
    // times, well past what 300 pixels can hold. The deepest lines still have to show their words.
    for (int i = 0; i < 40; ++i) {
        markup += "<ul><li>level" + std::to_string(i) + " ";
        words += "level" + std::to_string(i) + " ";
    }
    markup += "</body></html>";
    // The lines' texts, a word cut with a hyphen or without one joined.
    std::string shown;
    const std::string lines = linesOfBook(markup, 300);
    // Takes the text between each pair of brackets, which also skips the "|" between pages. This
    // works because the words themselves contain no brackets.
    for (size_t at = 0; (at = lines.find('(', at)) != std::string::npos; ++at) {
        std::string line = lines.substr(at + 1, lines.find(')', at) - at - 1);
        // The words are of the form "level12" and have no hyphens of their own, so one at the end
        // of a line was added by the cut and is removed to join the word again.
        if (!line.empty() && line.back() == '-')
            line.pop_back();
        shown += line;
    }
    EXPECT_EQ(shown, words) << lines;
}

TEST(Pagination, ObjectsAreFittedToTheColumnAndTheLine)
{
    PagedBook b("<html><body>text</body></html>");
    ASSERT_TRUE(b.engine.start());
    const foundation::Rect column = b.engine.geometry().columns[0];
    // Objects carried to the first page before its text.
    const struct {
        int32_t width, height;
        uint8_t flags;
        // The expected sizes use whole-number division. If the column is 380 high, a picture of
        // 100 by 5000 becomes 100 * 380 / 5000 = 7 wide. The first two cases are scaled in both
        // directions; the third, without OBJECT_LAYOUT_FLAG, is only narrowed and keeps its height
        // of 50.
        int32_t shownWidth, shownHeight;
    } cases[] = {
        {100, 5000, OBJECT_FLOWS | OBJECT_LAYOUT_FLAG, 100 * column.height / 5000, column.height}, // shrunk to the column
        {2000, 50, OBJECT_FLOWS | OBJECT_SKIP_WHEN_EMPTY | OBJECT_LAYOUT_FLAG, column.width, 50 * column.width / 2000},
        {2000, 50, OBJECT_FLOWS, column.width, 50}, // narrowed to the empty line
        {40, 30, OBJECT_FLOWS, 40, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // Drops the laid-out pages but keeps the records, so page 1 is laid out anew from the
        // record that is changed below. Otherwise the page from the round before could be shown
        // again.
        b.engine.cache().clearSlots();
        PageRecord* first = nullptr;
        ASSERT_TRUE(b.engine.cache().findRecord(1, first));
        // Puts the picture into the record by hand, in the place where objects are kept that an
        // earlier page handed on. This tests the fitting with exact sizes and without markup for a
        // picture.
        first->carried = std::make_unique<DisplayList>();
        auto picture = foundation::RefPtr<FixedPicture>(new FixedPicture);
        InlineObjectItem item;
        item.width = c.width;
        item.height = c.height;
        item.flags = c.flags;
        item.verticalAlignment = OBJECT_ALIGN_BOTTOM;
        item.object = picture;
        ASSERT_TRUE(first->carried->appendObject(item, first->start));
        ASSERT_TRUE(b.engine.goToPage(1));
        ASSERT_TRUE(b.engine.refreshPage(0));
        const std::vector<std::string> lines = lineTexts(b.engine.currentSlot()->list);
        ASSERT_FALSE(lines.empty());
        // The line may go on with the page's text behind the picture, so it is cut after the first
        // closing bracket before comparing.
        EXPECT_EQ(lines[0].substr(0, lines[0].find(']') + 1),
                  "[" + std::to_string(c.shownWidth) + "x" + std::to_string(c.shownHeight) + "]");
        EXPECT_EQ(picture->placed.width, c.shownWidth);
        EXPECT_EQ(picture->placed.height, c.shownHeight);
        expectLinesInColumns(b.engine, readPage(*b.engine.currentSlot()));
        // The record stays in the cache beyond this round, so the list is taken off it again and
        // the page no longer carries a picture.
        first->carried.reset();
    }
    // A rule takes a line of its own, as wide as the column less its margins.
    EXPECT_EQ(linesOfBook("<html><body>text<hr>more</body></html>", 200), "(text)([198x4])(more)");
}

TEST(Pagination, AFailedAllocationFailsThePageAndLeavesNoHalfPage)
{
    const GeneratedBook book = plainBook(8, 12);
    PagedBook reference(book.markup);
    ASSERT_TRUE(reference.engine.start());
    const std::vector<Page> pages = pageThrough(reference.engine, 3);
    ASSERT_EQ(pages.size(), 3u);

    PagedBook b(book.markup);
    ASSERT_TRUE(b.engine.start());
    ASSERT_TRUE(b.engine.goToPage(1));
    ASSERT_TRUE(b.engine.goToPage(2));
    bool failedOnce = false;
    // The failure moves later by seven allocations a round, so it hits different stages of the
    // layout, until n is large enough for the whole page to succeed and the loop stops.
    for (int32_t n = 0; n < 4000; n += 7) {
        // With the page still in a slot refreshPage could show it without laying it out, and the
        // failing allocations would not be reached.
        b.engine.cache().clearSlots();
        foundation::testing::failAllocationsAfter(n);
        const bool ok = b.engine.refreshPage(0);
        // Switched off straight after the call, because the checks and readPage below allocate
        // memory themselves.
        foundation::testing::failAllocationsAfter(-1);
        failedOnce = failedOnce || !ok;
        if (!ok) {
            EXPECT_EQ(b.engine.currentSlot(), nullptr) << n;
            // Nothing was lost: the page comes whole when memory is back.
            ASSERT_TRUE(b.engine.refreshPage(0)) << n;
        }
        // Reached both after a first success and after a retry, so a page laid out following a
        // failure must equal the one from an engine that had none.
        EXPECT_EQ(readPage(*b.engine.currentSlot()).list, pages[1].list) << n;
        if (ok)
            break;
    }
    // Guards the test itself: if no round had failed, the checks for a failed layout would not
    // have run and the test would prove nothing.
    EXPECT_TRUE(failedOnce);
}

TEST(Pagination, AListBulletWearsTheStyleOfItsItem)
{
    // After a heading the first item's line begins in the heading's style;
    // its bullet must still be drawn like the second item's.
    PagedBook b("<html><body><h1>hh</h1>\n<ul>\n<li>aa</li>\n<li>bb</li></ul></body></html>");
    ASSERT_TRUE(b.kit.ready());
    ASSERT_TRUE(b.engine.start());
    ASSERT_TRUE(b.engine.goToPage(1));
    ASSERT_TRUE(b.engine.refreshPage(0));
    const Page page = readPage(*b.engine.currentSlot());
    ASSERT_GE(page.lines.size(), 3u);
    const platform::testing::Image shown = platform::testing::backBuffer(b.kit.window());
    ASSERT_GT(shown.width, 0);
    // The pixel at (1, 1) lies inside the margin of 10, where no text is drawn, so it gives the
    // background colour.
    const uint32_t paper = shown.pixel(1, 1);
    // Counts the pixels that differ from the background, from the window's left edge to the line's
    // text and over the line's height. Two bullets drawn alike give the same count, wherever on
    // the page they stand.
    auto bulletInk = [&](const LineBox& line) {
        int32_t ink = 0;
        for (int32_t y = line.y; y < line.y + line.height; ++y)
            for (int32_t x = 0; x < line.x + line.leftPadding; ++x)
                ink += shown.pixel(x, y) != paper;
        return ink;
    };
    // Without this check the comparison below would also pass if neither item had a bullet.
    EXPECT_GT(bulletInk(page.lines[2]), 0);
    EXPECT_EQ(bulletInk(page.lines[1]), bulletInk(page.lines[2]));
}

TEST(Pagination, APageBeginningInsideACutWordComesBackFromItsViewState)
{
    // Three lines a page, twenty characters a line: the long word runs over
    // the first page's end.
    const std::string markup = "<html><body>begin " + std::string(70, 'w') + " end of it</body></html>";
    // The small view has to be set before start(), and in the same way for all three engines, or
    // their pages would not be comparable.
    auto open = [&](PagedBook& b) {
        b.engine.setViewRect({0, 0, 200, 60});
        b.engine.setMargins(0, 0, 0, 0, true);
        return b.engine.start();
    };
    PagedBook b(markup);
    ASSERT_TRUE(open(b));
    const std::vector<Page> pages = pageThrough(b.engine);
    ASSERT_GE(pages.size(), 2u);
    // Confirms the set-up: "begin " and 70 letters make 76 characters, more than the 60 that three
    // lines can hold, so the second page starts inside the word.
    ASSERT_TRUE(pages[0].endsInWord);
    ASSERT_TRUE(b.engine.goToPage(2));
    PagePosition pair;
    foundation::ByteStream blob;
    ASSERT_TRUE(b.engine.saveViewState(pair, blob));
    PagedBook restored(markup);
    ASSERT_TRUE(open(restored));
    blob.setPosition(0);
    ASSERT_TRUE(restored.engine.restoreViewState(pair, blob));
    ASSERT_TRUE(restored.engine.refreshPage(0));
    EXPECT_EQ(readPage(*restored.engine.currentSlot()).list, pages[1].list);
    PagedBook fresh(markup);
    ASSERT_TRUE(open(fresh));
    ASSERT_TRUE(fresh.engine.goToPosition(pages[1].start));
    ASSERT_TRUE(fresh.engine.refreshPage(0));
    // pages[1].start is an offset within the long word. Unlike in the longer test of this kind,
    // the full item list has to match here too, since a plain body has the same open elements on
    // both pages.
    EXPECT_EQ(readPage(*fresh.engine.currentSlot()).list, pages[1].list);
}

TEST(Pagination, PlainTextPagesLikeMarkup)
{
    std::string text;
    std::vector<std::string> words;
    const GeneratedBook book = plainBook(12, 20);
    for (size_t i = 0; i < book.words.size(); ++i) {
        text += book.words[i];
        // The newline is tested first and wins where both conditions hold: word 54 has 54 % 11 =
        // 10 and 54 % 5 = 4 and is followed by a newline. Words thus end in all three kinds of
        // blank.
        text += i % 11 == 10 ? "\n" : i % 5 == 4 ? "\t" : " ";
    }
    // Sets up an engine as PagedBook does, but on plain text. The caller owns the objects and must
    // declare the source and the token source before the engine, so that the engine is destroyed
    // first.
    auto open = [&](InMemorySource& source, PlainTextTokenSource& plain, LayoutEngine& e, LayoutCanvas& kit) {
        plain.attach(&source, 0);
        e.attachTokenSource(&plain);
        e.setCanvas(&kit.canvas);
        e.setViewRect({0, 0, VIEW_WIDTH, VIEW_HEIGHT});
        e.setMargins(10, 10, 10, 10, true);
        ViewSettings settings;
        settings.fontSize = 20;
        e.applyViewSettings(settings);
        return e.start();
    };
    LayoutCanvas kit;
    InMemorySource source(text, 4096, 1252, CONTENT_PLAIN_TEXT);
    PlainTextTokenSource plain;
    LayoutEngine engine;
    ASSERT_TRUE(open(source, plain, engine, kit));
    const std::vector<Page> pages = pageThrough(engine);
    ASSERT_GT(pages.size(), 2u);
    // A tab is kept as the blanks up to its column, in the run.
    std::vector<std::string> shown = engine::testing::wordsOfPages(pages);
    // Because such blanks sit inside the run, readPage takes them for part of a word. They are
    // removed so the words can be compared with the book's.
    for (std::string& w : shown)
        w.erase(std::remove(w.begin(), w.end(), ' '), w.end());
    EXPECT_EQ(shown, book.words);
    for (const Page& page : pages)
        expectLinesInColumns(engine, page);

    ASSERT_TRUE(engine.goToPage(3));
    PagePosition pair;
    foundation::ByteStream blob;
    ASSERT_TRUE(engine.saveViewState(pair, blob));
    InMemorySource otherSource(text, 4096, 1252, CONTENT_PLAIN_TEXT);
    PlainTextTokenSource otherPlain;
    LayoutEngine other;
    ASSERT_TRUE(open(otherSource, otherPlain, other, kit));
    blob.setPosition(0);
    ASSERT_TRUE(other.restoreViewState(pair, blob));
    ASSERT_TRUE(other.refreshPage(0));
    // Both sides come straight from readPage, so blanks made from tabs are still in them and must
    // match as well.
    EXPECT_EQ(readPage(*other.currentSlot()).words, pages[2].words);
    // There is no PagedBook here to do this at its end, so the tokens are given back by hand while
    // both sources still exist.
    plain.releaseToken();
    otherPlain.releaseToken();
}

TEST(Pagination, TheSearchEndsWithItsBestPageWhenNoPageEndsNearTheTarget)
{
    // Headings three times the size of the text: no page ends within one
    // and a half lines of text of a point inside them.
    std::string markup = "<html><body>";
    for (int i = 0; i < 40; ++i)
        markup += "<h1><font size=7>word of a heading number " + std::to_string(i) + "</font></h1>";
    markup += "</body></html>";
    PagedBook b(markup);
    ASSERT_TRUE(b.engine.start());
    const uint32_t firstStart = b.engine.cache().firstPage.start;
    // The numbers paging forward gives, by page start.
    std::map<uint32_t, int32_t> forward;
    {
        // Uses an engine of its own, so the records made by paging forward do not enter the cache
        // of the engine under test and make its search easy.
        PagedBook f(markup);
        ASSERT_TRUE(f.engine.start());
        for (const auto& r : recordsOf(f.engine))
            forward[r->start] = r->page;
    }
    // Steps through the markup in strides of 333 bytes, so the targets fall at arbitrary places in
    // words and tags. The last 20 bytes are left out to keep the target off the end of the book.
    for (uint32_t at = 600; at < markup.size() - 20; at += 333) {
        // The page number is given as -1, so the engine has to work one out for the target from
        // its position.
        PagePosition pair{-1, at};
        PageRecord target;
        ASSERT_TRUE(b.engine.buildPageRecord(pair, target, true));
        PageRecord found;
        ASSERT_TRUE(b.engine.findPageBefore(target, found)) << at;
        EXPECT_LT(found.start, at);
        // The number paging forward gives the page, or one less than the
        // target's estimated number, which never runs into the first pages.
        const auto known = forward.find(found.start);
        const bool forwardNumber = known != forward.end() && known->second == found.page;
        EXPECT_TRUE(forwardNumber || (found.page == target.page - 1 && found.page >= 3))
            << at << ": page " << found.page << " before " << target.page;
        // Number 1 and the start of the book must go together in both directions: no other page
        // may be called 1, and the first page may have no other number.
        EXPECT_EQ(found.page == 1, found.start == firstStart) << at;
        // The page found is cached with the target's chain.
        PageRecord* cached = nullptr;
        EXPECT_TRUE(b.engine.cache().findRecordWithId(found.page, found.id, cached)) << at;
    }
}

TEST(Pagination, AWordCutOverPagesShorterThanALineNeverTakesAPageBack)
{
    // Tabs are kept as blanks in their run, which then holds more bytes
    // than the text: the rest of a cut run still begins inside its token.
    const std::string text = "W&&" + std::string(88, '\t') + "para" + std::string(70, ':') +
                             "graph and some more words after it\n";
    for (const int32_t height : {9, 30}) {
        SCOPED_TRACE("page height " + std::to_string(height));
        LayoutCanvas kit;
        InMemorySource source(text, 4096, 1252, CONTENT_PLAIN_TEXT);
        PlainTextTokenSource plain;
        plain.attach(&source, 0);
        LayoutEngine engine;
        engine.attachTokenSource(&plain);
        engine.setCanvas(&kit.canvas);
        engine.setViewRect({0, 0, 201, height});
        engine.setMargins(0, 0, 0, 0, true);
        ViewSettings settings;
        settings.fontSize = 22;
        engine.applyViewSettings(settings);
        ASSERT_TRUE(engine.start());
        ASSERT_TRUE(engine.goToPage(1));
        int64_t start = engine.currentPageStart();
        int32_t pages = 1;
        // The limit of 400 ends the loop if a page start should stop moving; the check after the
        // loop then reports it.
        while (pages < 400 && engine.goToPage(engine.currentPage() + 1)) {
            ++pages;
            const int64_t next = engine.currentPageStart();
            // Equal starts are accepted and only a step back fails, while the upper limit catches
            // a start counted in the bytes of the widened run, which could lie past the end of the
            // text.
            ASSERT_GE(next, start) << "page " << engine.currentPage();
            ASSERT_LE(next, int64_t(text.size())) << "page " << engine.currentPage();
            start = next;
        }
        EXPECT_LT(pages, 400);
        plain.releaseToken();
    }
}

TEST(Pagination, LineEndsAtTheEndOfAPlainTextMakeNoPageOfTheirOwn)
{
    const GeneratedBook book = plainBook(12, 6);
    std::string text;
    for (const std::string& word : book.words)
        text += word + " ";
    for (const char* trailing : {"\n", "\r\n\r\n\r\n", "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n"}) {
        SCOPED_TRACE(std::to_string(std::strlen(trailing)) + " bytes of line ends");
        LayoutCanvas kit;
        InMemorySource source(text + trailing, 4096, 1252, CONTENT_PLAIN_TEXT);
        PlainTextTokenSource plain;
        plain.attach(&source, 0);
        LayoutEngine engine;
        engine.attachTokenSource(&plain);
        engine.setCanvas(&kit.canvas);
        engine.setViewRect({0, 0, VIEW_WIDTH, VIEW_HEIGHT});
        engine.setMargins(10, 10, 10, 10, true);
        ViewSettings settings;
        settings.fontSize = 20;
        engine.applyViewSettings(settings);
        ASSERT_TRUE(engine.start());
        const std::vector<Page> pages = pageThrough(engine);
        ASSERT_FALSE(pages.empty());
        // A last page made of nothing but line ends would have no words and yield the empty
        // string, which differs from the book's last word. The check for an empty list is needed
        // because back() may not be called on one.
        EXPECT_EQ(pages.back().words.empty() ? "" : pages.back().words.back(), book.words.back());
        EXPECT_EQ(engine.knownLastPage(), int32_t(pages.size()));
        plain.releaseToken();
    }
}

TEST(Pagination, PagingBackFromTheEndNeverSkipsText)
{
    // Pages found backwards start at estimated places; the page before such
    // a page must still reach it.
    for (int32_t columns : {1, 2}) {
        for (uint32_t seed : {5u, 21u}) {
            SCOPED_TRACE("columns " + std::to_string(columns) + " seed " + std::to_string(seed));
            GeneratedBookOptions options;
            options.seed = seed;
            options.paragraphs = 60;
            const GeneratedBook book = engine::testing::generateBook(options);
            PagedBook b(book.markup, columns);
            ASSERT_TRUE(b.engine.start());
            ASSERT_TRUE(b.engine.goToPage(1));
            const uint32_t firstStart = b.engine.cache().firstPage.start;
            // Jumps to the end without paging there, so the engine has no records of the pages
            // between and must find each one backwards.
            ASSERT_TRUE(b.engine.goToPage(-1));
            ASSERT_TRUE(b.engine.refreshPage(0));
            uint32_t first = 0, end = 0;
            b.engine.currentSlot()->list.pageRange(first, end);
            // The last page has to reach the end of the body; one byte less is accepted.
            EXPECT_GE(end, uint32_t(book.markup.find("</body>")) - 1);
            // The start of the text seen so far. Every step back must begin before it and end at
            // or after it: overlapping lines are allowed, a gap is not.
            uint32_t shownFrom = b.engine.currentSlot()->record->start;
            int32_t steps = 0;
            while (b.engine.currentPage() > 1 && steps++ < 400) {
                ASSERT_TRUE(b.engine.goToPage(b.engine.currentPage() - 1));
                ASSERT_TRUE(b.engine.refreshPage(0));
                // Fetched again in each round, since the page just gone to can lie in another
                // slot.
                PageSlot* slot = b.engine.currentSlot();
                slot->list.pageRange(first, end);
                EXPECT_LT(slot->record->start, shownFrom) << "page " << slot->record->page;
                EXPECT_GE(end, shownFrom) << "text left unseen before " << shownFrom;
                shownFrom = slot->record->start;
            }
            // The loop must end by reaching page 1 and not by its limit of 400 steps, and that
            // page must begin where the book does, so the numbers counted down from the end have
            // to come out right at the start.
            EXPECT_EQ(b.engine.currentPage(), 1);
            EXPECT_EQ(shownFrom, firstStart);
        }
    }
}
