// The state of one mutex, event, semaphore, thread or mapping as a record of
// fixed-width fields, so that the same record lives in the per-user shared
// table (named objects) or on the heap (unnamed ones). The rules below run
// under the lock of the domain that holds the record.
#pragma once

#include "platform/kernel/Liveness.h"

#include <cstdint>

namespace platform::kernel {

enum class Kind : uint32_t { Free = 0, Mutex = 1, Event = 2, Semaphore = 3, Thread = 4, Mapping = 5 };

// Threads waiting on a semaphore, in arrival order, so that a release goes
// to the oldest of them and not back to the releaser.
constexpr uint32_t kQueueSlots = 16;

struct QueuedWaiter {
    Identity who;
    uint64_t ticket;
    uint32_t used;
    uint32_t granted; // a unit was handed to this waiter and is waiting for it
};

struct ObjectState {
    uint32_t kind;
    uint32_t manualReset; // event
    uint32_t signalled;   // event: set; thread: ended
    uint32_t exitCode;    // thread
    Identity owner;       // mutex: pid 0 = free
    uint32_t recursion;
    uint32_t abandoned;   // mutex: the next taker learns its owner died
    int32_t count;        // semaphore
    int32_t maximum;
    uint64_t nextTicket;
    uint64_t mapSize;     // mapping
    uint64_t mapId;
    QueuedWaiter queue[kQueueSlots];
    // A thread that waits for this object alone sleeps on seq, bumped by
    // every change of the object; sleepers says whether to wake anyone.
    uint32_t seq;
    uint32_t sleepers;
};

struct Acquired {
    bool ok = false;
    bool abandoned = false;
};

// Whether `me` could take the object now, without taking it.
bool canAcquire(const ObjectState& s, const Identity& me);
// Takes the object when it is free for `me`: owns a mutex, consumes an
// auto-reset event or a semaphore unit.
Acquired tryAcquire(ObjectState& s, const Identity& me);

// Semaphore queue: join at the back (no effect when already queued or the
// queue is full, in which case the waiter simply competes for the count),
// and leave, giving a unit already handed to us on. True when a unit moved.
void enqueue(ObjectState& s, const Identity& me);
bool leaveQueue(ObjectState& s, const Identity& me);

// Releases. Each answers a last-error code, 0 on success.
uint32_t releaseMutexState(ObjectState& s, const Identity& me);
uint32_t releaseSemaphoreState(ObjectState& s, int32_t n, int32_t* previous);

// Mends what dead threads and processes left: a mutex whose owner is gone
// becomes free and abandoned; queued waiters of dead processes leave (with
// any unit handed to them). True when the object changed.
bool reclaimDead(ObjectState& s, const Identity& me);

// Whether a waiter on this object must look again now and then for a dead
// owner or a dead queued process (no one else would wake it).
bool needsWatching(const ObjectState& s, const Identity& me);

// Bounds that every record read from shared memory must keep.
bool plausible(const ObjectState& s);

} // namespace platform::kernel
