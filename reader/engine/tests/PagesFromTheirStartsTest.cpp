// Every page of a large generated book with tables, paged forward from the
// start, against the same page laid out in another engine from its saved
// view state: the two must show the same, also where the page carried items
// from the page before (a line that did not fit, a table going on).
#include "reader/engine/layout/LayoutEngine.h"

#include "reader/engine/markup/MarkupParser.h"

#include "foundation/core/AddressSanitizer.h"

#include "support/GeneratedBook.h"
#include "support/PagedBook.h"

#include <gtest/gtest.h>

#include <string>

using namespace engine;
using engine::testing::GeneratedBookOptions;
using engine::testing::GeneratedTableOptions;
using engine::testing::PagedBook;
using engine::testing::PageSetup;

namespace {

std::string bodyOf(const std::string& markup)
{
    const size_t from = markup.find("<body>") + 6;
    return markup.substr(from, markup.rfind("</body>") - from);
}

// Paragraphs, headings, lists, long words and page breaks with tables
// between them: short and long, with borders, spans and rows taller than a
// page.
std::string bookWithTables(size_t bytes)
{
    std::string markup = "<html><head><title>Mixed</title></head><body>";
    for (uint32_t part = 0; markup.size() < bytes; ++part) {
        GeneratedBookOptions text;
        text.seed = part + 1;
        text.paragraphs = 12 + part % 30;
        markup += bodyOf(engine::testing::generateBook(text).markup);
        GeneratedTableOptions table;
        table.seed = part + 1;
        table.rows = 1 + (part * 7) % 45;
        table.borders = part % 3 == 0;
        table.spans = part % 4 == 1;
        table.tallCells = part % 9 == 2 ? 7 : 0;
        markup += bodyOf(engine::testing::generateTableBook(table).markup);
    }
    return markup + "</body></html>";
}

std::string rectText(const foundation::Rect& r)
{
    return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}

// What the page shows, item by item with its position, after the page's
// first position: texts, the blanks and hyphens between them, lines of some
// height with their flags and the boxes of tables, rows and cells. With
// everything, also what draws nothing: breaks with their arguments, block
// formats, styles, empty lines and the carried flags. (A page read again
// from its start can have the breaks of its first token where paging had
// them used by the page before.)
std::string dump(PageSlot& slot, bool everything = false)
{
    DisplayList& list = slot.list;
    uint32_t first = 0, end = 0;
    list.pageRange(first, end);
    std::string out = "start " + std::to_string(slot.record->start) + " first " + std::to_string(first) + ":";
    for (DisplayListCursor c = DisplayListCursor::atStart(list); !c.isAtEnd(); c.advance()) {
        const uint32_t kind = c.kind();
        const uint32_t position = list.entry(c.index).position;
        const std::string at = "@" + std::to_string(position & POSITION_MASK) +
                               (everything && (position & CARRIED_FLAG) ? "*" : "");
        switch (kind) {
        case ITEM_TEXT_RUN: {
            const TextRun& run = list.textRun(c.recordIndex());
            out += " '" + std::string(run.text.view()) + "'" + std::to_string(run.width) + at;
            break;
        }
        case ITEM_CONTROL: {
            const ControlItem& control = list.record<ControlItem>(c.recordIndex());
            if (control.kind == CONTROL_SPACE)
                out += " _" + std::to_string(control.argument) + at;
            else if (control.kind == CONTROL_HYPHEN)
                out += " -" + std::to_string(control.argument) + at;
            else if (everything)
                out += " k" + std::to_string(control.kind) + ":" + std::to_string(control.argument) + at;
            break;
        }
        case ITEM_LINE_BOX: {
            const LineBox& line = list.record<LineBox>(c.recordIndex());
            if (line.height > 0 || everything)
                out += " L" + std::to_string(line.x) + "," + std::to_string(line.y) + "," +
                       std::to_string(line.width) + "x" + std::to_string(line.height) + "/" +
                       std::to_string(line.baseline) + "f" + std::to_string(line.lineFlags) + "," +
                       std::to_string(line.paragraphFlags) + at;
            break;
        }
        case ITEM_TABLE_BOX:
            out += " T" + rectText(list.record<TableBox>(c.recordIndex()).visible) + at;
            break;
        case ITEM_TABLE_ROW:
            out += " R" + rectText(list.record<TableRowBox>(c.recordIndex()).box) + at;
            break;
        case ITEM_TABLE_CELL:
            out += " C" + rectText(list.record<TableCellBox>(c.recordIndex()).box) + at;
            break;
        case ITEM_OBJECT:
            out += " O" + at;
            break;
        case ITEM_BLOCK_FORMAT:
        case ITEM_STYLE:
            if (everything)
                out += std::string(kind == ITEM_STYLE ? " S" : " B") + at;
            break;
        default:
            break;
        }
    }
    return out;
}

// A page's saved view state laid out in the engine given.
std::string restored(LayoutEngine& engine, LayoutEngine& other, bool everything = false)
{
    PagePosition pair;
    foundation::ByteStream state;
    if (!engine.saveViewState(pair, state))
        return "not saved";
    state.setPosition(0);
    if (!other.restoreViewState(pair, state) || !other.refreshPage(0) || !other.currentSlot())
        return "not restored";
    return dump(*other.currentSlot(), everything);
}

// Under the address checker the book is an eighth as long: the same kinds
// of page, in a time the sanitizer run can afford with every page restored.
#ifdef INKVALE_ASAN
constexpr size_t BOOK_MEGABYTES = 1;
#else
constexpr size_t BOOK_MEGABYTES = 8;
#endif

} // namespace

TEST(PagesFromTheirStarts, EveryPageOfALargeBookWithTablesIsThePagePagedForward)
{
    const std::string markup = bookWithTables(BOOK_MEGABYTES << 20);
    PageSetup large;
    PageSetup small;
    small.width = 300;
    small.height = 230;
    small.fontSize = 12;
    small.margin = 8;
    for (const PageSetup& setup : {large, small}) {
        SCOPED_TRACE(std::to_string(setup.width) + "x" + std::to_string(setup.height));
        // Tables laid out as tables, as for a book's own mark-up.
        MarkupParser parsers[3];
        for (MarkupParser& p : parsers)
            p.setTablesRequireInline(false);
        PagedBook forward(markup, setup, &parsers[0]);
        ASSERT_TRUE(forward.started);
        // Two engines take turns: the page before never left the one that
        // lays out a page its record, which therefore comes from the start
        // saved for it.
        PagedBook again[2] = {PagedBook(markup, setup, &parsers[1]), PagedBook(markup, setup, &parsers[2])};
        int32_t pages = 0;
        int32_t carriedPages = 0;
        int32_t tablePages = 0;
        for (int32_t page = 1;; ++page) {
            ASSERT_TRUE(forward.engine.refreshPage(0)) << page;
            PageSlot* slot = forward.engine.currentSlot();
            ASSERT_NE(slot, nullptr) << page;
            pages = page;
            const DisplayList* carried = slot->record->carried.get();
            carriedPages += carried && carried->entryCount() > 0;
            const std::string expected = dump(*slot);
            tablePages += expected.find(" T") != std::string::npos;
            ASSERT_EQ(restored(forward.engine, again[page % 2].engine), expected) << "page " << page;
            if (!forward.engine.goToPage(page + 1))
                break;
        }
        // Well below what the book gives at either size, so only a book
        // that came out short or without tables fails.
        EXPECT_GT(pages, int32_t(250 * BOOK_MEGABYTES));
        EXPECT_GT(carriedPages, pages / 5);
        EXPECT_GT(tablePages, int32_t(12 * BOOK_MEGABYTES));
    }
}

namespace {

// What a fixture's page carried from the page before, in short: "line"
// for a line that did not fit, "table" for a table's box (carried when
// the table showed rows before), "none".
std::string carriedShape(const PageRecord& record)
{
    if (!record.carried || record.carried->entryCount() == 0)
        return "none";
    std::string shape;
    const DisplayList& list = *record.carried;
    for (uint32_t i = 0; i < list.entryCount(); ++i) {
        const DisplayListEntry e = list.entry(i);
        if (e.kind == ITEM_LINE_BOX && shape.find("line") == std::string::npos)
            shape += "line ";
        if (e.kind == ITEM_TABLE_BOX)
            shape += (e.position & CARRIED_FLAG) ? "carried table " : "table ";
    }
    return shape.empty() ? "other" : shape.substr(0, shape.size() - 1);
}

std::string words(int32_t count)
{
    std::string text;
    for (int32_t i = 0; i < count; ++i)
        text += "word" + std::to_string(i) + " more words here ";
    return text;
}

} // namespace

TEST(PagesFromTheirStarts, PagesThatCarryItemsComeBackFromTheirViewStates)
{
    const std::string table = "<table border=1><tr><td>one two</td><td>three</td></tr><tr><td>four</td></tr>"
                              "<tr><td>five</td></tr></table><p>after</p>";
    std::string headings;
    for (int32_t i = 0; i < 6; ++i)
        headings += "<h2>line " + std::to_string(i) + " of text</h2>";
    // Pages of five lines; the second page of each shows the case.
    const struct {
        const char* name;
        std::string body;
        const char* carries;
    } cases[] = {
        // The page before read the table's start after the line.
        {"a line that did not fit, then a table", "<p>" + words(5) + "end</p>" + table, "line table"},
        // The line before ended at the BR: paging used its break there.
        {"a line after a BR that did not fit, then a table",
         "<p>word0 more words here<br>word1 more words here<br>end</p>" + table, "line table"},
        {"a table none of whose rows fit on the page before", "<p>" + words(3) + "end</p>" + table, "table"},
        {"a table going on from the page before", "<p>" + words(1) + "end</p>" + table, "carried table"},
        // The heading's end, read again, marks the pixel below the block.
        {"a page beginning at a heading's end", headings, "none"},
    };
    PageSetup setup;
    setup.width = 200;
    setup.height = 60;
    setup.fontSize = 12;
    setup.margin = 4;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string markup = "<html><body>" + c.body + "</body></html>";
        MarkupParser parsers[2];
        for (MarkupParser& p : parsers)
            p.setTablesRequireInline(false);
        PagedBook forward(markup, setup, &parsers[0]);
        ASSERT_TRUE(forward.started);
        ASSERT_TRUE(forward.engine.goToPage(2));
        ASSERT_TRUE(forward.engine.refreshPage(0));
        PageSlot* slot = forward.engine.currentSlot();
        ASSERT_NE(slot, nullptr);
        ASSERT_EQ(carriedShape(*slot->record), c.carries);
        // A fresh engine: nothing of the page before is known there.
        PagedBook reopened(markup, setup, &parsers[1]);
        ASSERT_TRUE(reopened.started);
        EXPECT_EQ(restored(forward.engine, reopened.engine, true), dump(*slot, true));
    }
}

TEST(PagesFromTheirStarts, AJumpIntoALineAPageCarriedIsTheJumpOfAFreshEngine)
{
    // The second page carries the first one's last line, read up to the
    // table after it: its record's parser state lies past that line.
    const std::string markup = "<html><body><blockquote><p>" + words(5) +
                               "end</p></blockquote><table border=1><tr><td>one two</td><td>three</td></tr>"
                               "<tr><td>four</td></tr></table><p>after</p></body></html>";
    PageSetup setup;
    setup.width = 200;
    setup.height = 60;
    setup.fontSize = 12;
    setup.margin = 4;
    MarkupParser parsers[2];
    for (MarkupParser& p : parsers)
        p.setTablesRequireInline(false);
    PagedBook paged(markup, setup, &parsers[0]);
    ASSERT_TRUE(paged.started);
    ASSERT_TRUE(paged.engine.goToPage(2));
    ASSERT_TRUE(paged.engine.refreshPage(0));
    const PageRecord& second = *paged.engine.currentSlot()->record;
    ASSERT_EQ(carriedShape(second), "line table");
    // The second word of that line.
    uint32_t target = 0;
    for (uint32_t i = 0, runs = 0; i < second.carried->entryCount() && runs < 2; ++i) {
        if (second.carried->entry(i).kind == ITEM_TEXT_RUN && ++runs == 2)
            target = second.carried->entry(i).position & POSITION_MASK;
    }
    ASSERT_GT(target, second.start);
    // Jumped to from the page after, with the second page's record kept.
    ASSERT_TRUE(paged.engine.goToPage(3));
    ASSERT_TRUE(paged.engine.goToPosition(target));
    ASSERT_TRUE(paged.engine.refreshPage(0));
    PagedBook fresh(markup, setup, &parsers[1]);
    ASSERT_TRUE(fresh.engine.goToPosition(target));
    ASSERT_TRUE(fresh.engine.refreshPage(0));
    EXPECT_EQ(dump(*paged.engine.currentSlot(), true), dump(*fresh.engine.currentSlot(), true));
}
