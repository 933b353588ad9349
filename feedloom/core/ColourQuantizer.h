// Median-cut reduction of a 24-bit picture to 256 palette colours, for the
// 8-bit BMP records of a book.
#pragma once

#include "feedloom/core/RasterImage.h"

namespace feedloom {

// A 24-bit source becomes an 8-bit destination with 256 palette entries
// (unused ones black); any other source is copied unchanged. Throws a
// kind of EGraphicsException when the picture cannot be quantised.
void quantizeTo8Bit(const RasterImage& source, RasterImage& destination);

} // namespace feedloom
