// A thread that connects a duplex pipe, as server or client, and then moves
// messages both ways until both sides have said they are done: it sends
// what the user posts to the outbound queue and delivers what arrives to the
// inbound queue. Failures show as both queues closed. The queues belong to
// the user and must outlive the channel's thread.
#pragma once

#include "foundation/pipe/MessageQueue.h"

#include <cstdint>

namespace foundation {

constexpr uint32_t PIPE_CHANNEL_RING_BYTES = 32768;
constexpr uint32_t PIPE_CHANNEL_STEP_MS = 173;

class PipeChannel {
public:
    PipeChannel() = default;
    ~PipeChannel() { stop(); }
    PipeChannel(const PipeChannel&) = delete;
    PipeChannel& operator=(const PipeChannel&) = delete;

    // Resets both queues and starts the thread (a channel that still has
    // one is stopped first). True when the thread runs.
    bool start(MessageQueue& outbound, MessageQueue& inbound, const char* pipeName, bool server, bool waitForClient,
               uint32_t timeoutMs);
    // Closes both queues (what is pending is destroyed) and waits for the
    // thread. A connected peer that moves nothing more for the channel's
    // time-out (1 to 30 s) is given up, so this never waits for ever.
    void stop();
    bool isRunning() const { return record_ != nullptr; }
    // The thread has connected to its peer (it may have finished since).
    bool isConnected() const;

private:
    struct Record;
    Record* record_ = nullptr;
};

} // namespace foundation
