// A version number such as 1.1 kept in two bytes of a title record: the
// integer part in the high byte of the little-endian field, the tenths digit
// in the low byte.
#pragma once

#include <cstdint>

namespace foundation {

// Both parts truncate toward zero and keep their low 8 bits (1.0 gives the
// bytes 00 01, 1.1 gives 01 01). A value that is no number gives 0.
void packVersion(double version, uint16_t* field);

// The packed field read as the little-endian number a record keeps.
uint16_t packedVersion(double version);

} // namespace foundation
