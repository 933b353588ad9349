// The per-thread queues: sent messages are handed to the owner thread and
// the sender waits (serving sends to its own windows meanwhile, so two
// threads sending to each other do not lock up); posted and input
// messages, quit, paint and timers are produced in that order when read.
#include "platform/system/LastError.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/Wait.h"
#include "platform/ui/KeyMap.h"
#include "platform/ui/Presenter.h"
#include "platform/ui/QtHost.h"
#include "platform/ui/WindowService.h"
#include "platform/ui/WindowSystem.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

namespace platform::ui {

namespace {

using Clock = std::chrono::steady_clock;

// Gives a thread's queue its end. When the thread exits, every message still waiting in sent is
// marked failed, so a sender blocked in sendToThread gets an answer instead of waiting for a
// thread that is gone.
struct QueueHolder {
    std::shared_ptr<ThreadQueue> q;
    ~QueueHolder()
    {
        if (!q)
            return;
        markDestroyedOnThreadExit(q.get());
        std::deque<std::shared_ptr<SentMessage>> pending;
        {
            std::lock_guard lk(q->m);
            // Cleared under the lock that sendToThread holds while it tests alive and appends. A
            // send therefore either lands before the swap and is failed below, or finds alive
            // false and is refused; none is left waiting in between.
            q->alive = false;
            pending.swap(q->sent);
            q->posted.clear();
            q->timers.clear();
        }
        for (auto& rec : pending) {
            if (!rec->sender)
                continue;
            {
                // The sender tests done under its own queue's lock, so the record is changed under
                // that one. The lock of the ending queue is already released, so two queue locks
                // are not held at once here.
                std::lock_guard lk(rec->sender->m);
                rec->done = true;
                rec->failed = true;
            }
            rec->sender->cv.notify_all();
        }
    }
};

thread_local QueueHolder t_queue;

// Wakes the owner however it waits: in a read of its queue, or on kernel
// objects and its queue together. Called after the arrival is counted.
void notifyArrival(ThreadQueue& q)
{
    q.cv.notify_all();
    // Null until the thread first calls msgWaitForMultipleObjects. The acquire pairs with the
    // release store there.
    if (Handle e = q.arrivalEvent.load(std::memory_order_acquire))
        setEvent(e);
}

// Messages go up to 0xFFFF: that number passes, 0x10000 is refused with ERROR_INVALID_PARAMETER.
// The public send and post functions ask here first, before they look for an owner.
bool publicMessage(UINT message)
{
    if (message > 0xFFFF) {
        setLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

// Hands one message sent by another thread to its procedure.
bool processOneSent(const std::shared_ptr<ThreadQueue>& q)
{
    std::shared_ptr<SentMessage> rec;
    {
        std::lock_guard lk(q->m);
        if (q->sent.empty())
            return false;
        rec = q->sent.front();
        q->sent.pop_front();
        // Set under the same lock as the removal. A sender whose time runs out reads it under that
        // lock to learn whether it can still withdraw the message.
        rec->taken = true;
    }
    // A count and not a flag, because the procedure may itself send or read messages and so serve
    // another sent message inside this one.
    q->inSendDepth++;
    LRESULT r = 0;
    bool failed = false;
    // Needs no window: lParam points to a function held by the waiting sender. Other messages
    // check the window again, as it may have been destroyed since the message was queued; the
    // sender then gets a failure, not a result of 0.
    if (rec->message == kRunOnOwner) {
        callProcedure(nullptr, rec->message, 0, rec->lParam);
    } else if (isWindow(rec->hwnd)) {
        r = callProcedure(rec->hwnd, rec->message, rec->wParam, rec->lParam);
    } else {
        failed = true;
    }
    q->inSendDepth--;
    if (rec->sender) {
        {
            // Result, failure and done change together under the sender's lock, so a sender that
            // sees done also sees the other two. The notification follows once the lock is free.
            std::lock_guard lk(rec->sender->m);
            rec->result = r;
            rec->failed = failed;
            rec->done = true;
        }
        rec->sender->cv.notify_all();
    }
    return true;
}

// The filter window and its descendants, gathered before the queue is
// locked: the window lock is never taken under a queue lock.
std::vector<HWND> filterWindows(HWND filter)
{
    std::vector<HWND> out;
    if (!filter)
        return out;
    std::lock_guard lk(windowLock());
    out.push_back(filter);
    // The list grows while it is walked, which is why the loop uses an index: inserting may move
    // the elements. With children B and C under A, and D under B, the result is A, B, C, D.
    for (size_t i = 0; i < out.size(); ++i)
        if (Window* w = findLocked(out[i]))
            out.insert(out.end(), w->children.begin(), w->children.end());
    return out;
}

// An empty window list accepts any window, and a range of 0 to 0 any message; otherwise both ends
// of the range count. With a window filter, messages without a window do not match.
bool matchesFilter(const MSG& m, const std::vector<HWND>& accepted, UINT lo, UINT hi)
{
    if (!accepted.empty() && std::find(accepted.begin(), accepted.end(), m.hwnd) == accepted.end())
        return false;
    if (lo == 0 && hi == 0)
        return true;
    return m.message >= lo && m.message <= hi;
}

void fillTimeAndPoint(MSG& m)
{
    m.time = messageTime();
}

// The next WM_PAINT of this thread's windows, if any.
bool findPaint(const ThreadQueue* q, HWND filter, MSG* out)
{
    // Nothing is taken out here, even for a removing read. The update region stays until
    // beginPaint or validateRect clears it, so a window that does neither is reported again on the
    // next read.
    std::lock_guard lk(windowLock());
    for (auto& w : windowsOfQueue(q)) {
        if (w->update.isEmpty() || w->minimized || w->destroying)
            continue;
        bool shown = true;
        // Goes up through the parents to the first window that is not a child. One hidden window
        // on that path keeps the paint back, though the update region is kept for later.
        for (Window* cur = w.get(); cur;) {
            if (!cur->visible) {
                shown = false;
                break;
            }
            if (!(cur->style & WS_CHILD))
                break;
            cur = findLocked(cur->parent);
        }
        if (!shown)
            continue;
        HWND h = reinterpret_cast<HWND>(w->handle);
        // With a filter, the window must be the filter itself or lie below it at any depth.
        if (filter && h != filter) {
            bool below = false;
            for (Window* cur = w.get(); cur && (cur->style & WS_CHILD); cur = findLocked(cur->parent))
                if (cur->parent == filter)
                    below = true;
            if (!below)
                continue;
        }
        out->hwnd = h;
        out->message = WM_PAINT;
        out->wParam = 0;
        out->lParam = 0;
        return true;
    }
    return false;
}

bool takeTimer(ThreadQueue& q, HWND filter, bool remove, MSG* out, Clock::time_point* nextDue)
{
    std::lock_guard lk(q.m);
    auto now = Clock::now();
    bool found = false;
    for (auto& t : q.timers) {
        // Timers the filter leaves out neither answer nor wake this read:
        // one that is overdue would make the wait below spin.
        if (filter && t.hwnd != filter)
            continue;
        // Only the first due timer is taken per call; others that are due stay so for the next
        // read. The loop still runs on, to find the earliest due time for the caller's wait.
        if (!found && t.due <= now) {
            out->hwnd = t.hwnd;
            out->message = WM_TIMER;
            out->wParam = t.id;
            out->lParam = reinterpret_cast<LPARAM>(t.proc);
            // Counted from now, not from the old due time, so missed periods melt into one
            // message. With a period of 100 ms, a timer due at 1000 and read at 1350 is next due
            // at 1450. A peek leaves it due.
            if (remove)
                t.due = now + std::chrono::milliseconds(t.period);
            found = true;
        }
        *nextDue = std::min(*nextDue, t.due);
    }
    return found;
}

// Reads the queue once; with wait, until something comes. False when
// nothing matched (peek without wait) or, with quit, *quit set.
bool retrieve(MSG* out, HWND filter, UINT lo, UINT hi, bool remove, bool wait)
{
    auto q = currentQueue();
    for (;;) {
        uint64_t seen;
        {
            std::lock_guard lk(q->m);
            // Noted before anything is looked at. If a message arrives during the scan, wakeups no
            // longer equals seen and the wait at the end is skipped, so no arrival is slept
            // through. wakeupsRead and lastRead tell msgWaitForMultipleObjects what this thread
            // has already looked at.
            seen = q->wakeups;
            q->wakeupsRead = seen;
            q->lastRead = Clock::now();
        }
        // Sent messages go before all others and are run without the queue lock, since their
        // procedures may post, set timers or read this queue themselves.
        while (processOneSent(q)) {
        }
        const std::vector<HWND> accepted = filterWindows(filter);

        // Posted and input messages, translating input as it is met.
        {
            std::unique_lock lk(q->m);
            for (size_t i = 0; i < q->posted.size();) {
                // Input from postInput has no message number until it is translated here, on the
                // owner's thread. It is taken out and the lock dropped meanwhile, so the queue may
                // change: the place to put it back is limited to the current size. Input that
                // yields nothing is dropped. The index does not advance, so the same place is
                // looked at again.
                if (q->posted[i].raw && !q->posted[i].msg.message) {
                    QueuedMessage qm = std::move(q->posted[i]);
                    q->posted.erase(q->posted.begin() + static_cast<long>(i));
                    lk.unlock();
                    bool yields = translateRawInput(qm);
                    lk.lock();
                    if (yields)
                        q->posted.insert(q->posted.begin() + static_cast<long>(std::min(i, q->posted.size())), std::move(qm));
                    continue;
                }
                if (matchesFilter(q->posted[i].msg, accepted, lo, hi)) {
                    QueuedMessage qm = q->posted[i];
                    if (remove) {
                        q->posted.erase(q->posted.begin() + static_cast<long>(i));
                        // Key state and input point move on only when the input is removed, so
                        // they match what the program has read and not what has been typed ahead.
                        // A peek changes neither.
                        if (qm.raw) {
                            q->keys = qm.raw->keys;
                            q->lastInputPoint = qm.msg.pt;
                            // Kept for translateMessage, which gets only the MSG and finds the
                            // characters of that key press here.
                            if (qm.msg.message == WM_KEYDOWN || qm.msg.message == WM_SYSKEYDOWN) {
                                q->lastKey = qm.msg;
                                q->lastKeyChars = qm.raw->chars;
                            }
                        }
                    }
                    *out = qm.msg;
                    return true;
                }
                ++i;
            }
            // Reached only when no posted message matched, so quit comes after those that do. It
            // ignores the window and message filters, and a peek without removal leaves it set.
            if (q->quit) {
                out->hwnd = nullptr;
                out->message = WM_QUIT;
                out->wParam = static_cast<WPARAM>(q->quitCode);
                out->lParam = 0;
                fillTimeAndPoint(*out);
                if (remove)
                    q->quit = false;
                return true;
            }
        }
        if ((lo == 0 && hi == 0) || (WM_PAINT >= lo && WM_PAINT <= hi)) {
            if (findPaint(q.get(), filter, out)) {
                fillTimeAndPoint(*out);
                return true;
            }
        }
        // The maximum stands for no timer to wait for; takeTimer lowers it to the earliest due
        // time the filter lets through.
        auto nextDue = Clock::time_point::max();
        if ((lo == 0 && hi == 0) || (WM_TIMER >= lo && WM_TIMER <= hi)) {
            if (takeTimer(*q, filter, remove, out, &nextDue)) {
                fillTimeAndPoint(*out);
                return true;
            }
        }
        if (!wait)
            return false;
        // Qt's events are handled by this same thread, so they are pumped before it sleeps, with
        // no queue lock held. Input posted meanwhile raises wakeups, say from 7 to 8, and the test
        // below starts another round.
        bool pumping = QtHost::isGuiThread();
        if (pumping)
            QtHost::pumpEvents();
        std::unique_lock lk(q->m);
        if (q->wakeups != seen || !q->sent.empty())
            continue;
        // Qt events do not signal this condition variable, so the GUI thread sleeps at most 5 ms
        // before it pumps again.
        if (pumping)
            nextDue = std::min(nextDue, Clock::now() + std::chrono::milliseconds(5));
        if (nextDue == Clock::time_point::max())
            q->cv.wait(lk, [&] { return q->wakeups != seen || !q->sent.empty(); });
        else
            q->cv.wait_until(lk, nextDue, [&] { return q->wakeups != seen || !q->sent.empty(); });
    }
}

} // namespace

// Runs when the last holder lets go, which may be after the thread has ended, as others can share
// the queue.
ThreadQueue::~ThreadQueue()
{
    if (Handle e = arrivalEvent.load())
        closeHandle(e);
}

uint32_t messageTime()
{
    static const auto start = Clock::now();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Creates the queue on a thread's first call. Shared ownership lets another thread finish with a
// queue whose own thread has ended; alive then tells it that nothing more is accepted.
std::shared_ptr<ThreadQueue> currentQueue()
{
    if (!t_queue.q) {
        t_queue.q = std::make_shared<ThreadQueue>();
        t_queue.q->tid = currentThreadId();
    }
    return t_queue.q;
}

bool serveSentMessages()
{
    auto q = currentQueue();
    bool any = false;
    while (processOneSent(q))
        any = true;
    return any;
}

// The count rises under the queue lock, so a reader cannot miss it between testing its condition
// and going to sleep. Signalling comes after the lock is released.
bool wake(ThreadQueue& q)
{
    {
        std::lock_guard lk(q.m);
        q.wakeups++;
    }
    notifyArrival(q);
    return true;
}

LRESULT callProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kRunOnOwner) {
        (*reinterpret_cast<const std::function<void()>*>(lParam))();
        return 0;
    }
    // Only the procedure's address is fetched under the window lock. The call itself is made
    // without it, because procedures use window functions that take this lock, and may run for
    // long or send to other threads.
    WNDPROC proc;
    {
        std::lock_guard lk(windowLock());
        Window* w = findOrFailLocked(hwnd);
        if (!w)
            return 0;
        proc = w->proc;
    }
    LRESULT r = proc(hwnd, message, wParam, lParam);
    // A procedure that never called endPaint leaves its window drawing
    // only where it last painted.
    if (message == WM_PAINT)
        endPaintBracket(hwnd);
    return r;
}

// Queues a record for the target and waits for its answer. A negative timeout waits without limit.
// While it waits, the thread serves messages sent to itself, so procedures of its own windows may
// run before this returns. Not for a target that is the calling thread: callers test that first
// and call directly.
bool sendToThread(const std::shared_ptr<ThreadQueue>& target, HWND hwnd, UINT message, WPARAM wParam,
    LPARAM lParam, int64_t timeoutMs, LRESULT* result, std::shared_ptr<void> keepAlive)
{
    auto me = currentQueue();
    auto rec = std::make_shared<SentMessage>();
    rec->hwnd = hwnd;
    rec->message = message;
    rec->wParam = wParam;
    rec->lParam = lParam;
    rec->sender = me;
    rec->keepAlive = std::move(keepAlive);
    {
        // Testing alive and appending under one lock is what lets the exiting thread find each
        // record it has to fail.
        std::lock_guard lk(target->m);
        if (!target->alive) {
            setLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        target->sent.push_back(rec);
        target->wakeups++;
    }
    notifyArrival(*target);

    bool limited = timeoutMs >= 0;
    auto deadline = limited ? Clock::now() + std::chrono::milliseconds(timeoutMs) : Clock::time_point::max();
    for (;;) {
        {
            std::unique_lock lk(me->m);
            if (rec->done)
                break;
            // Sleeps only with nothing to serve. An answer or a message sent to this thread ends
            // the wait; the GUI thread also wakes every 5 ms to pump Qt.
            if (me->sent.empty()) {
                auto until = deadline;
                if (QtHost::isGuiThread())
                    until = std::min(until, Clock::now() + std::chrono::milliseconds(5));
                me->cv.wait_until(lk, until, [&] { return rec->done || !me->sent.empty(); });
                if (rec->done)
                    break;
            }
        }
        processOneSent(me);
        if (QtHost::isGuiThread())
            QtHost::pumpEvents();
        if (limited && Clock::now() >= deadline) {
            // A message not yet taken is withdrawn. One being handled may
            // use memory of the caller, so the caller waits for it unless the
            // message owns its payload.
            bool withdrawn = false;
            {
                std::lock_guard lk(target->m);
                // taken is set under this same lock, so the message is either withdrawn before the
                // target sees it or already being handled, never both. The record is shared, so a
                // late answer still has a place to go after the caller has left.
                if (!rec->taken) {
                    target->sent.erase(std::remove(target->sent.begin(), target->sent.end(), rec), target->sent.end());
                    withdrawn = true;
                }
            }
            if (withdrawn || rec->keepAlive) {
                setLastError(WAIT_TIMEOUT_ERROR);
                return false;
            }
            // The handler has begun and may use the caller's memory, so the time limit is lifted
            // and the loop goes on until done.
            limited = false;
            deadline = Clock::time_point::max();
        }
    }
    if (rec->failed) {
        setLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    if (result)
        *result = rec->result;
    return true;
}

// Runs fn on the thread that owns the window and returns when it has run. Only the address of fn
// is passed, which holds because the wait has no time limit. No window goes with the message, so
// fn runs even if hwnd is destroyed before its turn.
bool runOnOwner(HWND hwnd, const std::function<void()>& fn)
{
    auto owner = ownerQueue(hwnd);
    if (!owner)
        return false;
    if (owner->tid == currentThreadId()) {
        fn();
        return true;
    }
    return sendToThread(owner, nullptr, kRunOnOwner, 0, reinterpret_cast<LPARAM>(&fn), -1, nullptr);
}

// The message number is left unset; retrieve translates the input when the owner reads that far.
// The input is dropped without an error when the window has no owner or its thread has ended.
void postInput(HWND hwnd, std::shared_ptr<RawInput> raw)
{
    auto owner = ownerQueue(hwnd);
    if (!owner)
        return;
    {
        std::lock_guard lk(owner->m);
        if (!owner->alive)
            return;
        QueuedMessage qm;
        qm.msg.hwnd = hwnd;
        qm.raw = std::move(raw);
        owner->posted.push_back(std::move(qm));
        owner->wakeups++;
    }
    notifyArrival(*owner);
}

// Sent messages are left in place: processOneSent finds the window gone and answers their senders
// with a failure.
void dropWindowFromQueues(HWND hwnd, ThreadQueue& owner)
{
    auto* q = &owner;
    std::lock_guard lk(q->m);
    q->timers.erase(std::remove_if(q->timers.begin(), q->timers.end(), [&](const Timer& t) { return t.hwnd == hwnd; }),
        q->timers.end());
    q->posted.erase(std::remove_if(q->posted.begin(), q->posted.end(), [&](const QueuedMessage& m) { return m.msg.hwnd == hwnd; }),
        q->posted.end());
}

} // namespace platform::ui

namespace platform {

using namespace ui;

bool sendMessageTimeout(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT, UINT timeoutMs, LRESULT* result)
{
    if (!publicMessage(message))
        return false;
    if (isRemoteHandle(hwnd))
        return WindowService::instance().remoteSend(hwnd, message, wParam, lParam, static_cast<int64_t>(timeoutMs), result);
    auto owner = ownerQueue(hwnd);
    if (!owner)
        return false;
    // On the owner's own thread the procedure is called directly, and the time limit plays no
    // part.
    if (owner->tid == currentThreadId()) {
        LRESULT r = callProcedure(hwnd, message, wParam, lParam);
        if (result)
            *result = r;
        return true;
    }
    return sendToThread(owner, hwnd, message, wParam, lParam, static_cast<int64_t>(timeoutMs), result);
}

// Returns 0 on failure too, so a caller that must tell this from a result of 0 needs
// sendMessageTimeout.
LRESULT sendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!publicMessage(message))
        return 0;
    LRESULT r = 0;
    if (isRemoteHandle(hwnd)) {
        WindowService::instance().remoteSend(hwnd, message, wParam, lParam, -1, &r);
        return r;
    }
    auto owner = ownerQueue(hwnd);
    if (!owner)
        return 0;
    if (owner->tid == currentThreadId())
        return callProcedure(hwnd, message, wParam, lParam);
    sendToThread(owner, hwnd, message, wParam, lParam, -1, &r);
    return r;
}

// Counts only messages served for other senders by processOneSent. A procedure called directly by
// its own thread does not raise the count.
bool inSendMessage()
{
    return currentQueue()->inSendDepth > 0;
}

bool postMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!publicMessage(message))
        return false;
    if (isRemoteHandle(hwnd))
        return WindowService::instance().remotePost(hwnd, message, wParam, lParam);
    // Without a window the message goes to the calling thread's own queue, to be read with a null
    // hwnd.
    auto owner = hwnd ? ownerQueue(hwnd) : currentQueue();
    if (!owner)
        return false;
    {
        std::lock_guard lk(owner->m);
        if (!owner->alive) {
            setLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        QueuedMessage qm;
        qm.msg = {hwnd, message, wParam, lParam, messageTime(), {}};
        owner->posted.push_back(std::move(qm));
        owner->wakeups++;
    }
    notifyArrival(*owner);
    return true;
}

// Quit is a flag and not a queue entry: two calls before the next read give one WM_QUIT, with the
// later exit code.
void postQuitMessage(int32_t exitCode)
{
    auto q = currentQueue();
    {
        std::lock_guard lk(q->m);
        q->quit = true;
        q->quitCode = exitCode;
        q->wakeups++;
    }
    notifyArrival(*q);
}

bool postQuitMessageTo(HWND window, int32_t exitCode)
{
    if (!window || isRemoteHandle(window))
        return false;
    auto q = ownerQueue(window);
    if (!q)
        return false;
    {
        std::lock_guard lk(q->m);
        if (!q->alive)
            return false;
        q->quit = true;
        q->quitCode = exitCode;
        q->wakeups++;
    }
    notifyArrival(*q);
    return true;
}

// Returns 1 for a message, 0 for WM_QUIT and -1 for a bad argument or a window of another thread.
// A loop that tests only for non-zero would go on after -1 with a message that was not filled in.
int getMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax)
{
    if (!msg) {
        setLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (hwnd) {
        std::lock_guard lk(windowLock());
        Window* w = findLocked(hwnd);
        if (!w || w->queue->tid != currentThreadId()) {
            setLastError(ERROR_INVALID_WINDOW_HANDLE);
            return -1;
        }
    }
    retrieve(msg, hwnd, filterMin, filterMax, true, true);
    return msg->message == WM_QUIT ? 0 : 1;
}

bool peekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags)
{
    MSG dummy;
    return retrieve(msg ? msg : &dummy, hwnd, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0, false);
}

// Reads without removing, so the message is still there for the next getMessage. It returns at
// once if one is already waiting.
bool waitMessage()
{
    MSG m;
    return retrieve(&m, nullptr, 0, 0, false, true);
}

uint32_t msgWaitForMultipleObjects(uint32_t count, const Handle* handles, bool waitAll, uint32_t timeoutMs, UINT)
{
    // One place is kept for the queue's own event, so the caller may pass at most
    // MAXIMUM_WAIT_OBJECTS - 1 handles.
    if (waitAll || count >= MAXIMUM_WAIT_OBJECTS || (count && !handles)) {
        setLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    auto q = currentQueue();
    Handle arrival = q->arrivalEvent.load();
    if (!arrival) {
        arrival = createEvent(false, false, nullptr);
        if (!arrival)
            return WAIT_FAILED;
        // Stored before the queue is examined below. An arrival that came too early to signal the
        // event has already raised wakeups and is found there.
        q->arrivalEvent.store(arrival, std::memory_order_release);
    }
    std::array<Handle, MAXIMUM_WAIT_OBJECTS> all {};
    std::copy(handles, handles + count, all.begin());
    all[count] = arrival;
    const bool limited = timeoutMs != INFINITE;
    const auto deadline = limited ? Clock::now() + std::chrono::milliseconds(timeoutMs) : Clock::time_point::max();
    for (;;) {
        // New input since the last read, a timer that came due since then,
        // or a message another thread sent.
        auto nextDue = Clock::time_point::max();
        {
            std::lock_guard lk(q->m);
            // Only what came after the last read counts: a message that was peeked and left in the
            // queue does not end the wait. The answer is the index after the last handle, so with
            // two handles it is WAIT_OBJECT_0 + 2.
            if (q->wakeups != q->wakeupsRead || !q->sent.empty())
                return WAIT_OBJECT_0 + count;
            const auto now = Clock::now();
            for (const Timer& t : q->timers) {
                // A timer already due at the last read was there to be taken then and does not
                // count again. With the last read at 1000 and now at 1250, one due at 1200 ends
                // the wait and one due at 900 does not.
                if (t.due <= now && t.due > q->lastRead)
                    return WAIT_OBJECT_0 + count;
                if (t.due > now)
                    nextDue = std::min(nextDue, t.due);
            }
        }
        const auto now = Clock::now();
        if (limited && now >= deadline)
            return WAIT_TIMEOUT;
        const auto until = std::min(deadline, nextDue);
        // Rounded up, so that 0.4 ms becomes 1 and not a row of zero waits until the time is
        // reached. The cap keeps a very long limited wait from being taken for INFINITE.
        uint32_t sliceMs = INFINITE;
        if (until != Clock::time_point::max())
            sliceMs = uint32_t(std::min<int64_t>(
                std::chrono::ceil<std::chrono::milliseconds>(until - now).count(), INFINITE - 1));
        const uint32_t r = waitForMultipleObjects(count + 1, all.data(), false, sliceMs);
        if (r == WAIT_FAILED || (r != WAIT_TIMEOUT && r != WAIT_OBJECT_0 + count))
            return r;
        // The arrival event may be left from input that was read since;
        // the queue itself is looked at again.
    }
}

bool translateMessage(const MSG* msg)
{
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN))
        return false;
    auto q = currentQueue();
    std::string chars;
    // If this is the key press last removed from the queue, the characters that came with the
    // input are used. Any other key message, such as one a program posted, is worked out from the
    // virtual key and the key state.
    if (q->lastKey.hwnd == msg->hwnd && q->lastKey.message == msg->message && q->lastKey.wParam == msg->wParam
        && q->lastKey.time == msg->time)
        chars = q->lastKeyChars;
    else
        chars = charsForVirtualKey(static_cast<uint32_t>(msg->wParam), q->keys);
    if (chars.empty())
        return false;
    UINT charMessage = msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
    {
        std::lock_guard lk(q->m);
        // Pushed to the front in reverse, so they are read in order and before anything posted
        // earlier: for "ab", b goes in first and then a ahead of it. The cast to uint8_t keeps
        // bytes from 0x80 up from becoming huge wParam values through sign extension.
        for (auto it = chars.rbegin(); it != chars.rend(); ++it) {
            QueuedMessage qm;
            qm.msg = {msg->hwnd, charMessage, static_cast<uint8_t>(*it), msg->lParam, msg->time, msg->pt};
            qm.synthetic = true;
            q->posted.push_front(std::move(qm));
        }
        q->wakeups++;
    }
    return true;
}

LRESULT dispatchMessage(const MSG* msg)
{
    if (!msg)
        return 0;
    if (msg->message == WM_TIMER && msg->lParam) {
        // Only a procedure this thread registered for that timer is called:
        // a posted WM_TIMER cannot make us jump to an address it names.
        auto q = currentQueue();
        TIMERPROC proc = nullptr;
        {
            std::lock_guard lk(q->m);
            for (auto& t : q->timers)
                if (t.hwnd == msg->hwnd && t.id == msg->wParam && reinterpret_cast<LPARAM>(t.proc) == msg->lParam)
                    proc = t.proc;
        }
        // Called after the queue lock is released, since the procedure may well call setTimer or
        // killTimer, which take it. If no timer matches, the message is dropped and does not reach
        // the window procedure.
        if (proc)
            proc(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
        return 0;
    }
    if (!msg->hwnd || msg->message > 0xFFFF)
        return 0;
    {
        std::lock_guard lk(windowLock());
        Window* w = findLocked(msg->hwnd);
        if (!w || w->queue->tid != currentThreadId()) {
            setLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
    }
    return callProcedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

namespace {

// A test cannot wait for a program's long timers: the programs it starts
// find the longest period in this variable.
constexpr const char* TIMER_LIMIT_VARIABLE = "INKVALE_TIMER_LIMIT_MS";

// Unset, zero or not a number means no limit beyond 0x7FFFFFFF; "500" gives 500.
UINT timerLimit()
{
    const char* limit = std::getenv(TIMER_LIMIT_VARIABLE);
    const unsigned long ms = limit ? std::strtoul(limit, nullptr, 10) : 0;
    return ms ? static_cast<UINT>(std::min<unsigned long>(ms, 0x7FFFFFFF)) : 0x7FFFFFFF;
}

} // namespace

namespace testing {

void limitChildTimers(std::optional<uint32_t> ms)
{
    if (ms)
        setenv(TIMER_LIMIT_VARIABLE, std::to_string(*ms).c_str(), 1);
    else
        unsetenv(TIMER_LIMIT_VARIABLE);
}

} // namespace testing

uintptr_t setTimer(HWND hwnd, uintptr_t id, UINT periodMs, TIMERPROC proc)
{
    auto q = currentQueue();
    if (hwnd) {
        std::lock_guard lk(windowLock());
        Window* w = findLocked(hwnd);
        if (!w || w->queue.get() != q.get()) {
            setLastError(w ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
    }
    // The limit applies first and the 10 ms floor last: a period of 0 becomes 10, and 60000 under
    // a limit of 500 becomes 500, but a limit of 5 still gives 10.
    UINT period = std::clamp<UINT>(std::min(periodMs, timerLimit()), 10, 0x7FFFFFFF);
    std::lock_guard lk(q->m);
    // Without a window, the id counts only if it names an existing timer, which is then replaced.
    // Otherwise a new id is handed out, and the caller must use the returned one.
    if (!hwnd) {
        bool exists = std::any_of(q->timers.begin(), q->timers.end(), [&](const Timer& t) { return !t.hwnd && t.id == id; });
        if (!exists)
            id = q->nextThreadTimer++;
    }
    auto it = std::find_if(q->timers.begin(), q->timers.end(), [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    // Replacing a timer starts its period afresh.
    Timer t {hwnd, id, period, proc, Clock::now() + std::chrono::milliseconds(period)};
    if (it != q->timers.end())
        *it = t;
    else
        q->timers.push_back(t);
    q->wakeups++;
    // 0 means failure, so a window timer with id 0 reports 1. The timer itself keeps id 0, and
    // killTimer must be given that.
    return id ? id : 1;
}

// Due timers are not stored as messages, so none of this timer's is left to be read once it is
// erased. Only the calling thread's timers are searched.
bool killTimer(HWND hwnd, uintptr_t id)
{
    auto q = currentQueue();
    std::lock_guard lk(q->m);
    auto before = q->timers.size();
    q->timers.erase(std::remove_if(q->timers.begin(), q->timers.end(), [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; }),
        q->timers.end());
    return q->timers.size() != before;
}

bool runModalLoop(HWND owner, const std::function<bool()>& finished)
{
    // enableWindow tells whether the window was disabled before. An owner that already was,
    // perhaps by an outer modal loop, is not enabled at the end.
    bool reenable = owner && !enableWindow(owner, false);
    bool ok = true;
    MSG m;
    // Tested before each read, so the condition should come true through a message; otherwise the
    // loop sleeps in getMessage until the next one.
    while (!finished()) {
        int r = getMessage(&m, nullptr, 0, 0);
        if (r == 0) {
            // The read has used up the quit, so it is posted again for the loop outside this one.
            postQuitMessage(static_cast<int32_t>(m.wParam));
            ok = false;
            break;
        }
        if (r < 0) {
            ok = false;
            break;
        }
        translateMessage(&m);
        dispatchMessage(&m);
    }
    if (reenable)
        enableWindow(owner, true);
    return ok;
}

} // namespace platform
