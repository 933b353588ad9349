// Scaling a picture to a percentage of each side: a 12-tap windowed-sinc
// low-pass over the rows and then the columns, followed by bilinear
// sampling. Used to shrink downloaded pictures for the handheld.
#pragma once

#include "feedloom/core/RasterImage.h"

namespace feedloom {

// The destination becomes a 24-bit picture of percent x width / 100 by
// percent x height / 100. A percentage of 0 or less, one whose filter has
// no gain, or a result with a side of 0 throws EGraphicsException.
void resampleImage(const RasterImage& source, RasterImage& destination, int32_t percent);

} // namespace feedloom
