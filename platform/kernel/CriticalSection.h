// A lock for the threads of one process; the owner may enter it again
// (and leaves it as often).
#pragma once

#include <mutex>

namespace platform {

class CriticalSection final {
public:
    void enter() { mutex_.lock(); }
    bool tryEnter() { return mutex_.try_lock(); }
    void leave() { mutex_.unlock(); }

private:
    std::recursive_mutex mutex_;
};

} // namespace platform
