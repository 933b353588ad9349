// Windows of this process: classes, creation and destruction, the slots of a
// window, its text (1252), geometry, visibility, focus, capture, screen
// metrics, key state and dropped files. A window belongs to the thread that
// created it; that thread's queue (platform/Message.h) receives its messages.
#pragma once

#include "platform/WindowTypes.h"

#include <cstdint>
#include <string>
#include <vector>

class QImage;

namespace platform {

// Classes are process-wide; names are compared without regard to case.
ATOM registerClass(const WNDCLASS& wc);
bool unregisterClass(const char* className, HINSTANCE instance);
bool getClassInfo(HINSTANCE instance, const char* className, WNDCLASS* out);
LONG_PTR getClassLongPtr(HWND hwnd, int32_t index);
LONG_PTR setClassLongPtr(HWND hwnd, int32_t index, LONG_PTR value);
int getClassName(HWND hwnd, char* buffer, int bufferSize);

// The standard cursors (IDC_ARROW ...); instance must be null.
HCURSOR loadCursor(HINSTANCE instance, uintptr_t cursorId);
HCURSOR setCursor(HCURSOR cursor);
// The cursor setCursor set last (null: the class cursors).
HCURSOR getCursor();
// An icon from 32-bit 0xAARRGGBB pixels, rows top-down.
HICON createIconFromPixels(int32_t width, int32_t height, const uint32_t* pixels);
bool destroyIcon(HICON icon);
// A cursor from ARGB pixels (alpha 0 is see-through) with its hot spot.
HCURSOR createCursorFromPixels(int32_t width, int32_t height, int32_t hotX, int32_t hotY, const uint32_t* pixels);
bool destroyCursor(HCURSOR cursor);

// The creation parameter reaches WM_CREATE in CREATESTRUCT::lpCreateParams.
// A top-level window's position is in screen coordinates, a child's in its
// parent's client coordinates. Returns null (and sets the last error) when
// the class is unknown, the parent is not a window of this process, or the
// procedure refuses WM_NCCREATE / WM_CREATE.
HWND createWindowEx(uint32_t exStyle, const char* className, const char* title, uint32_t style,
    int32_t x, int32_t y, int32_t width, int32_t height, HWND parent, uintptr_t menuOrId,
    HINSTANCE instance, void* createParam);
// Only the owner thread may destroy a window (others get ERROR_ACCESS_DENIED).
bool destroyWindow(HWND hwnd);
// True for live windows of this process and of other processes of this user.
bool isWindow(HWND hwnd);

LRESULT defWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT callWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Slots: GWLP_USERDATA, GWLP_WNDPROC (subclassing answers the previous
// procedure), GWL_STYLE, GWL_EXSTYLE, GWLP_ID, GWLP_HINSTANCE,
// GWLP_HWNDPARENT, and the class's extra window bytes at offsets >= 0.
LONG_PTR getWindowLongPtr(HWND hwnd, int32_t index);
LONG_PTR setWindowLongPtr(HWND hwnd, int32_t index, LONG_PTR value);
inline LONG_PTR getWindowLong(HWND hwnd, int32_t index) { return getWindowLongPtr(hwnd, index); }
inline LONG_PTR setWindowLong(HWND hwnd, int32_t index, LONG_PTR value) { return setWindowLongPtr(hwnd, index, value); }

HWND getParent(HWND hwnd);     // a child's parent, else the owner
HWND getWindowOwner(HWND hwnd);
bool isChild(HWND parent, HWND hwnd);
// The direct children of a window of this process, in creation order.
bool enumChildWindows(HWND parent, std::vector<HWND>* out);

// Window text in the ANSI code page (1252). Setting it sends WM_SETTEXT,
// so also works for windows of other threads and processes.
bool setWindowText(HWND hwnd, const char* text);
int getWindowText(HWND hwnd, char* buffer, int bufferSize);
int getWindowTextLength(HWND hwnd);

// Visibility and state. showWindow answers whether the window was visible.
bool showWindow(HWND hwnd, int32_t command);
bool isWindowVisible(HWND hwnd);
bool isZoomed(HWND hwnd);
bool isIconic(HWND hwnd);
bool enableWindow(HWND hwnd, bool enable); // answers whether it was disabled
bool isWindowEnabled(HWND hwnd);

// Geometry. insertAfter: HWND_TOPMOST / HWND_NOTOPMOST change the top-most
// state, anything else only the stacking.
bool setWindowPos(HWND hwnd, HWND insertAfter, int32_t x, int32_t y, int32_t cx, int32_t cy, UINT flags);
bool moveWindow(HWND hwnd, int32_t x, int32_t y, int32_t width, int32_t height, bool repaint);
bool getWindowRect(HWND hwnd, RECT* out);  // screen coordinates
bool getClientRect(HWND hwnd, RECT* out);  // {0, 0, width, height}
bool clientToScreen(HWND hwnd, POINT* point);
bool screenToClient(HWND hwnd, POINT* point);
bool adjustWindowRectEx(RECT* rect, uint32_t style, bool menu, uint32_t exStyle);
int32_t getSystemMetrics(int32_t index);

// Focus, activation and capture are kept per thread.
HWND setFocus(HWND hwnd);
HWND getFocus();
HWND setActiveWindow(HWND hwnd);
HWND getActiveWindow();
bool setForegroundWindow(HWND hwnd); // also for windows of other processes
HWND getForegroundWindow();
bool bringWindowToTop(HWND hwnd);
HWND setCapture(HWND hwnd);
bool releaseCapture();
HWND getCapture();

// Key state as of the input message the calling thread last retrieved
// (bit 15: down, bit 0: toggled); the asynchronous form is the state now.
int16_t getKeyState(int32_t virtualKey);
int16_t getAsyncKeyState(int32_t virtualKey);
// The pointer's screen position as of the input message the calling thread
// last retrieved (where a click that is being handled happened).
bool getCursorPos(POINT* point);

// Whether windows show on a real display (not the offscreen or minimal
// platform); starts the window system when it is not running yet.
bool hasRealDisplay();
// Whether a program run by a user can show its windows: a real display, or
// a platform chosen on purpose (QT_QPA_PLATFORM=offscreen, as the tests
// run). False when the layer had to fall back to drawing offscreen.
bool displayForUser();

// Dropped files (WM_DROPFILES wParam). index 0xFFFFFFFF answers the count;
// with a null buffer the length of that path; else copies at most size-1
// bytes and a NUL and answers the bytes copied. Paths are in 1252.
void dragAcceptFiles(HWND hwnd, bool accept);
UINT dragQueryFile(HDROP drop, UINT index, char* buffer, UINT bufferSize);
bool dragQueryPoint(HDROP drop, POINT* point);
void dragFinish(HDROP drop);

// Thread id (the kernel's thread id) of the window's owner; its process id
// into *processId. 0 for a handle that names no window.
uint32_t getWindowThreadProcessId(HWND hwnd, uint32_t* processId);

// The 32-bit back buffer a window is drawn into (0xFFRRGGBB, rows top
// down). A child window draws into its top-level window's buffer: origin is
// the child's client origin in that buffer, clip its client area there.
// Valid on the owner thread until the window is resized or destroyed.
struct BackBuffer {
    QImage* image = nullptr;
    uint8_t* bits = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    POINT origin;
    RECT clip;
};
bool windowBackBuffer(HWND hwnd, BackBuffer* out);
// Shows what was drawn into the back buffer outside a paint bracket
// (rect in the window's client coordinates; null for all of it).
bool presentWindow(HWND hwnd, const RECT* rect);
// The whole rectangle of a top-level window, frame included (the window's
// own device context), in window coordinates: what a procedure draws there
// on WM_NCPAINT. Shown by presentWindowFrame where the window's widget
// shows the frame itself (a full-screen window); the client part shows
// from the back buffer. Valid on the owner thread until the window is
// resized or destroyed.
bool windowFrameBuffer(HWND hwnd, BackBuffer* out);
bool presentWindowFrame(HWND hwnd);

// Finds a top-level window by class and/or title (either may be null),
// first among this process's windows, then among the other processes of
// this user that publish theirs in the runtime folder.
HWND findWindow(const char* className, const char* title);

// Whether process pid runs the same program file as this process.
bool isSameProgram(uint32_t pid);
// Ends the process owning a window of another process, only when it runs
// the same program and belongs to this user.
bool terminateWindowProcess(HWND hwnd, uint32_t exitCode);

} // namespace platform
