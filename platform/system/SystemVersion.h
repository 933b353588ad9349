// The system version the programs are told they run on. There is no such
// version on Linux: the answer is fixed at the version the programs were
// written for, and tests may set another to try the callers' comparisons.
#pragma once

#include <cstdint>

namespace platform {

struct SystemVersion {
    uint32_t major = 5;
    uint32_t minor = 1;
    uint32_t build = 2600;
    // Compared as the pair (major, minor): 6.0 and 10.0 are after 5.1.
    bool atLeast(uint32_t wantedMajor, uint32_t wantedMinor) const
    {
        return major > wantedMajor || (major == wantedMajor && minor >= wantedMinor);
    }
};

// 5.1 (build 2600) unless a test set another.
SystemVersion systemVersion();

namespace testing {
// Changes what systemVersion answers in this process; resetSystemVersion
// goes back to the fixed one.
void setSystemVersion(const SystemVersion& version);
void resetSystemVersion();
} // namespace testing

} // namespace platform
