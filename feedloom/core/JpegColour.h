// The JPEG decoder's colour output: YCbCr samples to the blue, green, red
// bytes of a 24-bit picture row, with the terms at 12 fraction bits each
// rounded half up (so neutral chroma leaves all three channels at Y).
#pragma once

#include <cstdint>

namespace feedloom::jpeg {

// Converts width pixels; with halfChroma, cb and cr hold one sample for
// each two pixels (repeated), else one for each pixel.
void yccRowToBgr(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, bool halfChroma, uint32_t width, uint8_t* out);

// Two rows whose chroma is the same, into out0 and out1.
void yccRowPairToBgr(const uint8_t* y0, const uint8_t* y1, const uint8_t* cb, const uint8_t* cr, bool halfChroma,
                     uint32_t width, uint8_t* out0, uint8_t* out1);

} // namespace feedloom::jpeg
