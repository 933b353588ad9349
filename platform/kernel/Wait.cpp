// One wait loop for every mix of objects. Under the locks of the domains
// involved (private first, then the shared table) it tries the objects;
// when none will do it reads the sleep word (the object's own for a single
// object, else the domain's), announces itself and sleeps on that word
// until something changes. A wait that includes a mutex owned by
// another thread, or a named semaphore with waiters of other processes,
// also wakes now and then to notice owners and waiters that died.
#include "platform/kernel/Wait.h"

#include "platform/system/LastError.h"
#include "platform/kernel/Futex.h"
#include "platform/kernel/HandleTable.h"
#include "platform/kernel/SharedTable.h"

#include <array>
#include <atomic>
#include <chrono>

namespace platform {

using namespace kernel;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kWatchPeriod = std::chrono::milliseconds(100);

bool waitable(Kind k) { return k == Kind::Mutex || k == Kind::Event || k == Kind::Semaphore || k == Kind::Thread; }

bool sameObject(const HandleRecord& a, const HandleRecord& b)
{
    if (a.priv || b.priv)
        return a.priv == b.priv;
    return a.table == b.table && a.index == b.index && a.generation == b.generation;
}

uint32_t fail(uint32_t error)
{
    setLastError(error);
    return WAIT_FAILED;
}

// Capacity is a template argument so that the common short waits do not
// build and tear down arrays for 64 objects.
template <uint32_t Capacity>
uint32_t waitObjects(uint32_t count, const Handle* handles, bool waitAll, uint32_t timeoutMs)
{
    std::array<RecordPtr, Capacity> records;
    SharedTable* table = nullptr;
    bool anyPrivate = false;
    for (uint32_t i = 0; i < count; i++) {
        records[i] = lookupHandle(handles[i]);
        if (!records[i] || !waitable(records[i]->kind))
            return fail(ERROR_INVALID_HANDLE);
        if (records[i]->table) {
            if (table && table != records[i]->table)
                return fail(ERROR_INVALID_PARAMETER); // two user namespaces cannot be waited on together
            table = records[i]->table;
        } else {
            anyPrivate = true;
        }
    }
    if (waitAll)
        for (uint32_t i = 0; i < count; i++)
            for (uint32_t j = i + 1; j < count; j++)
                if (sameObject(*records[i], *records[j]))
                    return fail(ERROR_INVALID_PARAMETER);

    Domain* privateDomain = anyPrivate ? &PrivateDomain::instance() : nullptr;
    Domain* sleepDomain = table ? static_cast<Domain*>(table) : privateDomain;
    bool mixed = table && privateDomain;
    const bool limited = timeoutMs != INFINITE;
    // The clock is read only when a time-out or a watch needs it.
    const Clock::time_point start = limited ? Clock::now() : Clock::time_point {};
    const Clock::time_point deadline = start + std::chrono::milliseconds(limited ? timeoutMs : 0);
    Clock::time_point lastWatch = start;
    bool firstPass = true;
    bool watching = false;
    const Identity& me = self();
    std::array<ObjectState*, Capacity> states;
    states.fill(nullptr);

    auto unlockAll = [&] {
        if (table)
            table->unlock();
        if (privateDomain)
            privateDomain->unlock();
    };
    auto leaveQueues = [&](uint32_t except) {
        for (uint32_t i = 0; i < count; i++)
            if (i != except && states[i] && leaveQueue(*states[i], me))
                records[i]->domain().changed(states[i]);
    };

    for (;;) {
        if (privateDomain)
            privateDomain->lock();
        if (table && !table->lock()) {
            if (privateDomain)
                privateDomain->unlock();
            return fail(ERROR_INVALID_HANDLE);
        }
        bool gone = false;
        for (uint32_t i = 0; i < count; i++) {
            states[i] = records[i]->state();
            gone = gone || !states[i];
        }
        if (gone) {
            leaveQueues(count);
            unlockAll();
            return fail(ERROR_INVALID_HANDLE);
        }
        Clock::time_point now = (limited || watching) ? Clock::now() : Clock::time_point {};
        // The first pass looks only at mutexes held by others (a dead owner
        // must be seen even by a wait of 0 ms); the full look, which reads
        // /proc for every foreign waiter, waits for the watch period, so a
        // thread joining a semaphore's queue is not slowed down by it.
        bool fullWatch = !firstPass && now - lastWatch >= kWatchPeriod;
        for (uint32_t i = 0; i < count; i++) {
            bool heldByOther = static_cast<Kind>(states[i]->kind) == Kind::Mutex && states[i]->owner.pid != 0
                && !sameThread(states[i]->owner, me);
            if ((fullWatch || (firstPass && heldByOther)) && reclaimDead(*states[i], me))
                records[i]->domain().changed(states[i]);
        }
        if (fullWatch)
            lastWatch = now;
        firstPass = false;

        uint32_t result = WAIT_TIMEOUT;
        uint32_t winner = count;
        if (!waitAll) {
            for (uint32_t i = 0; i < count && winner == count; i++) {
                Acquired a = tryAcquire(*states[i], me);
                if (a.ok) {
                    winner = i;
                    result = (a.abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i;
                }
            }
        } else {
            bool all = true;
            for (uint32_t i = 0; i < count && all; i++)
                all = canAcquire(*states[i], me);
            if (all) {
                result = WAIT_OBJECT_0;
                bool abandoned = false;
                for (uint32_t i = 0; i < count; i++) {
                    Acquired a = tryAcquire(*states[i], me);
                    if (a.abandoned && !abandoned) {
                        abandoned = true;
                        result = WAIT_ABANDONED_0 + i;
                    }
                }
            }
        }
        if (result != WAIT_TIMEOUT || (limited && now >= deadline)) {
            leaveQueues(winner);
            unlockAll();
            setLastError(ERROR_SUCCESS);
            return result;
        }

        bool watch = false;
        for (uint32_t i = 0; i < count; i++) {
            if (!waitAll && static_cast<Kind>(states[i]->kind) == Kind::Semaphore)
                enqueue(*states[i], me);
            watch = watch || needsWatching(*states[i], me);
        }
        if (watch && !watching) {
            watching = true;
            if (!limited) {
                now = Clock::now();
                lastWatch = now;
            }
        }
        // One object: sleep on its own word. Several: on the domain's word.
        const bool alone = count == 1;
        uint32_t* word = alone ? &states[0]->seq : sleepDomain->sequenceWord();
        uint32_t* sleepers = alone ? &states[0]->sleepers : nullptr;
        uint32_t seen = std::atomic_ref<uint32_t>(*word).load(std::memory_order_acquire);
        if (alone)
            std::atomic_ref<uint32_t>(*sleepers).fetch_add(1);
        else
            sleepDomain->addSleeper();
        if (mixed)
            table->mixedSleepers.fetch_add(1);
        unlockAll();

        int64_t sleepNs = -1;
        if (limited)
            sleepNs = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now).count();
        if (watch) {
            int64_t period = std::chrono::duration_cast<std::chrono::nanoseconds>(kWatchPeriod).count();
            sleepNs = sleepNs < 0 ? period : std::min(sleepNs, period);
        }
        futexWait(word, seen, sleepDomain->processShared(), sleepNs);
        if (alone)
            std::atomic_ref<uint32_t>(*sleepers).fetch_sub(1);
        else
            sleepDomain->removeSleeper();
        if (mixed)
            table->mixedSleepers.fetch_sub(1);
    }
}

} // namespace

uint32_t waitForMultipleObjects(uint32_t count, const Handle* handles, bool waitAll, uint32_t timeoutMs)
{
    if (!handles || count == 0 || count > MAXIMUM_WAIT_OBJECTS)
        return fail(ERROR_INVALID_PARAMETER);
    if (count <= 4)
        return waitObjects<4>(count, handles, waitAll, timeoutMs);
    return waitObjects<MAXIMUM_WAIT_OBJECTS>(count, handles, waitAll, timeoutMs);
}

uint32_t waitForSingleObject(Handle handle, uint32_t timeoutMs)
{
    return waitForMultipleObjects(1, &handle, false, timeoutMs);
}

} // namespace platform
