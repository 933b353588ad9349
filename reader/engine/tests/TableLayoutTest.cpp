// Table geometry against values worked out by hand: the width of a table,
// the sharing of widths among columns, grids with spans, column widths from
// cell contents and requested widths, row heights and where a table may
// break between pages.
#include "reader/engine/layout/TableLayout.h"

#include "reader/engine/markup/AttributeValue.h"

#include <gtest/gtest.h>

#include <deque>

using namespace engine;

namespace {

// A flag joined to a length: 80 | NG is a width of 80 that the markup did not ask for, and NG
// alone carries no length. A value without the flag was given.
constexpr uint32_t NG = LENGTH_NOT_GIVEN;

} // namespace

TEST(TableWidth, FromTargetPreferredAndMinimum)
{
    struct Case {
        // With no WIDTH the target is the room available and the result is held between minimum
        // and preferred: 250 stays 250, 150 rises to 200 and 500 falls to 300. With a WIDTH the
        // target is the width asked for, and only the minimum can raise it.
        int32_t target;
        bool notGiven;
        int32_t preferred, minimum, expected;
    };
    const Case cases[] = {
        {500, true, 300, 200, 300},  // no WIDTH: as wide as the content
        {500, false, 300, 200, 500}, // WIDTH stretches
        {250, true, 300, 200, 250},  // squeezed between minimum and preferred
        {150, true, 300, 200, 200},  // never below the minimum
        {150, false, 300, 200, 200},
        {300, true, 300, 200, 300},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tableWidth(c.target, c.notGiven, c.preferred, c.minimum), c.expected) << c.target;
}

TEST(DistributeWidths, SharesByMinimumAndRequested)
{
    struct Case {
        const char* what;
        int32_t total;
        std::vector<int32_t> minimum;
        // Columns with the flag are open and may be stretched or squeezed; those without it have a
        // given width.
        std::vector<uint32_t> requested;
        std::vector<int32_t> expected;
    };
    // When the total falls short of what open columns ask, each keeps its minimum and the rest is
    // divided in proportion to the requests. In the last case 150 - 30 leaves 120, split 60, 30
    // and 30 for requests of 100, 50 and 50, which gives 70, 40 and 40. The results may add up to
    // more than the total, as 100 + 30 + 10 = 140 does for 120, because given widths and minimums
    // are kept.
    const Case cases[] = {
        {"minimums that exactly fill", 100, {50, 50}, {80 | NG, 80 | NG}, {50, 50}},
        {"requested widths when they fit", 160, {50, 50}, {80 | NG, 80 | NG}, {80, 80}},
        {"the rest shared among open columns", 200, {50, 50}, {80 | NG, 80 | NG}, {100, 100}},
        {"the rounding rest to the last open column", 201, {50, 50}, {80 | NG, 80 | NG}, {100, 101}},
        {"a given width is kept, the open one takes the rest", 300, {10, 50}, {100, 80 | NG}, {100, 200}},
        {"all given: shared, last takes the rounding", 250, {10, 10}, {100, 100}, {125, 125}},
        {"all given: a rest below the count goes to the last", 201, {10, 10}, {100, 100}, {100, 101}},
        {"given widths beyond the total: nobody shares a negative rest", 200, {10, 50}, {300, 50 | NG}, {300, 50}},
        {"open columns asking nothing", 10, {0, 0}, {0 | NG, 0 | NG}, {5, 5}},
        {"given widths crowding the open columns: never below their minimum", 120, {10, 30, 10},
         {100, 30 | NG, 50 | NG}, {100, 30, 10}},
        {"a column that gets exactly what it asks, the other shares", 80, {10, 10}, {100 | NG, 20 | NG}, {60, 20}},
        {"three open columns in proportion", 150, {10, 10, 10}, {100 | NG, 50 | NG, 50 | NG}, {70, 40, 40}},
    };
    for (const Case& c : cases) {
        // Filled with -1, which no case expects, so a column that is never written shows up in the
        // comparison.
        std::vector<int32_t> out(c.minimum.size(), -1);
        ASSERT_TRUE(distributeWidths(c.total, c.minimum.data(), c.requested.data(), out.data(), int32_t(out.size())))
            << c.what;
        EXPECT_EQ(out, c.expected) << c.what;
    }
    int32_t none = 0;
    // With no columns there is nothing to share and the call reports failure.
    EXPECT_FALSE(distributeWidths(10, nullptr, nullptr, &none, 0));
}

namespace {

// A table built by hand: rows of cells with their content sizes.
struct Table {
    struct CellSpec {
        int32_t contentWidth = 0; // also the minimum content width unless set
        int32_t contentHeight = 10;
        int32_t columnSpan = 1;
        int32_t rowSpan = 1;
        // When left at NG, the cell asks for its content width with the flag set, as a cell
        // without WIDTH would. Any other value is passed on as it is.
        uint32_t width = NG;
        uint32_t height = NG;
        // A negative value means the same as the content width, so the content can't wrap. Tests
        // with wrapping text set it lower.
        int32_t minimumWidth = -1;
    };

    explicit Table(const std::vector<std::vector<CellSpec>>& spec, uint32_t width = NG, uint32_t height = NG)
    {
        box.requestedWidth = width;
        box.requestedHeight = height;
        box.cellPadding = 1 | NG;
        // The model is filled from the outside in: the table, then each row followed by its cells,
        // since a cell joins the row added last.
        model.setTable(&box);
        for (const std::vector<CellSpec>& row : spec) {
            rows.emplace_back();
            rows.back().requestedHeight = NG;
            model.addRow(&rows.back());
            for (const CellSpec& c : row) {
                cells.emplace_back();
                TableCellBox& cell = cells.back();
                // The cell has no padding of its own, so it takes the 1 set on the table above.
                cell.format.setPaddings(NG);
                cell.requestedWidth = c.width == NG ? (uint32_t(c.contentWidth) | NG) : c.width;
                cell.requestedHeight = c.height;
                cell.minimumContentWidth = c.minimumWidth >= 0 ? c.minimumWidth : c.contentWidth;
                cell.contentHeight = c.contentHeight;
                cell.columnSpan = c.columnSpan;
                cell.rowSpan = c.rowSpan;
                model.addCell(&cell);
            }
        }
    }
    // Computes the grid and then hands the table's and rows' styles down to the cells. Tests that
    // measure call this first, because the widths include paddings the cells only get here. False
    // means the grid was refused, and then no styles are passed on.
    bool grid()
    {
        int32_t columns = 0, rowCount = 0;
        if (!model.computeGrid(columns, rowCount))
            return false;
        model.inheritStyles();
        return true;
    }
    std::vector<int32_t> widths() const { return model.columnSizes(); }

    TableBox box;
    // The model keeps pointers to these rows and cells while more are added. A deque leaves
    // existing elements in place when it grows at the end; a vector could move them and leave the
    // pointers dangling. For the same reason a Table must not be copied: the copy's model would
    // still point into the first one.
    std::deque<TableRowBox> rows;
    std::deque<TableCellBox> cells;
    TableModel model;
};

using C = Table::CellSpec;

} // namespace

TEST(TableModel, GridWithSpans)
{
    // a spans two rows, so the second row starts in column 1; c spans two columns.
    Table t({{{.contentWidth = 1, .rowSpan = 2}, {.contentWidth = 2}}, {{.contentWidth = 3, .columnSpan = 2}}});
    int32_t columns = 0, rows = 0;
    ASSERT_TRUE(t.model.computeGrid(columns, rows));
    // The first cell holds column 0 in both rows, so the third cell starts in column 1 and covers
    // 1 and 2, which makes three columns.
    EXPECT_EQ(columns, 3);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(t.cells[2].column, 1);
    EXPECT_EQ(t.cells[2].row, 1);
    EXPECT_EQ(t.rows[0].firstCell, 0);
    EXPECT_EQ(t.rows[0].cellCount, 2);
    // firstCell counts through the cells of the whole table, so the second row starts at 2, behind
    // the two cells of the first.
    EXPECT_EQ(t.rows[1].firstCell, 2);
    // A break after row 0 would cut the cell that spans both rows; after row 1 no span is open.
    EXPECT_FALSE(t.model.breakAllowedAfter(0));
    EXPECT_TRUE(t.model.breakAllowedAfter(1));

    // A span running into a column a span from above still holds.
    Table overlap({{{}, {.rowSpan = 2}}, {{.columnSpan = 2}}});
    // The wide cell in the second row would cover columns 0 and 1, but column 1 is still held from
    // above. The grid is refused instead of placing two cells on one spot.
    EXPECT_FALSE(overlap.model.computeGrid(columns, rows));

    // Row spans end with the table's rows; a span of 0 cells is one.
    Table capped({{{.columnSpan = 0, .rowSpan = 65534}}, {{}}});
    ASSERT_TRUE(capped.model.computeGrid(columns, rows));
    EXPECT_EQ(capped.cells[0].rowSpan, 2);
    EXPECT_EQ(capped.cells[0].columnSpan, 1);
    // The capped span still holds column 0 in the second row, so the cell there moves on to column
    // 1.
    EXPECT_EQ(capped.cells[1].column, 1);

    // A table with no rows and one with rows but no cells both have no grid.
    Table empty({});
    EXPECT_FALSE(empty.model.computeGrid(columns, rows));
    Table noCells(std::vector<std::vector<C>>(2));
    EXPECT_FALSE(noCells.model.computeGrid(columns, rows));
}

TEST(TableModel, GridsBeyondAMillionCellsAreRefused)
{
    // Each row is a single cell spanning 1000 columns, so 1001 rows go just past the limit and
    // dropping one row lands exactly on it, which is still accepted.
    std::vector<std::vector<C>> rows(1001, std::vector<C>{{.columnSpan = 1000}});
    Table big(rows);
    int32_t columns = 0, rowCount = 0;
    EXPECT_FALSE(big.model.computeGrid(columns, rowCount));
    rows.pop_back();
    Table largest(rows); // exactly a million
    EXPECT_TRUE(largest.model.computeGrid(columns, rowCount));
    EXPECT_EQ(int64_t(columns) * rowCount, 1000000);
}

TEST(TableModel, ColumnWidthsWorkedOutByHand)
{
    struct Case {
        const char* what;
        std::vector<std::vector<C>> rows;
        // 0x20000000u marks a percentage and the low bits hold its number. As a table's WIDTH, 50
        // percent of 300 available is 150; as a cell's, 25 percent of a table 400 wide is 100.
        uint32_t tableWidth;
        int32_t available;
        // Stretching shares the spare equally: 42 + 62 = 104 in a table of 201 leaves 97, so 48 go
        // to the first column and 49 to the last, giving 90 and 111. A span works the same way
        // over open columns: 200 + 2 against 104 leaves 98, 49 for each, giving 91 and 111.
        std::vector<int32_t> widths;
        int32_t width;
    };
    // Paddings are 1 on each side: every cell adds 2 to its content.
    const Case cases[] = {
        {"no WIDTH: as wide as the content",
         {{{.contentWidth = 40}, {.contentWidth = 60}}, {{.contentWidth = 30}, {.contentWidth = 20}}},
         NG, 300, {42, 62}, 104},
        {"WIDTH stretches the open columns, rounding to the last",
         {{{.contentWidth = 40}, {.contentWidth = 60}}},
         201, 300, {90, 111}, 201},
        {"WIDTH in percent of the available width",
         {{{.contentWidth = 40}, {.contentWidth = 60}}},
         0x20000000u | 50, 300, {65, 85}, 150},
        {"a cell WIDTH gives its column that width",
         {{{.contentWidth = 40, .width = 100}, {.contentWidth = 60}}},
         NG, 300, {102, 62}, 164},
        {"a cell WIDTH below its content: the content is the request",
         {{{.contentWidth = 80, .width = 20}, {.contentWidth = 60}}},
         NG, 300, {82, 62}, 144},
        {"a given width wider than the page is kept: the table scrolls",
         {{{.contentWidth = 80, .width = 200, .minimumWidth = 30}, {.contentWidth = 60}}},
         NG, 150, {202, 62}, 264},
        {"a percent cell width against the table",
         {{{.contentWidth = 10, .width = 0x20000000u | 25}, {.contentWidth = 10}}},
         400, 500, {100, 300}, 400},
        {"a percent cell width below its widest word in a table too wide for the page: the word",
         {{{.contentWidth = 150, .minimumWidth = 60}, {.contentWidth = 150, .width = 0x20000000u | 10, .minimumWidth = 60},
           {.contentWidth = 100, .minimumWidth = 60}, {.contentWidth = 120, .minimumWidth = 40},
           {.contentWidth = 90, .minimumWidth = 48}}},
         NG, 140, {62, 62, 62, 42, 50}, 278},
        {"a percent cell width above its widest word wraps the words",
         {{{.contentWidth = 200, .width = 0x20000000u | 50, .minimumWidth = 30}, {.contentWidth = 60}}},
         NG, 200, {100, 62}, 162},
        {"a span over a given width: the rest goes to the open column",
         {{{.contentWidth = 300, .columnSpan = 2}}, {{.contentWidth = 40, .width = 50, .minimumWidth = 10},
                                                    {.contentWidth = 40}}},
         NG, 400, {52, 290}, 342},
        {"a span over open columns shares its rest equally",
         {{{.contentWidth = 200, .columnSpan = 2}}, {{.contentWidth = 40}, {.contentWidth = 60}}},
         NG, 400, {91, 111}, 202},
        {"long texts wrap: columns between their widest words and their contents",
         {{{.contentWidth = 300, .minimumWidth = 50}, {.contentWidth = 300, .minimumWidth = 50}}},
         NG, 400, {200, 200}, 400},
        {"unbreakable content wider than the page: minimum widths, wider than the column",
         {{{.contentWidth = 300}, {.contentWidth = 300}}},
         NG, 400, {302, 302}, 604},
    };
    for (const Case& c : cases) {
        Table t(c.rows, c.tableWidth);
        ASSERT_TRUE(t.grid()) << c.what;
        // Goes in as the width available and comes back as the width of the table, which can be
        // larger when the minimums don't fit.
        int32_t width = c.available;
        ASSERT_TRUE(t.model.columnWidths(width, 20)) << c.what;
        EXPECT_EQ(t.widths(), c.widths) << c.what;
        EXPECT_EQ(width, c.width) << c.what;
        EXPECT_EQ(t.box.box.width, c.width) << c.what;
        // Cells are placed across their columns.
        EXPECT_EQ(t.cells[0].box.x, 0) << c.what;
        int32_t spanned = 0;
        for (int32_t k = 0; k < t.cells[0].columnSpan; ++k)
            spanned += c.widths[size_t(k)];
        EXPECT_EQ(t.cells[0].box.width, spanned) << c.what;
    }
}

TEST(TableModel, BordersLieBetweenTheColumns)
{
    Table t({{{.contentWidth = 10}, {.contentWidth = 20}}}, NG);
    // The edge width is in sixteenths of a pixel. It can still be set here because the model holds
    // a pointer to this box and reads it later.
    t.box.format.setEdges(0, 2 * 16, foundation::Color{0}); // BORDER=2 on the table
    ASSERT_TRUE(t.grid());
    int32_t width = 300;
    ASSERT_TRUE(t.model.columnWidths(width, 20));
    // 2 | 12 | 2 | 22 | 2
    EXPECT_EQ(width, 40);
    EXPECT_EQ(t.cells[0].box.x, 2);
    EXPECT_EQ(t.cells[0].box.width, 12);
    // The second cell starts behind the left border, the first column and the border between them:
    // 2 + 12 + 2 = 16.
    EXPECT_EQ(t.cells[1].box.x, 16);
    EXPECT_EQ(t.cells[1].box.width, 22);
    // A row is as wide as the whole table, outer borders included.
    EXPECT_EQ(t.rows[0].box.width, 40);
}

TEST(TableModel, CellsTakeTheTablesPaddingAndColours)
{
    Table t(std::vector<std::vector<C>>{{{.contentWidth = 10}}});
    // Set without the flag, so this is a padding given in the markup.
    t.box.cellPadding = 5;
    t.box.format.background = foundation::Color{0x00112233};
    t.rows[0].format.verticalAlign = 2;
    ASSERT_TRUE(t.grid());
    EXPECT_EQ(t.cells[0].format.edges[1].padding, 5u);
    EXPECT_EQ(t.cells[0].format.background.value, 0x00112233u);
    // The alignment comes from the row, while padding and background come from the table.
    EXPECT_EQ(t.cells[0].format.verticalAlign, 2);
    int32_t width = 300;
    ASSERT_TRUE(t.model.columnWidths(width, 20));
    // The content of 10 and a padding of 5 on each side.
    EXPECT_EQ(width, 20);
}

TEST(TableModel, RowHeightsAndBreaks)
{
    struct Case {
        const char* what;
        std::vector<std::vector<C>> rows;
        uint32_t tableHeight;
        // The height available in the column. The expected height below is that of the rows that
        // fit, so it is 0 when none does.
        int32_t available;
        // Tells whether the table is at the top of its column. There a group of rows that is too
        // tall is accepted anyway, since no later column would have more room; lower down, 0 rows
        // fit and the table moves on.
        bool top;
        int32_t fit;
        int32_t height;
        // Heights of all rows, also those that do not fit. A span of 50 + 2 over two rows of 12
        // lacks 28, so each row gets 14 more and becomes 26. A table HEIGHT of 100 over rows of 12
        // and 32 has 56 to spare, which goes to the row without a HEIGHT: 68.
        std::vector<int32_t> sizes;
    };
    // Content heights 10 (plus paddings: 12) unless set.
    const Case cases[] = {
        {"all rows fit", {{{}}, {{}}, {{}}}, NG, 100, false, 3, 36, {12, 12, 12}},
        {"as many rows as fit", {{{}}, {{}}, {{}}}, NG, 30, false, 2, 24, {12, 12, 12}},
        {"rows joined by a span stay together", {{{.rowSpan = 2}, {}}, {{}}, {{}}}, NG, 20, false, 0, 0,
         {12, 12, 12}},
        {"a joined group taller than the column is kept at its top", {{{.rowSpan = 2}, {}}, {{}}, {{}}}, NG, 20, true,
         2, 24, {12, 12, 12}},
        {"a single row taller than the column is kept at its top", {{{.contentHeight = 500}}, {{}}}, NG, 100, true, 1,
         502, {502, 12}},
        {"not at the top: the table goes on", {{{.contentHeight = 500}}, {{}}}, NG, 100, false, 0, 0, {502, 12}},
        {"the tallest cell makes the row", {{{.contentHeight = 30}, {}}}, NG, 100, false, 1, 32, {32}},
        {"a cell HEIGHT above its content", {{{.height = 40}, {}}}, NG, 100, false, 1, 42, {42}},
        {"a span taller than its rows shares the rest",
         {{{.contentHeight = 50, .rowSpan = 2}, {}}, {{}}}, NG, 100, false, 2, 52, {26, 26}},
        {"a table HEIGHT shares its spare among the open rows",
         {{{}}, {{.height = 30}}}, 100, 200, false, 2, 100, {68, 32}},
    };
    for (const Case& c : cases) {
        Table t(c.rows, NG, c.tableHeight);
        ASSERT_TRUE(t.grid()) << c.what;
        int32_t width = 500;
        ASSERT_TRUE(t.model.columnWidths(width, 20)) << c.what;
        // The height goes in as the room available and comes back as the height used. The -1 would
        // show that the count of rows was never written.
        int32_t height = c.available, fit = -1;
        ASSERT_TRUE(t.model.rowHeights(height, fit, 20, c.top)) << c.what;
        EXPECT_EQ(fit, c.fit) << c.what;
        EXPECT_EQ(height, c.height) << c.what;
        EXPECT_EQ(t.model.rowSizes(), c.sizes) << c.what;
    }
}

TEST(TableModel, RowsArePlacedDown)
{
    Table t({{{.contentHeight = 20}}, {{.contentHeight = 30}}, {{.contentHeight = 40}}});
    // With a border of 1, rows are no longer directly below each other, and the borders count
    // towards the height that has to fit.
    t.box.format.setEdges(0, 16, foundation::Color{0});
    ASSERT_TRUE(t.grid());
    int32_t width = 500, height = 70, fit = 0;
    ASSERT_TRUE(t.model.columnWidths(width, 20));
    ASSERT_TRUE(t.model.rowHeights(height, fit, 20, false));
    // 1 | 22 | 1 | 32 | 1 (the third row of 42 does not fit in 70)
    EXPECT_EQ(fit, 2);
    // Adding the third row and its border would make 57 + 42 + 1 = 100, well over 70.
    EXPECT_EQ(height, 57);
    EXPECT_EQ(t.cells[0].box.y, 1);
    EXPECT_EQ(t.cells[0].box.height, 22);
    // Behind the top border, the first row and the border under it: 1 + 22 + 1 = 24. The row's box
    // and its cell start at the same height.
    EXPECT_EQ(t.cells[1].box.y, 24);
    EXPECT_EQ(t.rows[1].box.y, 24);
    EXPECT_EQ(t.rows[1].box.height, 32);
    // The third row was not placed, so its cell has no height, though rows of all heights were
    // measured.
    EXPECT_EQ(t.cells[2].box.height, 0);
}
