// Where the program's files are, and the main window's default place.
#pragma once

#include "foundation/geometry/Geometry.h"
#include "foundation/text/String.h"

namespace reader {

// The program folder with its trailing separator when both resource files
// lie in it; else "*/:" after a message box and a posted quit.
void findProgramFolder(foundation::String& folder);
// 95% of the screen height, 73% of that wide, centred a little above the
// middle.
foundation::Rect defaultWindowRect();
// The folder that stands in for the Windows folder, with a separator.
bool windowsDirectory(foundation::String& folder);

} // namespace reader
