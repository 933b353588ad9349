// Private state of the window system: the handle table, classes, windows and
// the per-thread queues. One lock (windowLock) guards the table and every
// window's fields; it is never held while a procedure runs or while Qt is
// called, so procedures may call back into the layer freely.
#pragma once

#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/kernel/Thread.h"
#include "platform/ui/MenuBarState.h"

#include <QImage>
#include <QRegion>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::ui {

struct ThreadQueue;

struct WindowClass {
    std::string name;
    WNDCLASS wc;
    std::string menuName;
    std::vector<uint8_t> classExtra;
    int liveWindows = 0;
};

// What the presenter shows: a copy of the back buffer made at endPaint, so
// the Qt thread never reads the buffer the owner thread draws into.
struct Surface {
    std::mutex m;
    QImage front;
    QImage frame; // the whole window as its procedure drew its frame; null: black
};

struct Window {
    uint64_t handle = 0;
    std::shared_ptr<WindowClass> cls;
    std::shared_ptr<ThreadQueue> queue;
    WNDPROC proc = nullptr;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    uintptr_t id = 0;
    HINSTANCE instance = nullptr;
    HWND parent = nullptr; // children only
    HWND owner = nullptr;  // top-level windows only
    std::string text;      // 1252
    RECT rect;             // window rectangle: screen, or parent client for a child
    RECT restoreRect;      // before maximise or minimise
    LONG_PTR userData = 0;
    std::vector<uint8_t> extra;
    QRegion update;
    bool erase = false;
    // Between beginPaint and endPaint: what the bracket may draw, in client
    // coordinates (the update region's bounding rectangle).
    bool painting = false;
    QRect paintArea;
    bool visible = false;
    bool enabled = true;
    bool maximized = false;
    bool minimized = false;
    bool destroying = false;
    bool destroyed = false;
    bool created = false; // WM_CREATE done
    QImage back;          // top-level windows only
    QImage frameBack;     // the whole window rectangle, made when its frame is first drawn
    std::shared_ptr<Surface> surface;
    std::vector<HWND> children; // in creation order
    HICON icon = nullptr;
    POINT minTrack;       // from WM_GETMINMAXINFO; 0 = none
    uint32_t lastKeyDownVk = 0;
    std::shared_ptr<const MenuBarState> menuBar; // top-level windows only; null: no bar
    uint64_t menuBarSerial = 0;
};

struct RawInput {
    enum Kind { MouseDown, MouseUp, MouseDouble, MouseMove, Wheel, KeyDown, KeyUp, Drop, Close, Moved, Activated, Deactivated };
    Kind kind = MouseMove;
    int button = 0; // 0 left, 1 right, 2 middle
    POINT client;   // in the presenting window's client area
    POINT screen;
    int32_t wheelDelta = 0;
    uint32_t vk = 0;
    uint32_t scanCode = 0;
    bool repeat = false;
    std::string chars; // what the key types, in 1252
    std::array<uint8_t, 256> keys {};
    uint32_t time = 0;
    std::vector<std::string> files; // dropped paths in 1252
    RECT geometry; // Moved: the client area on the screen
};

struct QueuedMessage {
    MSG msg;
    std::shared_ptr<RawInput> raw; // input not yet turned into a message
    bool synthetic = false;        // from translateMessage
};

struct SentMessage {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    LRESULT result = 0;
    bool taken = false;
    bool done = false;
    bool failed = false;
    std::shared_ptr<ThreadQueue> sender;
    std::shared_ptr<void> keepAlive; // payload owned by the message itself
};

struct Timer {
    HWND hwnd = nullptr;
    uintptr_t id = 0;
    UINT period = 0;
    TIMERPROC proc = nullptr;
    std::chrono::steady_clock::time_point due;
};

struct ThreadQueue {
    std::mutex m;
    std::condition_variable cv;
    uint32_t tid = 0;
    bool alive = true;
    std::deque<std::shared_ptr<SentMessage>> sent;
    std::deque<QueuedMessage> posted;
    bool quit = false;
    int32_t quitCode = 0;
    std::vector<Timer> timers;
    uintptr_t nextThreadTimer = 0x7F00;
    uint64_t wakeups = 0; // bumped by every arrival, for waitMessage
    uint64_t wakeupsRead = 0; // wakeups when the queue was last read
    std::chrono::steady_clock::time_point lastRead {};
    // Set by every arrival once the owner waits on kernel objects as well.
    std::atomic<Handle> arrivalEvent {nullptr};
    ~ThreadQueue();

    // Thread state, read and written under windowLock.
    HWND focus = nullptr;
    HWND active = nullptr;
    HWND capture = nullptr;
    // Owner-thread only.
    std::array<uint8_t, 256> keys {};
    MSG lastKey;
    std::string lastKeyChars;
    POINT lastInputPoint {0, 0}; // screen position of the input message last read
    int inSendDepth = 0;
};

// Internal message that runs a function on a window's owner thread.
inline constexpr UINT kRunOnOwner = 0xFFFF0001u;

std::mutex& windowLock();
// The live window of this process, or null. Call with windowLock held.
Window* findLocked(HWND hwnd);
std::shared_ptr<Window> findShared(HWND hwnd);
// findLocked, setting ERROR_INVALID_WINDOW_HANDLE when it finds nothing.
Window* findOrFailLocked(HWND hwnd);
// The queue of a live local window's owner thread; null with that error.
std::shared_ptr<ThreadQueue> ownerQueue(HWND hwnd);
bool isLocalHandle(HWND hwnd);
bool isRemoteHandle(HWND hwnd);
std::shared_ptr<ThreadQueue> currentQueue();
// MSG::time of every message, posted or input: milliseconds on one clock.
uint32_t messageTime();
bool wake(ThreadQueue& q); // notify after an arrival
std::vector<std::shared_ptr<Window>> windowsOfQueue(const ThreadQueue* q);

// Client rectangle in the coordinates of Window::rect.
RECT clientArea(const Window& w);
// Screen position of the window's client origin. windowLock held.
POINT clientOriginLocked(const Window& w);
Window* topLevelLocked(Window* w);
// Adds region (w's client coordinates) to the update region of w and of
// the visible children it covers. windowLock held.
void invalidateLocked(Window& w, const QRegion& region, bool erase);
// What a child covered (was, in its parent's client coordinates) is drawn
// again by the parent and the siblings there: the child was hidden, moved,
// sized or destroyed. Nothing for a top-level window. windowLock held.
void uncoverLocked(const Window& child, const RECT& was);
// Ends the paint bracket of a window whose WM_PAINT returned without
// endPaint. windowLock not held.
void endPaintBracket(HWND hwnd);

// Calls the window's procedure (or its internal functions) on this thread.
LRESULT callProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Runs fn on the owner thread of hwnd and waits; directly when that is us.
bool runOnOwner(HWND hwnd, const std::function<void()>& fn);
// Sends to another thread of this process; see sendMessageTimeout.
bool sendToThread(const std::shared_ptr<ThreadQueue>& target, HWND hwnd, UINT message, WPARAM wParam,
    LPARAM lParam, int64_t timeoutMs, LRESULT* result, std::shared_ptr<void> keepAlive = {});
void postInput(HWND hwnd, std::shared_ptr<RawInput> raw);
// Timers and posted messages of a destroyed window, from its owner's queue
// (which may be another thread's than the destroying one).
void dropWindowFromQueues(HWND hwnd, ThreadQueue& owner);
void markDestroyedOnThreadExit(ThreadQueue* q);

// Turns a raw input record into a message, on the owner thread. False when
// it yields none (a disabled window, a consumed non-client click ...).
bool translateRawInput(QueuedMessage& qm);
// Moves the Qt-reported geometry into the window, with WM_MOVE/WM_SIZE.
void applySystemGeometry(HWND hwnd, const RECT& clientOnScreen);

// Asks a top-level window for its minimum tracking size (owner thread),
// which its widget then keeps while the user resizes it.
void refreshMinMaxInfo(HWND hwnd);
// A top-level window of this process by class and/or title (null: any).
HWND findLocalWindow(const char* className, const char* title);
// This process's top-level windows, in handle order.
std::vector<HWND> localTopLevelWindows();
// Handles the messages other threads have sent to this one; true if any.
bool serveSentMessages();
// The layer's control procedures: a window of a class with one of them (a
// superclass too) or subclassed onto one is a control, whose messages from
// WM_USER up are its own and may carry pointers.
void markControlProcedure(WNDPROC proc);
bool isControlWindow(HWND hwnd);

} // namespace platform::ui

namespace platform::ui {

// Key state kept by the input side (Qt thread) for getAsyncKeyState and
// copied into every input record.
void noteKey(uint32_t vk, bool down);
std::array<uint8_t, 256> asyncKeys();
// The calling thread's key state becomes the keyboard's as it is now, as
// an input message read now would make it.
void takeKeyboardState();
// The cursor set by setCursor, 0 when none.
uintptr_t cursorOverride();
// The cursor shown becomes replacement when it is cursor.
void replaceShownCursor(uintptr_t cursor, uintptr_t replacement);
// Image of an icon made by createIconFromPixels; null image when unknown.
QImage iconImage(HICON icon);
// Image and hot spot of a cursor made by createCursorFromPixels; a null
// image for the standard cursors.
QImage cursorImage(uintptr_t cursor, POINT* hotSpot);
// Drop handles for WM_DROPFILES.
HDROP makeDrop(std::vector<std::string> files, POINT clientPoint);

} // namespace platform::ui
