// The reader's built-in string tables, which tools/makeresources writes
// from resources/reader.txt.
#pragma once

#include "foundation/resources/ResourceTables.h"

#include <cstddef>

namespace reader::programstrings {

using foundation::BitmapData;
using foundation::DialogData;
using foundation::MenuData;
using foundation::StringTableData;

extern const StringTableData kStringTables[];
extern const size_t kStringTableCount;
extern const DialogData kDialogs[];
extern const size_t kDialogCount;
extern const MenuData kMenus[];
extern const size_t kMenuCount;
extern const BitmapData kBitmaps[];
extern const size_t kBitmapCount;

} // namespace reader::programstrings
