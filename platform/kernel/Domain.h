// A domain is where object records live and what guards them: the process's
// own heap (unnamed objects) or a per-user shared table (named objects).
// Every change that may satisfy a waiter bumps the domain's sequence word;
// waiters sleep on that one word, whatever mix of objects they wait for.
#pragma once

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
    // Under the lock: something changed that a waiter may be waiting for.
    virtual void changed() = 0;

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

private:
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
    void changed() override;

private:
    PrivateDomain();
    std::mutex mutex_;
    uint32_t seq_ = 0;
    uint32_t sleepers_ = 0;
    bool pending_ = false;
};

} // namespace platform::kernel
