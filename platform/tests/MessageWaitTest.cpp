// Waiting for kernel objects and the thread's queue together: an object
// set by another thread, a message posted or sent by one, and input that
// was already read before the wait, which must not end it.
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/Wait.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <thread>

using namespace platform;

namespace {

LRESULT plainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return defWindowProc(h, m, w, l); }

HWND makeWindow()
{
    static const bool registered = [] {
        WNDCLASS wc;
        wc.lpfnWndProc = plainProc;
        wc.lpszClassName = "MessageWaitTest";
        return registerClass(wc) != 0;
    }();
    EXPECT_TRUE(registered);
    return createWindowEx(0, "MessageWaitTest", "", WS_POPUP, 0, 0, 0, 0, nullptr, 0, nullptr, nullptr);
}

void drain()
{
    MSG m;
    while (peekMessage(&m, nullptr, 0, 0, PM_REMOVE))
        dispatchMessage(&m);
}

TEST(MessageWait, EndsForTheObjectOrForNewInput)
{
    platformtest::TempRoot root {true};
    HWND window = makeWindow();
    ASSERT_NE(window, nullptr);
    Handle event = createEvent(true, false, nullptr);
    drain();

    // Nothing new: the time passes.
    EXPECT_EQ(msgWaitForMultipleObjects(1, &event, false, 20, QS_ALLINPUT), WAIT_TIMEOUT);

    std::thread setter([&] { setEvent(event); });
    EXPECT_EQ(msgWaitForMultipleObjects(1, &event, false, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0);
    setter.join();
    resetEvent(event);

    std::thread poster([&] { postMessage(window, WM_USER + 1, 0, 0); });
    EXPECT_EQ(msgWaitForMultipleObjects(1, &event, false, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
    poster.join();
    // Input that is still queued but was looked at does not end a wait.
    MSG m;
    ASSERT_TRUE(peekMessage(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msgWaitForMultipleObjects(1, &event, false, 20, QS_ALLINPUT), WAIT_TIMEOUT);
    drain();

    std::thread sender([&] { sendMessage(window, WM_USER + 2, 0, 0); });
    EXPECT_EQ(msgWaitForMultipleObjects(1, &event, false, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
    drain(); // serves the send, which the sender waits for
    sender.join();

    EXPECT_EQ(msgWaitForMultipleObjects(1, &event, true, 0, QS_ALLINPUT), WAIT_FAILED);
    closeHandle(event);
    destroyWindow(window);
}

} // namespace
