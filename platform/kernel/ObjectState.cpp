// Wait, release and repair rules shared by named and unnamed objects.
#include "platform/kernel/ObjectState.h"

#include "platform/system/LastError.h"
#include "platform/kernel/Handle.h"

#include <algorithm>

namespace platform::kernel {

namespace {

// Decides who may take an object and what a release changes, on plain records that callers have
// already locked. A semaphore release marks the oldest queued waiters as granted before anything
// reaches count, and tryAcquire later collects that grant; leaveQueue and reclaimDead pass on a
// grant nobody will collect, through the same giveUnits. A mutex is free when owner.pid is 0, and
// recursion is then 0 as well, which plausible checks.
QueuedWaiter* findQueued(ObjectState& s, const Identity& me)
{
    for (auto& q : s.queue)
        if (q.used && sameThread(q.who, me))
            return &q;
    return nullptr;
}

// Units go to the oldest waiters that have none yet, one each; the rest
// goes onto the count in one step (a release may hand over millions).
void giveUnits(ObjectState& s, int32_t n)
{
    // Queued tickets 4 and 7 with n = 5: 4 is granted, then 7, the third search finds nobody, and
    // 3 units are added to count. At most 16 grants occur, so a huge n costs no more.
    for (; n > 0; --n) {
        QueuedWaiter* oldest = nullptr;
        for (auto& q : s.queue)
            if (q.used && !q.granted && (!oldest || q.ticket < oldest->ticket))
                oldest = &q;
        if (!oldest)
            break;
        oldest->granted = 1;
    }
    if (n > 0)
        s.count = static_cast<int32_t>(std::min<int64_t>(int64_t(s.count) + n, s.maximum));
}

void giveUnit(ObjectState& s) { giveUnits(s, 1); }

} // namespace

bool canAcquire(const ObjectState& s, const Identity& me)
{
    switch (static_cast<Kind>(s.kind)) {
    case Kind::Mutex:
        return s.owner.pid == 0 || sameThread(s.owner, me);
    case Kind::Event:
    case Kind::Thread:
        return s.signalled != 0;
    case Kind::Semaphore:
        if (s.count > 0)
            return true;
        // A granted unit is no longer in count, so a waiter may succeed with count at 0.
        for (const auto& q : s.queue)
            if (q.used && q.granted && sameThread(q.who, me))
                return true;
        return false;
    default:
        return false;
    }
}

Acquired tryAcquire(ObjectState& s, const Identity& me)
{
    Acquired r;
    switch (static_cast<Kind>(s.kind)) {
    case Kind::Mutex:
        if (s.owner.pid == 0) {
            s.owner = me;
            s.recursion = 1;
            // The flag is handed to this one taker and cleared, so the next owner sees an ordinary
            // acquisition.
            r.abandoned = s.abandoned != 0;
            s.abandoned = 0;
            r.ok = true;
        } else if (sameThread(s.owner, me) && s.recursion < 0x7FFFFFFFu) {
            s.recursion++;
            r.ok = true;
        }
        break;
    case Kind::Event:
        if (s.signalled) {
            if (!s.manualReset)
                s.signalled = 0;
            r.ok = true;
        }
        break;
    case Kind::Thread:
        r.ok = s.signalled != 0;
        break;
    case Kind::Semaphore: {
        QueuedWaiter* q = findQueued(s, me);
        if (q && q->granted) {
            *q = QueuedWaiter {};
            r.ok = true;
        } else if (s.count > 0) {
            s.count--;
            // Leave the queue as well, or a later release would grant a unit to a waiter that has
            // already been served.
            if (q)
                *q = QueuedWaiter {};
            r.ok = true;
        }
        break;
    }
    default:
        break;
    }
    return r;
}

void enqueue(ObjectState& s, const Identity& me)
{
    if (findQueued(s, me))
        return;
    for (auto& q : s.queue) {
        if (!q.used) {
            q.used = 1;
            q.granted = 0;
            q.who = me;
            // Tickets keep arrival order even though slots are reused in any order.
            q.ticket = s.nextTicket++;
            return;
        }
    }
}

bool leaveQueue(ObjectState& s, const Identity& me)
{
    QueuedWaiter* q = findQueued(s, me);
    if (!q)
        return false;
    bool hadUnit = q->granted != 0;
    *q = QueuedWaiter {};
    if (hadUnit)
        giveUnit(s);
    return hadUnit;
}

uint32_t releaseMutexState(ObjectState& s, const Identity& me)
{
    if (s.owner.pid == 0 || !sameThread(s.owner, me))
        return ERROR_NOT_OWNER;
    if (--s.recursion == 0)
        s.owner = Identity {};
    return ERROR_SUCCESS;
}

uint32_t releaseSemaphoreState(ObjectState& s, int32_t n, int32_t* previous)
{
    if (n <= 0)
        return ERROR_INVALID_PARAMETER;
    // With count 3, n 2 and maximum 4 the sum is 5, refused before anything changes; it is
    // computed in 64 bits so that a large n cannot wrap.
    if (static_cast<int64_t>(s.count) + n > s.maximum)
        return ERROR_TOO_MANY_POSTS;
    if (previous)
        *previous = s.count;
    giveUnits(s, n);
    return ERROR_SUCCESS;
}

bool reclaimDead(ObjectState& s, const Identity& me)
{
    bool changed = false;
    if (static_cast<Kind>(s.kind) == Kind::Mutex && s.owner.pid != 0 && !sameThread(s.owner, me)
        && !threadAlive(s.owner)) {
        s.owner = Identity {};
        // Cleared together with owner, since plausible rejects a free mutex with recursion left.
        s.recursion = 0;
        s.abandoned = 1;
        changed = true;
    }
    if (static_cast<Kind>(s.kind) == Kind::Semaphore) {
        for (auto& q : s.queue) {
            if (!q.used || sameProcess(q.who, me) || processAlive(q.who.pid, q.who.start))
                continue;
            bool hadUnit = q.granted != 0;
            q = QueuedWaiter {};
            // The unit may move to a waiter that is dead too. In a later slot the loop still
            // reaches it; earlier slots have been checked already.
            if (hadUnit)
                giveUnit(s);
            changed = true;
        }
    }
    return changed;
}

bool needsWatching(const ObjectState& s, const Identity& me)
{
    if (static_cast<Kind>(s.kind) == Kind::Mutex)
        return s.owner.pid != 0 && !sameThread(s.owner, me);
    if (static_cast<Kind>(s.kind) == Kind::Semaphore)
        for (const auto& q : s.queue)
            if (q.used && !sameProcess(q.who, me))
                return true;
    return false;
}

bool plausible(const ObjectState& s)
{
    switch (static_cast<Kind>(s.kind)) {
    case Kind::Mutex:
        // Both must be zero or both set; an acquisition cut short between the two writes fails
        // this.
        return (s.owner.pid == 0) == (s.recursion == 0) && s.owner.pid >= 0;
    case Kind::Event:
        return s.manualReset <= 1 && s.signalled <= 1;
    case Kind::Semaphore:
        if (s.maximum <= 0 || s.count < 0 || s.count > s.maximum)
            return false;
        for (const auto& q : s.queue)
            if (q.used > 1 || q.granted > 1)
                return false;
        return true;
    case Kind::Mapping:
        return s.mapSize > 0 && s.mapId != 0;
    default:
        return false;
    }
}

} // namespace platform::kernel
