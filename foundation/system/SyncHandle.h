// Mutexes, events and semaphores, unnamed or named (a second program
// instance learns from the created flag that it is not the first), and the
// waits on them and on threads.
#pragma once

#include "foundation/containers/Storage.h"
#include "platform/Kernel.h"

#include <cstdint>

namespace foundation {

using platform::Handle;
using platform::INFINITE;

class SyncHandle {
public:
    SyncHandle() = default;
    ~SyncHandle() { close(); }
    SyncHandle(const SyncHandle&) = delete;
    SyncHandle& operator=(const SyncHandle&) = delete;

    // Each replaces a handle already held. name null: unnamed. created, when
    // given, tells whether the object did not exist before. True on success.
    bool createMutex(const char* name, bool* created);             // not owned
    bool createEvent(const char* name, bool* created);             // manual reset, not set
    bool createSemaphore(int32_t initialCount, const char* name, bool* created); // max 0x7FFFFFFF

    // Nothing without a handle.
    void releaseMutex();
    void setEvent();
    void resetEvent();
    void releaseSemaphore();

    // True when signalled within ms (a mutex left by a dead owner counts: it
    // is now held); false on time-out and at once without a handle.
    bool wait(uint32_t ms);

    void close();
    // Forgets the handle without closing it.
    void detach() { handle_ = nullptr; }
    Handle handle() const { return handle_; }

private:
    bool take(Handle handle, bool* created);
    Handle handle_ = nullptr;
};

// True when the handle is signalled within ms.
bool waitForHandle(Handle handle, uint32_t ms);
void sleepMs(uint32_t ms);

// Waits on the handles of the Storage (element 0 first). -1 for an empty
// Storage, a time-out or a failure; otherwise the system's answer: for
// waitAny the index of the signalled handle (0x80 + index for a mutex left
// by a dead owner), for waitAll 0.
int32_t waitAny(const Storage<Handle>& handles, uint32_t ms);
int32_t waitAll(const Storage<Handle>& handles, uint32_t ms);

} // namespace foundation
