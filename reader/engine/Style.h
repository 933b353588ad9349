// Element styles: every open element's font, colours, link, block format,
// breaks and page colour, computed from its parent's style, the default rule
// of its tag and its attributes. Also the length encoding all layout shares:
// bits 28-29 the unit, bit 30 "not given" (or a relative size), the number
// in bits 0-27 and bit 31.
#pragma once

#include "foundation/geometry/Geometry.h"
#include "foundation/geometry/LinkValue.h"
#include "foundation/ui/Canvas.h"

#include <cstdint>

namespace engine {

class TokenSource;
struct ViewSettings;

constexpr uint32_t LENGTH_NUMBER_MASK = 0x8FFFFFFF;
constexpr uint32_t LENGTH_NOT_GIVEN = 0x40000000;

// The length in pixels for a font size and a reference (for percentages);
// the product is taken in 64 bits and clamped to 32.
int32_t resolveLength(uint32_t value, int32_t fontSize, int32_t reference);
// a + factor * b when both have the same unit; otherwise a when its number
// is not 0, else b.
uint32_t addLengths(uint32_t a, uint32_t b, int32_t factor);
// The signed number of a length without its unit and marker bits.
int32_t lengthNumber(uint32_t value);

enum DisplayKind : int32_t {
    DISPLAY_INLINE = 0,
    DISPLAY_BLOCK = 1,
    DISPLAY_BREAK = 2,
    DISPLAY_TABLE = 3,
    DISPLAY_TABLE_ROW = 7,
    DISPLAY_TABLE_CELL = 8,
    DISPLAY_SECTION = 9,
};

// BlockFormat::flags bits.
constexpr uint8_t BLOCK_START_PENDING = 0x01; // set and cleared by the layout
constexpr uint8_t BLOCK_BOXED = 0x02;
constexpr uint8_t BLOCK_OWN_BACKGROUND = 0x04;

struct BlockFormat {
    uint32_t leftMargin = 0;
    uint32_t firstLineIndent = 0;
    uint32_t rightMargin = 0;
    uint32_t topMargin = 0;
    uint32_t bottomMargin = 0;
    int32_t alignment = 0; // 0 none, then the ALIGN values
    uint8_t listKind = 0;  // bits 0-1 and bits 2-7 inherit apart; 1 in bits 0-1 draws a bullet
    int16_t listCounter = 0;
    uint8_t flags = 0;
    foundation::Color background{foundation::Color::NONE};
    foundation::Color border{0};

    bool operator==(const BlockFormat& o) const;
};

// Whether a change of block format starts a new box: a different background,
// boxed on one side only, or boxed in different colours.
bool blockFormatsDiffer(const BlockFormat& a, const BlockFormat& b);

struct ElementStyle {
    int32_t displayKind = DISPLAY_INLINE;
    int32_t breakAtStart = 0;
    int32_t breakAtEnd = 0;
    // Size offset added to the engine's font size, flags, font index (0 the
    // engine's default font, 2 the fixed-width one).
    foundation::FontSpec font{0, 0, 0};
    foundation::Color textColor{foundation::Color::NONE};
    foundation::Color background{foundation::Color::NONE};
    int32_t value = 0;
    foundation::RefPtr<foundation::LinkValue> link;
    BlockFormat block;
    int32_t pageColor = int32_t(foundation::Color::NONE);
};

// Every field the same; links the same object.
bool sameElementStyle(const ElementStyle& a, const ElementStyle& b);

// The fields of a default rule, one mode byte each.
enum StyleField : uint8_t {
    FIELD_FONT_PART,
    FIELD_BLOCK_PART,
    FIELD_SIZE,
    FIELD_BOLD,
    FIELD_ITALIC,
    FIELD_UNDERLINE,
    FIELD_STRIKE,
    FIELD_SCRIPT,
    FIELD_FACE,
    FIELD_TEXT_COLOR,
    FIELD_BACKGROUND,
    FIELD_LEFT_MARGIN,
    FIELD_FIRST_LINE_INDENT,
    FIELD_RIGHT_MARGIN,
    FIELD_TOP_MARGIN,
    FIELD_BOTTOM_MARGIN,
    FIELD_ALIGNMENT,
    FIELD_LIST_LOW,
    FIELD_LIST_HIGH,
    FIELD_COUNTER,
    FIELD_BLOCK_COLORS,
    FIELD_PAGE_COLOR,
    STYLE_FIELD_COUNT, // 22
};

enum StyleMode : uint8_t {
    MODE_PARENT = 0,
    MODE_ADD = 1,
    MODE_SUBTRACT = 2,
    MODE_RULE = 3,
    MODE_BASE = 4,
    MODE_COMPUTE = 5, // the two part modes: field by field
    MODE_ADVANCE = 6, // list counters: the parent's, which then advances
};

// A rule's values: the font size holds the size step; the list counter the
// counter's step or start.
struct TagStyleValues {
    int32_t displayKind = 0;
    int32_t breakAtStart = 0;
    int32_t breakAtEnd = 0;
    int8_t sizeStep = 0;
    uint8_t fontFlags = 0;
    uint8_t fontIndex = 0;
    uint32_t textColor = 0;
    uint32_t background = 0;
    uint32_t margins[5] = {}; // left, first-line indent, right, top, bottom
    int32_t alignment = 0;
    uint8_t listKind = 0;
    int16_t listCounter = 0;
    uint8_t blockFlags = 0;
    uint32_t blockBackground = 0;
    uint32_t borderColor = 0;
    int32_t pageColor = 0;
};

struct TagStyleRule {
    int32_t tagId = 0;
    uint8_t modes[STYLE_FIELD_COUNT] = {};
    TagStyleValues values;
};

// The 47 default rules, sorted by tag id.
const TagStyleRule* defaultTagStyles(uint32_t& count);
const TagStyleRule* findTagStyle(int32_t tagId);

struct StyleChanges {
    bool breakDue = false;
    bool fontChanged = false;
    bool blockChanged = false;
    bool pageColourChanged = false;
};

// The rule applied to the parent's style (whose list counter a list item
// advances). The base style stands for the engine's view settings.
void applyTagStyle(const ElementStyle& base, ElementStyle& parent, const TagStyleRule& rule, ElementStyle& out,
                   StyleChanges& changes);
// The style of the source's current start tag: its rule, then its
// attributes. False (out a copy of the parent, nothing reported) for a tag
// without a rule.
bool computeElementStyle(TokenSource& source, const ViewSettings& settings, ElementStyle& parent, ElementStyle& out,
                         StyleChanges& changes);

// Table boxes: edges in the order top, left, bottom, right.
enum BoxEdgeBit : uint8_t { EDGE_TOP = 1, EDGE_LEFT = 2, EDGE_BOTTOM = 4, EDGE_RIGHT = 8, EDGE_ALL = 15 };
constexpr int32_t VALIGN_NOT_GIVEN = 8;

struct BoxEdge {
    foundation::Color border{0};
    uint16_t widthAndStyle = 0; // width << 4 | style
    uint32_t padding = 0;
    uint32_t margin = 0;
};

struct BoxStyle {
    foundation::Color background{foundation::Color::NONE};
    int32_t verticalAlign = VALIGN_NOT_GIVEN;
    BoxEdge edges[4];

    void setEdges(uint8_t style, uint16_t width, foundation::Color colour);
    void setPaddings(uint32_t length);
    void setMargins(uint32_t length);
    // What this box leaves open comes from the other; for the masked edges
    // the heavier border (width first, then style) wins.
    void mergeBox(const BoxStyle& other, uint8_t edgeMask);
    void replaceUngivenPaddings(uint32_t length);
};

} // namespace engine
