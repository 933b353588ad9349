// Who the calling thread is, and whether a recorded thread or process still
// runs. A process is known by its id and its start time, so a recycled
// process id is not taken for the one that died.
#pragma once

#include <cstdint>

namespace platform::kernel {

struct Identity {
    int32_t pid;
    int32_t tid;
    uint64_t start; // process start time in clock ticks since boot
};

// The calling thread.
const Identity& self();

bool sameThread(const Identity& a, const Identity& b);
bool sameProcess(const Identity& a, const Identity& b);

// The process (pid, start) still runs.
bool processAlive(int32_t pid, uint64_t start);
// The thread still runs in that process.
bool threadAlive(const Identity& who);

} // namespace platform::kernel
