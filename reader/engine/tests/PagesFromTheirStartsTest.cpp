// Every page of a large generated book with tables, paged forward from the
// start, against the same page laid out in another engine from the start
// that paging saved for it (its parser state and open elements, taken
// before the token the page begins at): the two must show the same.
#include "reader/engine/layout/LayoutEngine.h"

#include "reader/engine/MarkupParser.h"

#include "foundation/AddressSanitizer.h"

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

// What the page shows, item by item with its position: texts, the blanks
// and hyphens between them, lines of some height and the boxes of tables,
// rows and cells. (Breaks, styles and empty lines draw nothing; a page
// made from a saved start can have some of those where paging had others,
// and the boxes of a table going on from the page before count as carried
// only when paged.)
std::string dump(PageSlot& slot)
{
    DisplayList& list = slot.list;
    std::string out = "start " + std::to_string(slot.record->start) + ":";
    for (DisplayListCursor c = DisplayListCursor::atStart(list); !c.isAtEnd(); c.advance()) {
        const uint32_t kind = c.kind();
        const std::string at = "@" + std::to_string(list.entry(c.index).position & POSITION_MASK);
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
            break;
        }
        case ITEM_LINE_BOX: {
            const LineBox& line = list.record<LineBox>(c.recordIndex());
            if (line.height > 0)
                out += " L" + std::to_string(line.x) + "," + std::to_string(line.y) + "," +
                       std::to_string(line.width) + "x" + std::to_string(line.height) + "/" +
                       std::to_string(line.baseline) + at;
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
        default:
            break;
        }
    }
    return out;
}

// Under the address checker the book is a quarter as long: the same kinds
// of page, in a time the sanitizer run can afford.
#ifdef INKVALE_ASAN
constexpr size_t BOOK_MEGABYTES = 2;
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
        int32_t checked = 0;
        int32_t tablePages = 0;
        for (int32_t page = 1;; ++page) {
            ASSERT_TRUE(forward.engine.refreshPage(0)) << page;
            PageSlot* slot = forward.engine.currentSlot();
            ASSERT_NE(slot, nullptr) << page;
            pages = page;
            // A start that carries items from the page before (the rest of
            // a table, a line that did not fit) is more than a checkpoint.
            const DisplayList* carried = slot->record->carried.get();
            if (!carried || carried->entryCount() == 0) {
                const std::string expected = dump(*slot);
                tablePages += expected.find(" T") != std::string::npos;
                PagePosition pair;
                foundation::ByteStream state;
                ASSERT_TRUE(forward.engine.saveViewState(pair, state)) << page;

                LayoutEngine& other = again[page % 2].engine;
                state.setPosition(0);
                ASSERT_TRUE(other.restoreViewState(pair, state)) << page;
                ASSERT_TRUE(other.refreshPage(0)) << page;
                ASSERT_NE(other.currentSlot(), nullptr) << page;
                ASSERT_EQ(dump(*other.currentSlot()), expected) << "page " << page;
                ++checked;
            }
            if (!forward.engine.goToPage(page + 1))
                break;
        }
        // Well below what the book gives at either size, so only a book
        // that came out short or without tables fails.
        EXPECT_GT(pages, int32_t(250 * BOOK_MEGABYTES));
        EXPECT_GT(checked, pages / 3);
        EXPECT_GT(tablePages, int32_t(12 * BOOK_MEGABYTES));
    }
}
