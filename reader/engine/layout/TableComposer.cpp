// Table composition: the table's items are read to its end, every cell is
// composed once at the column's width to learn its content widths and once
// at its final width to learn its height, the rows that fit are placed and
// kept; a table that does not fit goes on on the next page from the
// checkpoint of its first row left over. The rows read for a table that goes
// on are kept with their first compositions, and a later page of the table
// that starts at one of them takes them from there: it composes only the
// rows it shows. The page on which the table ends reads its rows again, as
// what follows the table is read on from its end. A page that begins at a
// row before the kept ones (paging back) reads only as far as the first
// kept row its reading reaches in the same state, and takes the kept rows
// from there on.
#include "reader/engine/layout/TableComposer.h"

#include "reader/engine/markup/TagTable.h"
#include "reader/engine/markup/TokenSource.h"
#include "reader/engine/layout/LayoutEngine.h"
#include "reader/engine/layout/TableCache.h"
#include "reader/engine/layout/TableLayout.h"

#include "foundation/ui/Canvas.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

namespace engine {

namespace {

// Cells are composed in a column this high: a cell never runs out of room;
// the table decides what of it the page shows.
constexpr int32_t CELL_HEIGHT = 1 << 24;

bool append(DisplayList& to, const DisplayListCursor& at)
{
    DisplayListCursor next = at;
    next.advance();
    return to.appendRange(at, next);
}

// The cell's own end control, past those of the tables inside it.
DisplayListCursor cellEnd(DisplayList& list)
{
    int32_t depth = 0;
    DisplayListCursor c = DisplayListCursor::atStart(list);
    for (; !c.isAtEnd(); c.advance()) {
        const uint32_t control = controlKind(list, c);
        if (c.kind() == ITEM_TABLE_BOX)
            ++depth;
        else if (control == CONTROL_END_OF_TABLE)
            --depth;
        else if (control == CONTROL_END_OF_CELL && depth <= 0)
            break;
    }
    return c;
}

// A cell as this page places it.
struct CellWork {
    TableRead* owner = nullptr;
    TableCellRead* read = nullptr;
    uint32_t index = 0; // in the read
    TableCellBox box;
    std::unique_ptr<DisplayList> composed;
    int32_t contentHeight = 0;
};

struct RowWork {
    const TableRowRead* read = nullptr;
    TableRowBox box;
    uint32_t firstCell = 0; // of the placement's cells
    uint32_t cellCount = 0;
};

// The table as this page places it, from one row of its read on.
struct Placement {
    TableBox box;
    std::vector<RowWork> rows;
    std::vector<CellWork> cells;
    ElementStyle before; // in force at the table's box
    int32_t width = 0;
    int32_t height = 0;
    int32_t fit = 0;
    foundation::Point origin;
    bool kept = false; // the rows come from a kept read: nothing before them was read here
    // Only the rows before end are modelled (a kept read whose column needs
    // are known); refused when that cannot give what all rows would.
    bool cut = false;
    enum class Refusal { None, FewRows, Other } refused = Refusal::None;
    // The rows begin in the style the read's own did, and every cell of it
    // is measured as that read measured it: the styles are the read's.
    bool intact = false;
    TableRead* read = nullptr;

    // The style in force where row n begins (n = the row count: after the
    // last), as the items come; calls with each cell and the style it
    // begins in on the way.
    template <class Visit>
    ElementStyle styleAtRow(size_t n, Visit visit)
    {
        if (intact)
            return n < rows.size() ? rows[n].read->startStyle : read->endStyle;
        ElementStyle style = before;
        if (!kept)
            read->leadTrace.applyTo(style);
        for (size_t r = 0; r < n && r < rows.size(); ++r) {
            const RowWork& row = rows[r];
            if (!kept)
                const_cast<TableRowRead*>(row.read)->startStyle = style;
            row.read->leadTrace.applyTo(style);
            for (uint32_t i = row.firstCell; i < row.firstCell + row.cellCount; ++i) {
                visit(r, cells[i], style);
                cells[i].read->trace.applyTo(style);
            }
            row.read->tailTrace.applyTo(style);
        }
        if (!kept && n >= rows.size())
            read->endStyle = style;
        return style;
    }
    ElementStyle styleAtRow(size_t n)
    {
        return styleAtRow(n, [](size_t, CellWork&, const ElementStyle&) {});
    }
};

// Every item of a cell is moved by the cell's content origin.
void shiftGeometry(DisplayList& list, int32_t dx, int32_t dy)
{
    for (uint32_t i = 0; i < list.storeCount(ITEM_LINE_BOX); ++i) {
        LineBox& line = list.record<LineBox>(i);
        line.x += dx;
        line.y += dy;
    }
    for (uint32_t i = 0; i < list.storeCount(ITEM_TABLE_BOX); ++i) {
        TableBox& table = list.record<TableBox>(i);
        table.box.x += dx;
        table.box.y += dy;
        table.visible.x += dx;
        table.visible.y += dy;
    }
    for (uint32_t i = 0; i < list.storeCount(ITEM_TABLE_ROW); ++i) {
        list.record<TableRowBox>(i).box.x += dx;
        list.record<TableRowBox>(i).box.y += dy;
    }
    for (uint32_t i = 0; i < list.storeCount(ITEM_TABLE_CELL); ++i) {
        list.record<TableCellBox>(i).box.x += dx;
        list.record<TableCellBox>(i).box.y += dy;
    }
}

void trace(StyleTrace& into, DisplayList& list)
{
    for (DisplayListCursor c = DisplayListCursor::atStart(list); !c.isAtEnd(); c.advance())
        into.follow(list, c);
}

// What a kept read is tried with, and what it gives back if it is not used.
struct RecordState {
    ElementStyle style;
    ElementStack elements;
    foundation::ByteStream parserState;
    uint32_t start = 0;

    bool take(const PageRecord& record)
    {
        style = record.style;
        elements.copyFrom(record.elements);
        start = record.start;
        return parserState.assign(record.parserState);
    }
    bool restore(PageRecord& record) const
    {
        record.style = style;
        record.elements.copyFrom(elements);
        record.start = start;
        return record.parserState.assign(parserState);
    }
};

// Where a read of the table's items stands, so that it can stop at a row
// and go on from there.
struct Reading {
    DisplayListCursor c;
    int32_t depth = 1;
    int32_t rows = 0;
    bool pending = true; // row 0 starts after the table's own items
};

enum class ReadEnd : uint8_t { Failed, Ended, Joins };

void moveRow(TableRowRead& to, TableRowRead& from)
{
    to.box = from.box;
    to.entry = from.entry;
    to.hasBox = from.hasBox;
    to.lead.takeFrom(from.lead);
    to.leadTrace = from.leadTrace;
    to.cells = std::move(from.cells);
    to.tail.takeFrom(from.tail);
    to.tailTrace = from.tailTrace;
    to.position = from.position;
    to.startStyle = from.startStyle;
    to.listIndex = from.listIndex;
    to.resume = from.resume;
    to.resumeHash = from.resumeHash;
}

void moveCell(TableCellRead& to, TableCellRead& from)
{
    to.entry = from.entry;
    to.content.takeFrom(from.content);
    to.trace = from.trace;
    to.measured = from.measured;
    to.measuredWidth = from.measuredWidth;
    to.measuredStyle = from.measuredStyle;
    to.styleAfter = from.styleAfter;
}

bool copyCheckpoint(RowCheckpoint& to, const RowCheckpoint& from)
{
    to.style = from.style;
    to.cursor = from.cursor;
    to.elements.copyFrom(from.elements);
    to.row = from.row;
    return to.parserState.assign(from.parserState) && to.elements.depth() == from.elements.depth();
}

void moveCheckpoint(RowCheckpoint& to, RowCheckpoint& from)
{
    to.style = from.style;
    to.cursor = from.cursor;
    to.parserState.takeFrom(from.parserState);
    to.elements.takeFrom(from.elements);
    to.row = from.row;
}

// The fields of a read's style that no item of the table sets: every
// checkpoint of a read has those of the style its page began the table in.
void takeStartFields(ElementStyle& style, const ElementStyle& from)
{
    style.displayKind = from.displayKind;
    style.breakAtStart = from.breakAtStart;
    style.breakAtEnd = from.breakAtEnd;
    style.pageColor = from.pageColor;
}

// The rows of part (read here up to where the kept read goes on) before the
// kept read's rows from row join on: the kept read becomes the read of the
// table from part's first row, as reading every row here would have made
// it. Its rows before join are dropped (part read them again); its
// checkpoints take the fields of before that no item sets.
void joinRows(TableRead& part, TableRead& kept, size_t join, const ElementStyle& before)
{
    size_t droppedCells = 0;
    for (size_t r = 0; r < join; ++r)
        droppedCells += kept.rows[r].cells.size();
    size_t droppedPoints = 0;
    while (droppedPoints < kept.checkpoints.size() && kept.checkpoints[droppedPoints].row < int32_t(join))
        ++droppedPoints;
    for (size_t i = 0; i < join; ++i)
        kept.rows.pop_front();
    for (size_t i = 0; i < droppedCells; ++i)
        kept.cells.pop_front();
    for (size_t i = 0; i < droppedPoints; ++i)
        kept.checkpoints.pop_front();
    kept.boxes.erase(kept.boxes.begin(), kept.boxes.begin() + std::ptrdiff_t(droppedCells));
    for (TableRowRead& row : kept.rows) {
        for (size_t& cell : row.cells)
            cell = cell - droppedCells + part.cells.size();
        if (row.resume >= 0)
            row.resume = int32_t(size_t(row.resume) - droppedPoints + part.checkpoints.size());
    }
    for (RowCheckpoint& point : kept.checkpoints) {
        point.row = int32_t(size_t(point.row) - join + part.rows.size());
        takeStartFields(point.style, before);
    }
    for (size_t i = part.rows.size(); i-- > 0;) {
        kept.rows.emplace_front();
        moveRow(kept.rows.front(), part.rows[i]);
    }
    for (size_t i = part.cells.size(); i-- > 0;) {
        kept.cells.emplace_front();
        moveCell(kept.cells.front(), part.cells[i]);
    }
    kept.boxes.insert(kept.boxes.begin(), part.boxes.begin(), part.boxes.end());
    for (size_t i = part.checkpoints.size(); i-- > 0;) {
        kept.checkpoints.emplace_front();
        moveCheckpoint(kept.checkpoints.front(), part.checkpoints[i]);
    }
    kept.box = part.box;
    kept.entry = part.entry;
    kept.lead.takeFrom(part.lead);
    kept.leadTrace = part.leadTrace;
    kept.chainIntact = false;
    kept.needsFrom.clear();
    kept.spanNeeds.clear();
    kept.resumes.clear();
}

class Composer {
public:
    Composer(TableComposition& t, TokenSource& source, foundation::Canvas& canvas, int32_t baseFontSize,
             TableCache* cache)
        : t_(t), engine_(t.engine), list_(t.context.list), record_(t.context.record), source_(source),
          canvas_(canvas), baseFontSize_(baseFontSize), cache_(cache)
    {
    }

    TableOutcome run();

private:
    ReadEnd readTable(TableRead& read, Reading& at, DisplayListCursor& end, const TableRead* joinable,
                      size_t& joinRow);
    bool joinsAt(const TableRead& kept, const RowCheckpoint& point, size_t& row) const;
    TableOutcome fromJoined(TableRead& read, TableRead* kept, size_t joinRow, const ElementStyle& before,
                            int32_t alignment, bool& used);
    bool takeCheckpoint(TableRead& read, int32_t row);
    bool split(TableRead& read, const DisplayListCursor& end);
    void markResumes(TableRead& read);
    bool composeCell(CellWork& cell, const ElementStyle& styleAtStart, int32_t width, bool final);
    TableOutcome place(TableRead& read, size_t first, size_t end, const ElementStyle& before, int32_t alignment,
                       Placement& out);
    TableOutcome placeKept(TableRead& read, size_t first, const ElementStyle& before, int32_t alignment,
                           Placement& out);
    void gatherNeeds(TableRead& read, const Placement& placement);
    bool assemble(DisplayList& out, Placement& placement);
    TableOutcome finishRead(TableRead& read, Placement& placement, const DisplayListCursor& end, bool joined = false);
    TableOutcome finishKept(TableRead& read, Placement& placement);
    TableOutcome replaceItems(DisplayList& built, uint32_t keep, bool allFit, const DisplayListCursor* end,
                              Placement& placement);
    TableOutcome fromKept(const ElementStyle& before, int32_t alignment, bool& used, bool& endsHere);
    int32_t fontSize() const { return baseFontSize_ + record_.style.font.size; }
    int32_t enclosingAlignment(const ElementStyle& before);

    TableComposition& t_;
    LayoutEngine& engine_;
    DisplayList& list_;
    PageRecord& record_;
    TokenSource& source_;
    foundation::Canvas& canvas_;
    int32_t baseFontSize_;
    TableCache* cache_;
    ElementStyle flow_; // the style after the items read so far
    DisplayList measuring_;
};

bool Composer::takeCheckpoint(TableRead& read, int32_t row)
{
    read.checkpoints.emplace_back();
    RowCheckpoint& point = read.checkpoints.back();
    if (!point.take(source_, record_, DisplayListCursor::atEnd(list_), row))
        return false;
    point.style = flow_;
    return true;
}

// Reads the table's items to its end, or, given a kept read of the table,
// until it reaches a row that read can go on from in the same state (row
// joinRow of it). Whenever the list runs dry after a row's end, the token
// source stands where the next row begins: that is the row's checkpoint.
ReadEnd Composer::readTable(TableRead& read, Reading& at, DisplayListCursor& end, const TableRead* joinable,
                            size_t& joinRow)
{
    DisplayListCursor& c = at.c;
    for (;;) {
        if (c.isAtEnd()) {
            if (at.pending) {
                if (!takeCheckpoint(read, at.rows))
                    return ReadEnd::Failed;
                if (joinable && joinsAt(*joinable, read.checkpoints.back(), joinRow)) {
                    at.pending = false;
                    return ReadEnd::Joins;
                }
            }
            at.pending = false;
            if (!engine_.stepNextToken(t_.context))
                return ReadEnd::Failed;
            // No page starts at a token inside a table (its pages start at
            // rows): only the latest step checkpoints can still be wanted.
            if (StepCheckpoints* steps = t_.context.checkpoints) {
                if (steps->size() > 2)
                    steps->dropFront(steps->size() - 2);
            }
            continue;
        }
        const uint32_t kind = c.kind();
        followStyleItem(flow_, list_, c);
        const uint32_t control = controlKind(list_, c);
        if (kind == ITEM_TABLE_BOX) {
            ++at.depth;
        } else if (control == CONTROL_END_OF_CONTENT) {
            break;
        } else if (control == CONTROL_END_OF_TABLE && --at.depth == 0) {
            c.advance();
            break;
        } else if (at.depth == 1 && kind == ITEM_TABLE_ROW) {
            at.pending = false;
        } else if (at.depth == 1 && control == CONTROL_END_OF_ROW) {
            ++at.rows;
            at.pending = true;
        }
        c.advance();
    }
    end = c;
    return ReadEnd::Ended;
}

// The kept read goes on from this checkpoint as a read from here would: a
// row of it began in the same parser state and elements, and in the same
// style as far as the items set it.
bool Composer::joinsAt(const TableRead& kept, const RowCheckpoint& point, size_t& row) const
{
    size_t r = 0;
    if (!resumeRowOf(kept, hashBytes(point.parserState), point.parserState, point.elements, r))
        return false;
    ElementStyle style = kept.checkpoints[size_t(kept.rows[r].resume)].style;
    takeStartFields(style, point.style);
    if (!sameElementStyle(style, point.style))
        return false;
    row = r;
    return true;
}

// The table's items as parts: rows, cells and their contents.
bool Composer::split(TableRead& read, const DisplayListCursor& end)
{
    DisplayListCursor c = t_.cursor;
    read.box = list_.record<TableBox>(c.recordIndex());
    read.entry = list_.entry(c.index);
    c.advance();
    TableRowRead* row = nullptr;
    TableCellRead* cell = nullptr;
    int32_t depth = 0;
    for (; c.index < end.index; c.advance()) {
        const uint32_t kind = c.kind();
        const uint32_t control = controlKind(list_, c);
        const bool styleItem = kind == ITEM_STYLE || kind == ITEM_BLOCK_FORMAT;
        if (depth == 0 && control == CONTROL_END_OF_TABLE) {
            read.ended = true;
            if (!read.tail.appendRange(c, end))
                return false;
            break;
        }
        if (depth == 0 && (kind == ITEM_TABLE_ROW || (kind == ITEM_TABLE_CELL && !row))) {
            read.rows.emplace_back();
            row = &read.rows.back();
            cell = nullptr;
            row->position = list_.entry(c.index).position & POSITION_MASK;
            row->listIndex = c.index;
            if (kind == ITEM_TABLE_ROW) {
                row->box = list_.record<TableRowBox>(c.recordIndex());
                row->entry = list_.entry(c.index);
                row->hasBox = true;
                continue;
            }
        }
        if (depth == 0 && kind == ITEM_TABLE_CELL) {
            read.cells.emplace_back();
            cell = &read.cells.back();
            read.boxes.push_back(list_.record<TableCellBox>(c.recordIndex()));
            cell->entry = list_.entry(c.index);
            row->cells.push_back(read.cells.size() - 1);
            continue;
        }
        if (depth == 0 && control == CONTROL_END_OF_ROW && row) {
            cell = nullptr;
            if (!append(row->tail, c))
                return false;
            continue;
        }
        if (cell) {
            if (kind == ITEM_TABLE_BOX)
                ++depth;
            else if (control == CONTROL_END_OF_TABLE)
                --depth;
            // A cell's page settings reach the page when it is measured.
            if (kind == ITEM_PAGE_SETTING)
                read.keepable = false;
            if (!append(cell->content, c))
                return false;
            continue;
        }
        // Outside the cells only style items are kept: text and breaks
        // between rows have no place in a table.
        if (!styleItem)
            continue;
        DisplayList& to = !row ? read.lead : (row->tail.entryCount() ? row->tail : row->lead);
        if (!append(to, c))
            return false;
    }
    trace(read.leadTrace, read.lead);
    for (TableRowRead& r : read.rows) {
        trace(r.leadTrace, r.lead);
        trace(r.tailTrace, r.tail);
    }
    for (TableCellRead& k : read.cells)
        trace(k.trace, k.content);
    return true;
}

// A row can be read on from its checkpoint exactly as this read went on
// there: the checkpoint lies after the row before began, and between it
// and the row's box the read met only text and blanks, which a table drops.
void Composer::markResumes(TableRead& read)
{
    // The checkpoints were taken in the order of the list: one walk does.
    DisplayListCursor c = t_.cursor;
    for (size_t i = 0; i < read.checkpoints.size(); ++i) {
        const RowCheckpoint& point = read.checkpoints[i];
        if (point.row < 0 || size_t(point.row) >= read.rows.size())
            continue;
        TableRowRead& row = read.rows[size_t(point.row)];
        const uint32_t at = point.cursor.index;
        if (!row.hasBox || at > row.listIndex || (point.row > 0 && read.rows[size_t(point.row) - 1].listIndex >= at))
            continue;
        if (c.index > at)
            c = t_.cursor;
        while (c.index < at && !c.isAtEnd())
            c.advance();
        bool clean = true;
        for (DisplayListCursor k = c; clean && k.index < row.listIndex && !k.isAtEnd(); k.advance())
            clean = k.kind() == ITEM_TEXT_RUN || controlKind(list_, k) == CONTROL_SPACE;
        if (clean) {
            row.resume = int32_t(i);
            row.resumeHash = hashBytes(point.parserState);
        }
    }
}

// Composes a copy of the cell's content at a width and measures it; the
// first composition at a width is kept with the read and used again while
// the cell begins in the same style.
bool Composer::composeCell(CellWork& cell, const ElementStyle& styleAtStart, int32_t width, bool final)
{
    TableCellRead& read = *cell.read;
    if (!final && read.measured && read.measuredWidth == width &&
        sameElementStyle(read.measuredStyle, styleAtStart)) {
        const TableCellBox& measured = cell.owner->boxes[cell.index];
        cell.contentHeight = measured.contentHeight;
        cell.box.minimumContentWidth = measured.minimumContentWidth;
        cell.box.requestedWidth = measured.requestedWidth;
        cell.box.contentHeight = measured.contentHeight;
        record_.style = read.styleAfter;
        return true;
    }
    // Only final compositions are placed: the measuring ones share one
    // list, so that a long table does not leave a list per cell to free.
    if (final && !cell.composed)
        cell.composed.reset(new (std::nothrow) DisplayList);
    if (final && !cell.composed)
        return false;
    DisplayList& work = final ? *cell.composed : measuring_;
    work.clear();
    if (!work.copyFrom(read.content))
        return false;
    // The cell ends at its end control; nothing is read past it.
    const bool ended = !cellEnd(work).isAtEnd();
    const uint32_t at = work.endPosition ? work.endPosition : read.entry.position & POSITION_MASK;
    if ((!ended && !work.append(ControlItem{CONTROL_END_OF_CELL, 1}, at)) ||
        !work.append(ControlItem{CONTROL_END_OF_CONTENT, 1}, at))
        return false;
    work.pageSettings = list_.pageSettings;
    LayoutContext context{record_, work};
    LayoutRegion region;
    region.column = {0, 0, std::max(1, width), CELL_HEIGHT};
    record_.style = styleAtStart;
    DisplayListCursor c = DisplayListCursor::atStart(work);
    bool top = true, more = true;
    int32_t idle = 0;
    for (uint32_t guard = 0; guard < 1u << 20 && !c.isAtEnd(); ++guard) {
        if (c.kind() == ITEM_TABLE_BOX) {
            TableComposition nested{engine_, context, region, c, more, top};
            const TableOutcome outcome = composeTable(nested);
            if (outcome == TableOutcome::Failed)
                return false;
            if (outcome == TableOutcome::CannotSetUp && !engine_.skipTable(context, c))
                return false;
            continue;
        }
        if (controlKind(work, c) == CONTROL_END_OF_CONTENT)
            break;
        bool fits = false;
        const uint32_t before = c.index;
        const int32_t usedBefore = region.used;
        if (!engine_.composeLine(context, region, c, fits, top, false))
            return false;
        // Lines that take nothing and no room would repeat for ever.
        idle = (c.index == before && region.used == usedBefore) ? idle + 1 : 0;
        if (region.full || !fits || idle > 8)
            break;
    }
    // What follows the cell's end is kept only when it sets a style.
    DisplayListCursor end = cellEnd(work);
    if (!end.isAtEnd())
        end.advance();
    for (DisplayListCursor r = end; !r.isAtEnd();) {
        if (r.kind() == ITEM_STYLE || r.kind() == ITEM_BLOCK_FORMAT)
            r.advance();
        else
            work.removeAt(r);
    }
    // Content extent: the lines' used widths, the widest unbroken word.
    int32_t widest = 0, word = 0, right = 0, bottom = 0;
    for (DisplayListCursor r = DisplayListCursor::atStart(work); !r.isAtEnd(); r.advance()) {
        const uint32_t kind = r.kind();
        if (kind == ITEM_TEXT_RUN) {
            word += work.textRun(r.recordIndex()).width;
            widest = std::max(widest, word);
            continue;
        }
        if (kind != ITEM_STYLE)
            word = 0;
        if (kind == ITEM_LINE_BOX) {
            const LineBox& line = work.record<LineBox>(r.recordIndex());
            if (line.height > 0 || line.width - line.freeWidth > 0)
                right = std::max(right, line.x + line.width - line.freeWidth + line.rightPadding);
            bottom = std::max(bottom, line.y + line.height);
        } else if (kind == ITEM_OBJECT) {
            const InlineObjectItem& object = work.object(r.recordIndex());
            widest = std::max(widest, object.width + 2 * object.horizontalMargin);
        } else if (kind == ITEM_TABLE_BOX) {
            const TableBox& table = work.record<TableBox>(r.recordIndex());
            widest = std::max(widest, table.box.width);
            right = std::max(right, table.visible.x + table.box.width);
            bottom = std::max(bottom, table.visible.y + table.box.height);
        }
    }
    cell.contentHeight = std::max(bottom, region.used);
    if (!final) {
        cell.box.minimumContentWidth = widest;
        if (cell.box.requestedWidth & LENGTH_NOT_GIVEN)
            cell.box.requestedWidth = uint32_t(std::max(0, right)) | LENGTH_NOT_GIVEN;
    }
    cell.box.contentHeight = cell.contentHeight;
    if (!final) {
        if (read.measured)
            cell.owner->chainIntact = false;
        read.measured = true;
        read.measuredWidth = width;
        read.measuredStyle = styleAtStart;
        read.styleAfter = record_.style;
        TableCellBox& measured = cell.owner->boxes[cell.index];
        measured.minimumContentWidth = cell.box.minimumContentWidth;
        measured.requestedWidth = cell.box.requestedWidth;
        measured.contentHeight = cell.box.contentHeight;
    }
    return true;
}

// The column needs of the rows from every NEEDS_STEP-th row to the end, as
// this placing of all the rows has them; none when a cell spans rows or has
// percent paddings.
void Composer::gatherNeeds(TableRead& read, const Placement& placement)
{
    read.needsFrom.clear();
    read.spanNeeds.clear();
    if (placement.rows.size() != read.rows.size())
        return;
    const int32_t fs = fontSize();
    // The spans in row order, shared by every step's needs.
    ColumnNeeds spans;
    for (size_t r = 0; r < placement.rows.size(); ++r) {
        const RowWork& row = placement.rows[r];
        for (uint32_t i = row.firstCell; i < row.firstCell + row.cellCount; ++i) {
            if (placement.cells[i].box.columnSpan > 1 && !spans.addCell(placement.cells[i].box, fs, true, r))
                return;
        }
    }
    const size_t steps = (read.rows.size() + TableRead::NEEDS_STEP - 1) / TableRead::NEEDS_STEP;
    std::vector<ColumnNeeds> from(steps);
    ColumnNeeds needs;
    needs.later = &read.spanNeeds;
    size_t laterFrom = spans.spans.size();
    for (size_t r = placement.rows.size(); r-- > 0;) {
        const RowWork& row = placement.rows[r];
        for (uint32_t i = row.firstCell; i < row.firstCell + row.cellCount; ++i) {
            if (!needs.addCell(placement.cells[i].box, fs, false))
                return;
        }
        while (laterFrom > 0 && spans.spans[laterFrom - 1].row >= r)
            --laterFrom;
        if (r % TableRead::NEEDS_STEP == 0) {
            needs.laterFrom = laterFrom;
            from[r / TableRead::NEEDS_STEP] = needs;
        }
    }
    read.spanNeeds = std::move(spans.spans);
    read.needsFrom = std::move(from);
    read.needsFontSize = fs;
}

// The rows from first to end: their grid, the columns' widths from every
// cell's first composition from first on, the heights of the rows that can
// show and how many fit the region.
TableOutcome Composer::place(TableRead& read, size_t first, size_t end, const ElementStyle& before, int32_t alignment,
                             Placement& out)
{
    out.box = list_.record<TableBox>(t_.cursor.recordIndex());
    out.read = &read;
    size_t cellCount = 0;
    for (size_t r = first; r < end; ++r)
        cellCount += read.rows[r].cells.size();
    out.rows.reserve(end - first);
    out.cells.reserve(cellCount);
    out.before = before;
    TableModel model;
    model.setTable(&out.box);
    for (size_t r = first; r < end; ++r) {
        const TableRowRead& row = read.rows[r];
        out.rows.emplace_back();
        RowWork& work = out.rows.back();
        work.read = &row;
        work.box = row.box;
        work.firstCell = uint32_t(out.cells.size());
        work.cellCount = uint32_t(row.cells.size());
        model.addRow(row.hasBox ? &work.box : nullptr);
        for (size_t index : row.cells) {
            out.cells.emplace_back();
            CellWork& cell = out.cells.back();
            cell.owner = &read;
            cell.read = &read.cells[index];
            cell.index = uint32_t(index);
            // As read, or as last measured when it was: what the first
            // composition sets is set again before it is used.
            cell.box = read.boxes[index];
            model.addCell(&cell.box);
        }
    }
    int32_t columns = 0, rows = 0;
    auto refuse = [&](Placement::Refusal why) {
        out.refused = why;
        return TableOutcome::CannotSetUp;
    };
    if (!model.computeGrid(columns, rows))
        return out.cut ? refuse(Placement::Refusal::Other) : TableOutcome::CannotSetUp;
    model.inheritStyles();

    LayoutRegion& region = t_.region;
    const int32_t available = region.column.width;
    out.intact = out.kept && read.chainIntact && first < read.rows.size() && read.width == available &&
                 sameElementStyle(before, read.rows[first].startStyle);
    if (out.cut && (!out.intact || out.cells.empty()))
        return refuse(Placement::Refusal::Other);
    bool ok = true;
    if (out.intact) {
        // As composeCell gives back a kept composition, without the styles;
        // the last cell of a cut's rows is not the table's.
        for (CellWork& cell : out.cells)
            cell.contentHeight = cell.box.contentHeight;
        if (!out.cells.empty())
            record_.style = (out.cut ? read.cells.back() : *out.cells.back().read).styleAfter;
    } else {
        out.styleAtRow(out.rows.size(), [&](size_t, CellWork& cell, const ElementStyle& style) {
            ok = ok && composeCell(cell, style, available, false);
        });
        if (!ok)
            return TableOutcome::Failed;
        if (!out.kept)
            read.chainIntact = true;
    }
    int32_t width = available;
    if (out.cut) {
        // The needs of the rows left: those kept from the next step on, and
        // those of the rows before it.
        const size_t step = (first + TableRead::NEEDS_STEP - 1) / TableRead::NEEDS_STEP;
        const size_t stepRow = step * TableRead::NEEDS_STEP;
        if (fontSize() != read.needsFontSize || stepRow > end)
            return refuse(Placement::Refusal::Other);
        ColumnNeeds needs;
        if (step < read.needsFrom.size())
            needs = read.needsFrom[step];
        for (size_t r = 0; r < out.rows.size() && first + r < stepRow; ++r) {
            const RowWork& w = out.rows[r];
            for (uint32_t i = w.firstCell; i < w.firstCell + w.cellCount; ++i) {
                if (!needs.addCell(out.cells[i].box, fontSize()))
                    return refuse(Placement::Refusal::Other);
            }
        }
        if (!model.columnWidths(width, fontSize(), needs))
            return refuse(Placement::Refusal::Other);
    } else {
        if (!out.kept && first == 0 && end == read.rows.size() && cache_)
            gatherNeeds(read, out);
        if (!model.columnWidths(width, fontSize()))
            return TableOutcome::CannotSetUp;
    }
    const int32_t fs = fontSize();
    int32_t height = region.remainingHeight();
    const int32_t columnHeight = height;
    int64_t firstPast = -1; // the first row left tall and empty
    // Rows are composed at their widths until they are surely past the
    // column's height at a place a page may break; rows after that cannot
    // be shown on this page and are left tall and empty.
    int64_t atLeast = 0;
    bool past = false;
    size_t row = 0;
    int32_t tallest = 0;
    // Ends the rows before r: whether the rows so far are surely past the column.
    auto rowsBefore = [&](size_t r) {
        for (; row < r; ++row) {
            atLeast += tallest;
            tallest = 0;
            past = past || (atLeast > height && model.breakAllowedAfter(int32_t(row)));
        }
    };
    auto finalPass = [&](size_t r, CellWork& cell, const ElementStyle& style) {
        rowsBefore(r);
        if (!ok)
            return;
        if (past) {
            if (firstPast < 0)
                firstPast = int64_t(r);
            cell.box.contentHeight = cell.contentHeight = CELL_HEIGHT;
            return;
        }
        const BoxStyle& f = cell.box.format;
        const int32_t inner = cell.box.box.width - resolveLength(f.edges[1].padding, fs, cell.box.box.width) -
                              resolveLength(f.edges[3].padding, fs, cell.box.box.width);
        ok = composeCell(cell, style, inner, true);
        if (cell.box.rowSpan == 1)
            tallest = std::max(tallest, cell.contentHeight);
    };
    if (out.intact) {
        for (size_t r = 0; r < out.rows.size(); ++r) {
            const RowWork& w = out.rows[r];
            for (uint32_t i = w.firstCell; i < w.firstCell + w.cellCount; ++i)
                finalPass(r, out.cells[i], out.cells[i].read->measuredStyle);
        }
    } else {
        out.styleAtRow(out.rows.size(), finalPass);
    }
    if (!ok)
        return TableOutcome::Failed;
    int32_t fit = 0;
    if (!model.rowHeights(height, fit, fs, t_.topOfColumn))
        return out.cut ? refuse(Placement::Refusal::Other) : TableOutcome::CannotSetUp;
    // A page that ends where a known page begins shows the rows before it
    // (read whole, so that its columns are those of the table).
    const uint32_t stop = t_.context.stopAt;
    const foundation::Rect& firstColumn = t_.engine.geometry().columns[0];
    const bool pageTop = t_.topOfColumn && region.column.x == firstColumn.x && region.column.y == firstColumn.y;
    for (int32_t r = 0; r < fit && stop != PageRecord::NO_END; ++r) {
        if (out.rows[size_t(r)].read->position >= stop && (r > 0 || !pageTop)) {
            fit = r;
            break;
        }
    }
    if (out.cut) {
        // No row after the cut could show: the rows end past the column
        // at a row left tall and empty (all later ones are too), and no
        // span reaches over the cut (no cell spans).
        if (firstPast < 0)
            return refuse(Placement::Refusal::FewRows);
        if (columnHeight >= CELL_HEIGHT || fit > firstPast ||
            model.rowSizes()[size_t(firstPast)] <= columnHeight)
            return refuse(Placement::Refusal::Other);
    }

    // Placed at the region, narrow tables moved by the enclosing alignment.
    foundation::Point origin = region.position(0);
    const int32_t spare = region.column.width - width;
    if (spare > 0 && alignment == 2)
        origin.x += spare;
    else if (spare > 0 && alignment == 3)
        origin.x += spare / 2;
    TableBox& table = out.box;
    table.box.x = origin.x;
    table.box.y = origin.y;
    table.visible = {origin.x, origin.y, std::min(width, region.column.width - (origin.x - region.column.x)),
                     std::min(height, region.remainingHeight())};
    out.width = width;
    out.height = height;
    out.fit = fit;
    out.origin = origin;
    return TableOutcome::Composed;
}

// A kept read from row first on: when its column needs are known, a model
// of only the rows that can show (more rows while too few were modelled),
// else of all the rows left. Every try starts from the same record style
// and canvas font.
TableOutcome Composer::placeKept(TableRead& read, size_t first, const ElementStyle& before, int32_t alignment,
                                 Placement& out)
{
    const size_t rows = read.rows.size();
    const ElementStyle style = record_.style;
    const foundation::FontSpec font = canvas_.font();
    for (size_t n = 2 * TableRead::NEEDS_STEP; !read.needsFrom.empty() && first + n < rows; n *= 2) {
        out = Placement();
        out.kept = true;
        out.cut = true;
        const TableOutcome outcome = place(read, first, first + n, before, alignment, out);
        if (outcome == TableOutcome::Failed || out.refused == Placement::Refusal::None)
            return outcome;
        record_.style = style;
        canvas_.setFont(font);
        if (out.refused != Placement::Refusal::FewRows)
            break;
    }
    out = Placement();
    out.kept = true;
    return place(read, first, rows, before, alignment, out);
}

// The table's items in their final form: the kept rows with their placed
// cells and lines, then the table's end.
bool Composer::assemble(DisplayList& out, Placement& placement)
{
    TableBox& table = placement.box;
    const foundation::Point origin = placement.origin;
    const DisplayListEntry entry = list_.entry(t_.cursor.index);
    if (!out.append(table, entry.position & POSITION_MASK, (entry.position & CARRIED_FLAG) != 0))
        return false;
    if (!placement.kept && placement.read &&
        !out.appendRange(DisplayListCursor::atStart(placement.read->lead), DisplayListCursor::atEnd(placement.read->lead)))
        return false;
    const int32_t fs = fontSize();
    for (int32_t r = 0; r < placement.fit && size_t(r) < placement.rows.size(); ++r) {
        RowWork& row = placement.rows[size_t(r)];
        const TableRowRead& read = *row.read;
        if (read.hasBox) {
            row.box.box.x += origin.x;
            row.box.box.y += origin.y;
            if (!out.append(row.box, read.entry.position & POSITION_MASK, (read.entry.position & CARRIED_FLAG) != 0))
                return false;
        }
        DisplayList& lead = const_cast<DisplayList&>(read.lead);
        if (!out.appendRange(DisplayListCursor::atStart(lead), DisplayListCursor::atEnd(lead)))
            return false;
        for (uint32_t index = row.firstCell; index < row.firstCell + row.cellCount; ++index) {
            CellWork& cell = placement.cells[index];
            TableCellBox& box = cell.box;
            box.box.x += origin.x;
            box.box.y += origin.y;
            const BoxStyle& f = box.format;
            const int32_t top = resolveLength(f.edges[0].padding, fs, box.box.height);
            const int32_t left = resolveLength(f.edges[1].padding, fs, box.box.width);
            const int32_t bottom = resolveLength(f.edges[2].padding, fs, box.box.height);
            int32_t y = box.box.y + top;
            if (f.verticalAlign == 2)
                y = box.box.y + box.box.height - bottom - cell.contentHeight;
            else if (f.verticalAlign != 0)
                y = box.box.y + top + (box.box.height - bottom - top - cell.contentHeight) / 2;
            if (!cell.composed)
                return false;
            DisplayList& composed = *cell.composed;
            shiftGeometry(composed, box.box.x + left, y);
            const DisplayListEntry& at = cell.read->entry;
            if (!out.append(box, at.position & POSITION_MASK, (at.position & CARRIED_FLAG) != 0) ||
                !out.appendRange(DisplayListCursor::atStart(composed), DisplayListCursor::atEnd(composed)))
                return false;
        }
        DisplayList& tail = const_cast<DisplayList&>(read.tail);
        if (!out.appendRange(DisplayListCursor::atStart(tail), DisplayListCursor::atEnd(tail)))
            return false;
    }
    return true;
}

// The alignment of the element around the open table, which a page that
// goes on with the table knows only from its elements; else the style in
// force before the table.
int32_t Composer::enclosingAlignment(const ElementStyle& before)
{
    ElementStack& elements = record_.elements;
    for (uint32_t n = 0; n + 1 < elements.depth(); ++n) {
        if (elements.tagIdAt(elements.nthFrameFromTop(n)) == TAG_TABLE) {
            const ElementStyle* parent = elements.styleAt(n + 1);
            return parent ? parent->block.alignment : before.block.alignment;
        }
    }
    return before.block.alignment;
}

// The items from the table's box on become the built ones; the cursor goes
// past the first keep of them.
TableOutcome Composer::replaceItems(DisplayList& built, uint32_t keep, bool allFit, const DisplayListCursor* end,
                                    Placement& placement)
{
    // What the step gave after the table's end (its style items, the end
    // of the text) stays after it; a table that goes on reads it again.
    if (allFit && end && !built.appendRange(*end, DisplayListCursor::atEnd(list_)))
        return TableOutcome::Failed;
    DisplayListCursor at = t_.cursor;
    if (!list_.reserveRange(DisplayListCursor::atStart(built), DisplayListCursor::atEnd(built)))
        return TableOutcome::Failed;
    list_.removeRange(at, DisplayListCursor::atEnd(list_));
    if (!list_.appendRange(DisplayListCursor::atStart(built), DisplayListCursor::atEnd(built)))
        return TableOutcome::Failed;
    DisplayListCursor after = at;
    for (uint32_t i = 0; i < keep; ++i)
        after.advance();
    t_.cursor = after;
    t_.topOfColumn = false;
    LayoutRegion& region = t_.region;
    if (allFit) {
        record_.style = placement.styleAtRow(placement.rows.size());
        record_.start = list_.positionAt(after);
        record_.parserState.clear();
        if (!source_.saveState(record_.parserState))
            return TableOutcome::Failed;
        region.advance(placement.box.box.height);
    } else {
        if (placement.fit > 0)
            region.advance(placement.box.box.height);
        region.markFull();
    }
    engine_.applyStyle(nullptr, record_.style);
    return TableOutcome::Composed;
}

// A table read here: placed, its items replaced by the built ones. A read
// joined to kept rows does not end on this page; it leaves the list and the
// context as reading all its rows would have.
TableOutcome Composer::finishRead(TableRead& read, Placement& placement, const DisplayListCursor& end, bool joined)
{
    const int32_t fit = placement.fit;
    const bool allFit = fit >= int32_t(placement.rows.size());
    DisplayList built;
    if (fit > 0 && !assemble(built, placement))
        return TableOutcome::Failed;
    uint32_t keep = built.entryCount(); // the cursor goes past these
    if (allFit) {
        // The cursor goes past the table's end; its style items follow it.
        if (!read.ended && !built.append(ControlItem{CONTROL_END_OF_TABLE, 1}, list_.positionAt(end)))
            return TableOutcome::Failed;
        keep = built.entryCount() + (read.ended ? 1 : 0);
        if (!built.appendRange(DisplayListCursor::atStart(read.tail), DisplayListCursor::atEnd(read.tail)))
            return TableOutcome::Failed;
    } else {
        const TableRowRead& next = *placement.rows[size_t(fit)].read;
        const RowCheckpoint* from = nullptr;
        for (const RowCheckpoint& point : read.checkpoints) {
            if (point.row == fit)
                from = &point;
        }
        if (!from)
            return TableOutcome::CannotSetUp;
        if (fit > 0) {
            if (!built.append(ControlItem{CONTROL_END_OF_TABLE, 1}, next.position))
                return TableOutcome::Failed;
            keep = built.entryCount();
        } else {
            keep = 0;
        }
        // The table goes on on the next page under a copy of its box.
        const TableBox copy = list_.record<TableBox>(t_.cursor.recordIndex());
        const uint32_t position = list_.entry(t_.cursor.index).position;
        const bool carried = fit > 0 || (position & CARRIED_FLAG);
        if (!built.append(copy, position & POSITION_MASK, carried))
            return TableOutcome::Failed;
        if (!from->restoreInto(record_))
            return TableOutcome::Failed;
        record_.start = next.position;
        if (joined) {
            list_.endPosition = read.endPosition;
            t_.context.elementsChanged = read.elementsChanged;
            t_.context.readTo = std::max(t_.context.readTo, read.lastToken);
        }
    }
    return replaceItems(built, keep, allFit, &end, placement);
}

// A table going on from kept rows that does not end on this page: as
// finishRead would leave it had it read the rows, with the checkpoint of
// the kept read and the style a read from this page's start would have
// followed to it.
TableOutcome Composer::finishKept(TableRead& read, Placement& placement)
{
    const int32_t fit = placement.fit;
    const TableRowRead& next = *placement.rows[size_t(fit)].read;
    if (next.resume < 0)
        return TableOutcome::CannotSetUp;
    DisplayList built;
    if (fit > 0 && !assemble(built, placement))
        return TableOutcome::Failed;
    uint32_t keep = 0;
    if (fit > 0) {
        if (!built.append(ControlItem{CONTROL_END_OF_TABLE, 1}, next.position))
            return TableOutcome::Failed;
        keep = built.entryCount();
    }
    const TableBox copy = list_.record<TableBox>(t_.cursor.recordIndex());
    const uint32_t position = list_.entry(t_.cursor.index).position;
    const bool carried = fit > 0 || (position & CARRIED_FLAG);
    if (!built.append(copy, position & POSITION_MASK, carried))
        return TableOutcome::Failed;
    const RowCheckpoint& from = read.checkpoints[size_t(next.resume)];
    if (!from.restoreInto(record_))
        return TableOutcome::Failed;
    record_.style = placement.styleAtRow(size_t(fit));
    record_.start = next.position;
    // What reading the rows would have left in the list and the context.
    list_.endPosition = read.endPosition;
    t_.context.elementsChanged = read.elementsChanged;
    t_.context.readTo = std::max(t_.context.readTo, read.lastToken);
    return replaceItems(built, keep, false, nullptr, placement);
}

// A later page of a table read before, starting at one of its rows: the
// rows come from the kept read. used is false when the table is to be read
// here instead: none is kept for this start, or the table ends on this page
// (endsHere).
TableOutcome Composer::fromKept(const ElementStyle& before, int32_t alignment, bool& used, bool& endsHere)
{
    used = false;
    endsHere = false;
    DisplayListCursor next = t_.cursor;
    next.advance();
    if (!next.isAtEnd() || cache_->empty())
        return TableOutcome::Composed;
    foundation::ByteStream state;
    if (!source_.saveState(state) || !state.ok())
        return TableOutcome::Composed;
    const uint32_t tablePosition = list_.entry(t_.cursor.index).position & POSITION_MASK;
    size_t first = 0;
    TableRead* read = cache_->find(tablePosition, t_.region.column.width, baseFontSize_, canvas_.font(),
                                   state, record_.elements, first);
    if (!read)
        return TableOutcome::Composed;
    RecordState saved;
    if (!saved.take(record_))
        return TableOutcome::Composed;
    const foundation::FontSpec font = canvas_.font();
    // The compositions see the elements a read would have left at the end.
    record_.elements.copyFrom(read->endElements);
    Placement placement;
    TableOutcome outcome = placeKept(*read, first, before, alignment, placement);
    if (outcome == TableOutcome::Failed)
        return outcome;
    if (outcome == TableOutcome::Composed && placement.fit < int32_t(placement.rows.size())) {
        outcome = finishKept(*read, placement);
        if (outcome != TableOutcome::CannotSetUp) {
            used = true;
            return outcome;
        }
    }
    endsHere = outcome == TableOutcome::Composed && placement.fit >= int32_t(placement.rows.size());
    if (!saved.restore(record_))
        return TableOutcome::Failed;
    canvas_.setFont(font);
    return TableOutcome::Composed;
}

// The rows read so far, up to a row of the kept read, joined to the kept
// rows from there: placed as a read of them all here would be. used is false
// when the table is to be read on here instead (it ends on this page, or the
// rows read hold page settings); then the record and canvas are as the
// reading left them.
TableOutcome Composer::fromJoined(TableRead& read, TableRead* kept, size_t joinRow, const ElementStyle& before,
                                  int32_t alignment, bool& used)
{
    used = false;
    std::unique_ptr<TableRead> part(new (std::nothrow) TableRead);
    if (!part)
        return TableOutcome::Failed;
    part->font = read.font;
    // The last checkpoint is where the kept rows go on: theirs is used.
    for (size_t i = 0; i + 1 < read.checkpoints.size(); ++i) {
        part->checkpoints.emplace_back();
        if (!copyCheckpoint(part->checkpoints.back(), read.checkpoints[i]))
            return TableOutcome::Failed;
    }
    if (!split(*part, DisplayListCursor::atEnd(list_)))
        return TableOutcome::Failed;
    if (!part->keepable)
        return TableOutcome::Composed;
    markResumes(*part);
    RecordState reading;
    if (!reading.take(record_))
        return TableOutcome::Failed;
    const foundation::FontSpec font = canvas_.font();
    const ElementStyle flow = flow_;
    std::unique_ptr<TableRead> joined = cache_->take(kept);
    if (!joined)
        return TableOutcome::Composed;
    joinRows(*part, *joined, joinRow, before);
    part.reset();
    // The compositions see the elements a read would have left at the end.
    record_.elements.copyFrom(joined->endElements);
    Placement placement;
    TableOutcome outcome = place(*joined, 0, joined->rows.size(), before, alignment, placement);
    if (outcome == TableOutcome::Failed)
        return outcome;
    if (outcome == TableOutcome::Composed && placement.fit < int32_t(placement.rows.size())) {
        used = true;
        outcome = finishRead(*joined, placement, DisplayListCursor::atEnd(list_), true);
        if (outcome == TableOutcome::Composed) {
            placement = Placement();
            cache_->keep(std::move(joined));
        }
        return outcome;
    }
    if (!reading.restore(record_))
        return TableOutcome::Failed;
    canvas_.setFont(font);
    flow_ = flow;
    return TableOutcome::Composed;
}

TableOutcome Composer::run()
{
    const ElementStyle before = record_.style;
    // Read before the table's end tag closes it.
    const int32_t alignment = enclosingAlignment(before);
    bool endsHere = false;
    if (cache_) {
        bool used = false;
        const TableOutcome outcome = fromKept(before, alignment, used, endsHere);
        if (used || outcome == TableOutcome::Failed)
            return outcome;
    }
    std::unique_ptr<TableRead> read(new (std::nothrow) TableRead);
    if (!read)
        return TableOutcome::Failed;
    read->font = canvas_.font();
    // Rows kept from a read of this table further on are read no further
    // than the first of them reached (unless the table ends on this page).
    TableRead* joinable =
        cache_ && !endsHere
            ? cache_->readOf(list_.entry(t_.cursor.index).position & POSITION_MASK, t_.region.column.width,
                             baseFontSize_, read->font)
            : nullptr;
    Reading reading;
    reading.c = t_.cursor;
    reading.c.advance();
    flow_ = record_.style;
    DisplayListCursor end;
    size_t joinRow = 0;
    ReadEnd readEnd = readTable(*read, reading, end, joinable, joinRow);
    if (readEnd == ReadEnd::Joins) {
        bool used = false;
        const TableOutcome outcome = fromJoined(*read, joinable, joinRow, before, alignment, used);
        if (used || outcome == TableOutcome::Failed)
            return outcome;
        readEnd = readTable(*read, reading, end, nullptr, joinRow);
    }
    if (readEnd != ReadEnd::Ended)
        return TableOutcome::Failed;
    // What the read leaves, for later pages that take its rows instead.
    read->endElements.copyFrom(record_.elements);
    read->endPosition = list_.endPosition;
    read->elementsChanged = t_.context.elementsChanged;
    const StepCheckpoints* steps = t_.context.checkpoints;
    read->lastToken = steps && !steps->empty() ? steps->back().position : 0;
    if (!split(*read, end))
        return TableOutcome::Failed;
    Placement placement;
    const TableOutcome placed = place(*read, 0, read->rows.size(), before, alignment, placement);
    if (placed != TableOutcome::Composed)
        return placed;
    const bool goesOn = placement.fit < int32_t(placement.rows.size());
    if (cache_ && goesOn && read->keepable) {
        // Kept before the items are replaced: the checkpoints are told by
        // where they were taken in this list.
        markResumes(*read);
        read->tablePosition = read->entry.position & POSITION_MASK;
        read->width = t_.region.column.width;
        read->baseFontSize = baseFontSize_;
    }
    const TableOutcome outcome = finishRead(*read, placement, end);
    if (outcome == TableOutcome::Composed && cache_ && goesOn && read->keepable) {
        // The placement's cells point into the read: it goes after them.
        placement = Placement();
        cache_->keep(std::move(read));
    }
    return outcome;
}

} // namespace

TableOutcome composeTable(TableComposition& table)
{
    if (!table.engine.source_ || !table.engine.canvas_)
        return TableOutcome::CannotSetUp;
    TableCache* cache = table.ofPage ? table.engine.tables_.get() : nullptr;
    std::unique_ptr<Composer> composer(new (std::nothrow) Composer(
        table, *table.engine.source_, *table.engine.canvas_, table.engine.settings_.fontSize, cache));
    return composer ? composer->run() : TableOutcome::Failed;
}

} // namespace engine
