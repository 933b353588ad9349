// The shape of the launcher's built-in resources, which tools/makeresources
// writes from resources/launcher.txt: one string table per language and
// the dialog tables.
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

extern const StringTableData kStringTables[];
extern const size_t kStringTableCount;
extern const DialogData kDialogs[];
extern const size_t kDialogCount;

} // namespace launcher::resources
