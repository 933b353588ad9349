// The web-content program's built-in resources, which tools/makeresources
// writes from feedloom/resources/feedloom.txt.
#pragma once

#include "foundation/resources/ResourceTables.h"

#include <cstddef>

namespace feedloom {

namespace resources {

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

} // namespace resources

} // namespace feedloom
