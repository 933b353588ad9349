// Widening a picture's bit count: indexed pictures of 1, 2 or 4 bits to a
// wider indexed depth (the book's BMP records are 8-bit), or any picture
// to 24 bits.
#pragma once

#include "feedloom/core/RasterImage.h"

namespace feedloom {

// Nothing happens when the source already has that bit count. Bits above
// 8 give a 24-bit copy; 2, 4 or 8 from a narrower indexed source keep every
// index and the palette (padded with black to 2^bits entries). Narrowing
// throws EInvalidBitCount.
void convertBitDepth(const RasterImage& source, RasterImage& destination, int32_t bits);

} // namespace feedloom
