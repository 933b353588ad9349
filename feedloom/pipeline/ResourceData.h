// The shape of the web-content program's built-in resources, which
// tools/makeresources writes from feedloom/resources/feedloom.txt.
#pragma once

#include "foundation/ResourceStrings.h"

#include <cstddef>
#include <cstdint>

namespace feedloom {

namespace resources {

// The shape that tools/makeresources writes.
struct StringTableData {
    const char* language; // two letters
    const foundation::ResourceStringEntry* entries;
    size_t count;
};
struct DialogItemData {
    int kind;
    int32_t id;
    const char* text;
    int16_t x, y, cx, cy;
    uint32_t style;
    bool hidden;
};
struct DialogData {
    int32_t id;
    const char* caption;
    int16_t x, y, cx, cy;
    const DialogItemData* items;
    size_t count;
};
struct BitmapData {
    int32_t id;
    int32_t width, height;
    const uint32_t* pixels;
};

extern const StringTableData kStringTables[];
extern const size_t kStringTableCount;
extern const DialogData kDialogs[];
extern const size_t kDialogCount;
extern const BitmapData kBitmaps[];
extern const size_t kBitmapCount;

} // namespace resources

} // namespace feedloom
