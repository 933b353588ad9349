// Keeps an open store written to its file while it is used, so that a crash
// or a kill loses at most the last second of changes: a change is written
// back at once when the last write-back is a second old, else when that
// second is over, and every change made meanwhile goes with it. The timer
// is a thread timer of the thread that owns the store, so write-backs run
// from its message loop, between the user's actions. A failed write-back is
// tried again a second later, and its owner hears of it: once when the
// writes start failing (with the reason), once when one succeeds again.
#pragma once

#include "foundation/stores/RecordStore.h"

#include <cstdint>
#include <functional>

namespace foundation {

class StoreWriteBack {
public:
    static constexpr uint32_t INTERVAL_MS = 1000;
    // Milliseconds of a steady clock; tests pass their own.
    using Clock = std::function<int64_t()>;
    // Told when the write-backs start failing (failing true, error the
    // platform error: ERROR_DISK_FULL, ERROR_ACCESS_DENIED, ...) and when
    // they succeed again (false, ERROR_SUCCESS). It is the last thing a
    // write-back does, so it may run a message loop, even one that destroys
    // this.
    using Listener = std::function<void(bool failing, uint32_t error)>;

    // Watches the store from now on; the store must outlive this.
    explicit StoreWriteBack(RecordStore& store, Clock clock = {});
    // Stops watching; what is unsaved is left to the store's close.
    ~StoreWriteBack();
    StoreWriteBack(const StoreWriteBack&) = delete;
    StoreWriteBack& operator=(const StoreWriteBack&) = delete;

    void setListener(Listener listener) { listener_ = std::move(listener); }

    // The write-back the timer runs, at once; true when it failed (then it
    // is tried again a second later).
    bool writeNow();
    // Whether the last write-back failed, and why.
    bool isFailing() const { return failing_; }
    uint32_t lastError() const { return error_; }
    bool isScheduled() const { return timer_ != 0; }
    // The delay the pending write-back was scheduled with.
    uint32_t scheduledDelayMs() const { return delayMs_; }
    uint32_t writeBackCount() const { return writes_; }

private:
    static void changed(void* self);
    void schedule();
    void cancel();

    RecordStore& store_;
    Clock clock_;
    uintptr_t timer_ = 0;
    uint32_t delayMs_ = 0;
    bool wroteBefore_ = false;
    int64_t lastWriteMs_ = 0;
    uint32_t writes_ = 0;
    bool failing_ = false;
    uint32_t error_ = 0;
    Listener listener_;
};

} // namespace foundation
