// A program's built-in dialog tables, menus and pictures (as tools/makeresources
// writes them) made into the window system's dialog templates and bitmaps.
#pragma once

#include "foundation/resources/ResourceTables.h"
#include "platform/controls/ControlTypes.h"

#include <cstdint>
#include <vector>

namespace foundation {

// The colour a picture marks as see-through: the dialog's face behind a
// dialog picture, no pixel in an icon.
constexpr uint32_t RESOURCE_TRANSPARENT_PIXEL = 0xFFFF00FFu;

// The picture of an id, made once and kept while the program runs; null
// when the tables have none.
platform::HBITMAP resourceBitmap(const BitmapData* bitmaps, size_t count, int32_t id);
// The same with the see-through pixels left as they are, for the masked
// pictures of image lists.
platform::HBITMAP resourceMaskedBitmap(const BitmapData* bitmaps, size_t count, int32_t id);
// Registers every dialog table; a picture control gets the bitmap its text names.
void registerResourceDialogs(const DialogData* dialogs, size_t count, const BitmapData* bitmaps, size_t bitmapCount);
// Registers every menu table.
void registerResourceMenus(const MenuData* menus, size_t count);
// The pixels of a picture as 0xAARRGGBB icon pixels (the see-through
// colour clear), scaled down by whole steps to size x size; empty when the
// tables have no such picture or it is smaller.
std::vector<uint32_t> resourceIconPixels(const BitmapData* bitmaps, size_t count, int32_t id, int32_t size);

} // namespace foundation
