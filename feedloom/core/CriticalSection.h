// A lock for the threads of this process, entered again by its owner as
// often as it likes (and left as often): the HTTP client guards its session
// handles with it.
#pragma once

#include "platform/kernel/CriticalSection.h"

namespace feedloom {

class CriticalSection final {
public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void enter() { lock_.enter(); }
    void leave() { lock_.leave(); }

private:
    platform::CriticalSection lock_;
};

} // namespace feedloom
