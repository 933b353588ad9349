// Image lists: equal cells, one colour of each picture transparent, whose
// pictures list views and tree views draw beside their rows' texts.
#pragma once

#include "platform/gfx/PixelTypes.h"

#include <cstdint>
#include <vector>

namespace platform {

class Bitmap;
struct ImageListTag;
using HIMAGELIST = ImageListTag*;

// ImageList_Create: an empty list of width x height cells; null for a
// cell of no size.
HIMAGELIST imageListCreate(int32_t width, int32_t height);
// ImageList_AddMasked: the bitmap (32 bits per pixel) cut into cells of the
// list's width, appended; pixels of maskColor become transparent. The index
// of the first new picture, -1 when the bitmap is narrower than a cell or
// not as high as one (the list is then unchanged).
int32_t imageListAddMasked(HIMAGELIST list, const Bitmap& bitmap, ColorRef maskColor);
// The strip (32 bits per pixel) cut into cells cellWidth wide and as high
// as the strip; pixels of maskColor become transparent. Null for a strip
// narrower than one cell.
HIMAGELIST imageListFromBitmap(const Bitmap& strip, int32_t cellWidth, ColorRef maskColor);
bool imageListDestroy(HIMAGELIST list);
int32_t imageListCount(HIMAGELIST list);
// One picture as 0xAARRGGBB pixels, rows top down (transparent: alpha 0).
bool imageListPixels(HIMAGELIST list, int32_t index, std::vector<uint32_t>* pixels, int32_t* width, int32_t* height);

} // namespace platform
