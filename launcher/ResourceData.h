// The launcher's built-in resources, which tools/makeresources writes from
// resources/launcher.txt: one string table per language, the dialog tables
// and their pictures.
#pragma once

#include "foundation/resources/ResourceTables.h"

#include <cstddef>

namespace launcher::resources {

using foundation::BitmapData;
using foundation::DialogData;
using foundation::DialogItemData;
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

} // namespace launcher::resources
