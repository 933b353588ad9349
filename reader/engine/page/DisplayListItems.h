// The records of a page's display list, one per item kind, as the layout
// writes them and the painter reads them back. Kinds 0-6 are plain records
// kept in plain stores; text runs, style changes and inline objects hold a
// shared buffer or a counted reference and are kept in typed stores.
#pragma once

#include "foundation/text/ByteString.h"
#include "foundation/geometry/Geometry.h"
#include "foundation/geometry/LinkValue.h"
#include "foundation/core/RefCounted.h"
#include "foundation/ui/Canvas.h"
#include "reader/engine/EmbeddedObject.h"
#include "reader/engine/Style.h"

#include <cstdint>

namespace engine {

enum ItemKind : uint32_t {
    ITEM_BLOCK_FORMAT = 0,
    ITEM_PAGE_SETTING = 1,
    ITEM_CONTROL = 2,
    ITEM_LINE_BOX = 3,
    ITEM_TABLE_BOX = 4,
    ITEM_TABLE_ROW = 5,
    ITEM_TABLE_CELL = 6,
    ITEM_TEXT_RUN = 7,
    ITEM_STYLE = 8,
    ITEM_OBJECT = 9,
    ITEM_KIND_COUNT = 10,
    PLAIN_KIND_COUNT = 7,
};

enum ControlKind : uint32_t {
    CONTROL_PAGE_BREAK = 0,
    CONTROL_PARAGRAPH_BREAK = 1,
    CONTROL_LINE_BREAK = 2,
    CONTROL_END_OF_TABLE = 3,
    CONTROL_END_OF_ROW = 4,
    CONTROL_END_OF_CELL = 5,
    CONTROL_SPACE = 6,
    CONTROL_HYPHEN = 7,
    CONTROL_END_OF_CONTENT = 8,
};

// Bit 31 of an entry's position: the item repeats one begun on an earlier page.
constexpr uint32_t CARRIED_FLAG = 0x80000000u;
constexpr uint32_t POSITION_MASK = 0x7FFFFFFFu;

struct DisplayListEntry {
    uint32_t position = 0; // bits 0-30 text position, bit 31 carried over
    uint32_t kind = 0;
};

// Kind 0: the block format in force from here on.
struct BlockFormatItem {
    static constexpr uint32_t KIND = ITEM_BLOCK_FORMAT;
    BlockFormat format;
};

// Kind 1: with apply set, the colour becomes the page's background.
struct PageSettingItem {
    static constexpr uint32_t KIND = ITEM_PAGE_SETTING;
    foundation::Color background{foundation::Color::NONE};
    uint8_t apply = 0;
};

// Kind 2: a break, a table end, a space or a hyphen with its argument.
struct ControlItem {
    static constexpr uint32_t KIND = ITEM_CONTROL;
    uint32_t kind = 0;
    uint32_t argument = 0;
};

enum LineFlag : uint8_t { LINE_FIRST_OF_PARAGRAPH = 1, LINE_BOXED = 2 };
enum ParagraphFlag : uint8_t {
    PARAGRAPH_ENDED_AT_BREAK = 1,
    PARAGRAPH_NOT_LAST_LINE = 2,
    PARAGRAPH_TOP_BORDER = 4,
    PARAGRAPH_BOTTOM_BORDER = 8,
};

// Kind 3: one composed line.
struct LineBox {
    static constexpr uint32_t KIND = ITEM_LINE_BOX;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t leftPadding = 0;
    int32_t rightPadding = 0;
    int32_t topBand = 0;
    int32_t bottomBand = 0;
    int32_t freeWidth = 0; // what alignment distributes
    int32_t spaceCount = 0;
    int32_t spaceAbove = 0; // layout words of paragraph composition
    int32_t spaceBelow = 0;
    int32_t alignment = 0; // 0 the engine's default, 1 left, 2 right, 3 centre, 4 justify, 5 verse
    int32_t listStyle = 0; // low two bits 1 = bullet
    uint8_t lineFlags = 0;
    foundation::Color background{foundation::Color::NONE}; // NONE = the page colour
    foundation::Color border{0};
    uint8_t paragraphFlags = 0;
    int32_t baseline = 0; // from the line top
};

// Kind 4: a table; box is its full laid-out size, visible what is shown.
struct TableBox {
    static constexpr uint32_t KIND = ITEM_TABLE_BOX;
    foundation::Rect box;
    uint32_t requestedWidth = 0;
    uint32_t requestedHeight = 0;
    BoxStyle format;
    uint32_t cellPadding = 0;
    foundation::Rect visible;
};

// Kind 5: one table row.
struct TableRowBox {
    static constexpr uint32_t KIND = ITEM_TABLE_ROW;
    foundation::Rect box;
    uint32_t requestedHeight = 0;
    BoxStyle format;
    int32_t firstCell = 0;
    int32_t cellCount = 0;
};

// Kind 6: one table cell; format holds its background, vertical alignment
// and the four edges (top, left, bottom, right).
struct TableCellBox {
    static constexpr uint32_t KIND = ITEM_TABLE_CELL;
    foundation::Rect box;
    uint32_t requestedWidth = 0;
    uint32_t requestedHeight = 0;
    BoxStyle format;
    int32_t column = 0;
    int32_t row = 0;
    int32_t minimumContentWidth = 0;
    int32_t contentHeight = 0;
    int32_t columnSpan = 1;
    int32_t rowSpan = 1;
};

// Kind 7: a run of text in one style; x and y are written by the painter.
struct TextRun {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    foundation::ByteString text;

    // The extent of the text (bytes of the document's code page) in the
    // canvas's current font, kept as the run's width and height.
    foundation::Size measure(foundation::Canvas& canvas, int32_t codePage = 1252);
};

// Kind 8: font, colours and link in force from here on.
struct StyleChange {
    foundation::FontSpec font{0, 0, 0}; // font index 0 = the engine's default font
    foundation::Color textColor{foundation::Color::NONE};
    foundation::Color background{foundation::Color::NONE};
    int32_t value = 0;
    foundation::RefPtr<foundation::LinkValue> link;
};

// The font, colours, value and link of a style as a style item.
StyleChange styleChangeFor(const ElementStyle& style);
// The style with a style item's font, colours, value and link.
void applyStyleItem(ElementStyle& style, const StyleChange& item);

enum ObjectFlag : uint8_t { OBJECT_FLOWS = 1, OBJECT_SKIP_WHEN_EMPTY = 2, OBJECT_LAYOUT_FLAG = 4 };
enum ObjectAlignment : int32_t { OBJECT_ALIGN_TOP = 0, OBJECT_ALIGN_MIDDLE = 1, OBJECT_ALIGN_BOTTOM = 2, OBJECT_ALIGN_BASELINE = 3 };

// Kind 9: an embedded object and its box.
struct InlineObjectItem {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t horizontalMargin = 0; // on each side
    int32_t topOffset = 0;
    int32_t layoutValue1 = 0;
    int32_t layoutValue2 = 0;
    uint8_t flags = 0;
    int32_t baselineOffset = 0;
    foundation::Color background{foundation::Color::NONE};
    int32_t verticalAlignment = OBJECT_ALIGN_TOP;
    foundation::RefPtr<EmbeddedObject> object;
};

} // namespace engine
