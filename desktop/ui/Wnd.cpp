/*
 * Ties C++ objects to platform windows and gives them drawing, pictures, cursors and the message
 * loop. Create passes the object along as the creation parameter; procedure stores it in the
 * window's user data at WM_NCCREATE, sends later messages to the virtual WindowProc, and undoes
 * the link at WM_NCDESTROY. FromHandle reads the same user data. CWindowDC wraps the window's back
 * buffer for the length of one drawing step.
 */
#include "desktop/ui/Wnd.h"

#include "desktop/ui/DesktopArt.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/controls/ControlTypes.h"
#include "platform/gfx/Bitmap.h"

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace desktop {

using namespace platform;

namespace {

constexpr const char* kClassName = "QuilloxDesktopWnd";

} // namespace

CWnd::~CWnd()
{
    // When this runs the derived part is already gone, so messages sent during the destruction
    // reach CWnd::WindowProc and not an override; a derived class that releases things in
    // WM_DESTROY needs its window destroyed earlier.
    DestroyWindow();
}

bool CWnd::Create(const char* text, uint32_t style, const RECT& rect, HWND parent, int id, uint32_t exStyle)
{
    // Runs once per process; the result is kept, so a failed registration makes later calls fail
    // too.
    static const bool registered = [] {
        WNDCLASS wc;
        wc.lpfnWndProc = &CWnd::procedure;
        wc.lpszClassName = kClassName;
        return registerClass(wc) != 0;
    }();
    if (!registered || m_hWnd)
        return false;
    if (parent)
        style |= WS_CHILD;
    // m_hWnd is not set from the result: procedure sets it during this call, so WM_CREATE handlers
    // can already use it. The rectangle's edges become a size, so 30 to 62 gives 32.
    return createWindowEx(exStyle, kClassName, text ? text : "", style, rect.left, rect.top,
               rect.right - rect.left, rect.bottom - rect.top, parent, static_cast<uintptr_t>(id), nullptr, this)
        != nullptr;
}

void CWnd::DestroyWindow()
{
    if (m_hWnd && isWindow(m_hWnd))
        destroyWindow(m_hWnd);
    m_hWnd = nullptr;
}

HWND CWnd::GetParent() const
{
    return m_hWnd ? getParent(m_hWnd) : nullptr;
}

int CWnd::GetDlgCtrlID() const
{
    return m_hWnd ? static_cast<int>(getWindowLongPtr(m_hWnd, GWLP_ID)) : 0;
}

RECT CWnd::GetClientRect() const
{
    RECT r;
    if (m_hWnd)
        getClientRect(m_hWnd, &r);
    return r;
}

void CWnd::Invalidate()
{
    if (m_hWnd)
        invalidateRect(m_hWnd, nullptr, true);
}

void CWnd::ShowWindow(int command)
{
    if (m_hWnd)
        platform::showWindow(m_hWnd, command);
}

bool CWnd::IsWindowVisible() const
{
    return m_hWnd && isWindowVisible(m_hWnd);
}

void CWnd::EnableWindow(bool enable)
{
    if (m_hWnd)
        enableWindow(m_hWnd, enable);
}

bool CWnd::IsWindowEnabled() const
{
    return m_hWnd && isWindowEnabled(m_hWnd);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return m_hWnd ? sendMessage(m_hWnd, message, wParam, lParam) : 0;
}

LRESULT CWnd::NotifyParent(int32_t code)
{
    HWND parent = GetParent();
    if (!parent)
        return 0;
    NMHDR hdr;
    hdr.hwndFrom = m_hWnd;
    hdr.idFrom = static_cast<uintptr_t>(GetDlgCtrlID());
    hdr.code = code;
    // Sent rather than posted, so hdr on the stack stays valid until the parent has answered.
    return sendMessage(parent, WM_NOTIFY, hdr.idFrom, reinterpret_cast<LPARAM>(&hdr));
}

CWnd* CWnd::FromHandle(HWND hwnd)
{
    if (!hwnd)
        return nullptr;
    char name[64] = {};
    // User data of another class could hold anything, so the class name is compared before the
    // value is taken for an object.
    if (getClassName(hwnd, name, sizeof name) <= 0 || std::strcmp(name, kClassName) != 0)
        return nullptr;
    return reinterpret_cast<CWnd*>(getWindowLongPtr(hwnd, GWLP_USERDATA));
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    return Default(message, wParam, lParam);
}

LRESULT CWnd::Default(UINT message, WPARAM wParam, LPARAM lParam)
{
    return defWindowProc(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<CWnd*>(getWindowLongPtr(hwnd, GWLP_USERDATA));
    if (!self && message == WM_NCCREATE) {
        self = static_cast<CWnd*>(reinterpret_cast<CREATESTRUCT*>(lParam)->lpCreateParams);
        self->m_hWnd = hwnd;
        setWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    if (!self)
        return defWindowProc(hwnd, message, wParam, lParam);
    const LRESULT result = self->WindowProc(message, wParam, lParam);
    // The link is cut after WindowProc has run, so the object still has its handle for the last
    // message. An override must not delete its object there, as self is written to afterwards.
    if (message == WM_NCDESTROY) {
        setWindowLongPtr(hwnd, GWLP_USERDATA, 0);
        self->m_hWnd = nullptr;
    }
    return result;
}

CWindowDC::CWindowDC(HWND hwnd, Mode mode) : hwnd_(hwnd), mode_(mode)
{
    if (mode_ == Paint)
        beginPaint(hwnd_, &ps_);
    BackBuffer bb;
    if (windowBackBuffer(hwnd_, &bb) && bb.bits) {
        auto target = Bitmap::wrap(reinterpret_cast<uint32_t*>(bb.bits), bb.width, bb.height, bb.stride);
        surface_ = std::make_unique<Surface>(target, PixelPoint{bb.origin.x, bb.origin.y},
            PixelRect{bb.clip.left, bb.clip.top, bb.clip.right, bb.clip.bottom});
    }
}

CWindowDC::~CWindowDC()
{
    surface_.reset();
    if (mode_ == Paint)
        endPaint(hwnd_, &ps_);
    else if (mode_ == Draw)
        presentWindow(hwnd_, nullptr);
}

std::shared_ptr<Bitmap> LoadBitmap(int id)
{
    for (size_t i = 0; i < art::kBitmapCount; ++i) {
        const auto& b = art::kBitmaps[i];
        if (b.id != id)
            continue;
        auto bitmap = Bitmap::createCompatible(b.width, b.height);
        if (!bitmap)
            return nullptr;
        // Copied row by row because the target's rows may be spaced wider than the tightly packed
        // source, which has four bytes to a pixel.
        for (int32_t y = 0; y < b.height; ++y)
            std::memcpy(bitmap->row32(y), b.pixels + size_t(y) * b.width, size_t(b.width) * 4);
        return bitmap;
    }
    return nullptr;
}

HCURSOR LoadCursor(int id)
{
    static std::mutex m;
    static std::map<int, HCURSOR> made;
    // Held through the creation, so two threads asking for the same id cannot make it twice.
    std::lock_guard lk(m);
    if (auto it = made.find(id); it != made.end())
        return it->second;
    auto bitmap = LoadBitmap(id);
    if (!bitmap)
        return nullptr;
    std::vector<uint32_t> pixels;
    int32_t hotX = -1, hotY = 0;
    for (int32_t y = 0; y < bitmap->height(); ++y)
        for (int32_t x = 0; x < bitmap->width(); ++x) {
            const uint32_t p = bitmap->row32(y)[x];
            // Rows are scanned from the top, each from the left, and the first pixel with a
            // non-zero alpha byte wins; hotX of -1 means none found yet, and a wholly transparent
            // picture ends up with (0, 0).
            if (hotX < 0 && (p >> 24) != 0)
                hotX = x, hotY = y;
            pixels.push_back(p);
        }
    HCURSOR cursor = createCursorFromPixels(bitmap->width(), bitmap->height(), hotX < 0 ? 0 : hotX, hotY, pixels.data());
    made[id] = cursor;
    return cursor;
}

std::unique_ptr<Surface> BitmapSurface(const std::shared_ptr<Bitmap>& bitmap)
{
    auto dc = Surface::createCompatible();
    if (dc && bitmap)
        dc->selectBitmap(bitmap);
    return dc;
}

int RunMessageLoop()
{
    MSG msg;
    // Zero stands for WM_QUIT and a negative answer for an error; both end the loop.
    while (getMessage(&msg, nullptr, 0, 0) > 0) {
        translateMessage(&msg);
        dispatchMessage(&msg);
    }
    return static_cast<int>(msg.wParam);
}

} // namespace desktop
