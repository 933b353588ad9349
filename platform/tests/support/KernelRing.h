// A byte ring in a named mapping guarded by two named semaphores, "_lock"
// (the header lock) and "_changed" (released after every move), used the
// way the programs' shared-memory pipe uses them. Shared by the tests and
// their helper program. A wait on "_changed" that runs out while the ring
// already allows a move counts as a stall (a lost wake-up): the protocol
// itself can lose one (a side may take back its own release while the peer
// is between giving the lock back and waiting), so its waits are bounded;
// without the semaphore's hand-off to a waiting peer nearly every pass would
// stall. A wait that runs out because the peer has not moved yet (a busy
// machine) is no stall; only a peer that stays still for long ends the move.
#pragma once

#include "platform/Kernel.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace kerneltest {

struct RingHeader {
    uint32_t readIndex;
    uint32_t writeIndex;
    uint32_t ringSize;
};

class Ring {
public:
    static constexpr uint32_t kStallMs = 10;
    static constexpr uint32_t kMaxIdleWaits = 3000; // 30 s without any move of the peer

    // The creator makes everything, the peer opens it (create-or-open).
    bool open(const std::string& name, bool creator, uint32_t ringSize)
    {
        using namespace platform;
        if (creator)
            map_ = createFileMapping(sizeof(RingHeader) + ringSize, (name + "_map").c_str());
        else
            map_ = openFileMapping(FILE_MAP_ALL_ACCESS, (name + "_map").c_str());
        if (!map_)
            return false;
        header_ = static_cast<RingHeader*>(mapViewOfFile(map_, FILE_MAP_WRITE, 0, 0));
        changed_ = createSemaphore(0, 0x7FFFFFFF, (name + "_changed").c_str());
        lock_ = createSemaphore(creator ? 0 : 1, 0x7FFFFFFF, (name + "_lock").c_str());
        if (!header_ || !changed_ || !lock_)
            return false;
        if (creator) {
            header_->ringSize = ringSize;
            releaseSemaphore(lock_, 1, nullptr);
        }
        return true;
    }

    ~Ring()
    {
        using namespace platform;
        if (header_)
            unmapViewOfFile(header_);
        for (Handle h : {map_, changed_, lock_})
            if (h)
                closeHandle(h);
    }

    bool write(const uint8_t* data, uint32_t n, uint32_t maxStalls) { return move(const_cast<uint8_t*>(data), n, maxStalls, true); }
    bool read(uint8_t* data, uint32_t n, uint32_t maxStalls) { return move(data, n, maxStalls, false); }
    uint32_t stalls() const { return stalls_; }

private:
    bool move(uint8_t* data, uint32_t n, uint32_t maxStalls, bool writing)
    {
        using namespace platform;
        uint32_t done = 0;
        uint32_t idle = 0;
        bool timedOut = false;
        uint8_t* ring = reinterpret_cast<uint8_t*>(header_ + 1);
        for (;;) {
            if (waitForSingleObject(lock_, 10000) != WAIT_OBJECT_0)
                return false;
            uint32_t size = header_->ringSize;
            uint32_t r = header_->readIndex, w = header_->writeIndex;
            uint32_t avail = (w + size - r) % size;
            uint32_t room = writing ? size - 1 - avail : avail;
            uint32_t c = std::min(room, n - done);
            if (timedOut && c > 0 && ++stalls_ > maxStalls) {
                releaseSemaphore(lock_, 1, nullptr);
                return false;
            }
            idle = c > 0 ? 0 : idle + timedOut;
            if (idle > kMaxIdleWaits) {
                releaseSemaphore(lock_, 1, nullptr);
                return false;
            }
            for (uint32_t i = 0; i < c; i++) {
                if (writing) {
                    ring[w] = data[done++];
                    w = (w + 1) % size;
                } else {
                    data[done++] = ring[r];
                    r = (r + 1) % size;
                }
            }
            if (c > 0) {
                header_->readIndex = r;
                header_->writeIndex = w;
                releaseSemaphore(changed_, 1, nullptr);
            }
            releaseSemaphore(lock_, 1, nullptr);
            if (done == n)
                return true;
            timedOut = waitForSingleObject(changed_, kStallMs) == WAIT_TIMEOUT;
        }
    }

    platform::Handle map_ = nullptr, changed_ = nullptr, lock_ = nullptr;
    RingHeader* header_ = nullptr;
    uint32_t stalls_ = 0;
};

inline uint8_t ringByte(uint32_t i) { return static_cast<uint8_t>(i * 7 + 3); }

} // namespace kerneltest
