// A program version with the time of the next update check: the version of
// the configuration file, and the shape of the update check's answer.
#pragma once

#include "foundation/system/DateTime.h"
#include "foundation/text/String.h"

#include <cstdint>

namespace feedloom {

// The program's own version.
inline constexpr uint32_t PROGRAM_MAJOR = 4;
inline constexpr uint32_t PROGRAM_MINOR = 4;
inline constexpr uint32_t PROGRAM_REBUILD = 4353;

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

// Major, then minor, then rebuild, each unsigned.
inline bool versionAbove(const VersionInfo& a, const VersionInfo& b)
{
    if (a.major != b.major)
        return a.major > b.major;
    if (a.minor != b.minor)
        return a.minor > b.minor;
    return a.rebuild > b.rebuild;
}

} // namespace feedloom
