// A table's rows as read from the text, and the engine's store of them for
// tables that go on over pages. The composer reads a table to its end to
// learn its columns; a later page of the same table that starts where one
// of those rows began takes the rows from the store instead of reading and
// measuring them all again. A read is kept only together with what it was
// read under (the table's place, the column width, the fonts), and the
// store is emptied whenever the layout changes.
#pragma once

#include "foundation/containers/ByteStream.h"
#include "reader/engine/ElementStack.h"
#include "reader/engine/Style.h"
#include "reader/engine/layout/TableLayout.h"
#include "reader/engine/page/DisplayList.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace engine {

// What the style items of a list leave in force: its last style item and
// its last block format, as following the items one by one would.
struct StyleTrace {
    bool hasStyle = false;
    StyleChange style;
    bool hasBlock = false;
    BlockFormat block;

    void follow(const DisplayList& list, const DisplayListCursor& at);
    void applyTo(ElementStyle& target) const;
};

// One cell as read, and what its first composition at a column's width
// began and left in (its measures are with the read's boxes).
struct TableCellRead {
    DisplayListEntry entry;
    DisplayList content; // from the cell's box to the next cell, row or table end
    StyleTrace trace;
    bool measured = false;
    int32_t measuredWidth = 0;
    ElementStyle measuredStyle; // the style the cell began in
    ElementStyle styleAfter;    // the record's style the composition left
};

struct TableRowRead {
    TableRowBox box;
    DisplayListEntry entry;
    bool hasBox = false;
    DisplayList lead; // style items before the first cell
    StyleTrace leadTrace;
    std::vector<size_t> cells;
    DisplayList tail; // the end of the row and what follows it before the next
    StyleTrace tailTrace;
    uint32_t position = 0;
    ElementStyle startStyle; // in force where the row begins, as read
    uint32_t listIndex = 0; // where the row began in the list read
    // The checkpoint from which a page reads exactly this row on, else -1,
    // and a hash of its parser state for finding it.
    int32_t resume = -1;
    uint64_t resumeHash = 0;
};

struct TableRead {
    TableBox box;
    DisplayListEntry entry;
    DisplayList lead;
    StyleTrace leadTrace;
    std::deque<TableRowRead> rows;
    std::deque<TableCellRead> cells;
    // The cells' boxes by cell, apart so that a page copies them at one
    // go: as read, with what the first composition measured once it did.
    std::vector<TableCellBox> boxes;
    DisplayList tail; // the table's end
    bool ended = false;
    ElementStyle endStyle; // in force after the last row, as read
    // Every cell was measured in the style it began in as read (startStyle).
    bool chainIntact = false;
    std::deque<RowCheckpoint> checkpoints; // one per row start, row 0 first

    // What the read was made under.
    uint32_t tablePosition = 0;
    int32_t width = 0;
    int32_t baseFontSize = 0;
    foundation::FontSpec font; // the canvas font the items were read in
    // What the read left behind, for a page that takes its rows instead.
    ElementStack endElements;
    uint32_t endPosition = 0;   // the list's end position
    uint32_t lastToken = 0;     // the position of the last token read
    bool elementsChanged = false;
    // No item of the rows changes the page's own settings.
    bool keepable = true;
    // For tables whose cells span nothing and have no percentage widths:
    // the column needs of the rows from every NEEDS_STEP-th row on, as
    // the read placed them in columnFontSize, so that a later page models
    // only the rows it can show.
    static constexpr size_t NEEDS_STEP = 16;
    std::vector<ColumnNeeds> needsFrom;
    // The table's cells over several columns in row order, which the needs
    // from a row on take from that row on.
    std::vector<SpanNeed> spanNeeds;
    int32_t needsFontSize = 0;
    // The rows that are resume points by the hash of their parser state,
    // sorted: a page finds its row without walking all of them.
    std::vector<std::pair<uint64_t, uint32_t>> resumes;
};

class TableCache {
public:
    // A kept read of the table at tablePosition, made under the same width,
    // font size and canvas font, one of whose rows a page reading from
    // state with these elements would read first; row is that row.
    TableRead* find(uint32_t tablePosition, int32_t width, int32_t baseFontSize, const foundation::FontSpec& font,
                    const foundation::ByteStream& state, const ElementStack& elements, size_t& row);
    // The kept read of the table at tablePosition made under the same width,
    // font size and canvas font, whichever rows it holds, else null.
    TableRead* readOf(uint32_t tablePosition, int32_t width, int32_t baseFontSize, const foundation::FontSpec& font);
    // Out of the store, for a read that takes its rows over.
    std::unique_ptr<TableRead> take(TableRead* read);
    // Keeps the read over one of the same table, else over the older one.
    void keep(std::unique_ptr<TableRead> read);
    void clear();
    bool empty() const;

private:
    static constexpr int32_t SIZE = 2;
    std::unique_ptr<TableRead> reads_[SIZE];
    uint32_t stamps_[SIZE] = {};
    uint32_t clock_ = 0;
};

// The row of a kept read that a page reading on from state with these
// elements would read first: a row whose checkpoint holds that state.
bool resumeRowOf(const TableRead& read, uint64_t stateHash, const foundation::ByteStream& state,
                 const ElementStack& elements, size_t& row);

// Byte for byte the same streams.
bool sameBytes(const foundation::ByteStream& a, const foundation::ByteStream& b);
uint64_t hashBytes(const foundation::ByteStream& stream);

} // namespace engine
