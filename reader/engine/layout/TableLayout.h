// The geometry of one table being composed: its rows and cells (boxes of
// the display list), their grid, the widths of the columns from the cells'
// content and requested widths, the heights of the rows and how many of them
// fit the column, and the placing of every box. Also the checkpoint at the
// start of each row from which a table that does not fit goes on next page.
#pragma once

#include "foundation/containers/ByteStream.h"
#include "reader/engine/page/DisplayList.h"
#include "reader/engine/ElementStack.h"
#include "reader/engine/Style.h"

#include <cstdint>
#include <vector>

namespace engine {

class PageRecord;
class TokenSource;

// Grids beyond this many cells are refused: a book is outside input.
constexpr int64_t MAX_TABLE_GRID_CELLS = 1000000;

// The table's width from its requested width W (the available width when
// not given), the preferred width P and the minimum M, borders included.
int32_t tableWidth(int32_t target, bool targetNotGiven, int32_t preferred, int32_t minimum);

// Shares total among n columns by their minimum and requested widths (a
// requested width without LENGTH_NOT_GIVEN is given and kept). False when
// n is 0. A total below what the columns need leaves the columns wider than
// the table (it is clipped and scrolls).
bool distributeWidths(int32_t total, const int32_t* minimum, const uint32_t* requested, int32_t* out, int32_t n);

enum TableAxis { AXIS_HORIZONTAL, AXIS_VERTICAL };

// What a cell over several columns asks of them, as far as it does not
// depend on the table's width: a percent width (0 for none) is resolved
// when the table's inner width is known.
struct SpanNeed {
    int32_t first = 0, last = 0; // columns
    int32_t minimum = 0, requested = 0;
    uint32_t percent = 0;
    size_t row = 0;
};

// What the cells of some rows ask of the columns: per column the least and
// the requested width, the largest percent width and whether a cell gives
// its width, the border before each column and after the last, and the
// cells over several columns in the order of the rows. Kept only for cells
// that span no rows and whose side paddings are not percentages: then the
// needs of two sets of rows together are the larger of each and the spans
// of the first, then the second.
struct ColumnNeeds {
    std::vector<int32_t> minimum;
    std::vector<int32_t> requested;
    std::vector<uint32_t> percent;
    std::vector<char> given;
    std::vector<int32_t> borders; // one more than the columns
    std::vector<SpanNeed> spans;
    // The spans of later rows, after spans: later[laterFrom] on (not owned).
    const std::vector<SpanNeed>* later = nullptr;
    size_t laterFrom = 0;

    // False (nothing added) for a cell that spans rows or has percent
    // paddings. A cell over several columns adds its borders, and itself
    // to spans when keepSpan.
    bool addCell(const TableCellBox& cell, int32_t fontSize, bool keepSpan = true, size_t row = 0);
    int32_t columns() const;
    // The span needs in the order they apply.
    template <class Visit>
    void forEachSpan(Visit visit) const
    {
        for (const SpanNeed& s : spans)
            visit(s);
        if (later)
            for (size_t i = laterFrom; i < later->size(); ++i)
                visit((*later)[i]);
    }
};

class TableModel {
public:
    // A row of the table; null stands for a row made only by row spans.
    bool addRow(TableRowBox* row);
    // A cell of the last row (a cell before any row opens one).
    bool addCell(TableCellBox* cell);
    void setTable(TableBox* table) { table_ = table; }
    TableBox* table() const { return table_; }

    // Grid slots of every cell: the first free column at or after the end
    // of the previous cell, spans capped at the rows the table has. False
    // for overlapping spans, no rows or columns, or too many cells.
    bool computeGrid(int32_t& columns, int32_t& rows);
    // Rows build on the table's box style, cells on their row's; cells
    // without padding take the table's cell padding.
    void inheritStyles();
    // The columns' widths for an available width (in) and the table's width
    // (out); cells are placed across.
    bool columnWidths(int32_t& width, int32_t fontSize);
    // The same from needs gathered before (those of these cells and of any
    // rows after them that the model leaves out).
    bool columnWidths(int32_t& width, int32_t fontSize, const ColumnNeeds& needs);
    // The rows' heights for an available height (in) and the height of the
    // rows that fit (out), with how many do: breaks only between rows that
    // no span joins. At the top of a column the first row group is kept even
    // when taller (the table is clipped). Cells of those rows are placed.
    bool rowHeights(int32_t& height, int32_t& rowsThatFit, int32_t fontSize, bool topOfColumn);
    // starts/ends of each column (row) from the sizes and the borders
    // between them (one more than sizes); every cell and the table box get
    // their place on that axis.
    bool place(TableAxis axis, const std::vector<int32_t>& sizes, const std::vector<int32_t>& borders);

    int32_t columnCount() const { return columns_; }
    int32_t rowCount() const { return rowCount_; }
    const std::vector<TableRowBox*>& rows() const { return rows_; }
    const std::vector<TableCellBox*>& cells() const { return cells_; }
    const std::vector<int32_t>& columnSizes() const { return columnSizes_; }
    const std::vector<int32_t>& rowSizes() const { return rowSizes_; }
    // Whether a page may break after row r (no span joins r and r + 1).
    bool breakAllowedAfter(int32_t r) const;

private:
    std::vector<int32_t> borders(TableAxis axis) const;
    bool finishColumns(int32_t& width, int32_t target, bool tableGiven, const std::vector<int32_t>& borders,
                       const std::vector<int32_t>& minimum, const std::vector<int32_t>& requested,
                       const std::vector<char>& columnGiven);

    std::vector<TableRowBox*> rows_;
    std::vector<TableCellBox*> cells_;
    std::vector<int32_t> cellRow_; // the row index each cell was added in
    TableBox* table_ = nullptr;
    int32_t columns_ = 0;
    int32_t rowCount_ = 0;
    std::vector<int32_t> columnSizes_;
    std::vector<int32_t> rowSizes_;
    std::vector<int32_t> starts_;
    std::vector<int32_t> ends_;
    std::vector<char> joined_; // per row of the grid: a span joins it to the next
};

// Where a row began: what a table that goes on on the next page starts from.
struct RowCheckpoint {
    ElementStyle style;
    DisplayListCursor cursor;
    foundation::ByteStream parserState;
    ElementStack elements;
    int32_t row = 0;

    // The token source's state, the record's elements and style now.
    bool take(TokenSource& source, const PageRecord& record, const DisplayListCursor& at, int32_t rowNumber);
    // Back into a record: its parser state, elements and style.
    bool restoreInto(PageRecord& record) const;
};

} // namespace engine
