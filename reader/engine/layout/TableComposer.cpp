// Table composition: the table's items are read to its end, every cell is
// composed once at the column's width to learn its content widths and once
// at its final width to learn its height, the rows that fit are placed and
// kept; a table that does not fit goes on on the next page from the
// checkpoint of its first row left over.
#include "reader/engine/layout/TableComposer.h"

#include "reader/engine/TagTable.h"
#include "reader/engine/TokenSource.h"
#include "reader/engine/layout/LayoutEngine.h"
#include "reader/engine/layout/TableLayout.h"

#include <algorithm>
#include <deque>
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

// One cell: its box, what lies in it and what its two compositions gave.
struct CellPart {
    TableCellBox box;
    DisplayListEntry entry;
    DisplayList content; // from the cell's box to the next cell, row or table end
    DisplayList composed;
    ElementStyle styleAtStart;
    int32_t contentWidth = 0;
    int32_t contentHeight = 0;
};

struct RowPart {
    TableRowBox box;
    DisplayListEntry entry;
    bool hasBox = false;
    DisplayList lead; // style items before the first cell
    std::vector<size_t> cells;
    DisplayList tail; // the end of the row and what follows it before the next
    uint32_t position = 0;
};

struct TableParts {
    TableBox box;
    DisplayListEntry entry;
    DisplayList lead;
    std::deque<RowPart> rows;
    std::deque<CellPart> cells;
    DisplayList tail; // the table's end
    bool ended = false;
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

class Composer {
public:
    Composer(TableComposition& t, TokenSource& source, int32_t baseFontSize)
        : t_(t), engine_(t.engine), list_(t.context.list), record_(t.context.record), source_(source),
          baseFontSize_(baseFontSize)
    {
    }

    TableOutcome run();

private:
    bool readTable(DisplayListCursor& end);
    bool takeCheckpoint(int32_t row);
    bool split(const DisplayListCursor& end);
    bool composeCell(CellPart& cell, int32_t width, bool final);
    bool assemble(DisplayList& out, int32_t rowsThatFit, const foundation::Point& origin);
    int32_t fontSize() const { return baseFontSize_ + record_.style.font.size; }
    int32_t enclosingAlignment(const ElementStyle& before);

    TableComposition& t_;
    LayoutEngine& engine_;
    DisplayList& list_;
    PageRecord& record_;
    TokenSource& source_;
    int32_t baseFontSize_;
    TableParts parts_;
    std::deque<RowCheckpoint> checkpoints_; // one per row start, row 0 first
    ElementStyle flow_;                     // the style after the items read so far
};

bool Composer::takeCheckpoint(int32_t row)
{
    checkpoints_.emplace_back();
    RowCheckpoint& point = checkpoints_.back();
    if (!point.take(source_, record_, DisplayListCursor::atEnd(list_), row))
        return false;
    point.style = flow_;
    return true;
}

// Reads the table's items to its end. Whenever the list runs dry after a
// row's end, the token source stands where the next row begins: that is
// the row's checkpoint.
bool Composer::readTable(DisplayListCursor& end)
{
    DisplayListCursor c = t_.cursor;
    c.advance();
    flow_ = record_.style;
    int32_t depth = 1;
    int32_t rows = 0;
    bool pending = true; // row 0 starts after the table's own items
    for (;;) {
        if (c.isAtEnd()) {
            if (pending && !takeCheckpoint(rows))
                return false;
            pending = false;
            if (!engine_.stepNextToken(t_.context))
                return false;
            continue;
        }
        const uint32_t kind = c.kind();
        followStyleItem(flow_, list_, c);
        const uint32_t control = controlKind(list_, c);
        if (kind == ITEM_TABLE_BOX) {
            ++depth;
        } else if (control == CONTROL_END_OF_CONTENT) {
            break;
        } else if (control == CONTROL_END_OF_TABLE && --depth == 0) {
            c.advance();
            break;
        } else if (depth == 1 && kind == ITEM_TABLE_ROW) {
            pending = false;
        } else if (depth == 1 && control == CONTROL_END_OF_ROW) {
            ++rows;
            pending = true;
        }
        c.advance();
    }
    end = c;
    return true;
}

// The table's items as parts: rows, cells and their contents.
bool Composer::split(const DisplayListCursor& end)
{
    DisplayListCursor c = t_.cursor;
    parts_.box = list_.record<TableBox>(c.recordIndex());
    parts_.entry = list_.entry(c.index);
    c.advance();
    RowPart* row = nullptr;
    CellPart* cell = nullptr;
    int32_t depth = 0;
    for (; c.index < end.index; c.advance()) {
        const uint32_t kind = c.kind();
        const uint32_t control = controlKind(list_, c);
        const bool styleItem = kind == ITEM_STYLE || kind == ITEM_BLOCK_FORMAT;
        if (depth == 0 && control == CONTROL_END_OF_TABLE) {
            parts_.ended = true;
            if (!parts_.tail.appendRange(c, end))
                return false;
            break;
        }
        if (depth == 0 && (kind == ITEM_TABLE_ROW || (kind == ITEM_TABLE_CELL && !row))) {
            parts_.rows.emplace_back();
            row = &parts_.rows.back();
            cell = nullptr;
            row->position = list_.entry(c.index).position & POSITION_MASK;
            if (kind == ITEM_TABLE_ROW) {
                row->box = list_.record<TableRowBox>(c.recordIndex());
                row->entry = list_.entry(c.index);
                row->hasBox = true;
                continue;
            }
        }
        if (depth == 0 && kind == ITEM_TABLE_CELL) {
            parts_.cells.emplace_back();
            cell = &parts_.cells.back();
            cell->box = list_.record<TableCellBox>(c.recordIndex());
            cell->entry = list_.entry(c.index);
            row->cells.push_back(parts_.cells.size() - 1);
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
            if (!append(cell->content, c))
                return false;
            continue;
        }
        // Outside the cells only style items are kept: text and breaks
        // between rows have no place in a table.
        if (!styleItem)
            continue;
        DisplayList& to = !row ? parts_.lead : (row->tail.entryCount() ? row->tail : row->lead);
        if (!append(to, c))
            return false;
    }
    return true;
}

// Composes a copy of the cell's content at a width and measures it.
bool Composer::composeCell(CellPart& cell, int32_t width, bool final)
{
    DisplayList& work = cell.composed;
    work.clear();
    if (!work.copyFrom(cell.content))
        return false;
    // The cell ends at its end control; nothing is read past it.
    const bool ended = !cellEnd(work).isAtEnd();
    const uint32_t at = work.endPosition ? work.endPosition : cell.entry.position & POSITION_MASK;
    if ((!ended && !work.append(ControlItem{CONTROL_END_OF_CELL, 1}, at)) ||
        !work.append(ControlItem{CONTROL_END_OF_CONTENT, 1}, at))
        return false;
    work.pageSettings = list_.pageSettings;
    LayoutContext context{record_, work};
    LayoutRegion region;
    region.column = {0, 0, std::max(1, width), CELL_HEIGHT};
    record_.style = cell.styleAtStart;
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
        cell.contentWidth = right;
        cell.box.minimumContentWidth = widest;
        if (cell.box.requestedWidth & LENGTH_NOT_GIVEN)
            cell.box.requestedWidth = uint32_t(std::max(0, right)) | LENGTH_NOT_GIVEN;
    }
    cell.box.contentHeight = cell.contentHeight;
    return true;
}

// The table's items in their final form: the kept rows with their placed
// cells and lines, then the table's end.
bool Composer::assemble(DisplayList& out, int32_t rowsThatFit, const foundation::Point& origin)
{
    TableBox& table = parts_.box;
    if (!out.append(table, parts_.entry.position & POSITION_MASK, (parts_.entry.position & CARRIED_FLAG) != 0) ||
        !out.appendRange(DisplayListCursor::atStart(parts_.lead), DisplayListCursor::atEnd(parts_.lead)))
        return false;
    const int32_t fs = fontSize();
    for (int32_t r = 0; r < rowsThatFit && size_t(r) < parts_.rows.size(); ++r) {
        RowPart& row = parts_.rows[size_t(r)];
        if (row.hasBox) {
            row.box.box.x += origin.x;
            row.box.box.y += origin.y;
            if (!out.append(row.box, row.entry.position & POSITION_MASK, (row.entry.position & CARRIED_FLAG) != 0))
                return false;
        }
        if (!out.appendRange(DisplayListCursor::atStart(row.lead), DisplayListCursor::atEnd(row.lead)))
            return false;
        for (size_t index : row.cells) {
            CellPart& cell = parts_.cells[index];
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
            shiftGeometry(cell.composed, box.box.x + left, y);
            if (!out.append(box, cell.entry.position & POSITION_MASK, (cell.entry.position & CARRIED_FLAG) != 0) ||
                !out.appendRange(DisplayListCursor::atStart(cell.composed), DisplayListCursor::atEnd(cell.composed)))
                return false;
        }
        if (!out.appendRange(DisplayListCursor::atStart(row.tail), DisplayListCursor::atEnd(row.tail)))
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

TableOutcome Composer::run()
{
    const ElementStyle before = record_.style;
    // Read before the table's end tag closes it.
    const int32_t alignment = enclosingAlignment(before);
    DisplayListCursor end;
    if (!readTable(end))
        return TableOutcome::Failed;
    if (!split(end))
        return TableOutcome::Failed;
    TableModel model;
    model.setTable(&parts_.box);
    for (RowPart& row : parts_.rows) {
        model.addRow(row.hasBox ? &row.box : nullptr);
        for (size_t index : row.cells)
            model.addCell(&parts_.cells[index].box);
    }
    int32_t columns = 0, rows = 0;
    if (!model.computeGrid(columns, rows))
        return TableOutcome::CannotSetUp;
    model.inheritStyles();

    // The style at each cell's start, as the items come.
    ElementStyle style = before;
    auto through = [&style](const DisplayList& items) {
        for (DisplayListCursor c = DisplayListCursor::atStart(const_cast<DisplayList&>(items)); !c.isAtEnd();
             c.advance())
            followStyleItem(style, items, c);
    };
    through(parts_.lead);
    for (RowPart& row : parts_.rows) {
        through(row.lead);
        for (size_t index : row.cells) {
            CellPart& cell = parts_.cells[index];
            cell.styleAtStart = style;
            through(cell.content);
        }
        through(row.tail);
    }

    LayoutRegion& region = t_.region;
    const int32_t available = region.column.width;
    for (CellPart& cell : parts_.cells) {
        if (!composeCell(cell, available, false))
            return TableOutcome::Failed;
    }
    int32_t width = available;
    if (!model.columnWidths(width, fontSize()))
        return TableOutcome::CannotSetUp;
    const int32_t fs = fontSize();
    int32_t height = region.remainingHeight();
    // Rows are composed at their widths until they are surely past the
    // column's height at a place a page may break; rows after that cannot
    // be shown on this page and are left tall and empty.
    int64_t atLeast = 0;
    bool past = false;
    for (size_t r = 0; r < parts_.rows.size(); ++r) {
        int32_t tallest = 0;
        for (size_t index : parts_.rows[r].cells) {
            CellPart& cell = parts_.cells[index];
            if (past) {
                cell.box.contentHeight = cell.contentHeight = CELL_HEIGHT;
                continue;
            }
            const BoxStyle& f = cell.box.format;
            const int32_t inner = cell.box.box.width - resolveLength(f.edges[1].padding, fs, cell.box.box.width) -
                                  resolveLength(f.edges[3].padding, fs, cell.box.box.width);
            if (!composeCell(cell, inner, true))
                return TableOutcome::Failed;
            if (cell.box.rowSpan == 1)
                tallest = std::max(tallest, cell.contentHeight);
        }
        atLeast += tallest;
        past = past || (atLeast > height && model.breakAllowedAfter(int32_t(r)));
    }
    int32_t fit = 0;
    if (!model.rowHeights(height, fit, fs, t_.topOfColumn))
        return TableOutcome::CannotSetUp;

    // Placed at the region, narrow tables moved by the enclosing alignment.
    foundation::Point origin = region.position(0);
    const int32_t spare = region.column.width - width;
    if (spare > 0 && alignment == 2)
        origin.x += spare;
    else if (spare > 0 && alignment == 3)
        origin.x += spare / 2;
    TableBox& table = parts_.box;
    table.box.x = origin.x;
    table.box.y = origin.y;
    table.visible = {origin.x, origin.y, std::min(width, region.column.width - (origin.x - region.column.x)),
                     std::min(height, region.remainingHeight())};

    const bool allFit = fit >= int32_t(parts_.rows.size());
    DisplayList built;
    if (fit > 0) {
        if (!assemble(built, fit, origin))
            return TableOutcome::Failed;
    }
    uint32_t keep = built.entryCount(); // the cursor goes past these
    if (allFit) {
        // The cursor goes past the table's end; its style items follow it.
        if (!parts_.ended && !built.append(ControlItem{CONTROL_END_OF_TABLE, 1}, list_.positionAt(end)))
            return TableOutcome::Failed;
        keep = built.entryCount() + (parts_.ended ? 1 : 0);
        if (!built.appendRange(DisplayListCursor::atStart(parts_.tail), DisplayListCursor::atEnd(parts_.tail)))
            return TableOutcome::Failed;
    } else {
        const RowPart& next = parts_.rows[size_t(fit)];
        const RowCheckpoint* from = nullptr;
        for (const RowCheckpoint& point : checkpoints_) {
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
        TableBox copy = list_.record<TableBox>(t_.cursor.recordIndex());
        const bool carried = fit > 0 || (parts_.entry.position & CARRIED_FLAG);
        if (!built.append(copy, parts_.entry.position & POSITION_MASK, carried))
            return TableOutcome::Failed;
        if (!from->restoreInto(record_))
            return TableOutcome::Failed;
        record_.start = next.position;
    }
    // What the step gave after the table's end (its style items, the end
    // of the text) stays after it; a table that goes on reads it again.
    if (allFit && !built.appendRange(end, DisplayListCursor::atEnd(list_)))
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
    if (allFit) {
        record_.style = style;
        record_.start = list_.positionAt(after);
        record_.parserState.clear();
        if (!source_.saveState(record_.parserState))
            return TableOutcome::Failed;
        region.advance(table.box.height);
    } else {
        if (fit > 0)
            region.advance(table.box.height);
        region.markFull();
    }
    engine_.applyStyle(nullptr, record_.style);
    return TableOutcome::Composed;
}

} // namespace

TableOutcome composeTable(TableComposition& table)
{
    if (!table.engine.source_ || !table.engine.canvas_)
        return TableOutcome::CannotSetUp;
    std::unique_ptr<Composer> composer(
        new (std::nothrow) Composer(table, *table.engine.source_, table.engine.settings_.fontSize));
    return composer ? composer->run() : TableOutcome::Failed;
}

} // namespace engine
