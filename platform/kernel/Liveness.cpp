// Process and thread liveness from kill/tgkill and /proc/<pid>/stat.
#include "platform/kernel/Liveness.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform::kernel {

namespace {

struct ProcState {
    uint64_t start = 0; // field 22 of /proc/<pid>/stat; 0 when it cannot be read
    char state = 0;     // field 3: 'Z' and 'X' are processes that have ended
};

ProcState procState(int32_t pid)
{
    ProcState r;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return r;
    char buf[1024];
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0)
        return r;
    buf[n] = 0;
    // The command name may hold spaces and parentheses: count from the last ')'.
    char* p = std::strrchr(buf, ')');
    if (!p)
        return r;
    p++;
    for (int field = 3; field < 22; field++) {
        while (*p == ' ')
            p++;
        if (field == 3)
            r.state = *p;
        while (*p && *p != ' ')
            p++;
        if (!*p)
            return ProcState {};
    }
    r.start = std::strtoull(p, nullptr, 10);
    return r;
}

uint64_t startTimeOf(int32_t pid) { return procState(pid).start; }

bool signalReaches(long result) { return result == 0 || errno == EPERM; }

} // namespace

namespace {

// Bumped in a forked child, so each thread learns its identity anew without
// asking the kernel for the process id on every call.
std::atomic<uint32_t> forkGeneration {1};
std::once_flag forkHookOnce;

} // namespace

const Identity& self()
{
    thread_local Identity me {0, 0, 0};
    thread_local uint32_t knownGeneration = 0;
    uint32_t generation = forkGeneration.load(std::memory_order_acquire);
    if (knownGeneration != generation) {
        std::call_once(forkHookOnce, [] {
            pthread_atfork(nullptr, nullptr, [] { forkGeneration.fetch_add(1); });
        });
        me.pid = static_cast<int32_t>(getpid());
        me.tid = static_cast<int32_t>(syscall(SYS_gettid));
        // One read of /proc per process, not per thread.
        static std::atomic<uint64_t> processStart {0};
        static std::atomic<uint32_t> processStartGeneration {0};
        if (processStartGeneration.load(std::memory_order_acquire) != generation) {
            processStart.store(startTimeOf(me.pid), std::memory_order_relaxed);
            processStartGeneration.store(generation, std::memory_order_release);
        }
        me.start = processStart.load(std::memory_order_relaxed);
        knownGeneration = generation;
    }
    return me;
}

bool sameProcess(const Identity& a, const Identity& b) { return a.pid == b.pid && a.start == b.start; }

bool sameThread(const Identity& a, const Identity& b) { return sameProcess(a, b) && a.tid == b.tid; }

bool processAlive(int32_t pid, uint64_t start)
{
    if (pid <= 0)
        return false;
    const Identity& me = self();
    if (pid == me.pid)
        return start == me.start;
    if (!signalReaches(kill(pid, 0)))
        return false;
    // A killed process that its parent has not collected yet holds nothing.
    ProcState now = procState(pid);
    if (now.state == 'Z' || now.state == 'X')
        return false;
    // Unreadable /proc: trust the signal test rather than declare a live peer dead.
    return now.start == 0 || now.start == start;
}

bool threadAlive(const Identity& who)
{
    if (!processAlive(who.pid, who.start))
        return false;
    if (who.tid <= 0)
        return false;
    return signalReaches(syscall(SYS_tgkill, who.pid, who.tid, 0));
}

} // namespace platform::kernel
