/*
 * Works out a table's grid, column widths and row heights, and writes the resulting boxes into its
 * cells, rows and table. Rows and cells come in through addRow and addCell, a row before its
 * cells; computeGrid then gives each cell the column and row that the later steps index by. Widths
 * are found from the cells themselves or from a ColumnNeeds gathered cell by cell, and both ways
 * end in finishColumns. Both axes end in place, which turns sizes and borders into positions.
 * RowCheckpoint stands apart: it copies the parser state, style and elements at a row and puts
 * them back into a page record.
 */
#include "reader/engine/layout/TableLayout.h"

#include "reader/engine/markup/AttributeValue.h"
#include "reader/engine/page/PageRecord.h"
#include "reader/engine/markup/TokenSource.h"
#include "reader/engine/layout/StepObjects.h"

#include <algorithm>

namespace engine {

namespace {

// Sizes are summed in 64 bits and kept well inside 32.
constexpr int64_t SIZE_LIMIT = 0x3FFFFFFF;

// The limit is below half the int32_t range, so even two clamped sizes added in 32 bits do not
// overflow.
int32_t clampSize(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, -SIZE_LIMIT, SIZE_LIMIT));
}

// The flag shares the word with a number that may still count: callers mask the flag off to read
// the size a box would like without having been given one.
bool isGiven(uint32_t length) { return !(length & LENGTH_NOT_GIVEN); }

// The width sits above the low four bits, in sixteenths, and fractions are dropped: 0x280 shifts
// to 40 and gives 2.
int32_t borderPixels(const BoxEdge& edge) { return (edge.widthAndStyle >> 4) / 16; }

// Shares a positive rest equally among the sizes whose flag is not set
// (among all when none or all are set); the last of them takes the rounding.
void shareRest(int64_t rest, int32_t* sizes, const char* given, int32_t n)
{
    // Callers pass what is needed less what is there, so a rest of zero or less means the sizes
    // already suffice and must stay as they are.
    if (rest <= 0 || n <= 0)
        return;
    int32_t open = 0;
    for (int32_t i = 0; i < n; ++i)
        open += given[i] ? 0 : 1;
    // With flags 0, 1, 0 a rest of 11 is shared by two: the first gets 5, the flagged one nothing,
    // the third 5 and then the odd 1.
    const bool everyone = open == 0 || open == n;
    const int32_t share = everyone ? n : open;
    int32_t last = -1;
    for (int32_t i = 0; i < n; ++i) {
        if (everyone || !given[i]) {
            sizes[i] = clampSize(int64_t(sizes[i]) + rest / share);
            last = i;
        }
    }
    // An index was surely found: n is positive, and either everyone shares or at least one flag is
    // unset.
    sizes[last] = clampSize(int64_t(sizes[last]) + rest % share);
}

} // namespace

// A target below the preferred width squeezes the table, but not under its minimum: target 600
// with preferred 800 gives 600 for a minimum of 300 and 700 for a minimum of 700. With room to
// spare, a table without a width stays at its preferred one, while a given width is filled out.
int32_t tableWidth(int32_t target, bool targetNotGiven, int32_t preferred, int32_t minimum)
{
    if (target < preferred)
        return target < minimum ? minimum : target;
    return targetNotGiven ? preferred : target;
}

// Splits total, borders excluded, over n columns. Given columns take their requested size, the
// open ones start from their minimum and grow in proportion to what they request, and what is
// still over is shared at the end. The sizes may add up to more than total, which still counts as
// success.
bool distributeWidths(int32_t total, const int32_t* minimum, const uint32_t* requested, int32_t* out, int32_t n)
{
    if (n <= 0)
        return false;
    int64_t minimumSum = 0;
    for (int32_t i = 0; i < n; ++i)
        minimumSum += minimum[i];
    // There is nothing to hand out, so even columns with a given width go down to their minimum
    // here.
    if (total == minimumSum) {
        std::copy(minimum, minimum + n, out);
        return true;
    }
    std::vector<char> open(size_t(n), 0), still(size_t(n), 0);
    int64_t given = 0, openRequested = 0, openMinimum = 0;
    int32_t openCount = 0;
    for (int32_t i = 0; i < n; ++i) {
        // An open column carries its preferred size under the flag, and this is the weight it gets
        // when spare room is shared.
        const int32_t r = lengthNumber(requested[i] & ~LENGTH_NOT_GIVEN);
        if (isGiven(requested[i])) {
            out[i] = r;
            given += r;
        } else {
            open[size_t(i)] = 1;
            ++openCount;
            openRequested += r;
            openMinimum += minimum[i];
            out[i] = minimum[i];
        }
    }
    // When the given widths alone exceed total, the open columns stay at their minimum. The second
    // test also guards the division below.
    if (total >= given && openRequested > 0) {
        const int64_t spare = int64_t(total) - openMinimum - given;
        int64_t exact = 0, stillRequested = 0, stillMinimum = 0;
        for (int32_t i = 0; i < n; ++i) {
            if (!open[size_t(i)])
                continue;
            const int64_t r = lengthNumber(requested[i] & ~LENGTH_NOT_GIVEN), m = minimum[i];
            // Columns whose share would reach their request get just the request, and the others
            // divide what that frees. Total 300, minimums 50 and 50, requests 60 and 400, both
            // open: spare is 200, the first would get 50 + 26 and so settles at 60, while the
            // second would get 50 + 173 and waits for the next loop.
            if (m + spare * r / openRequested >= r) {
                out[i] = int32_t(r);
                exact += r;
            } else {
                still[size_t(i)] = 1;
                stillRequested += r;
                stillMinimum += m;
            }
        }
        // In the example above this is 300 - 60 - 50 = 190, all of which goes to the second
        // column: 50 + 190 = 240. It can be negative when the minimums do not fit.
        const int64_t left = int64_t(total) - given - exact - stillMinimum;
        for (int32_t i = 0; i < n && stillRequested > 0; ++i) {
            if (!still[size_t(i)])
                continue;
            const int64_t r = lengthNumber(requested[i] & ~LENGTH_NOT_GIVEN);
            // Never below what the column's content needs.
            out[i] = clampSize(std::max<int64_t>(minimum[i], minimum[i] + left * r / stillRequested));
        }
    }
    int64_t sum = 0;
    for (int32_t i = 0; i < n; ++i)
        sum += out[i];
    // A negative rest is nobody's: the table is wider than it may be and scrolls.
    const int64_t rest = int64_t(total) - sum;
    if (rest <= 0)
        return true;
    // Room left over goes to the open columns, or to all of them when every width is given: two
    // given columns of 100 in a total of 301 become 150 and 151.
    const int32_t sharing = openCount ? openCount : n;
    int32_t last = -1;
    for (int32_t i = 0; i < n; ++i) {
        if (openCount == 0 || open[size_t(i)]) {
            out[i] = clampSize(int64_t(out[i]) + rest / sharing);
            last = i;
        }
    }
    out[last] = clampSize(int64_t(out[last]) + rest % sharing);
    return true;
}

// A null row is stored too, because a row's index in rows_ is its row number in the grid. The
// model keeps the pointer and writes through it later, so the box must outlive its use here.
// firstCell is an index into cells_, which is why a row has to be added before its cells.
bool TableModel::addRow(TableRowBox* row)
{
    if (row) {
        row->firstCell = int32_t(cells_.size());
        row->cellCount = 0;
    }
    rows_.push_back(row);
    return true;
}

// Cells go to the row added last, so the row numbers in cellRow_ never decrease; computeGrid
// relies on this to walk the cells once.
bool TableModel::addCell(TableCellBox* cell)
{
    if (!cell)
        return false;
    // A cell that comes before any row gets a null row of its own, so its row number is 0 rather
    // than -1.
    if (rows_.empty())
        addRow(nullptr);
    cells_.push_back(cell);
    cellRow_.push_back(int32_t(rows_.size()) - 1);
    if (rows_.back())
        ++rows_.back()->cellCount;
    return true;
}

// Places each cell in the first free column of its row, stepping over columns held by row spans
// from above. It must succeed before borders, rowHeights or the width step over the cells, which
// index by the column and row set here. An empty table, too large a grid or overlapping spans give
// false and leave columns_ and rowCount_ at 0, so those steps refuse as well.
bool TableModel::computeGrid(int32_t& columns, int32_t& rows)
{
    columns = rows = 0;
    columns_ = rowCount_ = 0;
    joined_.clear();
    const int32_t rowTotal = int32_t(rows_.size());
    if (rowTotal == 0 || cells_.empty())
        return false;
    // A cell in row 0, column 0 with a row span of 2 sets entry 0 to 2. In row 1 the column is
    // still busy, as 2 > 1, so that row's first cell moves to column 1; in row 2 it is free again.
    std::vector<int32_t> busyUntil; // per column: the first row no span covers
    int32_t widest = 0;
    size_t next = 0;
    for (int32_t r = 0; r < rowTotal; ++r) {
        int32_t end = 0;
        for (; next < cells_.size() && cellRow_[next] == r; ++next) {
            TableCellBox& cell = *cells_[next];
            cell.columnSpan = std::clamp(cell.columnSpan, 1, MAX_COLUMN_SPAN);
            // The clamped span is written back to the cell, so later steps can count on it ending
            // inside the table: a span of 5 in row 2 of 4 becomes 2.
            cell.rowSpan = std::clamp(cell.rowSpan, 1, rowTotal - r);
            int32_t c = end;
            while (size_t(c) < busyUntil.size() && busyUntil[size_t(c)] > r)
                ++c;
            const int64_t last = int64_t(c) + cell.columnSpan;
            // Tested before busyUntil grows, so that huge column spans cannot claim memory beyond
            // the grid limit.
            if (last * rowTotal > MAX_TABLE_GRID_CELLS)
                return false;
            if (busyUntil.size() < size_t(last))
                busyUntil.resize(size_t(last), 0);
            for (int32_t k = c; k < last; ++k) {
                // Only the first column was searched for a free place. If column 1 is held from
                // above, a cell of two columns starting in the free column 0 runs into it.
                if (busyUntil[size_t(k)] > r)
                    return false; // overlapping spans
                busyUntil[size_t(k)] = r + cell.rowSpan;
            }
            cell.column = c;
            cell.row = r;
            end = int32_t(last);
            widest = std::max(widest, end);
        }
        if (int64_t(widest) * rowTotal > MAX_TABLE_GRID_CELLS)
            return false;
    }
    if (widest == 0)
        return false;
    columns = columns_ = widest;
    rows = rowCount_ = rowTotal;
    // The rows a span joins to the next, counted once per grid.
    std::vector<int32_t> starts(size_t(rowTotal) + 1, 0);
    // Each span adds 1 at its first row and takes it off at its last, so the running sum below is
    // positive just where a row is tied to the next. A cell in row 1 with a span of 3 marks rows 1
    // and 2, and a break after row 3 stays possible.
    for (const TableCellBox* cell : cells_) {
        if (cell->rowSpan > 1) {
            ++starts[size_t(cell->row)];
            --starts[size_t(std::min(cell->row + cell->rowSpan - 1, rowTotal))];
        }
    }
    joined_.assign(size_t(rowTotal), 0);
    int32_t open = 0;
    for (int32_t r = 0; r < rowTotal; ++r) {
        open += starts[size_t(r)];
        joined_[size_t(r)] = open > 0 ? 1 : 0;
    }
    return true;
}

// Rows merge the table's format first and cells then merge their row's, so the table's settings
// reach the cells by way of the rows; the loops cannot change places. The row is looked up through
// cellRow_, so the grid need not be computed yet.
void TableModel::inheritStyles()
{
    if (!table_)
        return;
    for (TableRowBox* row : rows_) {
        if (row)
            row->format.mergeBox(table_->format, EDGE_ALL);
    }
    for (size_t i = 0; i < cells_.size(); ++i) {
        const TableRowBox* row = rows_[size_t(cellRow_[i])];
        // A cell whose row is null has no format in between and merges the table's directly.
        cells_[i]->format.mergeBox(row ? row->format : table_->format, EDGE_ALL);
        cells_[i]->format.replaceUngivenPaddings(table_->cellPadding);
    }
}

// The border before each column (row) and after the last: the widest of
// the cells' borders that touch it.
std::vector<int32_t> TableModel::borders(TableAxis axis) const
{
    // Returns one entry more than there are columns or rows. Neighbours share the line between
    // them: a right border of 3 beside a left border of 1 makes a single border of 3. Edges 1 and
    // 3 are the leading and trailing ones across, 0 and 2 down.
    const bool across = axis == AXIS_HORIZONTAL;
    const int32_t n = across ? columns_ : rowCount_;
    std::vector<int32_t> out(size_t(n) + 1, 0);
    for (const TableCellBox* cell : cells_) {
        const int32_t first = across ? cell->column : cell->row;
        const int32_t span = across ? cell->columnSpan : cell->rowSpan;
        const BoxEdge& lead = cell->format.edges[across ? 1 : 0];
        const BoxEdge& trail = cell->format.edges[across ? 3 : 2];
        int32_t& before = out[size_t(first)];
        int32_t& after = out[size_t(std::min(first + span, n))];
        before = std::max(before, borderPixels(lead));
        after = std::max(after, borderPixels(trail));
    }
    return out;
}

// On entry width is the room offered, on success the width the table got; on failure it is
// unchanged. For each column the cells are boiled down to a minimum, a requested size and whether
// a width was given, and finishColumns does the rest.
bool TableModel::columnWidths(int32_t& width, int32_t fontSize)
{
    if (!table_ || columns_ <= 0)
        return false;
    const std::vector<int32_t> borders = this->borders(AXIS_HORIZONTAL);
    int64_t borderSum = 0;
    for (int32_t b : borders)
        borderSum += b;
    const bool tableGiven = isGiven(table_->requestedWidth);
    // Without a width of its own the table takes the offered room as a target, which tableWidth
    // then treats as a ceiling and not as a size to fill.
    const int32_t target = tableGiven ? std::max(0, resolveLength(table_->requestedWidth, fontSize, width)) : width;
    const int32_t inner = clampSize(int64_t(target) - borderSum);
    std::vector<int32_t> minimum(size_t(columns_), 0), requested(size_t(columns_), 0);
    std::vector<char> columnGiven(size_t(columns_), 0);
    for (int32_t pass = 0; pass < 2; ++pass) {
        // Single columns first, so that spans share what is still missing.
        for (const TableCellBox* cell : cells_) {
            if ((cell->columnSpan > 1) != (pass == 1))
                continue;
            const bool given = isGiven(cell->requestedWidth);
            int64_t value = given ? resolveLength(cell->requestedWidth, fontSize, inner)
                                  : lengthNumber(cell->requestedWidth & ~LENGTH_NOT_GIVEN);
            const int64_t paddings = int64_t(resolveLength(cell->format.edges[1].padding, fontSize, inner)) +
                                     resolveLength(cell->format.edges[3].padding, fontSize, inner);
            const bool percent =
                given && (cell->requestedWidth & uint32_t(LENGTH_UNIT_MASK)) == uint32_t(LENGTH_UNIT_PERCENT);
            // A percentage already includes the paddings, while other widths have them added: with
            // paddings of 20, a percentage that comes to 200 stays 200, but a plain width of 200
            // becomes 220.
            value = percent ? std::max(value, paddings) : value + paddings;
            // A cell without a width may narrow to its widest word, so that
            // its text wraps rather than the table growing past the page.
            const int64_t content = paddings + cell->minimumContentWidth;
            // A percentage is of a table that may itself grow past the page:
            // it never narrows the cell below its widest word.
            int64_t cellRequested = value, cellMinimum = percent ? content : std::min(value, content);
            // A given width is raised to what the content needs. Without one, a preferred 300, a
            // widest word of 60 and paddings of 10 make a request of 310 and a minimum of 70.
            if (given)
                cellRequested = std::max(value, content);
            const int32_t first = cell->column;
            const int32_t last = std::min(cell->column + cell->columnSpan, columns_) - 1;
            if (first == last) {
                minimum[size_t(first)] = std::max(minimum[size_t(first)], clampSize(cellMinimum));
                requested[size_t(first)] = std::max(requested[size_t(first)], clampSize(cellRequested));
                // One cell with a width marks the whole column. shareRest then passes it over as
                // long as the span has an unmarked column, and distributeWidths takes its
                // requested size as settled.
                columnGiven[size_t(first)] |= given ? 1 : 0;
                continue;
            }
            // The borders between the spanned columns belong to the cell too. Columns with
            // minimums 30 and 40 and a border of 2 between them offer 72; a cell that needs 100
            // adds 14 to each if neither is marked.
            int64_t haveMinimum = 0, haveRequested = 0;
            for (int32_t k = first; k <= last; ++k) {
                haveMinimum += minimum[size_t(k)] + (k > first ? borders[size_t(k)] : 0);
                haveRequested += requested[size_t(k)] + (k > first ? borders[size_t(k)] : 0);
            }
            const int32_t n = last - first + 1;
            shareRest(cellMinimum - haveMinimum, minimum.data() + first, columnGiven.data() + first, n);
            shareRest(cellRequested - haveRequested, requested.data() + first, columnGiven.data() + first, n);
            // The two rests are shared separately, so a minimum can overtake its request. Minimums
            // 30 and 30, requests 30 and 100, and a span needing 100 and asking 130, without
            // borders, give minimums of 50 and 50 but leave the first request at 30. As
            // distributeWidths gives marked columns their request, it must not be the smaller.
            for (int32_t k = first; k <= last; ++k)
                requested[size_t(k)] = std::max(requested[size_t(k)], minimum[size_t(k)]);
        }
    }
    return finishColumns(width, target, tableGiven, borders, minimum, requested, columnGiven);
}

// The common end of both columnWidths: sums the columns, picks the table's width, splits it and
// places the boxes. The callers have already checked that table_ is set and columns_ is positive.
bool TableModel::finishColumns(int32_t& width, int32_t target, bool tableGiven, const std::vector<int32_t>& borders,
                               const std::vector<int32_t>& minimum, const std::vector<int32_t>& requested,
                               const std::vector<char>& columnGiven)
{
    int64_t borderSum = 0;
    for (int32_t b : borders)
        borderSum += b;
    int64_t preferred = borderSum, least = borderSum;
    std::vector<uint32_t> marked(size_t(columns_), 0u);
    for (int32_t i = 0; i < columns_; ++i) {
        preferred += requested[size_t(i)];
        least += minimum[size_t(i)];
        // Size and flag go in one word, the form distributeWidths reads; the flag marks columns
        // where no cell gave a width.
        marked[size_t(i)] = uint32_t(requested[size_t(i)]) | (columnGiven[size_t(i)] ? 0u : LENGTH_NOT_GIVEN);
    }
    // The total includes the borders, as preferred and least do, so they come off again before the
    // columns share it.
    const int32_t total = tableWidth(target, !tableGiven, clampSize(preferred), clampSize(least));
    columnSizes_.assign(size_t(columns_), 0);
    if (!distributeWidths(clampSize(int64_t(total) - borderSum), minimum.data(), marked.data(), columnSizes_.data(),
                          columns_))
        return false;
    if (!place(AXIS_HORIZONTAL, columnSizes_, borders))
        return false;
    width = table_->box.width;
    return true;
}

// Finds the widths from gathered needs instead of the cells, and sets columns_ itself, so
// computeGrid is not required first. Percent widths were kept as such and are resolved here, where
// the table's inner width is known.
bool TableModel::columnWidths(int32_t& width, int32_t fontSize, const ColumnNeeds& needs)
{
    const int32_t n = needs.columns();
    if (!table_ || n <= 0 || needs.borders.size() < size_t(n) + 1)
        return false;
    columns_ = n;
    const bool tableGiven = isGiven(table_->requestedWidth);
    const int32_t target = tableGiven ? std::max(0, resolveLength(table_->requestedWidth, fontSize, width)) : width;
    // The list can be longer than needed, because addCell widens it even for a span it does not
    // record; place insists on exactly n + 1 entries.
    const std::vector<int32_t> borders(needs.borders.begin(), needs.borders.begin() + n + 1);
    int64_t borderSum = 0;
    for (int32_t b : borders)
        borderSum += b;
    const int32_t inner = clampSize(int64_t(target) - borderSum);
    // As columnWidths over the cells: single columns, then the spans in order.
    std::vector<int32_t> minimum(size_t(n), 0), requested(size_t(n), 0);
    std::vector<char> columnGiven(size_t(n), 0);
    // Columns reached by spans alone have no entry here and start from zero.
    for (size_t c = 0; c < needs.minimum.size(); ++c) {
        minimum[c] = needs.minimum[c];
        requested[c] = needs.requested[c];
        if (needs.percent[c])
            requested[c] = std::max(requested[c], clampSize(resolveLength(needs.percent[c], fontSize, inner)));
        columnGiven[c] = needs.given[c];
    }
    needs.forEachSpan([&](const SpanNeed& span) {
        const int32_t first = span.first, last = std::min(span.last, n - 1);
        if (first > last)
            return;
        int64_t cellRequested = span.requested;
        if (span.percent)
            cellRequested = std::max<int64_t>(cellRequested, resolveLength(span.percent, fontSize, inner));
        int64_t haveMinimum = 0, haveRequested = 0;
        for (int32_t k = first; k <= last; ++k) {
            haveMinimum += minimum[size_t(k)] + (k > first ? borders[size_t(k)] : 0);
            haveRequested += requested[size_t(k)] + (k > first ? borders[size_t(k)] : 0);
        }
        const int32_t count = last - first + 1;
        shareRest(span.minimum - haveMinimum, minimum.data() + first, columnGiven.data() + first, count);
        shareRest(cellRequested - haveRequested, requested.data() + first, columnGiven.data() + first, count);
        for (int32_t k = first; k <= last; ++k)
            requested[size_t(k)] = std::max(requested[size_t(k)], minimum[size_t(k)]);
    });
    return finishColumns(width, target, tableGiven, borders, minimum, requested, columnGiven);
}

// Spans can reach past the last single column: single cells in columns 0 and 1 and a span over
// columns 1 to 3 make four.
int32_t ColumnNeeds::columns() const
{
    int32_t n = int32_t(minimum.size());
    forEachSpan([&n](const SpanNeed& s) { n = std::max(n, s.last + 1); });
    return n;
}

// Folds one cell into the running needs, so that the cell itself is not required when widths are
// computed. The cell must already have its column. It answers false, before changing anything, for
// a row span, for a column or column span out of range, and for percent paddings, which cannot be
// resolved without the table's width.
bool ColumnNeeds::addCell(const TableCellBox& cell, int32_t fontSize, bool keepSpan, size_t row)
{
    const uint32_t percentUnit = uint32_t(LENGTH_UNIT_PERCENT);
    const uint32_t unit = uint32_t(LENGTH_UNIT_MASK);
    const bool given = isGiven(cell.requestedWidth);
    const bool percentWidth = given && (cell.requestedWidth & unit) == percentUnit;
    const uint32_t lead = cell.format.edges[1].padding, trail = cell.format.edges[3].padding;
    if (cell.rowSpan > 1 || cell.column < 0 || cell.columnSpan < 1 ||
        ((lead & ~LENGTH_NOT_GIVEN) & unit) == percentUnit || ((trail & ~LENGTH_NOT_GIVEN) & unit) == percentUnit)
        return false;
    // As columnWidths takes a cell: only a percent width depends on the
    // table's width, and it is kept as such.
    const int64_t paddings = int64_t(resolveLength(lead, fontSize, 0)) + resolveLength(trail, fontSize, 0);
    // A percent width adds nothing yet but its paddings. With paddings of 10 and a widest word of
    // 60 the cell requests 70 for now, and a percentage that later comes to 200 raises that to 200
    // in columnWidths.
    const int64_t value = percentWidth ? paddings
                                       : (given ? resolveLength(cell.requestedWidth, fontSize, 0)
                                                : lengthNumber(cell.requestedWidth & ~LENGTH_NOT_GIVEN)) +
                                             paddings;
    const int64_t content = paddings + cell.minimumContentWidth;
    const int64_t cellRequested = given ? std::max(value, content) : value;
    const int64_t cellMinimum = percentWidth ? content : std::min(value, content);
    const size_t c = size_t(cell.column);
    const size_t last = c + size_t(cell.columnSpan) - 1;
    // The border after column last has the index last + 1, hence a size of last + 2.
    if (borders.size() < last + 2)
        borders.resize(last + 2, 0);
    borders[c] = std::max(borders[c], borderPixels(cell.format.edges[1]));
    borders[last + 1] = std::max(borders[last + 1], borderPixels(cell.format.edges[3]));
    if (cell.columnSpan > 1) {
        if (keepSpan)
            spans.push_back({cell.column, int32_t(last), clampSize(cellMinimum), clampSize(cellRequested),
                             percentWidth ? cell.requestedWidth : 0u, row});
        // With keepSpan unset the span's sizes are dropped, yet its borders have been counted and
        // the cell is still accepted.
        return true;
    }
    // The four lists grow together, so the size of minimum stands for them all, here and in
    // columnWidths.
    if (minimum.size() <= c) {
        minimum.resize(c + 1, 0);
        requested.resize(c + 1, 0);
        percent.resize(c + 1, 0);
        this->given.resize(c + 1, 0);
    }
    minimum[c] = std::max(minimum[c], clampSize(cellMinimum));
    requested[c] = std::max(requested[c], clampSize(cellRequested));
    // All percentages of a column are taken of the same inner width, so keeping the largest is
    // enough. Zero stands for none.
    if (percentWidth && (!percent[c] || lengthNumber(cell.requestedWidth) > lengthNumber(percent[c])))
        percent[c] = cell.requestedWidth;
    this->given[c] |= given ? 1 : 0;
    return true;
}

// Answers from the table computeGrid filled where it has an entry for r, and otherwise asks each
// cell. A span's last row does not block a break: rows 1 to 3 joined forbid one after 1 and 2, but
// not after 3.
bool TableModel::breakAllowedAfter(int32_t r) const
{
    if (r >= 0 && size_t(r) < joined_.size())
        return !joined_[size_t(r)];
    for (const TableCellBox* cell : cells_) {
        if (cell->row <= r && r < cell->row + cell->rowSpan - 1)
            return false;
    }
    return true;
}

// On entry height is the room left in the column, on success the height of the rows that are kept.
// It needs the grid and each cell's contentHeight. True with rowsThatFit at 0 means that not even
// the first group of joined rows fits here; this happens when topOfColumn is not set.
bool TableModel::rowHeights(int32_t& height, int32_t& rowsThatFit, int32_t fontSize, bool topOfColumn)
{
    rowsThatFit = 0;
    if (!table_ || rowCount_ <= 0)
        return false;
    const int32_t available = height;
    const std::vector<int32_t> borders = this->borders(AXIS_VERTICAL);
    std::vector<int32_t> sizes(size_t(rowCount_), 0);
    std::vector<char> given(size_t(rowCount_), 0);
    for (int32_t r = 0; r < rowCount_; ++r) {
        const TableRowBox* row = rows_[size_t(r)];
        if (row && isGiven(row->requestedHeight)) {
            sizes[size_t(r)] = std::max(0, resolveLength(row->requestedHeight, fontSize, available));
            given[size_t(r)] = 1;
        }
    }
    for (int32_t pass = 0; pass < 2; ++pass) {
        for (const TableCellBox* cell : cells_) {
            if ((cell->rowSpan > 1) != (pass == 1))
                continue;
            const bool cellGiven = isGiven(cell->requestedHeight);
            // A given height is a floor that taller content exceeds, and paddings are added to
            // either.
            int64_t value = cellGiven ? std::max(cell->contentHeight,
                                                 resolveLength(cell->requestedHeight, fontSize, available))
                                      : cell->contentHeight;
            value += int64_t(resolveLength(cell->format.edges[0].padding, fontSize, available)) +
                     resolveLength(cell->format.edges[2].padding, fontSize, available);
            const int32_t first = cell->row;
            const int32_t last = std::min(cell->row + cell->rowSpan, rowCount_) - 1;
            if (first == last) {
                sizes[size_t(first)] = std::max(sizes[size_t(first)], clampSize(value));
                given[size_t(first)] |= cellGiven ? 1 : 0;
                continue;
            }
            int64_t have = 0;
            for (int32_t k = first; k <= last; ++k)
                have += sizes[size_t(k)] + (k > first ? borders[size_t(k)] : 0);
            // Cells of one row have been counted by now, so a spanning cell adds just what its
            // rows and the borders between them still lack, to rows without a given height first.
            shareRest(value - have, sizes.data() + first, given.data() + first, last - first + 1);
        }
    }
    // Rows from the top while they fit, ending where no span joins two rows.
    int64_t running = borders[0];
    int32_t fit = 0;
    for (int32_t r = 0; r < rowCount_; ++r) {
        running += sizes[size_t(r)] + borders[size_t(r) + 1];
        if (running > available)
            break;
        // With 100 of room, no borders and three rows of 40, the last two joined, row 0 sets fit
        // to 1, row 1 still fits but may not be parted from row 2, and row 2 reaches 120. One row
        // is kept.
        if (r == rowCount_ - 1 || breakAllowedAfter(r))
            fit = r + 1;
    }
    // A first row group taller than a whole column stays (clipped) rather
    // than going on to the next page for ever.
    if (fit == 0 && topOfColumn) {
        fit = rowCount_;
        for (int32_t r = 0; r < rowCount_; ++r) {
            if (breakAllowedAfter(r)) {
                fit = r + 1;
                break;
            }
        }
    }
    // The table's own height matters only once all its rows are here. What it has beyond the rows
    // goes to those without a given height: 50 spare with two such rows adds 25 to each. If every
    // row has a height, none is stretched.
    if (fit == rowCount_ && isGiven(table_->requestedHeight)) {
        int64_t used = 0;
        for (int32_t r = 0; r < rowCount_; ++r)
            used += sizes[size_t(r)] + borders[size_t(r)];
        used += borders[size_t(rowCount_)];
        const int64_t spare = int64_t(resolveLength(table_->requestedHeight, fontSize, available)) - used;
        int32_t open = 0;
        for (int32_t r = 0; r < rowCount_; ++r)
            open += given[size_t(r)] ? 0 : 1;
        if (spare > 0 && open > 0)
            shareRest(spare, sizes.data(), given.data(), rowCount_);
    }
    // Rows that do not fit take no room.
    std::vector<int32_t> kept = sizes, keptBorders = borders;
    // The border after the last kept row stays, since zeroing starts one entry later, and closes
    // the part that is shown.
    for (int32_t r = fit; r < rowCount_; ++r) {
        kept[size_t(r)] = 0;
        keptBorders[size_t(r) + 1] = 0;
    }
    // Holds the full heights, including those of rows that do not fit, unlike the sizes passed to
    // place.
    rowSizes_ = sizes;
    if (!place(AXIS_VERTICAL, kept, keptBorders))
        return false;
    rowsThatFit = fit;
    height = table_->box.height;
    return true;
}

// Turns sizes and the borders around them into positions along one axis; borders must have one
// entry more than sizes. starts_ and ends_ are reused for both axes and so describe the one placed
// last.
bool TableModel::place(TableAxis axis, const std::vector<int32_t>& sizes, const std::vector<int32_t>& borders)
{
    const size_t n = sizes.size();
    if (n == 0 || borders.size() != n + 1)
        return false;
    starts_.assign(n, 0);
    ends_.assign(n, 0);
    // Borders 2, 1, 2 and sizes 50, 30 give starts 2 and 53, ends 52 and 83, and an extent of 85.
    // A cell over both gets 81, the border between them included.
    int64_t d = borders[0];
    for (size_t i = 0; i < n; ++i) {
        starts_[i] = clampSize(d);
        d += sizes[i];
        ends_[i] = clampSize(d);
        d += borders[i + 1];
    }
    const int32_t extent = clampSize(d);
    const bool across = axis == AXIS_HORIZONTAL;
    for (TableCellBox* cell : cells_) {
        // The clamps keep the index inside starts_ and ends_ when a cell lies outside the sizes
        // given, as columns_ may come from gathered needs rather than this grid.
        const int32_t first = std::clamp(across ? cell->column : cell->row, 0, int32_t(n) - 1);
        const int32_t span = across ? cell->columnSpan : cell->rowSpan;
        const int32_t last = std::clamp(first + span - 1, first, int32_t(n) - 1);
        const int32_t start = starts_[size_t(first)], size = ends_[size_t(last)] - start;
        if (across) {
            cell->box.x = start;
            cell->box.width = size;
        } else {
            cell->box.y = start;
            cell->box.height = size;
        }
    }
    for (size_t r = 0; r < rows_.size(); ++r) {
        TableRowBox* row = rows_[r];
        if (!row)
            continue;
        // Across, a row takes the table's whole extent with the outer borders; down, it covers its
        // own size without them.
        if (across) {
            row->box.x = 0;
            row->box.width = extent;
        } else if (r < n) {
            row->box.y = starts_[r];
            row->box.height = ends_[r] - starts_[r];
        }
    }
    if (table_) {
        if (across) {
            table_->box.x = 0;
            table_->box.width = extent;
        } else {
            table_->box.y = 0;
            table_->box.height = extent;
        }
    }
    return true;
}

// Copies all that is needed to go on from this row. The answer is true only if the parser state
// was saved whole and the copied elements have the same depth as the record's; after false the
// checkpoint is partly filled and must not be restored.
bool RowCheckpoint::take(TokenSource& source, const PageRecord& record, const DisplayListCursor& at, int32_t rowNumber)
{
    style = record.style;
    cursor = at;
    row = rowNumber;
    parserState.clear();
    elements.copyFrom(record.elements);
    return source.saveState(parserState) && parserState.ok() && elements.depth() == record.elements.depth();
}

// The parser state goes first, so that if it cannot be assigned the record's elements and style
// are still untouched. The cursor and row are not put into the record; the caller takes them from
// the checkpoint.
bool RowCheckpoint::restoreInto(PageRecord& record) const
{
    if (!record.parserState.assign(parserState))
        return false;
    record.elements.copyFrom(elements);
    record.style = style;
    return record.elements.depth() == elements.depth();
}

} // namespace engine
