// Window classes, handles and per-thread queues: the life of a window, sent
// and posted messages across threads, timers, the paint protocol, slots,
// geometry, and what happens to handles that name no window.
#include "platform/system/LastError.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/WindowTesting.h"
#include "platform/kernel/Thread.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

using namespace platform;

namespace {

// One message as the window procedure received it. The thread field is taken inside the procedure,
// so a test can tell which thread handled the message and not just that it was handled.
struct Seen {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    uint32_t thread;
};

// Guards g_seen, since window procedures run on whichever thread owns the window. It is not
// recursive, and recordingProc takes it for every message: a test must release it before a call
// that sends messages to a recording window, or that thread blocks on itself.
std::mutex g_seenLock;
std::vector<Seen> g_seen;
// The creation parameter of the latest WM_CREATE. Every new recording window overwrites it, so
// read it right after the creation it belongs to.
void* g_createParam = nullptr;
// The update rectangle of the latest WM_PAINT handled by recordingProc.
RECT g_paintRect;

void record(HWND h, UINT m, WPARAM w, LPARAM l)
{
    std::lock_guard lk(g_seenLock);
    g_seen.push_back({h, m, w, l, currentThreadId()});
}

// Copies the message numbers in order of arrival, so a test can search them without holding the
// lock.
std::vector<UINT> messagesSeen()
{
    std::lock_guard lk(g_seenLock);
    std::vector<UINT> out;
    for (auto& s : g_seen)
        out.push_back(s.message);
    return out;
}

size_t countSeen(UINT message)
{
    std::lock_guard lk(g_seenLock);
    size_t n = 0;
    for (auto& s : g_seen)
        n += s.message == message;
    return n;
}

// Window procedure of the "Recording Window" class. It records each message before acting on it,
// so the order in g_seen is the order of arrival even when handling one message sends others. What
// it does not handle goes to defWindowProc, which is how WM_CLOSE comes to destroy the window.
LRESULT recordingProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l)
{
    record(hwnd, msg, w, l);
    switch (msg) {
    case WM_CREATE:
        g_createParam = reinterpret_cast<CREATESTRUCT*>(l)->lpCreateParams;
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // The begin and end pair validates the painted area. Without it the window would stay
        // invalid and WM_PAINT would be produced again and again, so a drain would not finish.
        beginPaint(hwnd, &ps);
        g_paintRect = ps.rcPaint;
        endPaint(hwnd, &ps);
        return 0;
    }
    case WM_DESTROY:
        // Every destroyed recording window therefore leaves a quit on its thread's queue, which is
        // why the tests drain after destroying. The 7 lets a test recognise this quit in wParam.
        postQuitMessage(7);
        return 0;
    case WM_USER + 1:
        // The answer names the thread the procedure ran on, so a sender on another thread can
        // check that the owner handled the message.
        return static_cast<LRESULT>(currentThreadId());
    default:
        return defWindowProc(hwnd, msg, w, l);
    }
}

class WindowTest : public ::testing::Test {
protected:
    platformtest::TempRoot root {true}; // the window socket and searches stay in it

    void SetUp() override
    {
        // A quit left by an earlier test's WM_DESTROY would end our loops.
        MSG stale;
        // Removes without dispatching. peekMessage also returns true for WM_QUIT, so this loop
        // goes on past a quit, where drain stops at one.
        while (peekMessage(&stale, nullptr, 0, 0, PM_REMOVE)) {
        }
        std::lock_guard lk(g_seenLock);
        g_seen.clear();
        // The class outlives a single test and a second registration of the same name fails, so it
        // is registered once per process. The flag is set only after success, so after a failure
        // the next test tries again.
        static bool registered = false;
        if (!registered) {
            WNDCLASS wc;
            wc.lpfnWndProc = recordingProc;
            wc.lpszClassName = "Recording Window";
            // Room for two pointer-sized slots, at offsets 0 and 8. SlotsAndSubclassing relies on
            // exactly 16 bytes: a slot at 9 would end at 17.
            wc.cbWndExtra = 16;
            wc.style = CS_HREDRAW | CS_VREDRAW;
            ASSERT_NE(registerClass(wc), 0);
            registered = true;
        }
    }

    // Creates a hidden window owned by the calling thread, which is then the one that must read
    // its messages and destroy it. The default style has no frame, so the client area is the full
    // 200 by 100. The lower-case class name relies on class lookup ignoring case.
    HWND make(uint32_t style = WS_POPUP, void* param = nullptr)
    {
        return createWindowEx(0, "recording window", "Title", style, 10, 20, 200, 100, nullptr, 0, nullptr, param);
    }

    // Reads the queue until it is empty (dispatching everything).
    void drain(HWND hwnd = nullptr)
    {
        MSG m;
        while (peekMessage(&m, hwnd, 0, 0, PM_REMOVE)) {
            // The quit is already removed at this point, and whatever is queued behind it stays
            // there for the next drain or the next SetUp.
            if (m.message == WM_QUIT)
                break;
            // Must come before the dispatch: it queues the WM_CHAR for a key press, which a later
            // turn of this same loop then delivers.
            translateMessage(&m);
            dispatchMessage(&m);
        }
    }
};

TEST_F(WindowTest, LifeFromCreateToQuit)
{
    int param = 0;
    HWND h = make(WS_POPUP, &param);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(g_createParam, &param);
    auto seen = messagesSeen();
    // Only the first five messages are fixed in order; the test leaves open what may follow them
    // during creation.
    std::vector<UINT> start(seen.begin(), seen.begin() + 5);
    EXPECT_EQ(start, (std::vector<UINT> {WM_GETMINMAXINFO, WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE}));
    {
        std::lock_guard lk(g_seenLock);
        auto size = std::find_if(g_seen.begin(), g_seen.end(), [](auto& s) { return s.message == WM_SIZE; });
        // WM_SIZE carries the client size, equal to the window size here because a plain popup has
        // no frame.
        EXPECT_EQ(size->lParam, makeLParam(200, 100));
    }

    showWindow(h, SW_SHOW);
    drain();
    EXPECT_EQ(countSeen(WM_PAINT), 1u);
    EXPECT_EQ(g_paintRect.right, 200);

    // Nothing invalid: no WM_PAINT.
    MSG m;
    EXPECT_FALSE(peekMessage(&m, nullptr, 0, 0, PM_NOREMOVE));

    // Two invalid rectangles are merged into one paint over their bounding box: {5, 6, 15, 16} and
    // {30, 6, 40, 10} give {5, 6, 40, 16}, gap included. The count goes from 1 to 2, not to 3.
    RECT r {5, 6, 15, 16};
    invalidateRect(h, &r, false);
    RECT r2 {30, 6, 40, 10};
    invalidateRect(h, &r2, false);
    drain();
    EXPECT_EQ(countSeen(WM_PAINT), 2u);
    EXPECT_EQ(g_paintRect.left, 5);
    EXPECT_EQ(g_paintRect.top, 6);
    EXPECT_EQ(g_paintRect.right, 40);
    EXPECT_EQ(g_paintRect.bottom, 16);

    // The default handling of WM_CLOSE destroys the window, WM_DESTROY posts the quit with 7, and
    // getMessage then returns 0. The loop would also end on a negative error result, hence the
    // check that got is 0.
    postMessage(h, WM_CLOSE, 0, 0);
    int got;
    while ((got = getMessage(&m, nullptr, 0, 0)) > 0)
        dispatchMessage(&m);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(m.wParam, 7u);
    EXPECT_FALSE(isWindow(h));
    seen = messagesSeen();
    auto close = std::find(seen.begin(), seen.end(), WM_CLOSE);
    ASSERT_NE(close, seen.end());
    // The search starts at WM_CLOSE, so it proves the order of the two messages and not only that
    // both came.
    EXPECT_NE(std::find(close, seen.end(), WM_DESTROY), seen.end());
    EXPECT_EQ(seen.back(), WM_NCDESTROY);
}

TEST_F(WindowTest, PaintComesOnlyWhileShownAndInvalid)
{
    HWND h = make();
    invalidateRect(h, nullptr, true);
    MSG m;
    EXPECT_FALSE(peekMessage(&m, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE)) << "hidden windows get no WM_PAINT";
    showWindow(h, SW_SHOWNA);
    // The message is only looked at, so the window remains invalid until validateRect clears it
    // without any painting.
    ASSERT_TRUE(peekMessage(&m, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));
    EXPECT_EQ(m.hwnd, h);
    validateRect(h, nullptr);
    EXPECT_FALSE(peekMessage(&m, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));
    // Invalidation outside the client area is dropped.
    RECT outside {300, 300, 310, 310};
    invalidateRect(h, &outside, false);
    EXPECT_FALSE(getUpdateRect(h, nullptr, false));
    destroyWindow(h);
    drain();
}

TEST_F(WindowTest, TimerFiresAtItsPeriodUntilKilled)
{
    HWND h = make();
    ASSERT_EQ(setTimer(h, 42, 40, nullptr), 42u);
    // Taken after the timer was set, so the first interval can measure a little under 40 ms; the
    // lower limits below leave slack for that. A late reading also shortens the gap to the next
    // one. There are no upper limits, as a busy machine may deliver late.
    auto start = std::chrono::steady_clock::now();
    std::vector<double> at;
    MSG m;
    while (at.size() < 3 && getMessage(&m, nullptr, 0, 0) > 0) {
        if (m.message == WM_TIMER) {
            EXPECT_EQ(m.hwnd, h);
            EXPECT_EQ(m.wParam, 42u);
            at.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        dispatchMessage(&m);
    }
    ASSERT_EQ(at.size(), 3u);
    EXPECT_GE(at[0], 38.0);
    EXPECT_GE(at[1] - at[0], 30.0);
    EXPECT_GE(at[2] - at[1], 30.0);
    EXPECT_TRUE(killTimer(h, 42));
    EXPECT_FALSE(killTimer(h, 42));
    // Longer than the 40 ms period, so a timer still alive would have come due by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_FALSE(peekMessage(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    destroyWindow(h);
    drain();
}

std::atomic<int> g_threadTimerCalls {0};
void threadTimerProc(HWND, UINT, uintptr_t, uint32_t) { ++g_threadTimerCalls; }

TEST_F(WindowTest, TimerProcedureIsCalledOnlyWhenRegistered)
{
    // With no window the requested id does not matter: the call returns an id of its own, which is
    // needed to kill the timer.
    uintptr_t id = setTimer(nullptr, 0, 10, threadTimerProc);
    ASSERT_NE(id, 0u);
    MSG m;
    // The timer message has no window, so no window procedure sees it; dispatchMessage itself
    // calls the timer procedure.
    while (g_threadTimerCalls == 0 && getMessage(&m, nullptr, 0, 0) > 0)
        dispatchMessage(&m);
    EXPECT_TRUE(killTimer(nullptr, id));
    // A posted WM_TIMER naming a procedure that no timer has is not called.
    int before = g_threadTimerCalls;
    // Same id and same procedure as the timer just killed, so only a check against the live timers
    // can keep dispatchMessage from calling it.
    MSG forged {nullptr, WM_TIMER, id, reinterpret_cast<LPARAM>(&threadTimerProc), 0, {}};
    dispatchMessage(&forged);
    EXPECT_EQ(g_threadTimerCalls, before);
}

TEST_F(WindowTest, SendFromAnotherThreadRunsOnOwnerWhileSenderWaits)
{
    HWND h = make();
    uint32_t owner = currentThreadId();
    std::atomic<bool> returned {false};
    LRESULT answer = 0;
    std::thread sender([&] {
        answer = sendMessage(h, WM_USER + 1, 0, 0);
        returned = true;
    });
    // The sender stays blocked until the owner reads its queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned);
    MSG m;
    // Sent messages are handled inside peekMessage and not returned by it, so its result is
    // ignored and nothing is dispatched. The loop must go on until the sender has its answer,
    // since join would otherwise wait on a thread that waits for this one.
    while (!returned)
        peekMessage(&m, nullptr, 0, 0, PM_REMOVE);
    sender.join();
    EXPECT_EQ(static_cast<uint32_t>(answer), owner);
    destroyWindow(h);
    drain();
}

// Set by the other thread before it sends WM_USER + 2, and read by pingBackProc while that send is
// in progress.
HWND g_otherWindow = nullptr;
// Answers WM_USER + 2 with a send in the opposite direction, to a thread that is itself blocked in
// sendMessage. That works only if a waiting sender still serves messages sent to its own windows.
// The added 1 shows that the answer passed through here.
LRESULT pingBackProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l)
{
    if (msg == WM_USER + 2) // sends back to the other thread's window while it waits on us
        return sendMessage(g_otherWindow, WM_USER + 1, 0, 0) + 1;
    return recordingProc(hwnd, msg, w, l);
}

TEST_F(WindowTest, ThreadsSendingToEachOtherDoNotLockUp)
{
    HWND mine = make();
    setWindowLongPtr(mine, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(pingBackProc));
    std::atomic<bool> done {false};
    LRESULT answer = 0;
    uint32_t otherThread = 0;
    std::thread other([&] {
        g_otherWindow = make();
        otherThread = currentThreadId();
        answer = sendMessage(mine, WM_USER + 2, 0, 0);
        done = true;
        // Has to happen on this thread, because only the owner may destroy a window.
        destroyWindow(g_otherWindow);
    });
    MSG m;
    while (!done)
        peekMessage(&m, nullptr, 0, 0, PM_REMOVE);
    other.join();
    // The other thread's WM_USER + 2 runs here, its nested WM_USER + 1 runs back on the other
    // thread and yields that thread's id, and pingBackProc adds 1.
    EXPECT_EQ(static_cast<uint32_t>(answer), otherThread + 1);
    destroyWindow(mine);
    drain();
}

TEST_F(WindowTest, SendTimesOutWhenOwnerDoesNotRead)
{
    HWND h = make();
    std::atomic<bool> ok {true};
    std::atomic<uint32_t> error {0};
    std::thread sender([&] {
        LRESULT r = 0;
        ok = sendMessageTimeout(h, WM_USER + 1, 0, 0, SMTO_NORMAL, 50, &r);
        // Read on the sending thread, because the last error is kept per thread.
        error = getLastError();
    });
    sender.join(); // the owner never reads its queue meanwhile
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, WAIT_TIMEOUT_ERROR);
    // The withdrawn message is not handled later.
    drain();
    EXPECT_EQ(countSeen(WM_USER + 1), 0u);
    destroyWindow(h);
    drain();
}

TEST_F(WindowTest, FilteredReadsAndInvalidationFromAnotherThreadDoNotLockUp)
{
    // Both windows stay hidden, so the painter's invalidations never turn into WM_PAINT messages.
    HWND filtered = make(), other = make();
    // Their number lies inside the range read below; only the window differs. Each filtered read
    // therefore has to pass over all 50 without removing them.
    for (int i = 0; i < 50; ++i)
        postMessage(other, WM_USER + 3, 0, 0); // never matches the filter
    std::atomic<bool> stop {false};
    std::atomic<int> rounds {0};
    std::thread painter([&] {
        RECT r {0, 0, 4, 4};
        while (!stop) {
            invalidateRect(filtered, &r, false);
            ++rounds;
        }
    });
    MSG m;
    // At least 200 ms and a good many invalidations meanwhile: a loaded
    // machine may start the painter late. The long limit is a last guard.
    const auto begin = std::chrono::steady_clock::now();
    const auto until = begin + std::chrono::milliseconds(200), guard = begin + std::chrono::seconds(60);
    // Runs until both 200 ms have passed and 100 invalidations were made. If the painter never
    // gets that far, the guard ends the loop and the check on rounds fails instead of the test
    // hanging.
    for (auto now = begin; (now < until || rounds < 100) && now < guard; now = std::chrono::steady_clock::now())
        peekMessage(&m, filtered, WM_USER, WM_USER + 10, PM_REMOVE);
    stop = true;
    painter.join();
    EXPECT_GE(rounds, 100);
    EXPECT_TRUE(peekMessage(&m, other, WM_USER + 3, WM_USER + 3, PM_NOREMOVE)) << "the other window's messages stay";
    destroyWindow(filtered);
    destroyWindow(other);
    drain();
}

TEST_F(WindowTest, FilteredWaitSleepsWhileAnotherTimerIsDue)
{
    HWND filtered = make(), other = make();
    ASSERT_NE(setTimer(other, 1, 10, nullptr), 0u); // due at once, never read here
    uintptr_t threadTimer = setTimer(nullptr, 0, 10, nullptr);
    // Lets both 10 ms timers come due before the filtered wait begins, so the wait starts with due
    // timers that it may not return.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        postMessage(filtered, WM_USER + 4, 0, 0);
    });
    timespec before {}, after {};
    // Measures processor time of this thread, not elapsed time. The wait lasts about 300 ms:
    // asleep it costs next to nothing, while a loop woken again and again by the due timers would
    // use far more than the 60 ms allowed.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
    MSG m;
    ASSERT_EQ(getMessage(&m, filtered, 0, 0), 1);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
    poster.join();
    EXPECT_EQ(m.message, WM_USER + 4u);
    double cpuMs = (after.tv_sec - before.tv_sec) * 1e3 + (after.tv_nsec - before.tv_nsec) / 1e6;
    EXPECT_LT(cpuMs, 60.0) << "the wait slept instead of spinning";
    killTimer(other, 1);
    killTimer(nullptr, threadTimer);
    destroyWindow(filtered);
    destroyWindow(other);
    drain();
}

TEST_F(WindowTest, ChildOfAnotherThreadTakesItsTimersAlongWhenDestroyed)
{
    HWND parent = make();
    // Hands over between the threads: 1 means the child, its timer and its posted message exist, 2
    // means the parent has been destroyed.
    std::atomic<int> step {0};
    // Starts as true so that the final check passes only if killTimer really reported failure.
    bool timerLeft = true;
    std::thread other([&] {
        HWND child = createWindowEx(0, "recording window", "", WS_CHILD, 0, 0, 10, 10, parent, 1, nullptr, nullptr);
        setTimer(child, 5, 1000, nullptr);
        postMessage(child, WM_USER + 5, 0, 0);
        step = 1;
        // The child's thread does not read its queue here, and step becomes 2 only after
        // destroyWindow has returned. Destroying the parent therefore must not wait for this
        // thread to answer a message.
        while (step != 2)
            std::this_thread::yield();
        // The parent's thread destroyed the child: nothing of it is left here.
        timerLeft = killTimer(child, 5);
        MSG m;
        while (peekMessage(&m, nullptr, 0, 0, PM_REMOVE))
            EXPECT_NE(m.message, WM_USER + 5u);
    });
    while (step != 1)
        std::this_thread::yield();
    destroyWindow(parent);
    step = 2;
    other.join();
    EXPECT_FALSE(timerLeft);
    drain();
}

TEST_F(WindowTest, WindowsOfAnEndedThreadAreGone)
{
    HWND h = nullptr;
    // The thread ends without destroying its window, so the cleanup has to come from the end of
    // the thread itself.
    std::thread t([&] { h = make(); });
    t.join();
    EXPECT_FALSE(isWindow(h));
    EXPECT_FALSE(postMessage(h, WM_USER, 0, 0));
}

TEST_F(WindowTest, HandlesThatNameNoWindowFailCleanly)
{
    HWND dead = make();
    destroyWindow(dead);
    drain();
    HWND forged = reinterpret_cast<HWND>(uintptr_t(0x12345678));
    HWND otherProcess = reinterpret_cast<HWND>((uint64_t(1) << 40) | 5); // pid 1 publishes nothing
    struct Case {
        const char* name;
        HWND hwnd;
    } cases[] = {{"destroyed", dead}, {"forged", forged}, {"null", nullptr}, {"other process", otherProcess}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(isWindow(c.hwnd));
        // Cleared so that the nonzero error below must come from this sendMessage and not from an
        // earlier call.
        setLastError(0);
        EXPECT_EQ(sendMessage(c.hwnd, WM_USER, 0, 0), 0);
        EXPECT_NE(getLastError(), 0u);
        // Null is left out because it has a meaning for these two calls: a message posted to the
        // thread itself, and a timer without a window.
        if (c.hwnd) {
            EXPECT_FALSE(postMessage(c.hwnd, WM_USER, 0, 0));
            EXPECT_EQ(setTimer(c.hwnd, 1, 10, nullptr), 0u);
        }
        EXPECT_FALSE(destroyWindow(c.hwnd));
        EXPECT_EQ(getWindowLongPtr(c.hwnd, GWLP_USERDATA), 0);
        RECT r;
        EXPECT_FALSE(getClientRect(c.hwnd, &r));
        EXPECT_FALSE(invalidateRect(c.hwnd, nullptr, false));
        char buf[8] = "x";
        EXPECT_EQ(getWindowText(c.hwnd, buf, sizeof buf), 0);
        // A value other than zero, to show that the failing call writes 0 and does not leave the
        // variable untouched.
        uint32_t pid = 99;
        EXPECT_EQ(getWindowThreadProcessId(c.hwnd, &pid), 0u);
        EXPECT_EQ(pid, 0u);
    }
    // A message for a window that went away is not dispatched.
    MSG m {dead, WM_USER, 0, 0, 0, {}};
    EXPECT_EQ(dispatchMessage(&m), 0);
    // Internal message numbers are not for callers.
    HWND h = make();
    EXPECT_FALSE(postMessage(h, 0x10000, 0, 0));
    destroyWindow(h);
    MSG q;
    // Discards what is left without dispatching, including the quits left by destroyed windows.
    while (peekMessage(&q, nullptr, 0, 0, PM_REMOVE)) {
    }
}

TEST_F(WindowTest, OnlyTheOwnerThreadDestroys)
{
    HWND h = make();
    // Starts as true so that the check below needs a real refusal. The error is fetched on the
    // calling thread for the same reason as in the timeout test.
    bool destroyed = true;
    uint32_t error = 0;
    std::thread t([&] {
        destroyed = destroyWindow(h);
        error = getLastError();
    });
    t.join();
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(error, ERROR_ACCESS_DENIED);
    EXPECT_TRUE(isWindow(h));
    destroyWindow(h);
    drain();
}

LRESULT g_lastSubclassed = 0;
WNDPROC g_previous = nullptr;
// Sits in front of the procedure in g_previous and forwards everything to it. WM_USER + 5 is
// turned into WM_USER + 1 and the answer raised by 1000, which shows that both procedures took
// part.
LRESULT subclassProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_USER + 5) {
        g_lastSubclassed = static_cast<LRESULT>(w);
        return callWindowProc(g_previous, h, WM_USER + 1, 0, 0) + 1000;
    }
    return callWindowProc(g_previous, h, m, w, l);
}

TEST_F(WindowTest, SlotsAndSubclassing)
{
    HWND h = make();
    // Setting a slot returns its previous value, which is 0 in a new window.
    EXPECT_EQ(setWindowLongPtr(h, GWLP_USERDATA, 1234), 0);
    EXPECT_EQ(getWindowLongPtr(h, GWLP_USERDATA), 1234);
    EXPECT_EQ(setWindowLongPtr(h, 8, 77), 0);
    EXPECT_EQ(getWindowLongPtr(h, 8), 77);
    setLastError(0);
    EXPECT_EQ(getWindowLongPtr(h, 9), 0) << "past the 16 extra bytes";
    EXPECT_EQ(getLastError(), ERROR_INVALID_PARAMETER);

    // g_previous has to be filled before the window gets its next message, because subclassProc
    // passes every message on to it.
    g_previous = reinterpret_cast<WNDPROC>(setWindowLongPtr(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(subclassProc)));
    EXPECT_EQ(g_previous, recordingProc);
    // subclassProc stores the 9, recordingProc answers with the id of this thread, and 1000 is
    // added on the way back.
    EXPECT_EQ(sendMessage(h, WM_USER + 5, 9, 0), static_cast<LRESULT>(currentThreadId()) + 1000);
    EXPECT_EQ(g_lastSubclassed, 9);
    EXPECT_EQ(getWindowLongPtr(h, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(subclassProc));

    EXPECT_EQ(getWindowLongPtr(h, GWL_STYLE) & WS_VISIBLE, 0);
    showWindow(h, SW_SHOWNA);
    EXPECT_NE(getWindowLongPtr(h, GWL_STYLE) & WS_VISIBLE, 0);
    destroyWindow(h);
    drain();
}

TEST_F(WindowTest, ClassesAndText)
{
    WNDCLASS wc;
    wc.lpfnWndProc = recordingProc;
    // Differs from the registered name only in case, so it counts as the same class and is
    // refused.
    wc.lpszClassName = "RECORDING WINDOW";
    EXPECT_EQ(registerClass(wc), 0);
    EXPECT_EQ(getLastError(), ERROR_CLASS_ALREADY_EXISTS);
    wc.lpfnWndProc = nullptr;
    wc.lpszClassName = "No Procedure";
    EXPECT_EQ(registerClass(wc), 0);
    EXPECT_EQ(createWindowEx(0, "Never Registered", "", 0, 0, 0, 1, 1, nullptr, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(getLastError(), ERROR_CANNOT_FIND_WND_CLASS);

    HWND h = make();
    EXPECT_FALSE(unregisterClass("Recording Window", nullptr)) << "a class with windows stays";
    char name[64];
    // The name comes back as it was registered, although make asked for it in lower case. The 16
    // does not count the terminator.
    EXPECT_EQ(getClassName(h, name, sizeof name), 16);
    EXPECT_STREQ(name, "Recording Window");

    // One byte per character, so the length is 6. The space also ends the hex escape before it.
    const char caf[] = "Caf\xe9 \x80"; // 1252: e acute, euro sign
    EXPECT_TRUE(setWindowText(h, caf));
    EXPECT_EQ(getWindowTextLength(h), 6);
    char buf[32];
    EXPECT_EQ(getWindowText(h, buf, sizeof buf), 6);
    EXPECT_STREQ(buf, caf);
    // Room for three characters and the terminator: a short buffer gets a cut but terminated text,
    // and the result counts only what was copied.
    char small[4];
    EXPECT_EQ(getWindowText(h, small, sizeof small), 3);
    EXPECT_STREQ(small, "Caf");
    EXPECT_EQ(findWindow("recording WINDOW", caf), h);
    EXPECT_EQ(findWindow(nullptr, "CAF\xc9 \x80"), h) << "1252 letters fold too";
    EXPECT_EQ(findWindow(nullptr, "no such title here"), nullptr);
    destroyWindow(h);
    drain();
}

TEST_F(WindowTest, GeometryFollowsFlags)
{
    HWND h = make(WS_OVERLAPPEDWINDOW);
    RECT w, c;
    getWindowRect(h, &w);
    getClientRect(h, &c);
    EXPECT_EQ(w.left, 10);
    EXPECT_EQ(w.right - w.left, 200);
    // Frame and caption sizes are asked for, not written in as numbers, so the expected client
    // area follows the metrics: a frame on both sides, and the caption from the height only.
    int frame = getSystemMetrics(SM_CXFRAME), caption = getSystemMetrics(SM_CYCAPTION);
    EXPECT_EQ(c.right, 200 - 2 * frame);
    EXPECT_EQ(c.bottom, 100 - 2 * frame - caption);
    POINT p {0, 0};
    clientToScreen(h, &p);
    EXPECT_EQ(p.x, 10 + frame);
    EXPECT_EQ(p.y, 20 + frame + caption);

    // Each case starts at 10, 20 with 200 by 100 and asks for 50, 60 with 300 by 400; a flag keeps
    // the old part. With SWP_NOMOVE the right edge is 10 + 300 = 310, with SWP_NOSIZE it is 50 +
    // 200 = 250.
    struct Case {
        const char* name;
        UINT flags;
        RECT expect;
    } cases[] = {
        {"move and size", 0, {50, 60, 350, 460}},
        {"no move", SWP_NOMOVE, {10, 20, 310, 420}},
        {"no size", SWP_NOSIZE, {50, 60, 250, 160}},
        {"neither", SWP_NOMOVE | SWP_NOSIZE, {10, 20, 210, 120}},
    };
    for (auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        // Puts the window back before each case. This may send size and move messages too, so the
        // record is cleared afterwards and the counts below cover the tested call alone.
        setWindowPos(h, nullptr, 10, 20, 200, 100, SWP_NOZORDER);
        {
            std::lock_guard lk(g_seenLock);
            g_seen.clear();
        }
        setWindowPos(h, nullptr, 50, 60, 300, 400, cs.flags | SWP_NOZORDER);
        getWindowRect(h, &w);
        EXPECT_EQ(w.left, cs.expect.left);
        EXPECT_EQ(w.top, cs.expect.top);
        EXPECT_EQ(w.right, cs.expect.right);
        EXPECT_EQ(w.bottom, cs.expect.bottom);
        EXPECT_EQ(countSeen(WM_SIZE), (cs.flags & SWP_NOSIZE) ? 0u : 1u);
        EXPECT_EQ(countSeen(WM_MOVE), (cs.flags & SWP_NOMOVE) ? 0u : 1u);
    }
    // The zero position and size are ignored because of the flags; only the topmost state changes.
    setWindowPos(h, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_NE(getWindowLongPtr(h, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    setWindowPos(h, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(getWindowLongPtr(h, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);

    {
        std::lock_guard lk(g_seenLock);
        g_seen.clear();
    }
    platform::testing::setScreenSize(1024, 768);
    EXPECT_EQ(getSystemMetrics(SM_CXSCREEN), 1024);
    EXPECT_EQ(getSystemMetrics(SM_CYSCREEN), 768);
    showWindow(h, SW_SHOWMAXIMIZED);
    EXPECT_TRUE(isZoomed(h));
    {
        std::lock_guard lk(g_seenLock);
        auto it = std::find_if(g_seen.begin(), g_seen.end(), [](auto& s) { return s.message == WM_SIZE; });
        ASSERT_NE(it, g_seen.end());
        EXPECT_EQ(it->wParam, SIZE_MAXIMIZED);
    }
    getClientRect(h, &c);
    EXPECT_EQ(c.right, 1024);
    // A maximized window has no frame here, so it fills the whole width and loses only the caption
    // in height.
    EXPECT_EQ(c.bottom, 768 - caption);
    platform::testing::setScreenSize(0, 0);
    showWindow(h, SW_RESTORE);
    EXPECT_FALSE(isZoomed(h));
    getWindowRect(h, &w);
    // The last case of the table left the window 200 wide, and restoring must bring that size
    // back.
    EXPECT_EQ(w.right - w.left, 200);
    destroyWindow(h);
    drain();
}

TEST_F(WindowTest, SetWindowPosFromAnotherThreadSizesOnOwner)
{
    HWND h = make();
    std::atomic<bool> done {false};
    std::thread t([&] {
        setWindowPos(h, nullptr, 0, 0, 77, 55, SWP_NOMOVE | SWP_NOZORDER);
        done = true;
    });
    MSG m;
    // The owner has to keep reading, since the size change and its WM_SIZE are carried out on this
    // thread while the other one waits in setWindowPos.
    while (!done)
        peekMessage(&m, nullptr, 0, 0, PM_REMOVE);
    t.join();
    {
        std::lock_guard lk(g_seenLock);
        // Searched from the end, because creating the window already recorded a WM_SIZE with 200
        // by 100.
        auto it = std::find_if(g_seen.rbegin(), g_seen.rend(), [](auto& s) { return s.message == WM_SIZE; });
        ASSERT_NE(it, g_seen.rend());
        EXPECT_EQ(it->lParam, makeLParam(77, 55));
        EXPECT_EQ(it->thread, currentThreadId());
    }
    destroyWindow(h);
    drain();
}

TEST_F(WindowTest, TranslateTurnsPostedKeysIntoCharacters)
{
    HWND h = make();
    // All three key presses are queued before the first is translated, yet each character is
    // expected directly after its own key. The translated WM_CHAR must therefore be delivered
    // ahead of key presses already waiting.
    postMessage(h, WM_KEYDOWN, 'X', 1);
    postMessage(h, WM_KEYDOWN, VK_RETURN, 1);
    postMessage(h, WM_KEYDOWN, VK_LEFT, 1);
    drain();
    std::vector<std::pair<UINT, WPARAM>> keys;
    {
        std::lock_guard lk(g_seenLock);
        for (auto& s : g_seen)
            if (s.message == WM_KEYDOWN || s.message == WM_CHAR)
                keys.push_back({s.message, s.wParam});
    }
    // The X gives a small x because shift is not held, and the arrow key gives no character at
    // all.
    std::vector<std::pair<UINT, WPARAM>> expect {
        {WM_KEYDOWN, 'X'}, {WM_CHAR, 'x'}, {WM_KEYDOWN, VK_RETURN}, {WM_CHAR, '\r'}, {WM_KEYDOWN, VK_LEFT}};
    EXPECT_EQ(keys, expect);
    destroyWindow(h);
    drain();
}

TEST_F(WindowTest, OwnedWindowsGoWithTheirOwner)
{
    HWND owner = make();
    // For a window without WS_CHILD the parent argument names an owner. The position then counts
    // from the screen, so 0, 0 stays 0 and is not moved by the owner's 10, 20.
    HWND owned = createWindowEx(0, "recording window", "owned", WS_POPUP, 0, 0, 50, 50, owner, 0, nullptr, nullptr);
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(getWindowOwner(owned), owner);
    EXPECT_EQ(getParent(owned), owner) << "a top-level window's parent is its owner";
    EXPECT_FALSE(isChild(owner, owned));
    RECT r;
    getWindowRect(owned, &r);
    EXPECT_EQ(r.left, 0) << "owned windows are placed on the screen";
    destroyWindow(owner);
    EXPECT_FALSE(isWindow(owned));
    drain();
}

TEST_F(WindowTest, ModalLoopDisablesOwnerAndPassesQuitOn)
{
    HWND owner = make();
    bool finished = false;
    postMessage(owner, WM_USER + 1, 0, 0);
    int rounds = 0;
    // The loop asks this predicate between messages and returns true once it holds. The posted
    // WM_USER + 1 shows that messages are dispatched meanwhile; the limit of 1000 rounds ends a
    // loop that never delivers it, and the check on finished then fails.
    EXPECT_TRUE(runModalLoop(owner, [&] {
        EXPECT_FALSE(isWindowEnabled(owner));
        if (countSeen(WM_USER + 1) > 0)
            finished = true;
        return finished || ++rounds > 1000;
    }));
    EXPECT_TRUE(finished);
    EXPECT_TRUE(isWindowEnabled(owner));

    postQuitMessage(3);
    // The predicate never holds, so only the quit can end this loop, and it then returns false.
    // The quit has to be posted again with its code, or the outer loop would never end.
    EXPECT_FALSE(runModalLoop(owner, [] { return false; }));
    MSG m;
    EXPECT_EQ(getMessage(&m, nullptr, 0, 0), 0) << "the outer loop sees the quit too";
    EXPECT_EQ(m.wParam, 3u);
    destroyWindow(owner);
    drain();
}

// A quit posted from another thread to a window's thread (a termination
// signal's watcher does it) ends the modal loop running there first and
// then the outer one; a window of no thread of ours takes none.
TEST_F(WindowTest, AQuitFromAnotherThreadEndsTheModalLoopFirst)
{
    HWND owner = make();
    // The quit may arrive before the modal loop starts or while it waits; the test holds in either
    // order.
    std::thread other([owner] { EXPECT_TRUE(postQuitMessageTo(owner, 0)); });
    EXPECT_FALSE(runModalLoop(owner, [] { return false; }));
    other.join();
    EXPECT_TRUE(isWindowEnabled(owner));
    MSG m;
    EXPECT_EQ(getMessage(&m, nullptr, 0, 0), 0) << "passed on to the outer loop";
    EXPECT_EQ(m.wParam, 0u);
    EXPECT_FALSE(postQuitMessageTo(nullptr, 0));
    destroyWindow(owner);
    EXPECT_FALSE(postQuitMessageTo(owner, 0)) << "a window that is gone";
    drain();
}

TEST_F(WindowTest, ChildWindowsDrawIntoTheirTopLevelBuffer)
{
    HWND top = make();
    HWND child = createWindowEx(0, "Recording Window", "", WS_CHILD | WS_VISIBLE, 30, 40, 50, 20, top, 7, nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(getParent(child), top);
    EXPECT_EQ(getWindowLongPtr(child, GWLP_ID), 7);
    BackBuffer bt, bc;
    ASSERT_TRUE(windowBackBuffer(top, &bt));
    ASSERT_TRUE(windowBackBuffer(child, &bc));
    // Both windows share one pixel buffer, that of the top-level window. The child differs only in
    // origin and clip.
    EXPECT_EQ(bt.bits, bc.bits);
    EXPECT_EQ(bt.width, 200);
    EXPECT_EQ(bt.height, 100);
    // 200 pixels of 4 bytes each.
    EXPECT_EQ(bt.stride, 800);
    EXPECT_EQ(bc.origin.x, 30);
    EXPECT_EQ(bc.origin.y, 40);
    // The clip is in coordinates of the shared buffer, not of the child: 30 + 50 = 80 and 40 + 20
    // = 60.
    EXPECT_EQ(bc.clip.right, 80);
    EXPECT_EQ(bc.clip.bottom, 60);
    // Destroying the parent takes the child along, child after parent.
    {
        std::lock_guard lk(g_seenLock);
        g_seen.clear();
    }
    destroyWindow(top);
    EXPECT_FALSE(isWindow(child));
    std::lock_guard lk(g_seenLock);
    std::vector<HWND> destroyed;
    for (auto& s : g_seen)
        if (s.message == WM_DESTROY)
            destroyed.push_back(s.hwnd);
    EXPECT_EQ(destroyed, (std::vector<HWND> {top, child}));
}

} // namespace
