// The hand-over between a pipe channel's thread and its user: a list of
// pending messages, a closed flag and a manual-reset event that is set while
// something is pending or the queue is closed. The list has its own lock, so
// either side may touch it at any time. Messages in the queue belong to it;
// taken ones belong to the taker.
#pragma once

#include "foundation/containers/Storage.h"
#include "foundation/system/SyncHandle.h"
#include "foundation/pipe/PipeMessage.h"
#include "platform/Kernel.h"

#include <cstdint>

namespace foundation {

class MessageQueue {
public:
    MessageQueue();
    ~MessageQueue(); // destroys what is still pending
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    // The producer's side: appends and sets the event. A closed queue
    // refuses (false) and destroys the message; so is a message whose body
    // is longer than a frame may be (last error ERROR_INVALID_PARAMETER),
    // and the queue goes on.
    bool post(PipeMessage* message);
    // Moves every element of messages (leaving it empty), in order.
    bool postAll(Storage<PipeMessage*>& messages);

    // Waits without time-out; moves all pending messages to the end of
    // into. False once the queue is closed and nothing is pending.
    bool takeAll(Storage<PipeMessage*>& into);
    // Without waiting: moves what is pending; finished tells that the queue
    // is closed and had nothing left (its event is then cleared).
    bool takeNow(Storage<PipeMessage*>& into, bool& finished);

    bool hasWork();
    // The last hand-over was taken (the event is clear).
    bool isIdle();
    bool isClosedAndEmpty();
    bool isClosed();
    // True once the taker took everything; false at once, or as soon as,
    // the queue is closed.
    bool waitUntilEmpty();

    // Closed and the event set; what is pending stays for the taker.
    void close();
    // Closed, and what is pending destroyed.
    void discardAndClose();
    // Open, nothing pending, the event clear.
    void reset();

    Handle readyHandle() const { return ready_.handle(); }

private:
    void signal(bool on);
    void dropPending();
    uint32_t moveTo(Storage<PipeMessage*>& into);

    uint8_t closed_ = 0;
    Storage<PipeMessage*>* pending_ = nullptr;
    SyncHandle ready_;
    SyncHandle emptied_; // set while nothing waits for the taker
    bool signalled_ = false;
    platform::CriticalSection lock_;
};

} // namespace foundation
