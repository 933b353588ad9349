// The handle table, window classes, creation and destruction, and the
// slots and text of a window. A handle carries the owning process id (bits
// 40-63), a per-process salt (24-39) and a serial (0-23): a handle of a
// finished window or of another process never reaches a live local window.
#include "platform/system/CaseFold.h"
#include "platform/system/LastError.h"
#include "platform/ui/Presenter.h"
#include "platform/ui/WindowService.h"
#include "platform/ui/WindowSystem.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <random>
#include <unistd.h>
#include <unordered_map>

namespace platform::ui {

namespace {

// Keeps the process-wide registry of window classes and windows and implements the calls that
// create, find, query, change and destroy them. Each window sits in one table as a shared pointer
// under its numeric handle, holds its class and the queue of the thread that created it, and is
// looked up again by handle after its procedure has run. The table is read and changed under
// windowLock, a plain mutex that must not be taken twice, so functions copy what they need,
// release it, and only then send messages or call the presenter. Handles of other processes are
// answered through WindowService.
struct Table {
    std::unordered_map<uint64_t, std::shared_ptr<Window>> windows;
    std::map<std::string, std::shared_ptr<WindowClass>> classes; // by lower-case name
    std::vector<WNDPROC> controlProcs;
    ATOM nextAtom = 0xC000;
};

Table& table()
{
    static Table* t = new Table; // outlives every thread's exit handling
    return *t;
}

uint32_t processSalt()
{
    // Drawn once, so all handles of this process carry the same salt. A random 0 becomes 1, so the
    // salt field of a real handle is never 0.
    static const uint32_t salt = [] {
        std::random_device rd;
        uint32_t s = rd() & 0xFFFF;
        return s ? s : 1;
    }();
    return salt;
}

std::atomic<uint32_t> g_serial {1};

// Class names and titles compare without regard to case, the letters of
// 1252 included, as every other name of the layer does.
std::string foldName(const char* s)
{
    std::string out(s ? s : "");
    for (char& c : out)
        c = static_cast<char>(foldAnsi(static_cast<uint8_t>(c)));
    return out;
}

// Extra class and window bytes, read and written as LONG_PTR at an offset.
bool readSlot(const std::vector<uint8_t>& bytes, int32_t index, LONG_PTR* v)
{
    // The whole value must fit, not just its first byte: with an eight-byte LONG_PTR and 16 extra
    // bytes, index 8 is the last one accepted, and 9 fails because 9 + 8 > 16. Negative indexes
    // are turned away before the cast could make them huge.
    if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > bytes.size())
        return false;
    // Offsets need not be aligned for LONG_PTR, hence the copy instead of a cast pointer.
    std::memcpy(v, bytes.data() + index, sizeof *v);
    return true;
}

bool writeSlot(std::vector<uint8_t>& bytes, int32_t index, LONG_PTR value, LONG_PTR* old)
{
    // The read does the bounds check as well as fetching the old value, so a refused index leaves
    // the bytes untouched.
    if (!readSlot(bytes, index, old))
        return false;
    std::memcpy(bytes.data() + index, &value, sizeof value);
    return true;
}

// Top-level windows without WS_POPUP always have a caption, as there.
uint32_t effectiveStyle(uint32_t style)
{
    if (!(style & (WS_CHILD | WS_POPUP)))
        style |= WS_CAPTION;
    return style;
}

} // namespace

std::mutex& windowLock()
{
    // Allocated and never freed, so a thread that ends while static objects are being destroyed
    // can still lock it.
    static std::mutex* m = new std::mutex;
    return *m;
}

// Tests only the process id and the salt, not whether the window exists. A handle with this
// process id but a different salt counts as neither local nor remote.
bool isLocalHandle(HWND hwnd)
{
    auto v = reinterpret_cast<uint64_t>(hwnd);
    return (v >> 40) == static_cast<uint64_t>(getpid()) && ((v >> 24) & 0xFFFF) == processSalt();
}

bool isRemoteHandle(HWND hwnd)
{
    auto v = reinterpret_cast<uint64_t>(hwnd);
    uint64_t pid = v >> 40;
    // Judges the form of the value alone; whether the window exists has to be asked of
    // WindowService. The upper bound is the largest process id limit of 64-bit Linux, and a small
    // number such as 5 has process id 0 and is rejected.
    return pid != 0 && pid < (1u << 22) && pid != static_cast<uint64_t>(getpid());
}

// A window whose destruction has begun is still found, so its procedure can use the handle during
// WM_DESTROY and WM_NCDESTROY. Only the destroyed flag, set shortly before the entry is erased,
// hides it. The pointer is good only while the lock is held, as another thread may erase the entry
// afterwards.
Window* findLocked(HWND hwnd)
{
    if (!hwnd || !isLocalHandle(hwnd))
        return nullptr;
    auto& t = table();
    auto it = t.windows.find(reinterpret_cast<uint64_t>(hwnd));
    if (it == t.windows.end() || it->second->destroyed)
        return nullptr;
    return it->second.get();
}

Window* findOrFailLocked(HWND hwnd)
{
    Window* w = findLocked(hwnd);
    if (!w)
        setLastError(ERROR_INVALID_WINDOW_HANDLE);
    return w;
}

// Takes windowLock itself, so it must not be called with the lock held. The returned pointer keeps
// the queue object alive after the lock is released.
std::shared_ptr<ThreadQueue> ownerQueue(HWND hwnd)
{
    std::lock_guard lk(windowLock());
    Window* w = findOrFailLocked(hwnd);
    return w ? w->queue : nullptr;
}

std::shared_ptr<Window> findShared(HWND hwnd)
{
    std::lock_guard lk(windowLock());
    if (!findLocked(hwnd))
        return nullptr;
    // The lookup above has proved that the entry exists, so the index operator cannot insert an
    // empty one. The result keeps the object alive, but the window may be marked destroyed as soon
    // as the lock is released.
    return table().windows[reinterpret_cast<uint64_t>(hwnd)];
}

// Takes no lock itself although it walks the table, so the caller must hold windowLock.
std::vector<std::shared_ptr<Window>> windowsOfQueue(const ThreadQueue* q)
{
    std::vector<std::shared_ptr<Window>> out;
    for (auto& [h, w] : table().windows)
        if (w->queue.get() == q && !w->destroyed)
            out.push_back(w);
    // The hash table has no useful order. Process id and salt are the same in all local handles,
    // so sorting by handle sorts by serial, which is creation order until the serial wraps.
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a->handle < b->handle; });
    return out;
}

// Climbs parent links while the window is a child. If a parent is no longer found, the climb ends
// at the last window reached, which may then itself be a child.
Window* topLevelLocked(Window* w)
{
    while (w && (w->style & WS_CHILD) && w->parent) {
        Window* p = findLocked(w->parent);
        if (!p)
            break;
        w = p;
    }
    return w;
}

void markDestroyedOnThreadExit(ThreadQueue* q)
{
    // A thread that ends takes its windows with it, without calling their
    // procedures: the thread's objects are already going away.
    std::vector<uint64_t> gone;
    {
        std::lock_guard lk(windowLock());
        for (auto& [h, w] : table().windows)
            if (w->queue.get() == q && !w->destroyed) {
                w->destroyed = true;
                if (w->cls)
                    w->cls->liveWindows--;
                gone.push_back(h);
            }
        // Erased in a second pass, because erasing inside the range loop would invalidate its
        // iterator.
        for (uint64_t h : gone)
            table().windows.erase(h);
    }
    for (uint64_t h : gone)
        presenterDestroy(h);
}

void refreshMinMaxInfo(HWND hwnd)
{
    // The maximum fields are filled in before the call, so a procedure that ignores the message
    // leaves sensible values: a 1920 x 1080 screen gives a maximum tracking size of 1928 x 1088.
    // The minimum starts at 0, which means no limit, and is the only answer kept.
    MINMAXINFO mmi {};
    POINT screen = screenSize();
    mmi.ptMaxSize = screen;
    mmi.ptMaxTrackSize = {screen.x + 8, screen.y + 8};
    callProcedure(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    std::lock_guard lk(windowLock());
    // The procedure ran without the lock and may have destroyed the window, so it is looked up
    // anew.
    if (Window* w = findLocked(hwnd))
        w->minTrack = mmi.ptMinTrackSize;
}

// A null argument matches anything, while an empty title matches only windows with empty text.
// Titles are compared with the stored text, without sending WM_GETTEXT. Among several matches the
// lowest handle wins, and windows already being destroyed are passed over.
HWND findLocalWindow(const char* className, const char* title)
{
    std::string cls = foldName(className);
    std::string ttl = foldName(title);
    std::lock_guard lk(windowLock());
    std::vector<std::shared_ptr<Window>> all;
    for (auto& [h, w] : table().windows)
        if (!(w->style & WS_CHILD) && !w->destroying && !w->destroyed)
            all.push_back(w);
    std::sort(all.begin(), all.end(), [](auto& a, auto& b) { return a->handle < b->handle; });
    for (auto& w : all) {
        if (className && foldName(w->cls->name.c_str()) != cls)
            continue;
        if (title && foldName(w->text.c_str()) != ttl)
            continue;
        return reinterpret_cast<HWND>(w->handle);
    }
    return nullptr;
}

std::vector<HWND> localTopLevelWindows()
{
    std::lock_guard lk(windowLock());
    std::vector<HWND> out;
    // Hidden and owned windows are included; only children and windows on their way out are left
    // off.
    for (auto& [h, w] : table().windows)
        if (!(w->style & WS_CHILD) && !w->destroying && !w->destroyed)
            out.push_back(reinterpret_cast<HWND>(w->handle));
    std::sort(out.begin(), out.end());
    return out;
}

void markControlProcedure(WNDPROC proc)
{
    std::lock_guard lk(windowLock());
    auto& procs = table().controlProcs;
    if (std::find(procs.begin(), procs.end(), proc) == procs.end())
        procs.push_back(proc);
}

bool isControlWindow(HWND hwnd)
{
    std::lock_guard lk(windowLock());
    Window* w = findLocked(hwnd);
    if (!w)
        return false;
    const auto& procs = table().controlProcs;
    auto known = [&](WNDPROC p) { return std::find(procs.begin(), procs.end(), p) != procs.end(); };
    // Both procedures count: a control subclassed by the application is still known by its class
    // procedure, and a window subclassed onto a control by its own.
    return known(w->proc) || (w->cls && known(w->cls->wc.lpfnWndProc));
}

} // namespace platform::ui

namespace platform {

using namespace ui;

ATOM registerClass(const WNDCLASS& wc)
{
    // The limits checked here let later code cast the extra sizes to size_t and allocate them
    // without further tests. Refusing an empty name also means that a null class name, which
    // foldName turns into an empty string, never finds a class.
    if (!wc.lpszClassName || !*wc.lpszClassName || !wc.lpfnWndProc || wc.cbClsExtra < 0 || wc.cbWndExtra < 0
        || wc.cbClsExtra > 4096 || wc.cbWndExtra > 4096) {
        setLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard lk(windowLock());
    auto& t = table();
    // The folded name is the key, so "Edit" and "EDIT" are the same class; the spelling given here
    // is kept for getClassName.
    std::string key = foldName(wc.lpszClassName);
    if (t.classes.count(key)) {
        setLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto c = std::make_shared<WindowClass>();
    c->name = wc.lpszClassName;
    c->wc = wc;
    c->menuName = wc.lpszMenuName ? wc.lpszMenuName : "";
    // The caller's strings may not outlive this call, so the stored structure drops its pointers
    // to them and getClassInfo puts in pointers to the class's own copies.
    c->wc.lpszClassName = nullptr;
    c->wc.lpszMenuName = nullptr;
    c->classExtra.assign(static_cast<size_t>(wc.cbClsExtra), 0);
    t.classes[key] = c;
    return t.nextAtom++;
}

bool unregisterClass(const char* className, HINSTANCE)
{
    std::lock_guard lk(windowLock());
    auto& t = table();
    auto it = t.classes.find(foldName(className));
    if (it == t.classes.end()) {
        setLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return false;
    }
    // The count falls only at the end of a window's destruction, after WM_NCDESTROY has returned,
    // so a class cannot be removed from inside the last window's WM_DESTROY.
    if (it->second->liveWindows > 0) {
        setLastError(ERROR_CLASS_HAS_WINDOWS);
        return false;
    }
    t.classes.erase(it);
    return true;
}

bool getClassInfo(HINSTANCE, const char* className, WNDCLASS* out)
{
    std::lock_guard lk(windowLock());
    auto& t = table();
    auto it = t.classes.find(foldName(className));
    if (it == t.classes.end() || !out) {
        setLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return false;
    }
    *out = it->second->wc;
    // These pointers lead into the registered class, not into memory of the caller, and must not
    // be used once the class is unregistered.
    out->lpszClassName = it->second->name.c_str();
    out->lpszMenuName = it->second->menuName.empty() ? nullptr : it->second->menuName.c_str();
    return true;
}

LONG_PTR getClassLongPtr(HWND hwnd, int32_t index)
{
    std::lock_guard lk(windowLock());
    Window* w = findOrFailLocked(hwnd);
    if (!w)
        return 0;
    auto& c = *w->cls;
    switch (index) {
    case GCLP_HICON: return reinterpret_cast<LONG_PTR>(c.wc.hIcon);
    case GCLP_HCURSOR: return reinterpret_cast<LONG_PTR>(c.wc.hCursor);
    case GCLP_WNDPROC: return reinterpret_cast<LONG_PTR>(c.wc.lpfnWndProc);
    case GCL_STYLE: return static_cast<LONG_PTR>(c.wc.style);
    default:
        // An index that is none of the named ones is a byte offset into the class's extra bytes.
        if (LONG_PTR v; readSlot(c.classExtra, index, &v)) {
            return v;
        }
    }
    setLastError(ERROR_INVALID_PARAMETER);
    return 0;
}

// Changes the class record that all windows of the class share, not just this window. The previous
// value is returned, and 0 may be either that value or a failure.
LONG_PTR setClassLongPtr(HWND hwnd, int32_t index, LONG_PTR value)
{
    LONG_PTR old = 0;
    {
        std::lock_guard lk(windowLock());
        Window* w = findOrFailLocked(hwnd);
        if (!w)
            return 0;
        auto& c = *w->cls;
        switch (index) {
        case GCLP_HICON:
            old = reinterpret_cast<LONG_PTR>(c.wc.hIcon);
            c.wc.hIcon = reinterpret_cast<HICON>(value);
            break;
        case GCLP_HCURSOR:
            old = reinterpret_cast<LONG_PTR>(c.wc.hCursor);
            c.wc.hCursor = reinterpret_cast<HCURSOR>(value);
            // The class cursor shown now changes at once, not at the next move.
            replaceShownCursor(static_cast<uintptr_t>(old), static_cast<uintptr_t>(value));
            break;
        case GCL_STYLE:
            old = static_cast<LONG_PTR>(c.wc.style);
            c.wc.style = static_cast<UINT>(value);
            break;
        default:
            if (writeSlot(c.classExtra, index, value, &old)) {
                break;
            }
            setLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
    }
    // Reached after the inner scope has released the lock, and only when a value was really
    // changed.
    syncPresenter(hwnd);
    return old;
}

int getClassName(HWND hwnd, char* buffer, int bufferSize)
{
    std::string name;
    {
        std::lock_guard lk(windowLock());
        Window* w = findOrFailLocked(hwnd);
        if (!w)
            return 0;
        name = w->cls->name;
    }
    if (!buffer || bufferSize <= 0) {
        setLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // A long name is cut to leave room for the terminator: "Button" with a buffer of 4 gives "But"
    // and returns 3.
    size_t n = std::min(name.size(), static_cast<size_t>(bufferSize - 1));
    std::memcpy(buffer, name.data(), n);
    buffer[n] = 0;
    return static_cast<int>(n);
}

// First builds the window and enters it into the table under the lock, then sends its creation
// messages without it: WM_GETMINMAXINFO (top-level only), WM_NCCREATE, WM_CREATE, WM_SIZE,
// WM_MOVE, and last shows it if WS_VISIBLE was asked for. Any of these may destroy the window, so
// the result is null if it did not survive them.
HWND createWindowEx(uint32_t exStyle, const char* className, const char* title, uint32_t style,
    int32_t x, int32_t y, int32_t width, int32_t height, HWND parent, uintptr_t menuOrId,
    HINSTANCE instance, void* createParam)
{
    // The calling thread becomes the owner, and destroyWindow later accepts the window from that
    // thread only.
    auto queue = currentQueue();
    auto w = std::make_shared<Window>();
    HWND hwnd;
    {
        std::lock_guard lk(windowLock());
        auto& t = table();
        auto it = t.classes.find(foldName(className));
        if (it == t.classes.end()) {
            setLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        Window* p = parent ? findLocked(parent) : nullptr;
        // A parent that is given must be a live window of this process, and a child cannot do
        // without one. These tests come before anything is entered, so failure leaves nothing to
        // undo.
        if ((parent && !p) || ((style & WS_CHILD) && !p)) {
            setLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        // Only 24 bits fit into the handle. After 0xFFFFFF the masked serial is 0, which is
        // skipped for the next one, 1.
        uint32_t serial = g_serial++ & 0xFFFFFF;
        if (serial == 0)
            serial = g_serial++ & 0xFFFFFF;
        // For example, process id 1000 (0x3E8), salt 0xABCD and serial 1 give 0x3E8ABCD000001.
        w->handle = (static_cast<uint64_t>(getpid()) << 40) | (static_cast<uint64_t>(processSalt()) << 24) | serial;
        hwnd = reinterpret_cast<HWND>(w->handle);
        w->cls = it->second;
        w->queue = queue;
        // Copied for each window, so that replacing it through setWindowLongPtr subclasses this
        // window alone.
        w->proc = it->second->wc.lpfnWndProc;
        // Visibility is kept in the visible field, and getWindowLongPtr adds the bit back. The
        // window starts hidden, and the caller's style is consulted again at the end to show it.
        w->style = effectiveStyle(style) & ~WS_VISIBLE;
        w->exStyle = exStyle;
        w->instance = instance;
        w->text = title ? title : "";
        w->extra.assign(static_cast<size_t>(it->second->wc.cbWndExtra), 0);
        if (style & WS_CHILD) {
            w->parent = parent;
            w->id = menuOrId;
            p->children.push_back(hwnd);
        } else if (p) {
            // For a window that is not a child, the parent argument names an owner, which is
            // raised to a top-level window: passing a button makes the window that contains the
            // button the owner.
            w->owner = reinterpret_cast<HWND>(topLevelLocked(p)->handle);
        }
        POINT screen = screenSize();
        // A default x decides for both coordinates, so the y given is then ignored. Width and
        // height work the same way: on a 1920 x 1080 screen the default size is 1440 x 810.
        if (x == CW_USEDEFAULT) {
            x = (style & WS_CHILD) ? 0 : 26;
            y = (style & WS_CHILD) ? 0 : 26;
        }
        if (width == CW_USEDEFAULT) {
            width = std::max(screen.x * 3 / 4, 100);
            height = std::max(screen.y * 3 / 4, 100);
        }
        w->rect = {x, y, x + std::max(width, 0), y + std::max(height, 0)};
        w->restoreRect = w->rect;
        w->surface = std::make_shared<Surface>();
        if (!(style & WS_CHILD)) {
            RECT c = clientArea(*w);
            // At least one pixel each way, because a QImage with a zero side is a null image that
            // cannot be painted on.
            w->back = QImage(std::max(c.right - c.left, 1), std::max(c.bottom - c.top, 1), QImage::Format_RGB32);
            w->back.fill(0xFFFFFFFF);
        }
        it->second->liveWindows++;
        t.windows[w->handle] = w;
    }
    if (!(style & WS_CHILD))
        WindowService::instance().ensureListening();

    // Position and size are the resolved ones, never CW_USEDEFAULT and with negative sizes already
    // 0, whereas the style is the caller's own, WS_VISIBLE included.
    CREATESTRUCT cs;
    cs.lpCreateParams = createParam;
    cs.hInstance = instance;
    cs.hMenu = menuOrId;
    cs.hwndParent = parent;
    cs.cx = w->rect.right - w->rect.left;
    cs.cy = w->rect.bottom - w->rect.top;
    cs.x = w->rect.left;
    cs.y = w->rect.top;
    cs.style = style;
    cs.lpszName = title;
    cs.lpszClass = className;
    cs.dwExStyle = exStyle;

    // Comes before WM_NCCREATE, so a procedure must be able to answer WM_GETMINMAXINFO before it
    // has set up any data of its own for the window.
    if (!(style & WS_CHILD))
        refreshMinMaxInfo(hwnd);
    // WM_NCCREATE refuses with 0 but WM_CREATE with -1; a 0 from WM_CREATE means success. After a
    // refused WM_NCCREATE, WM_CREATE is not sent.
    if (!callProcedure(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))
        || callProcedure(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        destroyWindow(hwnd);
        // Set after the destruction, whose procedures may have changed the last error.
        setLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    RECT client;
    {
        std::lock_guard lk(windowLock());
        Window* lw = findLocked(hwnd);
        if (!lw)
            return nullptr; // destroyed by its own WM_CREATE
        lw->created = true;
        client = clientArea(*lw);
    }
    callProcedure(hwnd, WM_SIZE, SIZE_RESTORED, makeLParam(client.right - client.left, client.bottom - client.top));
    // For a child, clientArea is already in the parent's client coordinates, which WM_MOVE
    // reports. A top-level window reports the screen position of its client origin instead.
    POINT origin {client.left, client.top};
    if (!(style & WS_CHILD)) {
        origin = {0, 0};
        clientToScreen(hwnd, &origin);
    }
    callProcedure(hwnd, WM_MOVE, 0, makeLParam(origin.x, origin.y));
    if (style & WS_VISIBLE)
        showWindow(hwnd, (style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : SW_SHOW);
    return isWindow(hwnd) ? hwnd : nullptr;
}

// Also true for a window in the middle of its destruction. The lock is released before another
// process's window is asked about.
bool isWindow(HWND hwnd)
{
    {
        std::lock_guard lk(windowLock());
        if (findLocked(hwnd))
            return true;
    }
    if (isRemoteHandle(hwnd))
        return WindowService::instance().remoteInfo(hwnd, nullptr);
    return false;
}

namespace {

// Destroys owned windows first, then sends WM_DESTROY to the window, destroys its children, and
// sends WM_NCDESTROY. A parent thus hears WM_DESTROY before its children do and WM_NCDESTROY after
// them. Only then does the entry leave the table.
void destroyTree(HWND hwnd)
{
    std::vector<HWND> children, owned;
    {
        std::lock_guard lk(windowLock());
        Window* w = findLocked(hwnd);
        if (!w || w->destroying)
            return;
        // Set under the lock before any procedure runs, so a destroyWindow call from within
        // WM_DESTROY returns at once instead of starting a second round.
        w->destroying = true;
        // A copy, because each child removes itself from the parent's list as it goes.
        children = w->children;
        for (auto& [h, o] : table().windows)
            if (o->owner == hwnd && !o->destroying)
                owned.push_back(reinterpret_cast<HWND>(h));
    }
    for (HWND o : owned)
        destroyWindow(o);
    bool wasVisible = isWindowVisible(hwnd);
    // A visible window leaves the screen before its procedure starts to tear down its data. The
    // call at the end covers windows that were hidden here, so it can reach a handle already taken
    // from the presenter.
    if (wasVisible)
        presenterDestroy(reinterpret_cast<uint64_t>(hwnd));
    callProcedure(hwnd, WM_DESTROY, 0, 0);
    for (HWND c : children)
        destroyTree(c);
    callProcedure(hwnd, WM_NCDESTROY, 0, 0);

    std::shared_ptr<Window> keep;
    {
        std::lock_guard lk(windowLock());
        auto& t = table();
        auto it = t.windows.find(reinterpret_cast<uint64_t>(hwnd));
        if (it == t.windows.end())
            return;
        // Holds the object past the erase below, since its queue is still needed after the lock is
        // released.
        keep = it->second;
        keep->destroyed = true;
        keep->cls->liveWindows--;
        // A top-level window has a null parent, so nothing is found and this step is skipped. A
        // child leaves the parent's list before the area it covered is marked for drawing.
        if (Window* p = findLocked(keep->parent)) {
            p->children.erase(std::remove(p->children.begin(), p->children.end(), hwnd), p->children.end());
            if (keep->visible)
                uncoverLocked(*keep, keep->rect);
        }
        // The owner thread's focus, active window and capture must not go on naming a handle that
        // is about to disappear.
        auto& q = *keep->queue;
        if (q.focus == hwnd)
            q.focus = nullptr;
        if (q.active == hwnd)
            q.active = nullptr;
        if (q.capture == hwnd)
            q.capture = nullptr;
        t.windows.erase(it);
    }
    dropWindowFromQueues(hwnd, *keep->queue);
    presenterDestroy(reinterpret_cast<uint64_t>(hwnd));
}

} // namespace

bool destroyWindow(HWND hwnd)
{
    {
        std::lock_guard lk(windowLock());
        Window* w = findLocked(hwnd);
        if (!w) {
            // A window of another process is reported as access denied, not as an invalid handle;
            // so is one of another thread below.
            setLastError(isRemoteHandle(hwnd) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        if (w->queue->tid != currentThreadId()) {
            setLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        if (w->destroying)
            return true;
    }
    destroyTree(hwnd);
    return true;
}

LONG_PTR getWindowLongPtr(HWND hwnd, int32_t index)
{
    std::lock_guard lk(windowLock());
    Window* w = findOrFailLocked(hwnd);
    if (!w)
        return 0;
    switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>((w->style & WS_CHILD) ? w->parent : w->owner);
    case GWLP_ID: return static_cast<LONG_PTR>(w->id);
    case GWL_STYLE:
        // State is kept in separate fields, not in the stored style, and its bits are merged in
        // here: a shown, disabled window reports WS_VISIBLE and WS_DISABLED on top of its stored
        // bits.
        return static_cast<LONG_PTR>(w->style | (w->visible ? uint32_t(WS_VISIBLE) : 0u) | (w->enabled ? 0u : uint32_t(WS_DISABLED))
            | (w->maximized ? uint32_t(WS_MAXIMIZE) : 0u) | (w->minimized ? uint32_t(WS_MINIMIZE) : 0u));
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->exStyle);
    case GWLP_USERDATA: return w->userData;
    default:
        if (LONG_PTR v; readSlot(w->extra, index, &v)) {
            return v;
        }
    }
    setLastError(ERROR_INVALID_PARAMETER);
    return 0;
}

// Returns the previous value; since that may itself be 0, a return of 0 does not prove failure.
// Only owner and style changes reach the presenter, and only after the lock is released.
LONG_PTR setWindowLongPtr(HWND hwnd, int32_t index, LONG_PTR value)
{
    LONG_PTR old = 0;
    bool presentationChanged = false;
    {
        std::lock_guard lk(windowLock());
        Window* w = findOrFailLocked(hwnd);
        if (!w)
            return 0;
        switch (index) {
        case GWLP_WNDPROC:
            // Messages are delivered through this pointer, so null is refused and the old
            // procedure stays.
            if (!value) {
                setLastError(ERROR_INVALID_PARAMETER);
                return 0;
            }
            old = reinterpret_cast<LONG_PTR>(w->proc);
            w->proc = reinterpret_cast<WNDPROC>(value);
            break;
        case GWLP_HINSTANCE:
            old = reinterpret_cast<LONG_PTR>(w->instance);
            w->instance = reinterpret_cast<HINSTANCE>(value);
            break;
        case GWLP_ID:
            old = static_cast<LONG_PTR>(w->id);
            w->id = static_cast<uintptr_t>(value);
            break;
        case GWLP_USERDATA:
            old = w->userData;
            w->userData = value;
            break;
        case GWLP_HWNDPARENT:
            if (w->style & WS_CHILD) {
                setLastError(ERROR_INVALID_PARAMETER);
                return 0;
            }
            old = reinterpret_cast<LONG_PTR>(w->owner);
            // Any value that is not a live window of this process clears the owner, and the call
            // still succeeds.
            w->owner = findLocked(reinterpret_cast<HWND>(value)) ? reinterpret_cast<HWND>(value) : nullptr;
            presentationChanged = true;
            break;
        case GWL_STYLE: {
            old = static_cast<LONG_PTR>(w->style | (w->visible ? uint32_t(WS_VISIBLE) : 0u));
            uint32_t keepChild = w->style & WS_CHILD; // a window does not change its kind
            // The child bit comes from the present style, whatever the caller passes: a value of 0
            // leaves a child with WS_CHILD and gives a top-level window WS_CAPTION. State bits are
            // dropped, so this call neither shows, disables nor resizes a window.
            w->style = (effectiveStyle((static_cast<uint32_t>(value) & ~WS_CHILD) | keepChild)
                           & ~(WS_VISIBLE | WS_DISABLED | WS_MAXIMIZE | WS_MINIMIZE));
            presentationChanged = true;
            break;
        }
        case GWL_EXSTYLE:
            old = static_cast<LONG_PTR>(w->exStyle);
            w->exStyle = static_cast<uint32_t>(value);
            presentationChanged = true;
            break;
        default:
            if (writeSlot(w->extra, index, value, &old)) {
                break;
            }
            setLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
    }
    if (presentationChanged)
        syncPresenter(hwnd);
    return old;
}

HWND getParent(HWND hwnd)
{
    std::lock_guard lk(windowLock());
    Window* w = findOrFailLocked(hwnd);
    if (!w)
        return nullptr;
    // For a top-level window this is the owner. Null without an error means there is none; null
    // with ERROR_INVALID_WINDOW_HANDLE means the handle was bad.
    return (w->style & WS_CHILD) ? w->parent : w->owner;
}

HWND getWindowOwner(HWND hwnd)
{
    std::lock_guard lk(windowLock());
    Window* w = findLocked(hwnd);
    return w ? w->owner : nullptr;
}

bool isChild(HWND parent, HWND hwnd)
{
    std::lock_guard lk(windowLock());
    Window* w = findLocked(hwnd);
    // Follows parents to any depth and stops at the first window that is not a child, so ownership
    // does not count and a window is not its own child.
    while (w && (w->style & WS_CHILD)) {
        if (w->parent == parent)
            return true;
        w = findLocked(w->parent);
    }
    return false;
}

bool setWindowText(HWND hwnd, const char* text)
{
    if (!isWindow(hwnd)) {
        setLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // The text travels as a message, so the window's procedure decides what to do with it and may
    // refuse by returning 0. A null text is sent as an empty string.
    return sendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) != 0;
}

int getWindowText(HWND hwnd, char* buffer, int bufferSize)
{
    if (!buffer || bufferSize <= 0)
        return 0;
    // Done before the handle is checked, so the caller has a valid empty string even when the call
    // fails.
    buffer[0] = 0;
    if (!isWindow(hwnd) || isRemoteHandle(hwnd)) {
        setLastError(isRemoteHandle(hwnd) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return static_cast<int>(sendMessage(hwnd, WM_GETTEXT, static_cast<WPARAM>(bufferSize), reinterpret_cast<LPARAM>(buffer)));
}

int getWindowTextLength(HWND hwnd)
{
    if (!isWindow(hwnd) || isRemoteHandle(hwnd)) {
        setLastError(isRemoteHandle(hwnd) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return static_cast<int>(sendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

HWND findWindow(const char* className, const char* title)
{
    // Windows of this process take precedence; others are searched only when none here matches.
    if (HWND local = findLocalWindow(className, title))
        return local;
    return WindowService::instance().findRemote(className, title);
}

uint32_t getWindowThreadProcessId(HWND hwnd, uint32_t* processId)
{
    {
        std::lock_guard lk(windowLock());
        if (Window* w = findLocked(hwnd)) {
            if (processId)
                *processId = static_cast<uint32_t>(getpid());
            return w->queue->tid;
        }
    }
    if (isRemoteHandle(hwnd)) {
        uint32_t tid = 0;
        if (WindowService::instance().remoteInfo(hwnd, &tid)) {
            // The process id is read from the handle's upper bits; only the thread id has to come
            // from the other process.
            if (processId)
                *processId = static_cast<uint32_t>(reinterpret_cast<uint64_t>(hwnd) >> 40);
            return tid;
        }
    }
    // On failure both results are 0, so the caller never reads a leftover process id.
    if (processId)
        *processId = 0;
    setLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
}

} // namespace platform
