// The least window-object layer the manager's windows stand on: an object
// bound to one platform window of the manager's own class, whose procedure
// hands every message to the object's WindowProc; child creation, the
// control id, painting through the back buffer and the message loop.
#pragma once

#include "platform/WindowTypes.h"
#include "platform/gfx/Surface.h"

#include <memory>
#include <string>

namespace desktop {

class CWnd {
public:
    CWnd() = default;
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // A window of the manager's class; a child when parent is given (id is
    // then its control id), else a top-level window at screen coordinates.
    bool Create(const char* text, uint32_t style, const platform::RECT& rect, platform::HWND parent, int id,
        uint32_t exStyle = 0);
    void DestroyWindow();

    platform::HWND GetSafeHwnd() const { return m_hWnd; }
    platform::HWND GetParent() const;
    int GetDlgCtrlID() const;
    platform::RECT GetClientRect() const;
    void Invalidate();
    void ShowWindow(int command);
    bool IsWindowVisible() const;
    void EnableWindow(bool enable);
    bool IsWindowEnabled() const;
    platform::LRESULT SendMessage(platform::UINT message, platform::WPARAM wParam = 0, platform::LPARAM lParam = 0);
    // Sends the parent WM_NOTIFY with this window, its id and the code.
    platform::LRESULT NotifyParent(int32_t code);

    // The object a window of the manager's class belongs to (null for others).
    static CWnd* FromHandle(platform::HWND hwnd);

    platform::HWND m_hWnd = nullptr;

protected:
    // Every message of the window; the default is the platform's procedure.
    virtual platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT Default(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam);

private:
    static platform::LRESULT procedure(
        platform::HWND hwnd, platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam);
};

// A surface on a window's back buffer in its client coordinates: inside a
// paint bracket (WM_PAINT), outside one (shown when it goes), or for
// WM_ERASEBKGND, which arrives inside the bracket.
class CWindowDC {
public:
    enum Mode { Draw, Paint, Erase };
    explicit CWindowDC(platform::HWND hwnd, Mode mode = Draw);
    ~CWindowDC();
    CWindowDC(const CWindowDC&) = delete;
    CWindowDC& operator=(const CWindowDC&) = delete;
    // Null when the window has no back buffer (not shown anywhere yet).
    platform::Surface* operator->() const { return surface_.get(); }
    platform::Surface* get() const { return surface_.get(); }

private:
    platform::HWND hwnd_;
    Mode mode_;
    platform::PAINTSTRUCT ps_;
    std::unique_ptr<platform::Surface> surface_;
};

// A bitmap the build made for the manager (null for an unknown id).
std::shared_ptr<platform::Bitmap> LoadBitmap(int id);
// A cursor made once from a built picture; its hot spot is the top-most
// drawn pixel (the tip of the hand). Null for an unknown id.
platform::HCURSOR LoadCursor(int id);
// The hand the manager's buttons and tabs show.
inline constexpr int IDC_HAND_CURSOR = 155;
// A memory surface holding a bitmap, for blits.
std::unique_ptr<platform::Surface> BitmapSurface(const std::shared_ptr<platform::Bitmap>& bitmap);

// Runs the thread's message loop until WM_QUIT; answers its exit code.
int RunMessageLoop();

} // namespace desktop
