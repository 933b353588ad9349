// The manager's pictures, which tools/makedesktopart draws at build time.
#pragma once

#include "foundation/resources/ResourceTables.h"

#include <cstddef>

namespace desktop::art {

using foundation::BitmapData;

extern const BitmapData kBitmaps[];
extern const size_t kBitmapCount;

} // namespace desktop::art
