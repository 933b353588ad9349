// The shape of a program's built-in resources as tools/makeresources writes
// them: one string table per language, the dialog tables and their pictures.
// Each program declares its own tables in its own namespace.
#pragma once

#include "foundation/resources/ResourceStrings.h"

#include <cstddef>
#include <cstdint>

namespace foundation {

struct StringTableData {
    const char* language; // two letters
    const ResourceStringEntry* entries;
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
    int32_t menu; // the dialog's menu bar, 0 for none
};

// One item of a menu: a popup's items follow it one level deeper.
struct MenuItemData {
    int32_t depth;
    uint32_t flags; // platform's MF_POPUP, MF_SEPARATOR, MF_GRAYED, MF_CHECKED
    uint32_t id;
    const char* text; // 1252
};

struct MenuData {
    int32_t id;
    const MenuItemData* items;
    size_t count;
};

struct BitmapData {
    int32_t id;
    int32_t width, height;
    const uint32_t* pixels; // 0xFFRRGGBB, top row first
};

} // namespace foundation
