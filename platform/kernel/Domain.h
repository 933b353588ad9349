// A domain is where object records live and what guards them: the process's
// own heap (unnamed objects) or a per-user shared table (named objects).
// Every change that may satisfy a waiter bumps the domain's sequence word,
// on which waits for several objects sleep, whatever their mix, and the
// object's own word, on which waits for that one object sleep, so a signal
// does not wake every thread that waits for something else.
#pragma once

#include "platform/kernel/ObjectState.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace platform::kernel {

class Domain {
public:
    virtual ~Domain() = default;
    // False when the guard cannot be taken (a shared table beyond repair).
    virtual bool lock() = 0;
    // Releases the guard and wakes sleepers when something changed.
    virtual void unlock() = 0;
    // Under the lock: the object (or, null, anything) changed in a way a
    // waiter may be waiting for.
    virtual void changed(ObjectState* object) = 0;

    uint32_t* sequenceWord() const { return seq_; }
    bool processShared() const { return shared_; }
    // Under the lock: a sleeper announces itself before sleeping, and leaves
    // after it woke (without the lock).
    void addSleeper() { std::atomic_ref<uint32_t>(*sleepers_).fetch_add(1); }
    void removeSleeper() { std::atomic_ref<uint32_t>(*sleepers_).fetch_sub(1); }

protected:
    Domain(uint32_t* seq, uint32_t* sleepers, bool shared) : seq_(seq), sleepers_(sleepers), shared_(shared) {}
    void bumpSequence() { std::atomic_ref<uint32_t>(*seq_).fetch_add(1, std::memory_order_release); }
    void wakeSleepers();
    void wakeWord(uint32_t* word);
    // Under the lock: bumps the object's word and notes it for waking.
    void noteObject(ObjectState* object);
    // Releases the guard through `release`, then wakes what was noted.
    template <class Release> void unlockAndWake(bool& pending, Release release);

private:
    static constexpr uint32_t kNoted = 4;
    uint32_t* noted_[kNoted] = {};
    uint32_t notedCount_ = 0;
    uint32_t* seq_;
    uint32_t* sleepers_;
    bool shared_;
};

// Unnamed objects of this process.
class PrivateDomain final : public Domain {
public:
    static PrivateDomain& instance();
    bool lock() override;
    void unlock() override;
    void changed(ObjectState* object) override;

private:
    PrivateDomain();
    std::mutex mutex_;
    uint32_t seq_ = 0;
    uint32_t sleepers_ = 0;
    bool pending_ = false;
};

template <class Release> void Domain::unlockAndWake(bool& pending, Release release)
{
    bool wake = pending;
    pending = false;
    uint32_t* words[kNoted];
    uint32_t n = notedCount_;
    for (uint32_t i = 0; i < n; i++)
        words[i] = noted_[i];
    notedCount_ = 0;
    release();
    if (wake && std::atomic_ref<uint32_t>(*sleepers_).load() != 0)
        wakeSleepers();
    for (uint32_t i = 0; i < n; i++)
        wakeWord(words[i]);
}

} // namespace platform::kernel
