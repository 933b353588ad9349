// Scanning of attribute value texts into numbers, lengths, colours and
// keyword codes, by the attribute's id. Lengths carry their unit in bits
// 28-29; relative sizes carry bit 30.
#pragma once

#include <cstddef>
#include <cstdint>

namespace engine {

constexpr int32_t LENGTH_UNIT_EM = 0x10000000;      // multiple of the font size
constexpr int32_t LENGTH_UNIT_PERCENT = 0x20000000;
constexpr int32_t LENGTH_UNIT_MASK = 0x30000000;
constexpr int32_t VALUE_RELATIVE = 0x40000000;       // SIZE=+n / -n

// ALIGN values.
enum AlignValue : int32_t { ALIGN_LEFT = 1, ALIGN_RIGHT = 2, ALIGN_CENTER = 3, ALIGN_JUSTIFY = 4, ALIGN_POETRY = 5 };

// The value of attribute `id` given as text; false when the text does not
// scan for that attribute or the attribute has no scanned form.
bool scanAttributeValue(uint16_t id, const uint8_t* text, size_t length, int32_t& value);

} // namespace engine
