// One direction of a shared-memory pipe between two processes: a named
// mapping with a 20-byte little-endian header and a byte ring, guarded by the
// named semaphores "_lock" (the header lock) and "_changed" (released after
// every change). The layout and the names are shared by all the programs.
//
// Each end also holds a named event of its own while connected (the
// creator's name + "_creator", the opener's + "_opener") and never a handle
// on the other's: a named object goes with its last holder, also one that
// was killed, so a waiter that no longer finds the peer's event knows the
// peer is gone without closing.
#pragma once

#include "foundation/core/ErrorState.h"
#include "foundation/system/SyncHandle.h"
#include "foundation/system/Thread.h"
#include "platform/Kernel.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace foundation {

enum : int32_t {
    PIPE_ERROR_NOT_CONNECTED = 121, // the peer is gone, closed, or broke the header
    PIPE_ERROR_ROLE = 122,          // an opener's role differs from the creator's
};

constexpr uint32_t PIPE_HEADER_BYTES = 20;

class PipeDirection;

// A read or write that a transfer thread carries out. The caller owns the
// request and its buffer until `done` is set.
struct PipeRequest {
    PipeRequest() { done.createEvent(nullptr, nullptr); }

    int32_t count = 0;  // bytes asked
    int32_t result = 0; // bytes moved
    uint8_t* buffer = nullptr;
    SyncHandle done; // manual-reset event
    uint8_t isRead = 0;
    uint8_t partial = 0; // a read done once some bytes came (readSome)
    std::atomic<bool> finished{false}; // set just before done, for pipeSpinFor
};

// Watches a flag for a few tens of microseconds before its owner sleeps: a
// thread woken from sleep starts that late, and a busy peer thread hands
// over the next request sooner. The spin is bounded by the clock, so under
// load the caller still gives the processor up in its wait. True once set.
bool pipeSpinFor(const std::atomic<bool>& flag, const std::atomic<bool>* other = nullptr);

// The lasting thread of one kind of transfer of a direction: it serves one
// request at a time, handed over through a slot, until it is told to quit.
// Starting a thread for every transfer cost about three a message.
class AsyncTransfer final : public Thread {
public:
    AsyncTransfer(PipeDirection* direction, bool isRead);
    ~AsyncTransfer() override;

    // Waits until the previous request is done, then resets this one's
    // event and hands it over.
    void post(PipeRequest* request);
    // Ends the thread once its request (if any) is done, and joins it.
    void quit();

    bool isRead;
    PipeDirection* direction;

private:
    friend uint32_t asyncTransferProc(void* transfer);

    platform::CriticalSection slotLock_;
    PipeRequest* request_ = nullptr; // the slot
    Handle event_ = nullptr;          // the slot request's; not ours to close
    bool quitAsked_ = false;
    std::atomic<bool> posted_{false}; // the slot holds work or a quit
    SyncHandle wake_; // set while the slot holds work or a quit
    SyncHandle idle_; // set while no request is in hand
};

uint32_t asyncTransferProc(void* transfer);

class PipeDirection : public ErrorState {
public:
    PipeDirection() = default;
    ~PipeDirection();
    PipeDirection(const PipeDirection&) = delete;
    PipeDirection& operator=(const PipeDirection&) = delete;

    // Server side: makes the objects and the mapping (ringSize + 20 bytes).
    // While the name is taken it retries every 37 ms until timeoutMs
    // (INFINITE: no limit) is used up.
    bool create(const char* name, int32_t role, uint32_t timeoutMs, uint32_t ringSize);
    // Client side: waits in 29 ms steps for the mapping, then connects when
    // the creator gave the same role (else error 122).
    bool open(const char* name, int32_t role, uint32_t timeoutMs);
    void close();
    // Under the lock the state that tells the peer this end closed (a
    // creator's also keeps new openers away), the peer woken, both transfer
    // threads joined.
    void markClosed();
    // Creator side, under the lock: true when an opener is connected; else
    // no opener can connect until openToOpeners.
    bool closeToOpeners();
    void openToOpeners();
    // From any thread: blocked reads and writes of this end give up (121)
    // within a few milliseconds. Cleared by the next create or open.
    void cancel() { cancelled_.store(true); }

    uint32_t available();
    uint32_t freeSpace();

    // Block until all n bytes moved; answer the count moved (short with
    // error 121 when the connection ends). Bytes the peer wrote before it
    // closed are still read.
    int32_t read(uint8_t* buffer, int32_t n) { return transfer(buffer, n, false, false); }
    int32_t write(const uint8_t* buffer, int32_t n) { return transfer(const_cast<uint8_t*>(buffer), n, true, false); }
    // Blocks until at least one byte came; answers what was there, up to n.
    int32_t readSome(uint8_t* buffer, int32_t n) { return transfer(buffer, n, false, true); }

    // TRUE ON FAILURE (the transfer thread could not be started). A request
    // of a kind whose previous one is still running waits for it first.
    bool readAsync(PipeRequest& request) { return startTransfer(request, true); }
    bool writeAsync(PipeRequest& request) { return startTransfer(request, false); }
    bool waitRequest(PipeRequest& request, uint32_t ms);
    bool isRequestDone(PipeRequest& request);

    bool isConnected();
    // Bytes this end has moved since it was made; any thread may ask.
    uint64_t bytesMoved() const { return moved_.load(std::memory_order_relaxed); }
    bool isCreator() const { return creator_ != 0; }
    Handle changedHandle() const { return changed_; }

private:
    struct Header;
    struct ObjectNames;
    enum class Wake { Signalled, TimedOut, PeerGone };
    enum class Attempt { Connected, CreatorGone, Refused };

    int32_t transfer(uint8_t* buffer, int32_t n, bool writing, bool some);
    bool startTransfer(PipeRequest& request, bool isRead);
    void joinTransfers();
    bool takeLock(bool honourCancel);
    void giveLock();
    Wake waitWithPeer(Handle handle, uint32_t ms, bool watchPeer);
    bool peerAlive() const;
    Attempt connectTo(const ObjectNames& names, int32_t role);
    bool readHeader(Header& header);
    void fail(int32_t code);
    void releaseAll();

    Handle changed_ = nullptr;
    Handle lock_ = nullptr;
    Handle mapping_ = nullptr;
    uint8_t* view_ = nullptr;
    uint8_t creator_ = 0;
    AsyncTransfer* readTransfer_ = nullptr;
    AsyncTransfer* writeTransfer_ = nullptr;

    Handle ownAlive_ = nullptr; // our end's event, held while connected
    std::string peerName_;      // the other end's
    uint32_t ringSize_ = 0;      // what the header must keep saying
    uint64_t mappingSize_ = 0;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> broken_{false};   // the header lied: nothing more is trusted
    std::atomic<bool> peerGone_{false}; // the peer's event is gone: it closed or died
    std::atomic<uint64_t> moved_{0};
    platform::CriticalSection errorLock_;
};

} // namespace foundation
