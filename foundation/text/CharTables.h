// Fixed character tables: code page 65020 (the books' single-byte page) in
// both directions, Windows-1252 -> 65020, and the character classes of
// Windows-1252 that word breaking, hyphenation and search rely on.
#pragma once

#include "foundation/containers/ByteCompare.h"

#include <cstdint>

namespace foundation {

// 65020 byte 0x80 + i -> UTF-16 (the other bytes are Latin-1).
extern const char16_t BOOK_HIGH_TO_UTF16[32];

// UTF-16 -> 65020 for the units outside 0x00-0x7F and 0xA0-0xFF, sorted by
// unit for lookupCharMap.
constexpr uint32_t UTF16_TO_BOOK_COUNT = 13;
extern const CharMapEntry UTF16_TO_BOOK[UTF16_TO_BOOK_COUNT];

// Windows-1252 byte -> 65020 byte (for translateBytes).
extern const uint8_t CP1252_TO_BOOK[256];

// One Windows-1252 byte: flags bits 0-2 letter class, bits 3-7 category;
// lower, upper = case partners (a UTF-16 value where 1252 has none); base =
// the letter without accent.
struct CharInfo {
    uint16_t flags;
    uint16_t lower;
    uint16_t upper;
    uint16_t base;
};
extern const CharInfo CP1252_CHAR_INFO[256];

// Value of a hexadecimal digit (either case), -1 for any other byte.
constexpr int hexDigitValue(uint32_t c)
{
    if (c >= '0' && c <= '9')
        return int(c - '0');
    c |= 0x20;
    return c >= 'a' && c <= 'f' ? int(c - 'a' + 10) : -1;
}

enum : int32_t {
    LETTER_CLASS_OTHER = 0,
    LETTER_CLASS_CONSONANT = 1,
    LETTER_CLASS_VOWEL = 2,
    LETTER_CLASS_PUNCTUATION = 3,
    LETTER_CLASS_SPACE = 4,
};

enum : int32_t {
    CHAR_CATEGORY_UPPER_LETTER = 0,
    CHAR_CATEGORY_LOWER_LETTER = 1,
    CHAR_CATEGORY_DECIMAL_DIGIT = 6,
    CHAR_CATEGORY_OTHER_NUMBER = 8,
    CHAR_CATEGORY_SPACE_SEPARATOR = 9,
    CHAR_CATEGORY_CONTROL = 12, // control or unassigned
    CHAR_CATEGORY_CONNECTOR = 19,
    CHAR_CATEGORY_DASH = 20,
    CHAR_CATEGORY_OPEN_PUNCTUATION = 21,
    CHAR_CATEGORY_CLOSE_PUNCTUATION = 22,
    CHAR_CATEGORY_INITIAL_QUOTE = 23,
    CHAR_CATEGORY_FINAL_QUOTE = 24,
    CHAR_CATEGORY_OTHER_PUNCTUATION = 25,
    CHAR_CATEGORY_MATH_SYMBOL = 26,
    CHAR_CATEGORY_CURRENCY_SYMBOL = 27,
    CHAR_CATEGORY_MODIFIER_SYMBOL = 28,
    CHAR_CATEGORY_OTHER_SYMBOL = 29,
};

inline uint16_t charToLower(uint8_t byte) { return CP1252_CHAR_INFO[byte].lower; }
inline int32_t charLetterClass(uint8_t byte) { return CP1252_CHAR_INFO[byte].flags & 7; }
inline int32_t charCategory(uint8_t byte) { return (CP1252_CHAR_INFO[byte].flags >> 3) & 31; }

} // namespace foundation
