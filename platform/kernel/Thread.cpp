// Threads on pthreads. The handle, not a pthread join by the caller, tells
// when the thread has ended: one reaper thread joins every ended thread and
// only then signals its handle. The thread's record outlives whichever of
// the thread and its handles ends last.
#include "platform/kernel/Thread.h"

#include "platform/system/LastError.h"
#include "platform/kernel/Futex.h"
#include "platform/kernel/HandleTable.h"
#include "platform/kernel/Wait.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <sys/resource.h>

namespace platform {

using namespace kernel;

namespace {

struct Start {
    ThreadProc procedure;
    void* argument;
    std::shared_ptr<PrivateObject> object;
    bool joinable;
};

void signalEnded(const std::shared_ptr<PrivateObject>& object, uint32_t code)
{
    Domain& d = PrivateDomain::instance();
    d.lock();
    object->state.exitCode = code;
    object->state.signalled = 1;
    d.changed(&object->state);
    d.unlock();
}

// A library's per-thread data under a pthread key (Qt's, for a thread that
// called it) is destroyed after the C++ thread-locals, so the end of those
// is too early for the handle: a joiner could let the process exit while
// the thread still takes that data down under the library's feet. The
// reaper joins the thread first. Never destroyed, like the layer's tables.
class Reaper {
public:
    static Reaper* instance()
    {
        static Reaper* r = [] {
            auto* made = new Reaper;
            pthread_attr_t attr;
            pthread_attr_init(&attr);
            pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
            pthread_t thread;
            const bool started = pthread_create(&thread, &attr, &Reaper::run, made) == 0;
            pthread_attr_destroy(&attr);
            if (!started) {
                delete made;
                return static_cast<Reaper*>(nullptr);
            }
            return made;
        }();
        return r;
    }

    void hand(pthread_t thread, std::shared_ptr<PrivateObject> object, uint32_t code)
    {
        {
            std::lock_guard lk(m_);
            ended_.push_back({thread, std::move(object), code});
        }
        cv_.notify_one();
    }

private:
    struct Ended {
        pthread_t thread;
        std::shared_ptr<PrivateObject> object;
        uint32_t code;
    };

    static void* run(void* self)
    {
        auto* r = static_cast<Reaper*>(self);
        for (;;) {
            Ended e;
            {
                std::unique_lock lk(r->m_);
                r->cv_.wait(lk, [&] { return !r->ended_.empty(); });
                e = std::move(r->ended_.front());
                r->ended_.pop_front();
            }
            pthread_join(e.thread, nullptr);
            signalEnded(e.object, e.code);
        }
        return nullptr;
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::deque<Ended> ended_;
};

// Made first, it goes last of the thread's thread-local objects, so a
// joiner never runs (or lets the process exit) while the thread still takes
// down its queue and windows; the reaper then waits for the rest.
struct ExitSignal {
    std::shared_ptr<PrivateObject> object;
    uint32_t code = 0;
    bool joinable = false;
    ~ExitSignal()
    {
        if (!object)
            return;
        if (joinable)
            Reaper::instance()->hand(pthread_self(), std::move(object), code);
        else
            signalEnded(object, code);
    }
};

void* threadMain(void* p)
{
    static thread_local ExitSignal exitSignal;
    std::unique_ptr<Start> start(static_cast<Start*>(p));
    exitSignal.object = start->object;
    exitSignal.joinable = start->joinable;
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
    // Without a reaper the thread is detached and signals its handle itself.
    const bool joinable = Reaper::instance() != nullptr;
    auto* start = new Start {procedure, argument, object, joinable};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (!joinable)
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
