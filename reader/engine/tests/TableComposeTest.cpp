// Whole tables laid out on pages in the test font: cells placed in their
// columns with their lines, narrow tables aligned, tables carried over to
// the next pages at row boundaries, a view state restored inside a table
// and rows taller than a page.
#include "reader/engine/layout/LayoutEngine.h"

#include "support/LayoutCanvas.h"
#include "support/MarkupLayout.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

using namespace engine;
using engine::testing::LayoutCanvas;
using engine::testing::MarkupLayout;

namespace {

// A page of 600 x 400 in the test font at 20.
struct TableBook {
    // Wraps the markup in html and body tags. The opening pair takes 12 characters, so a place
    // found in the markup string lies 12 further on in the document the engine reads; tests that
    // go to a position must add that.
    explicit TableBook(const std::string& markup) : layout(engine, "<html><body>" + markup + "</body></html>", &kit.canvas) {}

    // Goes to page n and refreshes it before handing out the current slot. Null means that either
    // step failed, so callers assert on it before reading the list. With -1 the tests ask for the
    // last page.
    PageSlot* page(int32_t n)
    {
        if (!engine.goToPage(n) || !engine.refreshPage(0))
            return nullptr;
        return engine.currentSlot();
    }

    // The order of these members matters: the layout is constructed from the engine and the kit's
    // canvas, so both have to be declared above it. On destruction the layout goes first and the
    // canvas last.
    LayoutCanvas kit;
    LayoutEngine engine;
    MarkupLayout layout;
};

// Takes the length from the run itself, so the bytes need no terminating zero.
std::string text(const TextRun& run) { return std::string(reinterpret_cast<const char*>(run.text.data()), run.text.length()); }

// A page's items in short: t table, r row, c cell, L line, words, | the end of a table.
std::string shape(DisplayList& list)
{
    // Each token is closed with a space, the last one included. The helpers that split and count
    // these strings depend on that.
    std::string out;
    for (DisplayListCursor c = DisplayListCursor::atStart(list); !c.isAtEnd(); c.advance()) {
        switch (c.kind()) {
        case ITEM_TABLE_BOX: out += "t "; break;
        case ITEM_TABLE_ROW: out += "r "; break;
        case ITEM_TABLE_CELL: out += "c "; break;
        case ITEM_LINE_BOX:
            // Lines of no height are left out, so empty lines around a table do not clutter the
            // expected strings; geometry() does list them.
            if (list.record<LineBox>(c.recordIndex()).height > 0)
                out += "L ";
            break;
        case ITEM_TEXT_RUN: out += text(list.textRun(c.recordIndex())) + " "; break;
        case ITEM_CONTROL:
            // Other controls, such as the ends of cells and rows, leave no mark in the string.
            if (list.record<ControlItem>(c.recordIndex()).kind == CONTROL_END_OF_TABLE)
                out += "| ";
            break;
        default: break;
        }
    }
    return out;
}

} // namespace

namespace {

// Boxes and lines with their places: t[box v visible] r[] c[] L[x,y,w,h free].
std::string geometry(DisplayList& list)
{
    // Unlike shape(), this shows lines of zero height and leaves out the ends of tables. Two pages
    // with equal strings have the same boxes, lines and words in the same places, but colours are
    // not compared.
    std::string out;
    auto r = [](const foundation::Rect& b) {
        return std::to_string(b.x) + "," + std::to_string(b.y) + "," + std::to_string(b.width) + "," +
               std::to_string(b.height);
    };
    for (DisplayListCursor c = DisplayListCursor::atStart(list); !c.isAtEnd(); c.advance()) {
        switch (c.kind()) {
        case ITEM_TABLE_BOX: {
            const TableBox& t = list.record<TableBox>(c.recordIndex());
            out += "t[" + r(t.box) + " v " + r(t.visible) + "] ";
            break;
        }
        case ITEM_TABLE_ROW: out += "r[" + r(list.record<TableRowBox>(c.recordIndex()).box) + "] "; break;
        case ITEM_TABLE_CELL: out += "c[" + r(list.record<TableCellBox>(c.recordIndex()).box) + "] "; break;
        case ITEM_LINE_BOX: {
            const LineBox& l = list.record<LineBox>(c.recordIndex());
            out += "L[" + std::to_string(l.x) + "," + std::to_string(l.y) + "," + std::to_string(l.width) + "," +
                   std::to_string(l.height) + " f" + std::to_string(l.freeWidth) + "] ";
            break;
        }
        case ITEM_TEXT_RUN: out += text(list.textRun(c.recordIndex())) + " "; break;
        default: break;
        }
    }
    return out;
}
} // namespace

TEST(TableCompose, CellsArePlacedInTheirColumns)
{
    // The test font at 20: characters 10 wide, lines 20 high; paddings 1,
    // borders 1: 1 | 2 + 20 | 1 | 2 + 40 | 1 = 67 wide.
    TableBook book("<p>before</p><table border=1><tr><td>ab</td><td>cdef</td></tr><tr><td>g</td><td>h</td></tr>"
                   "</table><p>after</p>");
    PageSlot* slot = book.page(1);
    ASSERT_TRUE(slot);
    EXPECT_EQ(shape(slot->list), "L before t r c L ab c L cdef r c L g c L h | L after ");
    // Down the page: the first line is 26 high, so the table starts at 26. Its height is 1 + 22 +
    // 1 + 22 + 1 = 47, with rows at 27 and 27 + 22 + 1 = 50, and "after" follows at 26 + 47 = 73.
    // A cell's line sits 1 inside the cell for the padding. The "g" shares a column with "ab", so
    // its line is 20 wide with 10 free.
    EXPECT_EQ(geometry(slot->list),
              "L[0,0,600,26 f540] before L[0,26,600,0 f0] t[0,26,67,47 v 0,26,67,47] r[0,27,67,22] "
              "c[1,27,22,22] L[2,28,20,20 f0] ab c[24,27,42,22] L[25,28,40,20 f0] cdef r[0,50,67,22] "
              "c[1,50,22,22] L[2,51,20,20 f10] g c[24,50,42,22] L[25,51,40,20 f30] h L[0,73,600,26 f550] after "
              "L[0,99,600,0 f600] ");
}

namespace {

// Points into the list's own record, so the result is of use only while the list stays as it is.
// Null when the page holds no table.
const TableBox* firstTable(DisplayList& list)
{
    for (DisplayListCursor c = DisplayListCursor::atStart(list); !c.isAtEnd(); c.advance()) {
        if (c.kind() == ITEM_TABLE_BOX)
            return &list.record<TableBox>(c.recordIndex());
    }
    return nullptr;
}

// Walks the store of cell records by index instead of following the items with a cursor, and
// returns copies. Nested cells are included, in the order of their records.
std::vector<TableCellBox> cellsOf(DisplayList& list)
{
    std::vector<TableCellBox> cells;
    for (uint32_t i = 0; i < list.storeCount(ITEM_TABLE_CELL); ++i)
        cells.push_back(list.record<TableCellBox>(i));
    return cells;
}

} // namespace

TEST(TableCompose, WidthsAndAlignmentOfWholeTables)
{
    struct Case {
        const char* markup;
        // A width of 0 marks the case of a table wider than the column, for which no exact numbers
        // are given.
        int32_t x, width;
    };
    // The expected places follow from the 600 wide column and the 67 wide table: centred at (600 -
    // 67) / 2 = 266, rounded down, and on the right at 600 - 67 = 533. A width of 50% gives 300.
    const Case cases[] = {
        {"<table border=1><tr><td>ab</td><td>cdef</td></tr></table>", 0, 67},
        {"<center><table border=1><tr><td>ab</td><td>cdef</td></tr></table></center>", 266, 67},
        {"<div align=right><table border=1><tr><td>ab</td><td>cdef</td></tr></table></div>", 533, 67},
        {"<table border=1 width=\"50%\"><tr><td>ab</td><td>cdef</td></tr></table>", 0, 300},
        {"<table border=1 width=168><tr><td width=100>ab</td><td>cdef</td></tr></table>", 0, 168},
        // Long texts wrap inside a table as wide as the column.
        {"<table border=1><tr><td>many words of text that wrap in their cell as the others do</td>"
         "<td>more words of text that wrap in their cell as the others do too</td></tr></table>",
         0, 600},
        // Wider than the column: the table keeps its width, the visible part is the column.
        {"<table border=1><tr><td><img width=10></td><td width=900>x</td></tr></table>", 0, 0},
    };
    for (const Case& c : cases) {
        TableBook book(c.markup);
        PageSlot* slot = book.page(1);
        ASSERT_TRUE(slot) << c.markup;
        const TableBox* table = firstTable(slot->list);
        ASSERT_TRUE(table) << c.markup;
        // Here just the two widths are compared: the box may pass the column's 600, the visible
        // part may not. The checks on cells below need exact numbers, so they are skipped.
        if (c.width == 0) {
            EXPECT_GT(table->box.width, 600) << c.markup;
            EXPECT_EQ(table->visible.width, 600) << c.markup;
            continue;
        }
        EXPECT_EQ(table->box.x, c.x) << c.markup;
        EXPECT_EQ(table->box.width, c.width) << c.markup;
        EXPECT_EQ(table->visible.width, c.width) << c.markup;
        const std::vector<TableCellBox> cells = cellsOf(slot->list);
        ASSERT_EQ(cells.size(), 2u) << c.markup;
        EXPECT_EQ(cells[0].box.x, c.x + 1) << c.markup;
        // Two cells in a row have three borders of 1 around and between them: 22 + 42 + 3 = 67.
        EXPECT_EQ(cells[0].box.width + cells[1].box.width + 3, c.width) << c.markup;
    }
}

namespace {

// The pages from page 1 to the end, at most limit.
std::vector<std::string> pageShapes(TableBook& book, int32_t limit = 40)
{
    // Collecting ends at a page that can't be shown or at the last page. The limit ends the loop
    // even if the engine never learns which page is last, as it would if a table kept starting new
    // pages without moving on.
    std::vector<std::string> pages;
    for (int32_t n = 1; n <= limit; ++n) {
        PageSlot* slot = book.page(n);
        if (!slot)
            break;
        pages.push_back(shape(slot->list));
        // Asked after the page is laid out, since the last page may become known through that very
        // step.
        if (book.engine.knownLastPage() == n)
            break;
    }
    return pages;
}

// Gets the text back out of a shape() string by dropping the one-letter marks. A word of the text
// that is itself "t", "r", "c", "L" or "|" is dropped too, so tests using this need longer words.
std::vector<std::string> words(const std::string& shape)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (at < shape.size()) {
        // Needs a space after the last token as well, which shape() writes; the search for the
        // next token starts just behind it.
        const size_t end = shape.find(' ', at);
        const std::string w = shape.substr(at, end - at);
        if (w.size() > 1 || (w != "t" && w != "r" && w != "c" && w != "L" && w != "|"))
            out.push_back(w);
        at = end + 1;
    }
    return out;
}

// Counts plain substrings, not tokens: "r " is also found at the end of "after " and "t " at the
// end of "start ". Callers use it on pages where no word ends in the letter they count.
size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(TableCompose, ATallTableGoesOnAtRowBoundariesThatNoSpanCrosses)
{
    // 60 rows of 22 pixels and borders: about 17 rows a page. Each pair of
    // rows is joined by a span.
    std::string markup = "<p>start</p><table border=1>";
    // Holds the words in document order. For each pair of rows that is the spanning cell, the cell
    // beside it, then the cell of the second row.
    std::vector<std::string> expected{"start"};
    for (int r = 0; r < 60; r += 2) {
        const std::string a = "a" + std::to_string(r), b = "b" + std::to_string(r), c = "c" + std::to_string(r);
        markup += "<tr><td rowspan=2>" + a + "</td><td>" + b + "</td></tr><tr><td>" + c + "</td></tr>";
        expected.insert(expected.end(), {a, b, c});
    }
    markup += "</table><p>end</p>";
    expected.push_back("end");
    for (int32_t columns : {1, 2}) {
        SCOPED_TRACE(columns);
        TableBook book(markup);
        book.engine.setColumnCount(columns);
        // The column count is changed after the book was built, so the layout is run again before
        // pages are read.
        ASSERT_TRUE(book.engine.relayout());
        const std::vector<std::string> pages = pageShapes(book);
        // With one column, 60 rows at 16 or 17 a page need four pages. Two columns hold about
        // twice as much, so two pages are the least to expect.
        ASSERT_GE(pages.size(), columns == 1 ? 4u : 2u);
        std::vector<std::string> all;
        for (size_t i = 0; i < pages.size(); ++i) {
            const std::vector<std::string> w = words(pages[i]);
            all.insert(all.end(), w.begin(), w.end());
            // The first and last pages are left out because they also hold "start" or "end", and
            // the table may not fill their columns.
            if (i > 0 && i + 1 < pages.size()) {
                // A page inside the table: the table's box, whole row pairs
                // in each column, the end of each part.
                EXPECT_EQ(pages[i].rfind("t r c", 0), 0u) << pages[i];
                // Seventeen rows would fit in the height, 17 * 23 + 1 = 392 of 400, but the
                // seventeenth opens a pair whose span reaches into the next row. The break has to
                // move up to 16, so an odd count means a pair was torn apart.
                EXPECT_EQ(count(pages[i], "r ") % 2, 0u) << pages[i];
                // The table's box is given again at the head of each part, so there is one for
                // each column.
                EXPECT_EQ(count(pages[i], "t "), size_t(columns)) << pages[i];
            }
        }
        // Joined over all pages, the words must match exactly: a row lost at a break or shown on
        // both sides of it would make the lists differ.
        EXPECT_EQ(all, expected);
    }
}

TEST(TableCompose, AViewStateSavedInsideATableGivesThatPageAgain)
{
    std::string markup = "<p>start</p><table border=1 bgcolor=\"#e0e0e0\">";
    for (int r = 0; r < 50; ++r)
        markup += "<tr><td>row" + std::to_string(r) + "</td><td>x</td></tr>";
    markup += "</table><p>end</p>";
    TableBook book(markup);
    PageSlot* slot = book.page(1);
    ASSERT_TRUE(slot);
    slot = book.page(2);
    ASSERT_TRUE(slot);
    const std::string second = geometry(slot->list);
    // The page has to open with a table box. Otherwise it would not start inside the table and the
    // restored state would prove nothing about tables.
    ASSERT_EQ(second.rfind("t[", 0), 0u) << second;
    PagePosition pair;
    foundation::ByteStream blob;
    ASSERT_TRUE(book.engine.saveViewState(pair, blob));
    EXPECT_EQ(pair.page, 2);

    // A second engine with the same markup. Only the page position and the blob pass from one to
    // the other, so whatever the restored page needs of the table must come from these or from the
    // markup.
    TableBook other(markup);
    // Goes back to the start of the stream, so that restoring reads what saving wrote.
    blob.setPosition(0);
    ASSERT_TRUE(other.engine.restoreViewState(pair, blob));
    ASSERT_TRUE(other.engine.refreshPage(0));
    PageSlot* restored = other.engine.currentSlot();
    ASSERT_TRUE(restored);
    EXPECT_EQ(geometry(restored->list), second);
    // geometry() prints no colours, so the table's background is compared on its own.
    EXPECT_EQ(firstTable(restored->list)->format.background.value, firstTable(slot->list)->format.background.value);
}

TEST(TableCompose, ARowTallerThanAPageStillPagesOn)
{
    // The 300 words with their spaces are 1390 characters, or 13900 pixels in this font. In a
    // column of 600 that makes at least 24 lines of 20, some 480 high, which is more than the
    // page's 400.
    std::string tall;
    for (int i = 0; i < 300; ++i)
        tall += "w" + std::to_string(i) + " ";
    TableBook book("<table border=1><tr><td>" + tall + "</td></tr><tr><td>next</td></tr></table><p>after</p>");
    const std::vector<std::string> pages = pageShapes(book);
    ASSERT_GE(pages.size(), 2u);
    // Reading the shapes left the engine on the last page it visited, so page 1 is opened again
    // before its table is looked at.
    ASSERT_TRUE(book.page(1));
    const TableBox* table = firstTable(book.engine.currentSlot()->list);
    ASSERT_TRUE(table);
    // The row is kept at the top of the first page and clipped there.
    EXPECT_GT(table->box.height, 400);
    EXPECT_EQ(table->visible.height, 400);
    // The last word is still among the first page's items although the row is clipped: the whole
    // row belongs to this page and is not continued on the next.
    EXPECT_NE(pages[0].find("w299"), std::string::npos);
    // The second row and the text behind the table must turn up on later pages. If the tall row
    // were put off to the next page each time, neither would be reached.
    std::string rest;
    for (size_t i = 1; i < pages.size(); ++i)
        rest += pages[i];
    EXPECT_NE(rest.find("next"), std::string::npos);
    EXPECT_NE(rest.find("after"), std::string::npos);
}

TEST(TableCompose, TablesWithoutCellsAreDropped)
{
    TableBook book("<p>before</p><table border=1></table><table><tr></tr></table><table><tr><td>x</td></tr></table>"
                   "<p>after</p>");
    PageSlot* slot = book.page(1);
    ASSERT_TRUE(slot);
    // Neither the table without rows nor the one whose row has no cells leaves a box or an end
    // mark; only the table with a cell does.
    EXPECT_EQ(shape(slot->list), "L before t r c L x | L after ");
}

TEST(TableCompose, TheTablesEndKeepsWhatFollowsIt)
{
    // The table's end tag leaves the enclosing block format and style after
    // the table's end; the text after it, and the end of the text, follow.
    TableBook book("<table bgcolor=yellow><tr><td><b>x</b></td></tr></table>y");
    PageSlot* slot = book.page(1);
    ASSERT_TRUE(slot);
    DisplayList& list = slot->list;
    std::string after;
    bool ended = false;
    for (DisplayListCursor c = DisplayListCursor::atStart(list); !c.isAtEnd(); c.advance()) {
        // The string is indexed by the item's kind, one letter for each value, so it depends on
        // the order in which the kinds are numbered. Three letters are enough for the check.
        if (ended && after.size() < 3)
            after += "BPCLtrcTSO"[c.kind()];
        // Set after the letter is taken, so the end-of-table item itself is not recorded and the
        // first letter belongs to the item behind it.
        ended = ended || (c.kind() == ITEM_CONTROL &&
                          list.record<ControlItem>(c.recordIndex()).kind == CONTROL_END_OF_TABLE);
    }
    EXPECT_EQ(after, "LBS"); // the next line holds them
    EXPECT_EQ(shape(list), "t r c L x | L y ");
    // Page 1 is known to be the last, which shows that the layout got past the table to the end of
    // the text.
    EXPECT_EQ(book.engine.knownLastPage(), 1);
}

TEST(TableCompose, AGridOfMoreThanAMillionCellsIsDropped)
{
    // There are only 1001 cell records here, but each spans 1000 columns, so the grid would have
    // 1001 * 1000 = 1001000 places. The limit applies to the grid, not to the cells written in the
    // markup.
    std::string rows;
    for (int r = 0; r < 1001; ++r)
        rows += "<tr><td colspan=1000>c</td></tr>";
    TableBook book("<p>before</p><table>" + rows + "</table><p>after</p>");
    PageSlot* slot = book.page(1);
    ASSERT_TRUE(slot);
    // The words in the cells go with the table, and the text on both sides of it stays.
    EXPECT_EQ(shape(slot->list), "L before L after ");
}

TEST(TableCompose, ATableInsideACellIsComposedInIt)
{
    // The parser closes a table at another TABLE, so the nested table is
    // given to the column as items.
    TableBook book("x");
    PageRecord* first = nullptr;
    ASSERT_TRUE(book.engine.cache().findRecord(1, first));
    PageRecord record;
    // The column is laid out with a copy, so the record in the engine's cache is not the one
    // handed over.
    ASSERT_TRUE(record.cloneFrom(*first));
    DisplayList list;
    // Both helpers return the result of the append, so that the chain below can stop at the first
    // one that fails.
    auto word = [&list](const char* w, uint32_t at) {
        TextRun run;
        run.text = foundation::ByteString::fromCString(w);
        return list.appendTextRun(run, at);
    };
    auto control = [&list](uint32_t kind, uint32_t at) { return list.append(ControlItem{kind, 1}, at); };
    TableBox bordered;
    // Border widths are in sixteenths of a pixel, so 16 is a border of 1.
    bordered.format.setEdges(0, 16, foundation::Color{0});
    // The flag marks the padding as not given in the markup, while the low bits still carry the
    // default of 1.
    bordered.cellPadding = 1 | LENGTH_NOT_GIVEN;
    bordered.requestedWidth = bordered.requestedHeight = LENGTH_NOT_GIVEN;
    TableRowBox row;
    row.requestedHeight = LENGTH_NOT_GIVEN;
    TableCellBox cell;
    cell.requestedWidth = cell.requestedHeight = LENGTH_NOT_GIVEN;
    // Without a padding of its own the cell takes the table's.
    cell.format.setPaddings(LENGTH_NOT_GIVEN);
    // The inner table stands between the word "out" and the end of the first outer cell, so it
    // belongs to that cell. Positions rise by one with each item, and the end of content closes
    // the list.
    ASSERT_TRUE(list.append(bordered, 1) && list.append(row, 2) && list.append(cell, 3) && word("out", 4) &&
                list.append(bordered, 5) && list.append(row, 6) && list.append(cell, 7) && word("in", 8) &&
                control(CONTROL_END_OF_CELL, 9) && control(CONTROL_END_OF_ROW, 10) &&
                control(CONTROL_END_OF_TABLE, 11) && control(CONTROL_END_OF_CELL, 12) && list.append(cell, 13) &&
                word("side", 14) && control(CONTROL_END_OF_CELL, 15) && control(CONTROL_END_OF_ROW, 16) &&
                control(CONTROL_END_OF_TABLE, 17) && control(CONTROL_END_OF_CONTENT, 18));
    LayoutContext context{record, list};
    LayoutRegion region;
    region.column = {0, 0, 600, 400};
    DisplayListCursor cursor = DisplayListCursor::atStart(list);
    bool more = true;
    book.kit.canvas.beginDraw();
    ASSERT_TRUE(book.engine.layOutColumn(context, region, cursor, more));
    book.kit.canvas.endDraw();
    // Nothing is left over for another column: the cursor got through both tables to the end of
    // the content.
    EXPECT_FALSE(more);
    EXPECT_EQ(shape(list), "t r c L out t r c L in | c L side | ");
    const std::vector<TableCellBox> cells = cellsOf(list);
    ASSERT_EQ(cells.size(), 3u) << geometry(list);
    // Cell records keep the order in which they were appended: first the outer cell, then the one
    // nested in it, then the cell with "side".
    const foundation::Rect outer = cells[0].box, inner = cells[1].box;
    EXPECT_GE(inner.x, outer.x) << geometry(list);
    // Strictly below, because the line with "out" comes first in the outer cell and the inner
    // table follows under it.
    EXPECT_GT(inner.y, outer.y) << geometry(list);
    EXPECT_LE(inner.x + inner.width, outer.x + outer.width) << geometry(list);
    EXPECT_LE(inner.y + inner.height, outer.y + outer.height) << geometry(list);
    // The second outer cell starts beyond the first one's right edge, so the nested table has not
    // pushed its cell into its neighbour.
    EXPECT_GE(cells[2].box.x, outer.x + outer.width) << geometry(list);
}

TEST(TableCompose, ACentredTableStaysCentredOnEveryPage)
{
    std::string rows;
    for (int r = 0; r < 50; ++r)
        rows += "<tr><td>r" + std::to_string(r) + "</td></tr>";
    TableBook book("<center><table border=1>" + rows + "</table></center>");
    int32_t pages = 0;
    for (int32_t n = 1; n <= 10; ++n) {
        PageSlot* slot = book.page(n);
        ASSERT_TRUE(slot);
        const TableBox* table = firstTable(slot->list);
        ASSERT_TRUE(table) << n;
        // Worked out from the box on the same page. With texts of up to 30 pixels, paddings and
        // borders, the width is 34 and x is 283.
        EXPECT_EQ(table->box.x, (600 - table->box.width) / 2) << n;
        ++pages;
        if (book.engine.knownLastPage() == n)
            break;
    }
    // Seventeen rows of 22 and their borders take 392 of 400, so 50 rows need three pages. Fewer
    // would mean that continued parts of the table were never checked.
    EXPECT_GE(pages, 3);
}

namespace {

// A page holding words of the table shows them in cells: one cell a word,
// and the table's box before them unless the table begins on the page.
void expectTableLines(const std::string& page)
{
    size_t tableWords = 0;
    // The table's words are a, b or c with a number, so "start" and "end" are not counted. The
    // comparison adds 1 or 0.
    for (const std::string& w : words(page))
        tableWords += (w[0] == 'a' || w[0] == 'b' || w[0] == 'c') && w.size() > 1 && std::isdigit(uint8_t(w[1]));
    // A page with no table words, such as one holding just the closing paragraph, has nothing to
    // check.
    if (tableWords == 0)
        return;
    // Each cell holds one word, so a word shown outside a cell, or a cell without its word, breaks
    // the equality.
    EXPECT_EQ(count(page, "c "), tableWords) << page;
    if (page.find("start") == std::string::npos) {
        EXPECT_EQ(page.rfind("t r c", 0), 0u) << page;
    }
}

} // namespace

TEST(TableCompose, PagesReachedByPositionInsideATableShowTheTable)
{
    std::string markup = "<p>start</p><table border=1>";
    for (int r = 0; r < 60; r += 2) {
        const std::string n = std::to_string(r);
        markup += "<tr><td rowspan=2>a" + n + "</td><td>b" + n + "</td></tr><tr><td>c" + n + "</td></tr>";
    }
    markup += "</table><p>end</p>";
    TableBook forward(markup);
    std::vector<std::string> pages;
    std::vector<uint32_t> starts;
    for (int32_t n = 1; n <= 40; ++n) {
        PageSlot* slot = forward.page(n);
        ASSERT_TRUE(slot);
        pages.push_back(geometry(slot->list));
        // Kept beside the page's geometry so that the same page can be reached again by position
        // alone.
        starts.push_back(uint32_t(forward.engine.currentPageStart()));
        if (forward.engine.knownLastPage() == n)
            break;
    }
    ASSERT_GE(pages.size(), 4u);
    // Every page's start reached cold gives the page paged forward.
    for (size_t i = 1; i < pages.size(); ++i) {
        SCOPED_TRACE(i + 1);
        // A new book for every start, so no page laid out earlier can help; the table has to be
        // recovered from the position.
        TableBook cold(markup);
        ASSERT_TRUE(cold.engine.goToPosition(starts[i]));
        ASSERT_TRUE(cold.engine.refreshPage(0));
        EXPECT_EQ(geometry(cold.engine.currentSlot()->list), pages[i]);
    }
    // Positions anywhere in the table, and far jumps by page number.
    const uint32_t tableStart = uint32_t(markup.find("<table")) + 12, tableEnd = uint32_t(markup.find("</table")) + 12;
    // A pair of rows with two-digit numbers takes 64 characters of markup, so steps of 97 land at
    // a different spot in the pair each time: in tags, in words and in spanned rows.
    for (uint32_t at = tableStart; at < tableEnd; at += 97) {
        SCOPED_TRACE(at);
        TableBook cold(markup);
        ASSERT_TRUE(cold.engine.goToApproximatePosition(at));
        ASSERT_TRUE(cold.engine.refreshPage(0));
        expectTableLines(shape(cold.engine.currentSlot()->list));
    }
    for (int32_t n = 2; n <= int32_t(pages.size()); ++n) {
        SCOPED_TRACE(n);
        TableBook cold(markup);
        PageSlot* slot = cold.page(n);
        ASSERT_TRUE(slot);
        // Only the form of the page is checked here, not that it equals the page of the same
        // number paged forward.
        expectTableLines(shape(slot->list));
    }
    // The last page opened cold, and paging back from it to the first.
    TableBook cold(markup);
    PageSlot* slot = cold.page(-1);
    ASSERT_TRUE(slot);
    expectTableLines(shape(slot->list));
    std::vector<std::string> back{shape(slot->list)};
    // The guard ends the loop if going back does not lower the page number.
    for (int32_t guard = 0; guard < 40 && cold.engine.currentPage() > 1; ++guard) {
        slot = cold.page(cold.engine.currentPage() - 1);
        ASSERT_TRUE(slot);
        back.push_back(shape(slot->list));
        expectTableLines(back.back());
    }
    EXPECT_EQ(cold.engine.currentPage(), 1);
    // The last shape collected is that of page 1, so paging back has to arrive at the real
    // beginning of the text.
    EXPECT_NE(back.back().find("start"), std::string::npos);
}
