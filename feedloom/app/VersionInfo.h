// A program version with the time of the next update check: the version of
// the configuration file, and the shape of the update check's answer.
#pragma once

#include "foundation/DateTime.h"
#include "foundation/String.h"

#include <cstdint>

namespace feedloom {

struct VersionInfo {
    foundation::DateTime nextTest;
    // Unsigned in memory and in the file, so no value turns negative on the
    // way through.
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t rebuild = 0;
    foundation::String text;
    foundation::String url;
};

} // namespace feedloom
