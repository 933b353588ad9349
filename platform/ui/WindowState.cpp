// Per-thread focus, activation and capture; key state at message time;
// cursors, icons and dropped-file handles.
#include "platform/system/LastError.h"
#include "platform/ui/QtHost.h"
#include "platform/ui/Presenter.h"
#include "platform/ui/WindowService.h"
#include "platform/ui/WindowSystem.h"

#include <QGuiApplication>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

namespace platform::ui {

namespace {

// Holds the input state of the process and the handles that go with it. Key bytes, the foreground
// window and the shown cursor are process-wide atomics; focus, active window and capture sit in
// the calling thread's queue and change under windowLock. The setters update the queue, let go of
// the lock and then call the window procedures, since a handler may call back into these
// functions. Setting focus also activates the top-level window, which records the foreground
// handle and tells the presenter. Icons, made cursors and drops share one table with its own
// mutex.
std::atomic<uint8_t> g_keys[256];
std::atomic<uint64_t> g_foreground {0};
std::atomic<uintptr_t> g_cursor {0};

struct Drop {
    std::vector<std::string> files;
    POINT point;
};

struct PixelCursor {
    QImage image;
    POINT hotSpot;
};

// Made cursors lie far above the standard cursors' ids.
constexpr uint64_t kPixelCursorBase = uint64_t(1) << 32;

// One counter numbers all three kinds, so an icon and a drop never share a number. It starts above
// zero because a zero handle means failure to callers.
struct HandleTables {
    std::mutex m;
    std::map<uint64_t, QImage> icons;
    std::map<uint64_t, PixelCursor> cursors;
    std::map<uint64_t, Drop> drops;
    uint64_t next = 0x1000;
};

HandleTables& handles()
{
    // Never freed, so the table stays usable while static objects are destroyed at exit.
    static HandleTables* t = new HandleTables;
    return *t;
}

// Focus moves within the calling thread only.
Window* ownWindowLocked(HWND hwnd)
{
    // The caller must hold windowLock, and the pointer is good only while it does. A window of
    // another thread gives null, just like a missing one.
    Window* w = findLocked(hwnd);
    return w && w->queue->tid == currentThreadId() ? w : nullptr;
}

} // namespace

// Bit 0x80 means held, and bit 1 flips on each fresh press but not on auto-repeat. From 0: down
// gives 0x81, a repeated down keeps 0x81, up gives 0x01, the next down 0x80 and its up 0x00.
void noteKey(uint32_t vk, bool down)
{
    if (vk >= 256)
        return;
    uint8_t v = g_keys[vk].load();
    uint8_t toggled = v & 1;
    if (down && !(v & 0x80))
        toggled ^= 1;
    g_keys[vk] = static_cast<uint8_t>((down ? 0x80 : 0) | toggled);
}

std::array<uint8_t, 256> asyncKeys()
{
    std::array<uint8_t, 256> a;
    for (int i = 0; i < 256; ++i)
        a[static_cast<size_t>(i)] = g_keys[i].load();
    return a;
}

// Copies the live keys into the calling thread's queue. getKeyState reads this copy and so answers
// as of the last call here, while getAsyncKeyState reads the live bytes.
void takeKeyboardState()
{
    auto q = currentQueue();
    std::lock_guard lk(q->m);
    q->keys = asyncKeys();
}

uintptr_t cursorOverride()
{
    return g_cursor.load();
}

void replaceShownCursor(uintptr_t cursor, uintptr_t replacement)
{
    // Swaps only if this cursor is still the one shown, so a cursor set meanwhile by another
    // thread is not overwritten.
    if (cursor)
        g_cursor.compare_exchange_strong(cursor, replacement);
}

QImage iconImage(HICON icon)
{
    auto& t = handles();
    std::lock_guard lk(t.m);
    auto it = t.icons.find(reinterpret_cast<uint64_t>(icon));
    // An unknown icon gives a null image. The returned QImage shares its pixels by reference
    // count, so it stays valid after destroyIcon.
    return it == t.icons.end() ? QImage() : it->second;
}

QImage cursorImage(uintptr_t cursor, POINT* hotSpot)
{
    auto& t = handles();
    std::lock_guard lk(t.m);
    auto it = t.cursors.find(cursor);
    // Standard cursors are not in this table, so they end here too, with hotSpot left untouched.
    if (it == t.cursors.end())
        return QImage();
    if (hotSpot)
        *hotSpot = it->second.hotSpot;
    return it->second.image;
}

// The entry lives until dragFinish is called with the returned handle.
HDROP makeDrop(std::vector<std::string> files, POINT clientPoint)
{
    auto& t = handles();
    std::lock_guard lk(t.m);
    uint64_t h = t.next++;
    t.drops[h] = Drop {std::move(files), clientPoint};
    return reinterpret_cast<HDROP>(h);
}

} // namespace platform::ui

namespace platform {

using namespace ui;

// Null is returned both on refusal and when no window had the focus; only the refusal sets the
// last error.
HWND setFocus(HWND hwnd)
{
    HWND old;
    {
        std::lock_guard lk(windowLock());
        auto q = currentQueue();
        old = q->focus;
        // A null hwnd passes this check and simply clears the focus.
        if (hwnd && !ownWindowLocked(hwnd)) {
            setLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        if (old == hwnd)
            return old;
        q->focus = hwnd;
    }
    // The old window may have been destroyed without the queue being told, hence the isWindow
    // test.
    if (old && isWindow(old))
        callProcedure(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    if (hwnd) {
        HWND top = hwnd;
        {
            // Looked up afresh because the WM_KILLFOCUS handler ran without the lock and may have
            // changed the windows. If nothing is found, top stays hwnd itself.
            std::lock_guard lk(windowLock());
            if (Window* w = topLevelLocked(findLocked(hwnd)))
                top = reinterpret_cast<HWND>(w->handle);
        }
        // Activation comes before WM_SETFOCUS, so that handler normally finds its top-level window
        // already active.
        if (getActiveWindow() != top)
            setActiveWindow(top);
        callProcedure(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    }
    return old;
}

HWND getFocus()
{
    std::lock_guard lk(windowLock());
    auto q = currentQueue();
    // A handle whose window is gone is dropped here, on the next read.
    if (q->focus && !findLocked(q->focus))
        q->focus = nullptr;
    return q->focus;
}

HWND setActiveWindow(HWND hwnd)
{
    HWND old;
    {
        std::lock_guard lk(windowLock());
        auto q = currentQueue();
        Window* w = hwnd ? topLevelLocked(ownWindowLocked(hwnd)) : nullptr;
        if (hwnd && !w) {
            setLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        // A child's handle is replaced by that of its top-level window, so q->active holds only
        // top-level windows or null.
        if (w)
            hwnd = reinterpret_cast<HWND>(w->handle);
        old = q->active;
        if (old == hwnd)
            return old;
        q->active = hwnd;
    }
    // The old window is told first, with the new handle in lParam; the new one then gets the old
    // handle the same way.
    if (old && isWindow(old)) {
        callProcedure(old, WM_NCACTIVATE, 0, 0);
        callProcedure(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(hwnd));
    }
    if (hwnd) {
        // Set only for a real window: deactivating with null leaves the foreground handle as it
        // was.
        g_foreground = reinterpret_cast<uint64_t>(hwnd);
        callProcedure(hwnd, WM_NCACTIVATE, 1, 0);
        callProcedure(hwnd, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
        presenterActivate(reinterpret_cast<uint64_t>(hwnd));
    }
    return old;
}

HWND getActiveWindow()
{
    std::lock_guard lk(windowLock());
    auto q = currentQueue();
    if (q->active && !findLocked(q->active))
        q->active = nullptr;
    return q->active;
}

bool setForegroundWindow(HWND hwnd)
{
    // The request travels over the owning process's socket, and its service calls this same
    // function there, where the handle is local.
    if (isRemoteHandle(hwnd))
        return WindowService::instance().remoteForeground(hwnd);
    HWND top = nullptr;
    {
        std::lock_guard lk(windowLock());
        Window* w = topLevelLocked(findLocked(hwnd));
        if (!w) {
            setLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        top = reinterpret_cast<HWND>(w->handle);
    }
    g_foreground = reinterpret_cast<uint64_t>(top);
    // The active window belongs to a thread's queue and setActiveWindow refuses windows of other
    // threads, so it has to run on the owner.
    runOnOwner(top, [top] { setActiveWindow(top); });
    // Needed even after setActiveWindow, which returns before telling the presenter when the
    // window was already active.
    presenterActivate(reinterpret_cast<uint64_t>(top));
    return true;
}

HWND getForegroundWindow()
{
    HWND h = reinterpret_cast<HWND>(g_foreground.load());
    std::lock_guard lk(windowLock());
    // A destroyed window gives null, though g_foreground keeps its number.
    return findLocked(h) ? h : nullptr;
}

bool bringWindowToTop(HWND hwnd)
{
    if (!isWindow(hwnd)) {
        setLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // Only the presenter is told; this function changes neither the queue's active window nor
    // g_foreground.
    presenterActivate(reinterpret_cast<uint64_t>(hwnd));
    return true;
}

HWND setCapture(HWND hwnd)
{
    HWND old;
    {
        std::lock_guard lk(windowLock());
        auto q = currentQueue();
        if (!ownWindowLocked(hwnd)) {
            setLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        old = q->capture;
        q->capture = hwnd;
    }
    // Capturing the same window again sends no message.
    if (old && old != hwnd && isWindow(old))
        callProcedure(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    return old;
}

bool releaseCapture()
{
    HWND old;
    {
        std::lock_guard lk(windowLock());
        auto q = currentQueue();
        old = q->capture;
        // Cleared before the message goes out, so a WM_CAPTURECHANGED handler that asks getCapture
        // gets null. Releasing without a capture still returns true.
        q->capture = nullptr;
    }
    if (old && isWindow(old))
        callProcedure(old, WM_CAPTURECHANGED, 0, 0);
    return true;
}

HWND getCapture()
{
    std::lock_guard lk(windowLock());
    auto q = currentQueue();
    if (q->capture && !findLocked(q->capture))
        q->capture = nullptr;
    return q->capture;
}

int16_t getKeyState(int32_t virtualKey)
{
    if (virtualKey < 0 || virtualKey > 255)
        return 0;
    uint8_t v = currentQueue()->keys[static_cast<size_t>(virtualKey)];
    // The held bit moves to the sign bit: 0x81 becomes 0x8001, a negative int16_t, so callers can
    // test for a value below zero.
    return static_cast<int16_t>(((v & 0x80) ? 0x8000 : 0) | (v & 1));
}

bool getCursorPos(POINT* point)
{
    if (!point)
        return false;
    *point = currentQueue()->lastInputPoint;
    return true;
}

int16_t getAsyncKeyState(int32_t virtualKey)
{
    if (virtualKey < 0 || virtualKey > 255)
        return 0;
    // Reports only the held bit; unlike getKeyState, the toggle bit is left out.
    return (g_keys[virtualKey].load() & 0x80) ? static_cast<int16_t>(0x8000) : 0;
}

HCURSOR loadCursor(HINSTANCE instance, uintptr_t cursorId)
{
    switch (cursorId) {
    case IDC_ARROW: case IDC_IBEAM: case IDC_WAIT: case IDC_CROSS: case IDC_SIZEALL: case IDC_SIZENWSE:
    case IDC_SIZENESW: case IDC_SIZEWE: case IDC_SIZENS: case IDC_NO: case IDC_HAND:
        // A standard id serves as its own handle, without a table entry, but only with a null
        // instance; anything else ends in ERROR_FILE_NOT_FOUND.
        if (!instance)
            return reinterpret_cast<HCURSOR>(cursorId);
        break;
    default: break;
    }
    setLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
}

HCURSOR getCursor()
{
    return reinterpret_cast<HCURSOR>(g_cursor.load());
}

HCURSOR setCursor(HCURSOR cursor)
{
    HCURSOR old = reinterpret_cast<HCURSOR>(g_cursor.exchange(reinterpret_cast<uintptr_t>(cursor)));
    if (old == cursor)
        return old; // every mouse move sets it again
    // The capture window is preferred over the active one, both of the calling thread. With
    // neither, the cursor is stored and no presenter is synced here.
    HWND target = getCapture();
    if (!target)
        target = getActiveWindow();
    if (target)
        syncPresenter(target);
    return old;
}

namespace {

QImage imageFromPixels(int32_t width, int32_t height, const uint32_t* pixels)
{
    // pixels must hold width * height values, packed without gaps. The side limit of 1024 keeps an
    // image to 4 MiB.
    if (width <= 0 || height <= 0 || width > 1024 || height > 1024 || !pixels) {
        setLastError(ERROR_INVALID_PARAMETER);
        return QImage();
    }
    QImage img(width, height, QImage::Format_ARGB32);
    // The rows are copied into memory the image owns, so the caller may free pixels afterwards. At
    // width 16, row 2 starts at pixel 32.
    for (int y = 0; y < height; ++y)
        std::memcpy(img.scanLine(y), pixels + static_cast<size_t>(y) * static_cast<size_t>(width),
            static_cast<size_t>(width) * 4);
    return img;
}

} // namespace

HCURSOR createCursorFromPixels(int32_t width, int32_t height, int32_t hotX, int32_t hotY, const uint32_t* pixels)
{
    QImage img = imageFromPixels(width, height, pixels);
    if (img.isNull())
        return nullptr;
    // The hot spot must lie inside the image: 0 to 31 for a width of 32.
    if (hotX < 0 || hotY < 0 || hotX >= width || hotY >= height) {
        setLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto& t = handles();
    std::lock_guard lk(t.m);
    // g_cursor holds standard ids and made cursors alike, so the two ranges must not meet. With
    // next at 0x1000 the handle is 0x100001000.
    uint64_t h = kPixelCursorBase + t.next++;
    t.cursors[h] = PixelCursor {img, POINT {hotX, hotY}};
    return reinterpret_cast<HCURSOR>(h);
}

bool destroyCursor(HCURSOR cursor)
{
    {
        auto& t = handles();
        std::lock_guard lk(t.m);
        // Standard cursors have no entry, so destroying one returns false and changes nothing.
        if (t.cursors.erase(reinterpret_cast<uint64_t>(cursor)) == 0)
            return false;
    }
    // A cursor being shown goes back to the class cursors.
    uintptr_t shown = reinterpret_cast<uintptr_t>(cursor);
    // Runs after the table's mutex is released, since cursorImage takes the same mutex. If another
    // cursor is shown, nothing changes.
    if (g_cursor.compare_exchange_strong(shown, 0))
        if (HWND active = getActiveWindow())
            syncPresenter(active);
    return true;
}

HICON createIconFromPixels(int32_t width, int32_t height, const uint32_t* pixels)
{
    QImage img = imageFromPixels(width, height, pixels);
    if (img.isNull())
        return nullptr;
    auto& t = handles();
    std::lock_guard lk(t.m);
    uint64_t h = t.next++;
    t.icons[h] = img;
    return reinterpret_cast<HICON>(h);
}

bool destroyIcon(HICON icon)
{
    auto& t = handles();
    std::lock_guard lk(t.m);
    return t.icons.erase(reinterpret_cast<uint64_t>(icon)) > 0;
}

void dragAcceptFiles(HWND hwnd, bool accept)
{
    {
        std::lock_guard lk(windowLock());
        Window* w = findLocked(hwnd);
        if (!w)
            return;
        if (accept)
            w->exStyle |= WS_EX_ACCEPTFILES;
        else
            w->exStyle &= ~WS_EX_ACCEPTFILES;
    }
    // Called once windowLock is released, so the presenter is synced after the new style bit is in
    // place.
    syncPresenter(hwnd);
}

UINT dragQueryFile(HDROP drop, UINT index, char* buffer, UINT bufferSize)
{
    auto& t = handles();
    std::lock_guard lk(t.m);
    auto it = t.drops.find(reinterpret_cast<uint64_t>(drop));
    if (it == t.drops.end())
        return 0;
    const auto& files = it->second.files;
    // This index asks for the number of files instead of a name.
    if (index == 0xFFFFFFFFu)
        return static_cast<UINT>(files.size());
    if (index >= files.size())
        return 0;
    const std::string& f = files[index];
    // Without a buffer the length comes back without the terminator, so the caller needs one byte
    // more.
    if (!buffer)
        return static_cast<UINT>(f.size());
    // Must come before the subtraction below, where a zero size would wrap to a huge limit.
    if (bufferSize == 0)
        return 0;
    // A long name is cut to leave room for the terminator: "a.txt" with a bufferSize of 4 gives
    // "a.t" and returns 3.
    size_t n = std::min(f.size(), static_cast<size_t>(bufferSize - 1));
    std::memcpy(buffer, f.data(), n);
    buffer[n] = 0;
    return static_cast<UINT>(n);
}

bool dragQueryPoint(HDROP drop, POINT* point)
{
    auto& t = handles();
    std::lock_guard lk(t.m);
    auto it = t.drops.find(reinterpret_cast<uint64_t>(drop));
    if (it == t.drops.end() || !point)
        return false;
    *point = it->second.point;
    return true;
}

void dragFinish(HDROP drop)
{
    auto& t = handles();
    std::lock_guard lk(t.m);
    // An unknown or already finished drop is ignored.
    t.drops.erase(reinterpret_cast<uint64_t>(drop));
}

bool hasRealDisplay()
{
    static std::once_flag once;
    static bool interactive = false;
    // Decided once per process: if QtHost does not start on the first call, the answer stays
    // false.
    std::call_once(once, [] {
        if (!ui::QtHost::start())
            return;
        ui::QtHost::call([] {
            QString name = QGuiApplication::platformName();
            interactive = !name.isEmpty() && name != "offscreen" && name != "minimal";
        });
    });
    return interactive;
}

bool displayForUser()
{
    // hasRealDisplay is asked first, so this call may start QtHost.
    return hasRealDisplay() || ui::QtHost::platformChosen();
}

} // namespace platform
