// The shape of the launcher's built-in resources, which tools/makeresources
// writes from resources/launcher.txt: one string table per language, the
// dialog tables and their pictures.
#pragma once

#include "foundation/ResourceStrings.h"

#include <cstddef>
#include <cstdint>

namespace launcher::resources {

struct StringTableData {
    const char* language; // two letters
    const foundation::ResourceStringEntry* entries;
    size_t count;
};

struct DialogItemData {
    int kind; // platform::ControlKind
    int32_t id;
    const char* text; // 1252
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
    const uint32_t* pixels; // 0xFFRRGGBB, top row first
};

extern const StringTableData kStringTables[];
extern const size_t kStringTableCount;
extern const DialogData kDialogs[];
extern const size_t kDialogCount;
extern const BitmapData kBitmaps[];
extern const size_t kBitmapCount;

} // namespace launcher::resources
