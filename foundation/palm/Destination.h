// A handheld a book can be sent to: the name shown to the user and the
// platform number the sending code dispatches on. The reader, the launcher
// and the desktop manager share these numbers.
#pragma once

#include "foundation/text/String.h"

#include <cstdint>

namespace foundation {

enum : int32_t {
    PLATFORM_CE = 0,
    PLATFORM_CASIO = 1,
    PLATFORM_PSION = 2,
    PLATFORM_NOKIA = 3,
    PLATFORM_PALM = 4,
    PLATFORM_PENDRA = 5,
    PLATFORM_QUILLOX = 6,
};

struct Destination {
    String displayName;
    int32_t platformId = -1;
};

// The desktop manager of this system: fills the destination ("QUILLOX", 6)
// whatever the answer, and tells whether the manager's configuration key
// exists in the current user's registry.
bool detectQuilloxDesktop(Destination& destination);

} // namespace foundation
