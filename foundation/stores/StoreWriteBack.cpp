// The schedule of a store's write-backs on a thread timer. Timer procedures
// get no context, so each live timer is found in a small table by its
// thread and id (thread timer ids are counted per thread).
#include "foundation/stores/StoreWriteBack.h"

#include "platform/Message.h"
#include "platform/system/LastError.h"

#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace foundation {

namespace {

using TimerKey = std::pair<std::thread::id, uintptr_t>;

std::mutex timersLock;
std::map<TimerKey, StoreWriteBack*>& timers()
{
    static std::map<TimerKey, StoreWriteBack*> table;
    return table;
}

int64_t steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void timerFired(platform::HWND, platform::UINT, uintptr_t id, uint32_t)
{
    StoreWriteBack* owner = nullptr;
    {
        std::lock_guard<std::mutex> hold(timersLock);
        auto it = timers().find({std::this_thread::get_id(), id});
        if (it != timers().end())
            owner = it->second;
    }
    if (owner)
        owner->writeNow();
}

} // namespace

StoreWriteBack::StoreWriteBack(RecordStore& store, Clock clock)
    : store_(store), clock_(clock ? std::move(clock) : Clock(steadyMs))
{
    store_.setChangeListener(&StoreWriteBack::changed, this);
    if (store_.hasUnsavedChanges())
        schedule();
}

StoreWriteBack::~StoreWriteBack()
{
    store_.setChangeListener(nullptr, nullptr);
    cancel();
}

void StoreWriteBack::changed(void* self)
{
    static_cast<StoreWriteBack*>(self)->schedule();
}

void StoreWriteBack::schedule()
{
    if (timer_)
        return; // the pending write-back takes this change too
    int64_t wait = 0;
    if (wroteBefore_)
        wait = lastWriteMs_ + INTERVAL_MS - clock_();
    delayMs_ = uint32_t(wait < 1 ? 1 : wait > INTERVAL_MS ? INTERVAL_MS : wait);
    timer_ = platform::setTimer(nullptr, 0, delayMs_, &timerFired);
    if (timer_) {
        std::lock_guard<std::mutex> hold(timersLock);
        timers()[{std::this_thread::get_id(), timer_}] = this;
    }
}

void StoreWriteBack::cancel()
{
    if (!timer_)
        return;
    platform::killTimer(nullptr, timer_);
    std::lock_guard<std::mutex> hold(timersLock);
    timers().erase({std::this_thread::get_id(), timer_});
    timer_ = 0;
}

bool StoreWriteBack::writeNow()
{
    cancel();
    if (!store_.hasUnsavedChanges())
        return false;
    wroteBefore_ = true;
    lastWriteMs_ = clock_();
    ++writes_;
    platform::setLastError(platform::ERROR_SUCCESS);
    const bool failed = store_.writeBack();
    uint32_t error = platform::ERROR_SUCCESS;
    if (failed) {
        error = platform::getLastError();
        if (error == platform::ERROR_SUCCESS)
            error = platform::ERROR_WRITE_FAULT;
        schedule(); // a failed write is tried again a second later
    }
    const bool changed = failed != failing_;
    failing_ = failed;
    error_ = error;
    if (changed && listener_) {
        // A copy: the call may end with this destroyed.
        const Listener listener = listener_;
        listener(failed, error);
    }
    return failed;
}

} // namespace foundation
