// The one numbering of mark-up element and attribute names (ids 1-139) with
// the flags word that drives implicit closing in the parser and the layout.
// Names are matched without regard to case (a-z fold to A-Z).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace engine {

// Elements and attributes share one id space; 0 means unknown.
enum MarkupId : uint16_t {
    ID_UNKNOWN = 0,
    TAG_HTML = 1,
    TAG_BODY = 2,
    TAG_META = 3,
    TAG_LINK = 4,
    TAG_TITLE = 5,
    TAG_HEAD = 6,
    TAG_H1 = 7,
    TAG_H2 = 8,
    TAG_H3 = 9,
    TAG_H4 = 10,
    TAG_H5 = 11,
    TAG_H6 = 12,
    TAG_BIG = 13,
    TAG_SMALL = 14,
    TAG_U = 15,
    TAG_I = 16,
    TAG_BOLD = 17,
    TAG_B = 18,
    TAG_STRONG = 19,
    TAG_S = 20,
    TAG_STRIKE = 21,
    TAG_CODE = 22,
    TAG_SAMP = 23,
    TAG_KBD = 24,
    TAG_Q = 25,
    TAG_CITE = 26,
    TAG_VAR = 27,
    TAG_EM = 28,
    TAG_DFN = 29,
    TAG_TT = 30,
    TAG_P = 31,
    TAG_BR = 32,
    TAG_HR = 33,
    TAG_BLOCKQUOTE = 34,
    TAG_CENTER = 35,
    TAG_DIV = 36,
    TAG_SPAN = 37,
    TAG_UL = 38,
    TAG_OL = 39,
    TAG_LI = 40,
    TAG_DL = 41,
    TAG_DT = 42,
    TAG_DD = 43,
    TAG_TABLE = 44,
    TAG_TR = 45,
    TAG_TD = 46,
    TAG_TH = 47,
    TAG_A = 48,
    TAG_SCRIPT = 49,
    TAG_IMG = 50,
    ATTR_ALIGN = 51,
    ATTR_COLOR = 52,
    ATTR_BGCOLOR = 53,
    ATTR_WIDTH = 54,
    ATTR_HEIGHT = 55,
    ATTR_SRC = 56,
    ATTR_CLASS = 57,
    ATTR_RECINDEX = 58,
    ATTR_FILEPOS = 59,
    ATTR_INLINE = 60,
    ATTR_BORDER = 61,
    ATTR_CELLSPACING = 62,
    ATTR_CELLPADDING = 63,
    TAG_REFERENCE = 64,
    TAG_METADATA = 65,
    ATTR_TYPE = 66,
    TAG_GUIDE = 67,
    TAG_LOGHOST = 68,
    ATTR_URL = 69,
    ATTR_ENCODING = 70,
    ATTR_PREFIX = 71,
    ATTR_LOGAS = 72,
    TAG_THEAD = 73,
    TAG_TFOOT = 74,
    TAG_TBODY = 75,
    TAG_MAP = 76,
    TAG_AREA = 77,
    TAG_SUB = 78,
    TAG_SUP = 79,
    TAG_CLEAN = 80,
    TAG_FORM = 81,
    TAG_INPUT = 82,
    TAG_BUTTON = 83,
    TAG_SELECT = 84,
    TAG_OPTGROUP = 85,
    TAG_OPTION = 86,
    TAG_TEXTAREA = 87,
    TAG_LABEL = 88,
    ATTR_COLSPAN = 89,
    ATTR_ROWSPAN = 90,
    ATTR_VALIGN = 91,
    ATTR_ID = 92,
    ATTR_BACKGROUND = 93,
    ATTR_XML_LANG = 94,
    ATTR_SHAPE = 95,
    ATTR_COORDS = 96,
    ATTR_HREF = 97,
    ATTR_NAME = 98,
    ATTR_SUMMARY = 99,
    ATTR_ACTION = 100,
    ATTR_METHOD = 101,
    ATTR_ENCTYPE = 102,
    ATTR_FOR = 103,
    ATTR_ACCESSKEY = 104,
    ATTR_VALUE = 105,
    ATTR_CHECKED = 106,
    ATTR_DISABLED = 107,
    ATTR_READONLY = 108,
    ATTR_SIZE = 109,
    ATTR_MAXLENGTH = 110,
    ATTR_ALT = 111,
    ATTR_USEMAP = 112,
    ATTR_TABINDEX = 113,
    ATTR_MULTIPLE = 114,
    TAG_STYLE = 115,
    ATTR_MEDIA = 116,
    ATTR_ONCLICK = 117,
    TAG_DC_TITLE = 118,
    TAG_DC_LANGUAGE = 119,
    ATTR_KTQ_IGNORE = 120,
    TAG_KTQ_PAGEBREAK = 121,
    TAG_KTQ_SECTION = 122,
    ATTR_KTQ_PAGE_ROLE = 123,
    ATTR_TOPMARGIN = 124,
    ATTR_LEFTMARGIN = 125,
    ATTR_RIGHTMARGIN = 126,
    ATTR_BOTTOMMARGIN = 127,
    ATTR_HSPACE = 128,
    ATTR_VSPACE = 129,
    ATTR_LORECINDEX = 130,
    ATTR_HIRECINDEX = 131,
    TAG_FONT = 132,
    ATTR_FACE = 133,
    TAG_KTQ_NU = 134,
    ATTR_DESCENT = 135,
    ATTR_BORDERCOLOR = 136,
    ATTR_KTQ_INPUTDECL = 137,
    ATTR_ONCHANGE = 138,
    ATTR_SELECTED = 139,
};

constexpr uint32_t MARKUP_ID_LAST = 139;

// TAG_FLAGS bits.
constexpr uint16_t TAG_CATEGORY_MASK = 0x1F;
constexpr uint16_t TAG_FLAG_ELEMENT = 0x20;      // may be used as a tag
constexpr uint16_t TAG_FLAG_END_OPTIONAL = 0x40; // implicit closing
constexpr uint16_t TAG_FLAG_EMPTY = 0x80;        // never has content or an end tag
constexpr uint16_t TAG_FLAG_TEXT_VALUE = 0x100;  // value kept as text

// Element categories (low 5 bits of TAG_FLAGS).
enum TagCategory : uint8_t {
    CAT_INLINE = 0,
    CAT_BLOCK = 1,
    CAT_EMPTY_OR_META = 2,
    CAT_STRUCTURE = 3,
    CAT_TABLE_CELL = 4,
    CAT_TABLE_ROW = 5,
    CAT_TABLE_SECTION = 6,
    CAT_TABLE = 7,
    CAT_ROOT = 8,
    CAT_DEFINITION_LIST = 9,
    CAT_DEFINITION_ITEM = 10,
    CAT_LIST = 11,
    CAT_LIST_ITEM = 12,
    CAT_FORM = 13,
    CAT_FORM_CONTROL = 14,
    CAT_OPTION = 15,
    CAT_DIVISION = 16,
    CAT_UNRENDERED = 17,
};

// Flags by id, 0 at 0. Inline: looked up for every tag and open element.
extern const std::array<uint16_t, MARKUP_ID_LAST + 1> TAG_FLAGS_BY_ID;
// Flags of an id; 0 for 0 and for ids past the table.
inline uint16_t tagFlags(uint32_t id) { return id <= MARKUP_ID_LAST ? TAG_FLAGS_BY_ID[id] : 0; }
inline uint8_t tagCategory(uint32_t id) { return uint8_t(tagFlags(id) & TAG_CATEGORY_MASK); }
// The name as matched (e.g. "dc:Title"); "" for unknown ids.
const char* tagName(uint32_t id);

inline bool isEmptyElement(uint32_t id) { return tagFlags(id) & TAG_FLAG_EMPTY; }
inline bool isElementName(uint32_t id) { return tagFlags(id) & TAG_FLAG_ELEMENT; }
inline bool isTextValued(uint32_t id) { return tagFlags(id) & TAG_FLAG_TEXT_VALUE; }
bool isBlockOrListTag(uint32_t id);
bool isHandledTag(uint32_t id);
bool isTablePartTag(uint32_t id);

// Element or attribute id of a name, case folded; 0 when absent or empty.
uint16_t lookupTagName(std::string_view text);

} // namespace engine
