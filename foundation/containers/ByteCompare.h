// Byte-order comparisons of keys and the small sorted code-to-byte tables of
// the character conversions.
#pragma once

#include <cstdint>

namespace foundation {

// -1, 0 or 1 over unsigned bytes; at equal prefixes the shorter is smaller.
int compareBytes(const uint8_t* a, uint32_t aLength, const uint8_t* b, uint32_t bLength);

// The same order over table[byte] values, leaving out every byte whose table
// value is 0 (a collation that ignores, say, hyphens). table has 256 entries.
int compareCollated(const uint8_t* a, uint32_t aLength, const uint8_t* b, uint32_t bLength, const uint8_t* table);

struct CharMapEntry {
    uint16_t code;
    uint8_t value;
};

// The value of a code in a table of n entries sorted by code; 0x20 when absent.
uint8_t lookupCharMap(uint16_t code, const CharMapEntry* table, uint32_t n);

} // namespace foundation
