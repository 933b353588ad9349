// The Windows code pages proper go through the platform's text module; these
// two wrappers give its converters the size rules of multiByteToWide and
// wideToMultiByte (TRUE ON FAILURE, needed size reported on failure).
#pragma once

#include <cstdint>

namespace foundation {

bool systemMultiByteToWide(const uint8_t* bytes, int32_t n, int32_t codePage, char16_t* out,
                           int32_t& sizeBytes);
bool systemWideToMultiByte(const char16_t* units, int32_t count, int32_t codePage, uint8_t* out,
                           int32_t& sizeBytes);
// Without composition and with '?' for what the page lacks: the bytes
// written (count room at out), 0 on failure.
int32_t systemWideToBytesAsTheyStand(const char16_t* units, int32_t count, int32_t codePage, uint8_t* out);

} // namespace foundation
