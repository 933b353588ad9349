// Where the column loop hands a table to the table composer. The composer
// lays out the table whose box is at the cursor, or answers that it cannot
// set it up, and the engine then skips the table's items.
#pragma once

#include <cstdint>

namespace engine {

class LayoutEngine;
struct DisplayListCursor;
struct LayoutContext;
struct LayoutRegion;

enum class TableOutcome : uint8_t {
    Composed,    // the table (or the rows that fit) is placed; the cursor is past it
    CannotSetUp, // the engine skips the table's items
    Failed,      // out of memory: the page ends
};

struct TableComposition {
    LayoutEngine& engine;
    LayoutContext& context;
    LayoutRegion& region;
    DisplayListCursor& cursor; // at the table's box
    bool& more;
    bool& topOfColumn;
    // A table of the page itself (not one inside a cell): its rows may be
    // kept for its later pages and taken from there.
    bool ofPage = false;
};

TableOutcome composeTable(TableComposition& table);

} // namespace engine
