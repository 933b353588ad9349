// Threads on pthreads, detached: the handle, not a pthread join, tells when
// the procedure has returned, and its record outlives whichever of the
// thread and its handles ends last.
#include "platform/kernel/Thread.h"

#include "platform/system/LastError.h"
#include "platform/kernel/Futex.h"
#include "platform/kernel/HandleTable.h"
#include "platform/kernel/Wait.h"

#include <atomic>
#include <pthread.h>
#include <sys/resource.h>

namespace platform {

using namespace kernel;

namespace {

struct Start {
    ThreadProc procedure;
    void* argument;
    std::shared_ptr<PrivateObject> object;
};

// Signals the thread's handle when the thread's thread-local objects are
// destroyed: made first, it goes last, so a joiner never runs (or lets the
// process exit) while the thread still takes down its queue and windows.
struct ExitSignal {
    std::shared_ptr<PrivateObject> object;
    uint32_t code = 0;
    ~ExitSignal()
    {
        if (!object)
            return;
        Domain& d = PrivateDomain::instance();
        d.lock();
        object->state.exitCode = code;
        object->state.signalled = 1;
        d.changed(&object->state);
        d.unlock();
    }
};

void* threadMain(void* p)
{
    static thread_local ExitSignal exitSignal;
    std::unique_ptr<Start> start(static_cast<Start*>(p));
    exitSignal.object = start->object;
    std::shared_ptr<PrivateObject> object = start->object;
    std::atomic_ref<uint32_t>(object->threadId).store(static_cast<uint32_t>(self().tid), std::memory_order_release);
    futexWakeAll(&object->threadId, false);
    exitSignal.code = start->procedure(start->argument);
    return nullptr;
}

} // namespace

Handle startThread(ThreadProc procedure, void* argument, uint32_t* threadId)
{
    if (!procedure) {
        setLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    RecordPtr record = makePrivate(Kind::Thread);
    std::shared_ptr<PrivateObject> object = record->priv;
    auto* start = new Start {procedure, argument, object};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, threadMain, start);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete start;
        setLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // The id is the kernel's thread id, known only once the thread runs.
    std::atomic_ref<uint32_t> id(object->threadId);
    while (id.load(std::memory_order_acquire) == 0)
        futexWait(&object->threadId, 0, false, -1);
    if (threadId)
        *threadId = id.load();
    Handle h = addHandle(std::move(record));
    setLastError(ERROR_SUCCESS);
    return h;
}

bool getExitCodeThread(Handle thread, uint32_t* exitCode)
{
    return withObject(thread, Kind::Thread, [exitCode](ObjectState& s, Domain&) -> uint32_t {
        if (exitCode)
            *exitCode = s.signalled ? s.exitCode : STILL_ACTIVE;
        return ERROR_SUCCESS;
    });
}

bool joinThread(Handle thread, uint32_t* exitCode)
{
    if (waitForSingleObject(thread, INFINITE) != WAIT_OBJECT_0)
        return false;
    return getExitCodeThread(thread, exitCode);
}

uint32_t currentThreadId() { return static_cast<uint32_t>(self().tid); }

bool setThreadPriorityLowest(uint32_t threadId)
{
    // A thread's nice value is its own on Linux; 19 is the lowest, and a
    // program may always lower its own threads.
    if (threadId == 0 || threadId == 0xFFFFFFFFu)
        return false;
    return setpriority(PRIO_PROCESS, static_cast<id_t>(threadId), 19) == 0;
}

} // namespace platform
