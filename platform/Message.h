// Per-thread message queues: send, post, get/peek, translate, dispatch,
// quit, timers, modal loops and the paint protocol. A thread's queue exists
// from its first call; sent messages are handled by the receiving thread
// whenever it reads its queue or waits in a send of its own.
#pragma once

#include "platform/WindowTypes.h"
#include "platform/kernel/Handle.h"

#include <functional>
#include <vector>

namespace platform {

// Synchronous. To a window of the calling thread the procedure is called
// directly; to another thread's window the caller waits until the owner
// has handled it, serving messages sent to its own windows meanwhile; to a
// window of another process the message goes over that process's socket
// (WM_COPYDATA with its bytes, WM_SETTEXT with its text, and messages that
// carry only numbers; others are refused). 0 on failure, with the last error.
LRESULT sendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// The same with a limit; false with WAIT_TIMEOUT_ERROR when it ran out.
bool sendMessageTimeout(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
    UINT timeoutMs, LRESULT* result);
// True inside a procedure called for a message sent from another thread.
bool inSendMessage();

// Asynchronous. A null window posts to the calling thread's own queue.
bool postMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void postQuitMessage(int32_t exitCode);
// The same for the thread that owns the window, from any thread of this
// process: every loop of that thread, a modal one first, ends on it. False
// when the window is not one of this process.
bool postQuitMessageTo(HWND window, int32_t exitCode);

// A message number for a name, the same in every process of this user:
// from 0xC000 up, one per name (compared without regard to case), kept
// while the runtime folder lasts. 0 for an empty name, one over 255 bytes
// or holding a line break, or when the table cannot be kept or is full.
UINT registerWindowMessage(const char* name);
// PostMessage to HWND_BROADCAST: a registered message (0xC000 and up) is
// posted to every top-level window of this process and of the user's other
// processes; any other message is refused (ERROR_ACCESS_DENIED), since its
// parameters could be addresses.
bool broadcastMessage(UINT message, WPARAM wParam, LPARAM lParam);

// 1 for a message, 0 for WM_QUIT, -1 when the filter window is not a
// window of the calling thread. Order: sent messages are handled first,
// then posted and input messages, quit, WM_PAINT (only while something is
// invalid), WM_TIMER.
int getMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
bool peekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
// Waits until something arrives in the queue.
bool waitMessage();
// Waits for any of the kernel objects (at most MAXIMUM_WAIT_OBJECTS - 1) or
// for input that arrived in this thread's queue since it was last read:
// WAIT_OBJECT_0 + i for object i, WAIT_OBJECT_0 + count for input,
// WAIT_TIMEOUT, WAIT_FAILED. Only wait-any; the wake mask is taken as
// QS_ALLINPUT.
uint32_t msgWaitForMultipleObjects(uint32_t count, const Handle* handles, bool waitAll, uint32_t timeoutMs,
    UINT wakeMask);
// WM_KEYDOWN with a character posts WM_CHAR (1252) next; WM_SYSKEYDOWN WM_SYSCHAR.
bool translateMessage(const MSG* msg);
LRESULT dispatchMessage(const MSG* msg);

// Timers fire WM_TIMER (wParam = id) on the window's owner thread at their
// period; with a procedure, dispatchMessage calls it instead. A null window
// makes a thread timer whose id is returned. 0 on failure.
uintptr_t setTimer(HWND hwnd, uintptr_t id, UINT periodMs, TIMERPROC proc);
bool killTimer(HWND hwnd, uintptr_t id);

// Runs a nested message loop until finished() answers true, with owner
// (when given) disabled meanwhile. A quit message ends the loop early and
// is posted again for the outer loop; false then.
bool runModalLoop(HWND owner, const std::function<bool()>& finished);

// Paint protocol. Invalidated areas collect into the update region; the
// owner thread gets WM_PAINT while it is not empty and the window shows.
bool invalidateRect(HWND hwnd, const RECT* rect, bool erase); // null rect: all
bool validateRect(HWND hwnd, const RECT* rect);
bool getUpdateRect(HWND hwnd, RECT* out, bool erase);
std::vector<RECT> getUpdateRegion(HWND hwnd);
bool updateWindow(HWND hwnd); // sends WM_PAINT now when something is invalid
// beginPaint takes the update region (its bounding rectangle in rcPaint,
// clipped to the client area) and validates it; endPaint shows the painted
// area. Draw between them into windowBackBuffer (platform/Window.h).
bool beginPaint(HWND hwnd, PAINTSTRUCT* paint);
bool endPaint(HWND hwnd, const PAINTSTRUCT* paint);

} // namespace platform
