// Thin wrappers over the futex system call.
#include "platform/kernel/Futex.h"

#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform::kernel {

void futexWait(uint32_t* word, uint32_t expected, bool shared, int64_t timeoutNs)
{
    timespec ts {};
    timespec* tp = nullptr;
    // 1500000000 ns becomes 1 s and 500000000 ns; a negative time leaves the pointer null, which
    // means no limit.
    if (timeoutNs >= 0) {
        ts.tv_sec = static_cast<time_t>(timeoutNs / 1000000000);
        ts.tv_nsec = static_cast<long>(timeoutNs % 1000000000);
        tp = &ts;
    }
    // The result is dropped, so callers must check their condition again after every return.
    syscall(SYS_futex, word, shared ? FUTEX_WAIT : FUTEX_WAIT_PRIVATE, expected, tp, nullptr, 0);
}

void futexWakeAll(uint32_t* word, bool shared)
{
    // `shared` must match the sleeper's, or the wake misses it.
    syscall(SYS_futex, word, shared ? FUTEX_WAKE : FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

} // namespace platform::kernel
