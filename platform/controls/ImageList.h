// Image lists: equal cells cut from a bitmap strip, one colour of it
// transparent, whose pictures list views draw beside their rows' texts.
#pragma once

#include "platform/gfx/PixelTypes.h"

#include <cstdint>
#include <vector>

namespace platform {

class Bitmap;
struct ImageListTag;
using HIMAGELIST = ImageListTag*;

// The strip (32 bits per pixel) cut into cells cellWidth wide and as high
// as the strip; pixels of maskColor become transparent. Null for a strip
// narrower than one cell.
HIMAGELIST imageListFromBitmap(const Bitmap& strip, int32_t cellWidth, ColorRef maskColor);
bool imageListDestroy(HIMAGELIST list);
int32_t imageListCount(HIMAGELIST list);
// One picture as 0xAARRGGBB pixels, rows top down (transparent: alpha 0).
bool imageListPixels(HIMAGELIST list, int32_t index, std::vector<uint32_t>* pixels, int32_t* width, int32_t* height);

} // namespace platform
