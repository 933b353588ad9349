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

    // The lock held for a scope, left on every way out.
    class Held final {
    public:
        explicit Held(CriticalSection& lock) : lock_(lock) { lock_.enter(); }
        ~Held() { lock_.leave(); }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;

    private:
        CriticalSection& lock_;
    };

private:
    platform::CriticalSection lock_;
};

} // namespace feedloom
