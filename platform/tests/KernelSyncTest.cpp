// Mutexes, events, semaphores, critical sections and waits within one
// process, on unnamed objects.
#include "platform/Kernel.h"
#include "platform/system/LastError.h"
#include "platform/kernel/ObjectState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

using namespace platform;

namespace {

// Runs fn on a platform thread and answers its result once joined.
template <class F> uint32_t onOtherThread(F fn)
{
    // Carries the callable in and its result out through the one void pointer a thread start
    // accepts. It lives on this stack frame, so the join below has to come before the function
    // returns.
    struct Box {
        F fn;
        uint32_t result = 0;
    } box {fn};
    // The lambda captures nothing, which lets it convert to a plain function pointer; fn travels
    // in the box instead.
    Handle t = startThread([](void* p) -> uint32_t {
        auto* b = static_cast<Box*>(p);
        b->result = b->fn();
        return 0;
    }, &box, nullptr);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function answers
    // a uint32_t.
    EXPECT_NE(t, nullptr);
    // The join makes the result ready to read. It also means the thread has ended when the helper
    // returns, which the abandoned mutex tests rely on.
    joinThread(t, nullptr);
    closeHandle(t);
    return box.result;
}

// Ownership is counted: two successful waits by this thread need two releases before another
// thread can take the mutex. Waits of 0 ms serve as polls, so a held mutex shows up as a time-out
// instead of a hang.
TEST(KernelMutex, OwnerReentersAndOthersWaitUntilFullyReleased)
{
    Handle m = createMutex(false, nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(waitForSingleObject(m, 0), WAIT_OBJECT_0);
    EXPECT_EQ(waitForSingleObject(m, 0), WAIT_OBJECT_0);
    EXPECT_EQ(onOtherThread([m] { return waitForSingleObject(m, 0); }), WAIT_TIMEOUT);
    // The error is read on the thread whose release failed, before that thread ends.
    EXPECT_EQ(onOtherThread([m] { return releaseMutex(m) ? 0u : getLastError(); }), ERROR_NOT_OWNER);
    EXPECT_TRUE(releaseMutex(m));
    // One of the two holds is still open, so the mutex stays closed to others.
    EXPECT_EQ(onOtherThread([m] { return waitForSingleObject(m, 0); }), WAIT_TIMEOUT);
    EXPECT_TRUE(releaseMutex(m));
    // A third release for two waits is refused even though this thread was the last owner.
    EXPECT_FALSE(releaseMutex(m));
    EXPECT_EQ(getLastError(), ERROR_NOT_OWNER);
    // This thread lets go before it ends; otherwise it would leave the mutex abandoned.
    EXPECT_EQ(onOtherThread([m] {
        uint32_t r = waitForSingleObject(m, 0);
        releaseMutex(m);
        return r;
    }), WAIT_OBJECT_0);
    closeHandle(m);
}

TEST(KernelMutex, InitialOwnerHoldsIt)
{
    // Initial ownership counts as one hold, so a single release frees the mutex.
    Handle m = createMutex(true, nullptr);
    EXPECT_EQ(onOtherThread([m] { return waitForSingleObject(m, 0); }), WAIT_TIMEOUT);
    EXPECT_TRUE(releaseMutex(m));
    EXPECT_EQ(onOtherThread([m] { return waitForSingleObject(m, 0); }), WAIT_OBJECT_0);
    closeHandle(m);
}

TEST(KernelMutex, IsAbandonedWhenItsOwnerThreadEnds)
{
    Handle m = createMutex(false, nullptr);
    // The other thread takes it and ends without releasing it.
    EXPECT_EQ(onOtherThread([m] { return waitForSingleObject(m, 0); }), WAIT_OBJECT_0);
    // An abandoned result still hands over ownership, which the successful release on the next
    // line shows.
    EXPECT_EQ(waitForSingleObject(m, 5000), WAIT_ABANDONED_0);
    EXPECT_TRUE(releaseMutex(m));
    // Only the first taker hears of it.
    EXPECT_EQ(waitForSingleObject(m, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(releaseMutex(m));
    closeHandle(m);
}

// Unlike the previous test, the waiter is meant to be blocked already when the owner ends, so the
// thread's end itself has to wake it.
TEST(KernelMutex, WaiterBlockedOnOwnerThatEndsGetsItAbandoned)
{
    Handle m = createMutex(false, nullptr);
    Handle taken = createEvent(true, false, nullptr);
    Handle finish = createEvent(true, false, nullptr);
    struct Ctx {
        Handle m, taken, finish;
    } ctx {m, taken, finish};
    Handle owner = startThread([](void* p) -> uint32_t {
        auto* c = static_cast<Ctx*>(p);
        waitForSingleObject(c->m, INFINITE);
        setEvent(c->taken);
        waitForSingleObject(c->finish, INFINITE);
        return 0; // ends holding the mutex
    }, &ctx, nullptr);
    // Waits until the owner really holds the mutex; without this the waiter could take it first
    // and see an ordinary success.
    ASSERT_EQ(waitForSingleObject(taken, 10000), WAIT_OBJECT_0);
    std::atomic<uint32_t> result {0};
    std::thread waiter([&] { result = waitForSingleObject(m, 10000); });
    // Gives the waiter time to block. If it comes late it still finds an abandoned mutex, so the
    // expected result does not depend on this sleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    setEvent(finish);
    waiter.join();
    EXPECT_EQ(result.load(), WAIT_ABANDONED_0);
    joinThread(owner, nullptr);
    for (Handle h : {owner, m, taken, finish})
        closeHandle(h);
}

TEST(KernelEvent, ResetModesAndInitialState)
{
    // The two waits tell the modes apart. A set manual event satisfies both, while a set auto
    // event is used up by the first and the second times out.
    struct Case {
        const char* name;
        bool manual;
        bool initial;
        uint32_t first, second; // two waits of 0 ms
    } cases[] = {
        {"manual, set", true, true, WAIT_OBJECT_0, WAIT_OBJECT_0},
        {"manual, clear", true, false, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {"auto, set", false, true, WAIT_OBJECT_0, WAIT_TIMEOUT},
        {"auto, clear", false, false, WAIT_TIMEOUT, WAIT_TIMEOUT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Handle e = createEvent(c.manual, c.initial, nullptr);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(waitForSingleObject(e, 0), c.first);
        EXPECT_EQ(waitForSingleObject(e, 0), c.second);
        EXPECT_TRUE(setEvent(e));
        EXPECT_EQ(waitForSingleObject(e, 0), WAIT_OBJECT_0);
        // A manual event is still set here and needs the reset to clear. An auto event was already
        // cleared by the wait above, and resetting it still succeeds.
        EXPECT_TRUE(resetEvent(e));
        EXPECT_EQ(waitForSingleObject(e, 0), WAIT_TIMEOUT);
        closeHandle(e);
    }
}

TEST(KernelEvent, AutoResetReleasesOneWaiterPerSet)
{
    Handle e = createEvent(false, false, nullptr);
    std::atomic<int> woken {0};
    // Counts successful waits alone, so a waiter that times out shows up as a missing wake-up in
    // the final count.
    auto waiter = [&] {
        if (waitForSingleObject(e, 10000) == WAIT_OBJECT_0)
            woken++;
    };
    std::thread a(waiter), b(waiter);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    setEvent(e);
    // Polls for up to 1000 times 5 ms, about 5 seconds, which is shorter than the waiters' own 10
    // second limit.
    for (int i = 0; i < 1000 && woken.load() == 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Leaves time for a second waiter to show itself if one set had wrongly released both.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(woken.load(), 1);
    EXPECT_EQ(waitForSingleObject(e, 0), WAIT_TIMEOUT) << "the set was consumed";
    setEvent(e);
    a.join();
    b.join();
    EXPECT_EQ(woken.load(), 2);
    closeHandle(e);
}

TEST(KernelSemaphore, CountsAndBounds)
{
    // The pairs cover a negative initial count, an initial count above the maximum, a zero maximum
    // and a negative maximum.
    struct Bad {
        int32_t initial, maximum;
    } bad[] = {{-1, 5}, {6, 5}, {0, 0}, {0, -3}};
    for (auto b : bad) {
        EXPECT_EQ(createSemaphore(b.initial, b.maximum, nullptr), nullptr) << b.initial << "/" << b.maximum;
        EXPECT_EQ(getLastError(), ERROR_INVALID_PARAMETER);
    }

    Handle s = createSemaphore(2, 3, nullptr);
    ASSERT_NE(s, nullptr);
    int32_t previous = -1;
    // 2 + 2 would pass the maximum of 3, so the whole release is refused and no part of it is
    // added. The later release reports a previous count of 2, which confirms it.
    EXPECT_FALSE(releaseSemaphore(s, 2, &previous));
    EXPECT_EQ(getLastError(), ERROR_TOO_MANY_POSTS);
    EXPECT_FALSE(releaseSemaphore(s, 0, nullptr));
    EXPECT_EQ(getLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(releaseSemaphore(s, 1, &previous));
    EXPECT_EQ(previous, 2);
    // The count is now 2 + 1 = 3, so three polls succeed and the fourth times out.
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(waitForSingleObject(s, 0), WAIT_OBJECT_0) << i;
    EXPECT_EQ(waitForSingleObject(s, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(releaseSemaphore(s, 1, &previous));
    EXPECT_EQ(previous, 0);
    closeHandle(s);
}

// The hand-off rule on the record itself, where arrival order is exact.
TEST(KernelSemaphore, ReleaseGoesToQueuedWaitersInArrivalOrder)
{
    using namespace platform::kernel;
    // A bare record without handle or blocking lets one thread play several waiters, so no
    // scheduling can disturb the order.
    ObjectState s {};
    s.kind = static_cast<uint32_t>(Kind::Semaphore);
    s.maximum = 10;
    Identity releaser = self();
    // The shifted thread ids make two identities that differ from the caller and from each other,
    // within the same process.
    Identity first {releaser.pid, releaser.tid + 100001, releaser.start};
    Identity second {releaser.pid, releaser.tid + 100002, releaser.start};
    enqueue(s, first);
    enqueue(s, second);
    // The unit is set aside for first rather than put on the count, which is why the releaser and
    // second both fail to acquire until first has taken it.
    ASSERT_EQ(releaseSemaphoreState(s, 1, nullptr), 0u);
    EXPECT_FALSE(tryAcquire(s, releaser).ok) << "the releaser took back its own unit";
    EXPECT_FALSE(tryAcquire(s, second).ok) << "the later waiter overtook the first";
    EXPECT_TRUE(tryAcquire(s, first).ok);
    // Of these two units one goes to second, the sole waiter left, and the other to the count.
    ASSERT_EQ(releaseSemaphoreState(s, 2, nullptr), 0u);
    EXPECT_TRUE(tryAcquire(s, second).ok);
    // Nobody queued: the second unit is on the count for anyone.
    EXPECT_TRUE(tryAcquire(s, releaser).ok);
    EXPECT_EQ(s.count, 0);

    // A waiter that leaves (time-out, another object won) passes its unit on.
    enqueue(s, first);
    enqueue(s, second);
    ASSERT_EQ(releaseSemaphoreState(s, 1, nullptr), 0u);
    EXPECT_TRUE(leaveQueue(s, first));
    EXPECT_TRUE(tryAcquire(s, second).ok);
    EXPECT_EQ(s.count, 0);
}

// A release of a huge count (a semaphore used as a counter, with the
// largest maximum) hands one unit to each queued waiter and puts the rest
// on the count at once: it must not take one step per unit while it holds
// the lock that every process of the user needs for its named objects.
TEST(KernelSemaphore, HugeReleaseServesTheQueueAndCountsTheRestAtOnce)
{
    using namespace platform::kernel;
    ObjectState s {};
    s.kind = static_cast<uint32_t>(Kind::Semaphore);
    s.maximum = INT32_MAX;
    Identity releaser = self();
    Identity first {releaser.pid, releaser.tid + 100001, releaser.start};
    Identity second {releaser.pid, releaser.tid + 100002, releaser.start};
    enqueue(s, first);
    enqueue(s, second);
    auto started = std::chrono::steady_clock::now();
    int32_t previous = -1;
    // Two units go to the queued waiters, so INT32_MAX - 2 are left for the count.
    ASSERT_EQ(releaseSemaphoreState(s, INT32_MAX, &previous), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(previous, 0);
    EXPECT_EQ(s.count, INT32_MAX - 2);
    // These units were set aside at the release, so taking them leaves the count unchanged.
    EXPECT_TRUE(tryAcquire(s, first).ok);
    EXPECT_TRUE(tryAcquire(s, second).ok);
    EXPECT_EQ(s.count, INT32_MAX - 2);
    // Three more would exceed the maximum, and the plain sum would not fit in an int32_t. The
    // refusal leaves the count alone, so a release of exactly 2 then fills it.
    EXPECT_EQ(releaseSemaphoreState(s, 3, nullptr), uint32_t(ERROR_TOO_MANY_POSTS));
    EXPECT_EQ(releaseSemaphoreState(s, 2, nullptr), 0u);
    EXPECT_EQ(s.count, INT32_MAX);
}

// Same hand-off rule as the record tests, now with real threads: a thread that releases and polls
// at once should not keep beating a blocked waiter to the unit.
TEST(KernelSemaphore, ReleaserThatWaitsAgainDoesNotStarveTheWaiter)
{
    Handle s = createSemaphore(0, 1000, nullptr);
    Handle ready = createEvent(true, false, nullptr);
    constexpr int kRounds = 300;
    std::atomic<int> got {0};
    std::thread waiter([&] {
        setEvent(ready);
        for (int i = 0; i < kRounds; i++)
            if (waitForSingleObject(s, 10000) == WAIT_OBJECT_0)
                got++;
    });
    waitForSingleObject(ready, INFINITE);
    int stolen = 0;
    for (int i = 0; i < kRounds; i++) {
        // Let the waiter queue up, then release and at once try to take it back.
        for (int spin = 0; spin < 200 && got.load() < i; spin++)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        // The counter rises before the waiter calls wait again, so this pause covers the gap until
        // it is queued.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        releaseSemaphore(s, 1, nullptr);
        if (waitForSingleObject(s, 0) == WAIT_OBJECT_0) {
            stolen++;
            // Puts the taken unit back; the waiter needs kRounds units in total and would
            // otherwise run into its time-out.
            releaseSemaphore(s, 1, nullptr);
        }
    }
    waiter.join();
    EXPECT_EQ(got.load(), kRounds);
    // The waiter is nearly always queued by the time of the release; a busy
    // machine may delay it now and then, never most of the time.
    EXPECT_LT(stolen, kRounds / 4);
    closeHandle(s);
    closeHandle(ready);
}

TEST(KernelCriticalSection, OwnerReentersOthersCannot)
{
    CriticalSection cs;
    cs.enter();
    EXPECT_TRUE(cs.tryEnter());
    // Starts as true so that the false expected below must come from tryEnter.
    bool other = true;
    std::thread([&] { other = cs.tryEnter(); }).join();
    EXPECT_FALSE(other);
    cs.leave();
    // One leave undoes one of the two entries, so the section is still held.
    std::thread([&] { other = cs.tryEnter(); }).join();
    EXPECT_FALSE(other);
    cs.leave();
    std::thread([&] {
        other = cs.tryEnter();
        // Leaves on the thread that entered, so the section is free again before it is destroyed.
        if (other)
            cs.leave();
    }).join();
    EXPECT_TRUE(other);
}

TEST(KernelWait, WaitAllTakesEverythingOrNothing)
{
    Handle a = createEvent(false, true, nullptr);
    Handle b = createEvent(false, false, nullptr);
    Handle s = createSemaphore(1, 1, nullptr);
    Handle set[] = {a, b, s};
    // Event a and the semaphore are ready but b is not, and that alone holds back the whole wait.
    EXPECT_EQ(waitForMultipleObjects(3, set, true, 0), WAIT_TIMEOUT);
    // Nothing was consumed by the failed wait.
    EXPECT_EQ(waitForSingleObject(a, 0), WAIT_OBJECT_0);
    // The check above used up a, so it is set again. The semaphore is not refilled: its one unit
    // has to have survived the failed wait.
    setEvent(a);
    setEvent(b);
    EXPECT_EQ(waitForMultipleObjects(3, set, true, 0), WAIT_OBJECT_0);
    for (Handle h : set)
        EXPECT_EQ(waitForSingleObject(h, 0), WAIT_TIMEOUT);
    // The same handle twice is refused when waiting for all, even with nothing to wait for in
    // time.
    Handle twice[] = {a, a};
    EXPECT_EQ(waitForMultipleObjects(2, twice, true, 0), WAIT_FAILED);
    EXPECT_EQ(getLastError(), ERROR_INVALID_PARAMETER);
    for (Handle h : set)
        closeHandle(h);
}

TEST(KernelWait, WaitAllLearnsOfAnAbandonedMutex)
{
    Handle e = createEvent(true, true, nullptr);
    Handle m = createMutex(false, nullptr);
    // The helper's thread ends while holding the mutex and so abandons it.
    onOtherThread([m] { return waitForSingleObject(m, 0); });
    Handle set[] = {e, m};
    // The event is set and the mutex abandoned, so the wait completes; the added 1 is the index of
    // the mutex in the array.
    EXPECT_EQ(waitForMultipleObjects(2, set, true, 5000), WAIT_ABANDONED_0 + 1);
    releaseMutex(m);
    closeHandle(e);
    closeHandle(m);
}

// Manual events stay set after a wait, so in the last wait both e[2] and e[1] are signalled and
// the lower index wins.
TEST(KernelWait, WaitAnyAnswersTheFirstSignalledInArrayOrder)
{
    Handle e[3];
    for (auto& h : e)
        h = createEvent(true, false, nullptr);
    EXPECT_EQ(waitForMultipleObjects(3, e, false, 0), WAIT_TIMEOUT);
    setEvent(e[2]);
    EXPECT_EQ(waitForMultipleObjects(3, e, false, 0), WAIT_OBJECT_0 + 2);
    setEvent(e[1]);
    EXPECT_EQ(waitForMultipleObjects(3, e, false, 0), WAIT_OBJECT_0 + 1);
    for (auto h : e)
        closeHandle(h);
}

TEST(KernelWait, WaitAnyTakesFromOneSemaphoreOnly)
{
    Handle a = createSemaphore(0, 5, nullptr);
    Handle b = createSemaphore(0, 5, nullptr);
    Handle set[] = {a, b};
    std::atomic<uint32_t> r {0};
    std::thread waiter([&] { r = waitForMultipleObjects(2, set, false, 5000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // The waiter may wake after this release or find both units present, so either index is
    // accepted below.
    releaseSemaphore(b, 1, nullptr);
    releaseSemaphore(a, 1, nullptr);
    waiter.join();
    uint32_t result = r.load();
    ASSERT_TRUE(result == WAIT_OBJECT_0 || result == WAIT_OBJECT_0 + 1) << result;
    // The unit of the other semaphore is still there for someone else.
    Handle other = result == WAIT_OBJECT_0 ? b : a;
    EXPECT_EQ(waitForSingleObject(other, 0), WAIT_OBJECT_0);
    closeHandle(a);
    closeHandle(b);
}

TEST(KernelWait, RefusesBadArguments)
{
    Handle e = createEvent(true, true, nullptr);
    // A live handle of a kind that cannot be waited on, as opposed to a handle that is not valid
    // at all.
    Handle map = createFileMapping(4096, nullptr);
    Handle closed = createEvent(true, true, nullptr);
    closeHandle(closed);
    Handle forged = reinterpret_cast<Handle>(uintptr_t(0x7fff00001234));
    struct Case {
        const char* name;
        Handle h;
        uint32_t error;
    } cases[] = {
        {"null", nullptr, ERROR_INVALID_HANDLE},
        {"closed", closed, ERROR_INVALID_HANDLE},
        {"forged", forged, ERROR_INVALID_HANDLE},
        {"mapping", map, ERROR_INVALID_HANDLE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(waitForSingleObject(c.h, 0), WAIT_FAILED);
        EXPECT_EQ(getLastError(), c.error);
        // The first handle is already signalled and would satisfy a wait for any, so the failure
        // shows that a bad handle later in the array is still noticed.
        Handle pair[] = {e, c.h};
        EXPECT_EQ(waitForMultipleObjects(2, pair, false, 0), WAIT_FAILED);
    }
    Handle many[MAXIMUM_WAIT_OBJECTS + 1];
    for (auto& h : many)
        h = e;
    EXPECT_EQ(waitForMultipleObjects(0, many, false, 0), WAIT_FAILED);
    EXPECT_EQ(getLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(waitForMultipleObjects(MAXIMUM_WAIT_OBJECTS + 1, many, false, 0), WAIT_FAILED);
    EXPECT_EQ(getLastError(), ERROR_INVALID_PARAMETER);
    // Exactly the limit is accepted. The array repeats one handle throughout, which a wait for any
    // allows, unlike the wait for all tested earlier.
    EXPECT_EQ(waitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, many, false, 0), WAIT_OBJECT_0);
    EXPECT_EQ(waitForMultipleObjects(1, nullptr, false, 0), WAIT_FAILED);
    // Valid handles of the wrong kind are refused with the same error as invalid ones.
    EXPECT_FALSE(setEvent(map));
    EXPECT_EQ(getLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(releaseMutex(e));
    EXPECT_EQ(getLastError(), ERROR_INVALID_HANDLE);
    closeHandle(e);
    closeHandle(map);
}

} // namespace
