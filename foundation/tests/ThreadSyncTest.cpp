// Threads and synchronisation objects: start answering true on failure,
// named objects with the created flag, event, semaphore and mutex rules, and
// waits over mixed objects.
#include "foundation/system/SyncHandle.h"
#include "foundation/system/Thread.h"

#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

using namespace foundation;
using foundationtest::TestRoot;

namespace {

// Runs Thread and SyncHandle against real threads and checks who is let through, who has to wait
// and what a call answers. The answers run in opposite senses: Thread::start returns true on
// failure, while the create functions and wait return true on success. A thread procedure gets one
// untyped pointer, here to an object on the test's stack, so the tests wait for the thread to end
// before that object goes out of scope. A time-out of 0 is used to ask for an object's state
// without blocking.
uint32_t addOne(void* argument)
{
    ++*static_cast<std::atomic<int>*>(argument);
    return 7;
}

struct Worker : Thread {
    // A plain int is enough because it is read only after the wait on the thread's handle, which
    // puts the write before the read.
    int seen = 0;
    // Static, because a thread procedure has no object of its own; the Worker arrives as the
    // argument.
    static uint32_t run(void* self)
    {
        static_cast<Worker*>(self)->seen = 42;
        return 0;
    }
};

TEST(Thread, StartAnswersTrueOnFailure)
{
    Thread none;
    EXPECT_TRUE(none.start()); // no procedure
    EXPECT_EQ(none.handle(), nullptr);
    // All bits set is the id of an object that has no thread.
    EXPECT_EQ(none.threadId(), 0xFFFFFFFFu);

    std::atomic<int> count{0};
    Thread t(addOne, &count);
    ASSERT_FALSE(t.start());
    ASSERT_NE(t.handle(), nullptr);
    EXPECT_NE(t.threadId(), 0xFFFFFFFFu);
    // The limit of five seconds turns a stuck thread into a failed test instead of a hang.
    EXPECT_TRUE(waitForHandle(t.handle(), 5000));
    EXPECT_EQ(count.load(), 1);
    ASSERT_FALSE(t.start()); // ended: the object starts again
    EXPECT_TRUE(waitForHandle(t.handle(), 5000));
    EXPECT_EQ(count.load(), 2);

    // While its thread runs, the object refuses a second one.
    SyncHandle gate;
    // The event starts unset, so the thread below is sure to be still waiting when the second
    // start is tried.
    ASSERT_TRUE(gate.createEvent(nullptr, nullptr));
    struct Gate {
        static uint32_t run(void* e) { return static_cast<SyncHandle*>(e)->wait(INFINITE) ? 0 : 1; }
    };
    Thread held(Gate::run, &gate);
    ASSERT_FALSE(held.start());
    // Kept for comparison: a refused start must not replace the handle of the running thread.
    const Handle first = held.handle();
    EXPECT_TRUE(held.start());
    EXPECT_EQ(held.handle(), first);
    gate.setEvent();
    EXPECT_TRUE(waitForHandle(held.handle(), 5000));

    Worker w;
    w.initWithSelf(Worker::run);
    ASSERT_FALSE(w.start());
    ASSERT_TRUE(waitForHandle(w.handle(), 5000));
    EXPECT_EQ(w.seen, 42);
}

TEST(SyncHandle, WithoutAHandleNothingHappens)
{
    SyncHandle h;
    h.releaseMutex();
    h.setEvent();
    h.resetEvent();
    h.releaseSemaphore();
    const auto before = std::chrono::steady_clock::now();
    // A real wait would last 2000 ms, so finishing in under 1000 ms proves that it returned at
    // once.
    EXPECT_FALSE(h.wait(2000));
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1000));
    h.close();
    EXPECT_FALSE(waitForHandle(nullptr, 0));
}

TEST(SyncHandle, NamedObjectsTellTheSecondCreator)
{
    TestRoot root;
    // Lambdas without captures give the three create functions one signature; the semaphore's gets
    // its initial count of 0 here.
    struct Case {
        const char* name;
        bool (*create)(SyncHandle&, const char*, bool*);
    } cases[] = {
        {"fnd-test-mutex", [](SyncHandle& h, const char* n, bool* c) { return h.createMutex(n, c); }},
        {"fnd-test-event", [](SyncHandle& h, const char* n, bool* c) { return h.createEvent(n, c); }},
        {"fnd-test-sem", [](SyncHandle& h, const char* n, bool* c) { return h.createSemaphore(0, n, c); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyncHandle first, second, unnamed;
        bool created = false;
        ASSERT_TRUE(c.create(first, c.name, &created));
        EXPECT_TRUE(created);
        // The call succeeds with the flag false because it opens the existing object. The first
        // handle has to stay open until then, as a name lasts only as long as some handle to its
        // object.
        ASSERT_TRUE(c.create(second, c.name, &created));
        EXPECT_FALSE(created);
        // Without a name there is nothing to share, so the object is always a new one.
        ASSERT_TRUE(c.create(unnamed, nullptr, &created));
        EXPECT_TRUE(created);
        EXPECT_TRUE(c.create(unnamed, nullptr, nullptr)); // replaces the handle held
    }
    // A name of another kind of object fails.
    SyncHandle mutex, event;
    ASSERT_TRUE(mutex.createMutex("fnd-test-kind", nullptr));
    // Set to true beforehand so that the check below shows the failed call clearing it.
    bool created = true;
    EXPECT_FALSE(event.createEvent("fnd-test-kind", &created));
    EXPECT_FALSE(created);
    EXPECT_EQ(event.handle(), nullptr);
}

TEST(SyncHandle, EventSemaphoreAndMutexRules)
{
    SyncHandle event, semaphore, mutex;
    ASSERT_TRUE(event.createEvent(nullptr, nullptr));
    EXPECT_FALSE(event.wait(0)); // not set at creation
    event.setEvent();
    EXPECT_TRUE(event.wait(0));
    EXPECT_TRUE(event.wait(0)); // manual reset: stays set
    event.resetEvent();
    EXPECT_FALSE(event.wait(0));

    // Two units at the start: two waits take them, the third finds none, and each release lets one
    // more wait through.
    ASSERT_TRUE(semaphore.createSemaphore(2, nullptr, nullptr));
    EXPECT_TRUE(semaphore.wait(0));
    EXPECT_TRUE(semaphore.wait(0));
    EXPECT_FALSE(semaphore.wait(0));
    semaphore.releaseSemaphore();
    EXPECT_TRUE(semaphore.wait(0));
    // A negative initial count is refused.
    EXPECT_FALSE(SyncHandle().createSemaphore(-1, nullptr, nullptr));

    ASSERT_TRUE(mutex.createMutex(nullptr, nullptr));
    EXPECT_TRUE(mutex.wait(0)); // not owned at creation
    struct Try {
        static uint32_t run(void* m) { return static_cast<SyncHandle*>(m)->wait(0) ? 1 : 0; }
    };
    // It takes a second thread to see the mutex held, since a mutex lets its owning thread in
    // again.
    Thread other(Try::run, &mutex);
    ASSERT_FALSE(other.start());
    // 9 is neither of the procedure's results, so a 0 afterwards is sure to be the thread's exit
    // code.
    uint32_t took = 9;
    ASSERT_TRUE(platform::joinThread(other.handle(), &took));
    EXPECT_EQ(took, 0u); // held by this thread
    mutex.releaseMutex();

    // detach forgets without closing: the object still works through a copy.
    Handle kept = event.handle();
    // The copy in kept is now the only way to the event, so the test has to close it itself.
    event.detach();
    EXPECT_EQ(event.handle(), nullptr);
    EXPECT_TRUE(platform::setEvent(kept));
    EXPECT_TRUE(platform::closeHandle(kept));
}

TEST(SyncHandle, MutexLeftByADeadOwnerIsTaken)
{
    SyncHandle mutex;
    ASSERT_TRUE(mutex.createMutex(nullptr, nullptr));
    struct Take {
        static uint32_t run(void* m) { return static_cast<SyncHandle*>(m)->wait(0) ? 1 : 0; }
    };
    Thread owner(Take::run, &mutex);
    ASSERT_FALSE(owner.start());
    uint32_t took = 0;
    // Joining makes sure that the owner has ended, without a release, before this thread tries the
    // mutex.
    ASSERT_TRUE(platform::joinThread(owner.handle(), &took));
    ASSERT_EQ(took, 1u); // it ended holding the mutex
    // An abandoned mutex counts as a successful wait and passes to the waiter, who must release it
    // as usual.
    EXPECT_TRUE(mutex.wait(1000)); // now ours
    mutex.releaseMutex();
}

TEST(Waits, WaitAnyAndWaitAllOverMixedObjects)
{
    Storage<Handle> empty;
    const auto before = std::chrono::steady_clock::now();
    // With an infinite time-out, an empty list has to be answered at once or the call would never
    // return.
    EXPECT_EQ(waitAny(empty, INFINITE), -1);
    EXPECT_EQ(waitAll(empty, INFINITE), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1000));

    SyncHandle event, semaphore;
    ASSERT_TRUE(event.createEvent(nullptr, nullptr));
    ASSERT_TRUE(semaphore.createSemaphore(0, nullptr, nullptr));
    struct Gate {
        static uint32_t run(void* e) { return static_cast<SyncHandle*>(e)->wait(INFINITE) ? 0 : 1; }
    };
    SyncHandle gate;
    ASSERT_TRUE(gate.createEvent(nullptr, nullptr));
    Thread thread(Gate::run, &gate);
    ASSERT_FALSE(thread.start());

    Storage<Handle> handles;
    // The order of appending fixes the results of waitAny: 0 is the event, 1 the semaphore and 2
    // the thread.
    handles.append(event.handle());
    handles.append(semaphore.handle());
    handles.append(thread.handle());
    EXPECT_EQ(waitAny(handles, 20), -1); // time-out
    EXPECT_EQ(waitAll(handles, 20), -1);

    semaphore.releaseSemaphore();
    // A successful wait also takes what it waited for, here the semaphore's single unit.
    EXPECT_EQ(waitAny(handles, 1000), 1);
    EXPECT_EQ(waitAny(handles, 0), -1); // the unit was taken

    gate.setEvent(); // the thread ends: its handle is signalled
    EXPECT_EQ(waitAny(handles, 5000), 2);
    event.setEvent();
    // The event and the ended thread are both signalled now; the lowest index is reported.
    EXPECT_EQ(waitAny(handles, 0), 0); // element 0 first
    EXPECT_EQ(waitAll(handles, 0), -1); // the semaphore is still empty
    semaphore.releaseSemaphore();
    // For waitAll, 0 means that all objects were signalled; it is not an index to act on.
    EXPECT_EQ(waitAll(handles, 1000), 0);
    EXPECT_FALSE(semaphore.wait(0)); // waitAll took it

    Storage<Handle> bad;
    bad.append(nullptr);
    // A null handle gives -1, the same answer as a time-out.
    EXPECT_EQ(waitAny(bad, 0), -1);
}

} // namespace
