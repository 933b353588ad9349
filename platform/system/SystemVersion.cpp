#include "platform/system/SystemVersion.h"

#include <atomic>

namespace platform {

namespace {

// Packed so that a test's change is seen whole by other threads.
std::atomic<uint64_t> shown{0};

uint64_t pack(const SystemVersion& v)
{
    return uint64_t(1) << 63 | uint64_t(v.major & 0xFFFF) << 40 | uint64_t(v.minor & 0xFFFF) << 24 |
           (v.build & 0xFFFFFF);
}

} // namespace

SystemVersion systemVersion()
{
    const uint64_t v = shown.load();
    if (!v)
        return {};
    return {uint32_t(v >> 40 & 0xFFFF), uint32_t(v >> 24 & 0xFFFF), uint32_t(v & 0xFFFFFF)};
}

namespace testing {

void setSystemVersion(const SystemVersion& version)
{
    shown.store(pack(version));
}

void resetSystemVersion()
{
    shown.store(0);
}

} // namespace testing

} // namespace platform
