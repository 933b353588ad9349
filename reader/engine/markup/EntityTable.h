// Named character references (HTML 4.01 plus apos) with the bytes each renders
// as in the books' single-byte text, the keyword list of attribute values, and
// the Unicode-to-Windows-1252 map used for numeric references.
#pragma once

#include <cstdint>
#include <string_view>

namespace engine {

struct EntityCode {
    uint16_t codePoint;
    uint8_t count;    // bytes of the rendering, 0-3
    uint8_t bytes[3];
    const char* name;
};

// Rows 1-253 hold the references in ascending code-point order; row 0 is empty.
constexpr uint16_t ENTITY_ROW_COUNT = 254;

const EntityCode& entityCode(uint16_t id); // row 0 for ids past the table

// Id of a reference name, case kept; 0 when absent or empty.
uint16_t lookupEntityName(std::string_view name);

// Row of a code point, 0 when none. Code points above U+FFFF have no row
// (they must not alias the row of their low 16 bits).
uint16_t entityForCodePoint(uint32_t codePoint);

// The rendering of a row; false for ids past the table.
bool entityRendering(uint16_t id, const uint8_t*& bytes, uint8_t& count);

// Windows-1252 byte of a code point from 256 up (33 pairs); 0x20 when absent.
uint8_t unicodeTo1252(uint32_t codePoint);

// The character of a Windows-1252 byte 0x80-0x9F (the byte itself where 1252
// has none there).
uint32_t unicodeOf1252(uint8_t byte);

// Attribute value keywords, ids 1-45.
enum ValueKeyword : uint16_t {
    KW_BLACK = 1, KW_SILVER, KW_GRAY, KW_WHITE, KW_MAROON, KW_RED, KW_PURPLE, KW_FUCHSIA,
    KW_GREEN, KW_LIME, KW_OLIVE, KW_YELLOW, KW_NAVY, KW_BLUE, KW_TEAL, KW_AQUA,
    KW_LEFT = 17, KW_CENTER, KW_RIGHT, KW_JUSTIFY, KW_CHAR, KW_POETRY,
    KW_TOP = 23, KW_MIDDLE, KW_BOTTOM, KW_BASELINE,
    KW_TEXT = 27, KW_PASSWORD, KW_CHECKBOX, KW_RADIO, KW_SUBMIT, KW_IMAGE, KW_RESET, KW_BUTTON,
    KW_HIDDEN, KW_FILE,
    KW_XML = 37, KW_MULTIPART_FORM_DATA, KW_FORM_URLENCODED,
    KW_GET = 40, KW_POST,
    KW_CIRCLE = 42, KW_RECT, KW_POLY, KW_DEFAULT,
};

// Keyword id of a value text, case folded; false when absent or empty.
bool lookupValueKeyword(const char* bytes, size_t length, uint16_t& id);

} // namespace engine
