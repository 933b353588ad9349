// Queue hand-over under one lock: the event mirrors "pending or closed" and
// changes only while the lock is held, so the two sides always agree on it.
#include "foundation/pipe/MessageQueue.h"

#include "foundation/pipe/PipeFrame.h"
#include "platform/system/LastError.h"

#include <new>

namespace foundation {

namespace {

// Passes heap-allocated messages from posting threads to a taker through a list that exists only
// while something is pending. Posting appends and sets the ready event; taking moves the whole
// list out and, while the queue is open, clears that event. A second event wakes whoever waits for
// the queue to drain. Closing leaves the ready event set, so a taker still collects the remainder
// and then learns of the end; reset opens the queue again.
constexpr uint32_t EMPTY_POLL_MS = 500;

class Hold {
public:
    explicit Hold(platform::CriticalSection& lock) : lock_(lock) { lock_.enter(); }
    ~Hold() { lock_.leave(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    platform::CriticalSection& lock_;
};

} // namespace

MessageQueue::MessageQueue()
{
    ready_.createEvent(nullptr, nullptr);
    emptied_.createEvent(nullptr, nullptr);
    emptied_.setEvent();
}

MessageQueue::~MessageQueue()
{
    dropPending();
}

void MessageQueue::signal(bool on)
{
    signalled_ = on;
    if (on) {
        ready_.setEvent();
    } else {
        ready_.resetEvent();
    }
}

// Except in the destructor, callers hold the lock. The events are left alone, so each caller sets
// them to match.
void MessageQueue::dropPending()
{
    if (!pending_)
        return;
    for (uint32_t i = 0; i < pending_->count(); ++i)
        delete *pending_->get(i);
    delete pending_;
    pending_ = nullptr;
}

uint32_t MessageQueue::moveTo(Storage<PipeMessage*>& into)
{
    uint32_t moved = 0;
    if (pending_) {
        for (uint32_t i = 0; i < pending_->count(); ++i) {
            PipeMessage* m = *pending_->get(i);
            // A message that fails to append still counts as moved, so takeNow may return true
            // with nothing added to into.
            if (into.append(m) < 0)
                delete m; // error 12 in into; the message cannot be kept
            ++moved;
        }
        delete pending_;
        pending_ = nullptr;
    }
    return moved;
}

bool MessageQueue::post(PipeMessage* message)
{
    if (!message)
        return false;
    // A message no frame can carry is refused here: taken by the channel,
    // it would end the channel on both sides and drop everything after it.
    uint32_t bodyBytes = 0;
    // With a null buffer this only measures the body, before the lock is taken.
    message->serialize(nullptr, bodyBytes);
    if (bodyBytes > PIPE_FRAME_BODY_LIMIT) {
        delete message;
        platform::setLastError(platform::ERROR_INVALID_PARAMETER);
        return false;
    }
    Hold hold(lock_);
    if (closed_) {
        delete message;
        return false;
    }
    if (!pending_)
        pending_ = new (std::nothrow) Storage<PipeMessage*>;
    if (!pending_ || pending_->append(message) < 0) {
        delete message;
        // A list created for this failed append is removed again, since the ready event was not
        // set for it.
        if (pending_ && pending_->count() == 0) {
            delete pending_;
            pending_ = nullptr;
        }
        return false;
    }
    emptied_.resetEvent();
    signal(true);
    return true;
}

bool MessageQueue::postAll(Storage<PipeMessage*>& messages)
{
    bool all = true;
    // post comes before && so that a refusal does not skip later messages; each is kept or
    // destroyed by post, and the list is then emptied without deleting.
    for (uint32_t i = 0; i < messages.count(); ++i)
        all = post(*messages.get(i)) && all;
    messages.reset(0);
    return all;
}

bool MessageQueue::takeAll(Storage<PipeMessage*>& into)
{
    for (;;) {
        // Waits outside the lock, otherwise no producer could get in to post.
        waitForHandle(ready_.handle(), INFINITE);
        Hold hold(lock_);
        if (pending_ && pending_->count() > 0) {
            moveTo(into);
            if (!closed_)
                signal(false);
            emptied_.setEvent();
            return true;
        }
        dropPending();
        if (closed_)
            return false;
        signal(false);
    }
}

bool MessageQueue::takeNow(Storage<PipeMessage*>& into, bool& finished)
{
    Hold hold(lock_);
    finished = false;
    const uint32_t moved = moveTo(into);
    if (closed_ && moved == 0)
        finished = true;
    // Closed with 3 pending: the first call moves 3 and leaves the event set, so the taker
    // returns; the second moves 0, reports finished and clears it.
    if (!closed_ || finished)
        signal(false);
    emptied_.setEvent();
    return moved > 0;
}

bool MessageQueue::hasWork()
{
    Hold hold(lock_);
    if (!signalled_)
        return false;
    if (closed_ || (pending_ && pending_->count() > 0))
        return true;
    dropPending();
    signal(false);
    return false;
}

bool MessageQueue::isIdle()
{
    Hold hold(lock_);
    return !signalled_;
}

bool MessageQueue::isClosedAndEmpty()
{
    Hold hold(lock_);
    return signalled_ && closed_ && !(pending_ && pending_->count() > 0);
}

bool MessageQueue::isClosed()
{
    Hold hold(lock_);
    return closed_ != 0;
}

bool MessageQueue::waitUntilEmpty()
{
    for (;;) {
        {
            // The inner scope releases the lock before the wait, so the taker can drain the queue.
            Hold hold(lock_);
            if (closed_)
                return false;
            if (!signalled_)
                return true;
        }
        waitForHandle(emptied_.handle(), EMPTY_POLL_MS);
    }
}

void MessageQueue::close()
{
    Hold hold(lock_);
    closed_ = 1;
    signal(true);
    // Set even with messages pending, so waitUntilEmpty wakes at once and sees the closed flag.
    emptied_.setEvent();
}

void MessageQueue::discardAndClose()
{
    Hold hold(lock_);
    dropPending();
    closed_ = 1;
    signal(true);
    emptied_.setEvent();
}

void MessageQueue::reset()
{
    Hold hold(lock_);
    dropPending();
    closed_ = 0;
    signal(false);
    emptied_.setEvent();
}

} // namespace foundation
