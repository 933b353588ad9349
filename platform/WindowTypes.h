// Handles, records and message numbers of the window system. Numbers keep
// their Windows values because they cross processes and are written in the
// callers' tables; the handles are our own.
#pragma once

#include <cstdint>
#include <climits>

namespace platform {

// The tags are only declared, so a handle can be compared and passed on but not dereferenced, and
// an HICON given where an HWND is expected does not compile.
struct WindowHandleTag;
struct DropHandleTag;
struct IconHandleTag;
struct CursorHandleTag;
struct InstanceHandleTag;
using HWND = WindowHandleTag*;
using HDROP = DropHandleTag*;
using HICON = IconHandleTag*;
using HCURSOR = CursorHandleTag*;
using HINSTANCE = InstanceHandleTag*;

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using LONG_PTR = intptr_t;
using UINT = uint32_t;
using ATOM = uint16_t;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, uintptr_t, uint32_t);

struct POINT {
    int32_t x = 0;
    int32_t y = 0;
};

// right and bottom lie one past the last pixel: getClientRect answers {0, 0, width, height}, so a
// width is right - left with no 1 added.
struct RECT {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

struct MSG {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    uint32_t time = 0;
    POINT pt;
};

struct WNDCLASS {
    UINT style = 0;
    WNDPROC lpfnWndProc = nullptr;
    int32_t cbClsExtra = 0;
    // Bytes reserved for each window of the class, reached through getWindowLongPtr and
    // setWindowLongPtr at offsets from 0 up.
    int32_t cbWndExtra = 0;
    HINSTANCE hInstance = nullptr;
    HICON hIcon = nullptr;
    HCURSOR hCursor = nullptr;
    uintptr_t hbrBackground = 0; // kept for the caller; nothing is erased with it
    const char* lpszMenuName = nullptr;
    const char* lpszClassName = nullptr;
};

struct CREATESTRUCT {
    void* lpCreateParams = nullptr;
    HINSTANCE hInstance = nullptr;
    uintptr_t hMenu = 0;
    HWND hwndParent = nullptr;
    // cy stands before cx and y before x, the Windows order, so a positional initialiser must list
    // the height first.
    int32_t cy = 0;
    int32_t cx = 0;
    int32_t y = 0;
    int32_t x = 0;
    uint32_t style = 0;
    const char* lpszName = nullptr;
    const char* lpszClass = nullptr;
    uint32_t dwExStyle = 0;
};

// lpData points to cbData bytes. Between processes only those bytes travel, so an address stored
// inside them means nothing to the receiver.
struct COPYDATASTRUCT {
    uintptr_t dwData = 0;
    uint32_t cbData = 0;
    const void* lpData = nullptr;
};

struct MINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
};

struct PAINTSTRUCT {
    HWND hwnd = nullptr;
    bool fErase = false;
    // The bounding rectangle of the update region, which can cover valid pixels too: small invalid
    // areas in two opposite corners give a rectangle over nearly the whole client area.
    RECT rcPaint;
};

// Messages.
enum : UINT {
    WM_NULL = 0x0000,
    WM_CREATE = 0x0001,
    WM_DESTROY = 0x0002,
    WM_MOVE = 0x0003,
    WM_SIZE = 0x0005,
    WM_ACTIVATE = 0x0006,
    WM_SETFOCUS = 0x0007,
    WM_KILLFOCUS = 0x0008,
    WM_ENABLE = 0x000A,
    WM_SETTEXT = 0x000C,
    WM_GETTEXT = 0x000D,
    WM_GETTEXTLENGTH = 0x000E,
    WM_PAINT = 0x000F,
    WM_CLOSE = 0x0010,
    // getMessage answers 0 for this one, which is what ends a message loop.
    WM_QUIT = 0x0012,
    WM_ERASEBKGND = 0x0014,
    WM_SHOWWINDOW = 0x0018,
    WM_ACTIVATEAPP = 0x001C,
    WM_SETCURSOR = 0x0020,
    WM_GETMINMAXINFO = 0x0024,
    WM_SETICON = 0x0080,
    WM_COPYDATA = 0x004A,
    WM_NCCREATE = 0x0081,
    WM_NCDESTROY = 0x0082,
    WM_NCHITTEST = 0x0084,
    WM_NCPAINT = 0x0085,
    WM_NCACTIVATE = 0x0086,
    // The six WM_NC mouse messages lie 0x160 below their client-area partners: 0x00A1 + 0x160 =
    // 0x0201, WM_LBUTTONDOWN.
    WM_NCMOUSEMOVE = 0x00A0,
    WM_NCLBUTTONDOWN = 0x00A1,
    WM_NCLBUTTONUP = 0x00A2,
    WM_NCLBUTTONDBLCLK = 0x00A3,
    WM_NCRBUTTONDOWN = 0x00A4,
    WM_NCRBUTTONUP = 0x00A5,
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    WM_CHAR = 0x0102,
    // The system key messages are the plain ones plus 4, in the same order: 0x0100 becomes 0x0104
    // and WM_CHAR 0x0102 becomes 0x0106.
    WM_SYSKEYDOWN = 0x0104,
    WM_SYSKEYUP = 0x0105,
    WM_SYSCHAR = 0x0106,
    WM_COMMAND = 0x0111,
    WM_SYSCOMMAND = 0x0112,
    WM_TIMER = 0x0113,
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_LBUTTONDBLCLK = 0x0203,
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205,
    WM_RBUTTONDBLCLK = 0x0206,
    WM_MBUTTONDOWN = 0x0207,
    WM_MBUTTONUP = 0x0208,
    WM_MOUSEWHEEL = 0x020A,
    WM_CAPTURECHANGED = 0x0215,
    WM_DROPFILES = 0x0233,
    // Private numbers start here and run below WM_APP. Those from WM_APP up must stay below
    // 0xC000, where registerWindowMessage begins to hand out its own.
    WM_USER = 0x0400,
    WM_APP = 0x8000,
};

// Window styles.
enum : uint32_t {
    // Zero, so it cannot be tested with &; a window is overlapped when neither WS_CHILD nor
    // WS_POPUP is set.
    WS_OVERLAPPED = 0x00000000,
    WS_MAXIMIZEBOX = 0x00010000,
    WS_MINIMIZEBOX = 0x00020000,
    WS_THICKFRAME = 0x00040000,
    WS_SYSMENU = 0x00080000,
    WS_DLGFRAME = 0x00400000,
    WS_BORDER = 0x00800000,
    // Two bits, WS_BORDER | WS_DLGFRAME. Test for a caption with (style & WS_CAPTION) ==
    // WS_CAPTION, since a plain border alone already makes the & nonzero.
    WS_CAPTION = 0x00C00000,
    WS_MAXIMIZE = 0x01000000,
    WS_CLIPCHILDREN = 0x02000000,
    WS_CLIPSIBLINGS = 0x04000000,
    WS_DISABLED = 0x08000000,
    WS_VISIBLE = 0x10000000,
    WS_MINIMIZE = 0x20000000,
    WS_CHILD = 0x40000000,
    // The top bit: held in an int32_t this style turns negative, so keep styles unsigned.
    WS_POPUP = 0x80000000,
    // WS_CAPTION, WS_SYSMENU, WS_THICKFRAME, WS_MINIMIZEBOX and WS_MAXIMIZEBOX together: C0 + 08 +
    // 04 + 02 + 01 = CF in the third byte.
    WS_OVERLAPPEDWINDOW = 0x00CF0000,
    // Extended styles are a separate set of bits for the exStyle argument. They overlap the plain
    // ones: WS_EX_APPWINDOW has the value of WS_THICKFRAME.
    WS_EX_TOPMOST = 0x00000008,
    WS_EX_ACCEPTFILES = 0x00000010,
    WS_EX_TOOLWINDOW = 0x00000080,
    WS_EX_WINDOWEDGE = 0x00000100,
    WS_EX_APPWINDOW = 0x00040000,
};

// Class styles.
enum : uint32_t {
    CS_VREDRAW = 0x0001,
    CS_HREDRAW = 0x0002,
    CS_DBLCLKS = 0x0008,
};

// Slots of getWindowLongPtr and getClassLongPtr.
enum : int32_t {
    // Named slots are negative so that they cannot collide with the offsets of extra window bytes,
    // which start at 0.
    GWLP_WNDPROC = -4,
    GWLP_HINSTANCE = -6,
    GWLP_HWNDPARENT = -8,
    GWLP_ID = -12,
    GWL_STYLE = -16,
    GWL_EXSTYLE = -20,
    GWLP_USERDATA = -21,
    GWL_USERDATA = -21,
    // Class slots are numbered apart from window slots: -12 is the cursor for getClassLongPtr but
    // the id for getWindowLongPtr, so the index must match the function.
    GCLP_HCURSOR = -12,
    GCLP_HICON = -14,
    GCLP_WNDPROC = -24,
    GCL_STYLE = -26,
};

// Show commands.
enum : int32_t {
    SW_HIDE = 0,
    SW_SHOWNORMAL = 1,
    SW_SHOWMINIMIZED = 2,
    SW_SHOWMAXIMIZED = 3,
    // The same value as SW_SHOWMAXIMIZED, so a switch cannot have a case for both.
    SW_MAXIMIZE = 3,
    SW_SHOWNOACTIVATE = 4,
    SW_SHOW = 5,
    SW_MINIMIZE = 6,
    SW_SHOWMINNOACTIVE = 7,
    SW_SHOWNA = 8,
    SW_RESTORE = 9,
    SW_SHOWDEFAULT = 10,
};

// WM_SIZE kinds.
enum : WPARAM {
    SIZE_RESTORED = 0,
    SIZE_MINIMIZED = 1,
    SIZE_MAXIMIZED = 2,
};

// setWindowPos flags.
enum : UINT {
    // The SWP_NO flags each switch off one part of the call, so 0 applies position, size and
    // stacking. SWP_NOSIZE | SWP_NOMOVE (0x0003) leaves cx, cy, x and y unused.
    SWP_NOSIZE = 0x0001,
    SWP_NOMOVE = 0x0002,
    SWP_NOZORDER = 0x0004,
    SWP_NOREDRAW = 0x0008,
    SWP_NOACTIVATE = 0x0010,
    SWP_FRAMECHANGED = 0x0020,
    SWP_SHOWWINDOW = 0x0040,
    SWP_HIDEWINDOW = 0x0080,
    SWP_NOOWNERZORDER = 0x0200,
};

// These are markers for the insertAfter argument, not windows. They are const and not constexpr
// because reinterpret_cast is not allowed in a constant expression. HWND_TOP equals a null handle.
inline const HWND HWND_TOP = reinterpret_cast<HWND>(0);
inline const HWND HWND_BOTTOM = reinterpret_cast<HWND>(1);
inline const HWND HWND_TOPMOST = reinterpret_cast<HWND>(-1);
inline const HWND HWND_NOTOPMOST = reinterpret_cast<HWND>(-2);
// The lowest int32_t, -2147483648, serves as a marker. Compare with it before doing arithmetic on
// a position or size, since negating it or subtracting from it overflows.
inline constexpr int32_t CW_USEDEFAULT = INT32_MIN;

// Hit-test codes of WM_NCHITTEST.
enum : LRESULT {
    HTERROR = -2,
    HTTRANSPARENT = -1,
    HTNOWHERE = 0,
    HTCLIENT = 1,
    HTCAPTION = 2,
    HTSYSMENU = 3,
    HTMENU = 5,
    HTMINBUTTON = 8,
    HTMAXBUTTON = 9,
    // The eight edges and corners run without a gap from 10 to 17, so one range test from HTLEFT
    // to HTBOTTOMRIGHT finds them all.
    HTLEFT = 10,
    HTRIGHT = 11,
    HTTOP = 12,
    HTTOPLEFT = 13,
    HTTOPRIGHT = 14,
    HTBOTTOM = 15,
    HTBOTTOMLEFT = 16,
    HTBOTTOMRIGHT = 17,
    HTBORDER = 18,
    HTCLOSE = 20,
};

// Key and button flags of mouse messages.
enum : WPARAM {
    // Bits that combine: the left button held with Control gives 0x0001 | 0x0008 = 0x0009, so test
    // with & and not with ==.
    MK_LBUTTON = 0x0001,
    MK_RBUTTON = 0x0002,
    MK_SHIFT = 0x0004,
    MK_CONTROL = 0x0008,
    MK_MBUTTON = 0x0010,
};

// WM_ACTIVATE states and WM_SYSCOMMAND codes.
enum : WPARAM {
    // Two unrelated sets share this enum; the message tells which applies.
    WA_INACTIVE = 0,
    WA_ACTIVE = 1,
    WA_CLICKACTIVE = 2,
    SC_MOVE = 0xF010,
    SC_MINIMIZE = 0xF020,
    SC_MAXIMIZE = 0xF030,
    SC_CLOSE = 0xF060,
    SC_RESTORE = 0xF120,
};

// peekMessage flags.
enum : UINT {
    // Zero, the absence of PM_REMOVE: the message stays queued, and a loop that peeks this way
    // meets it again until something takes it out.
    PM_NOREMOVE = 0x0000,
    PM_REMOVE = 0x0001,
    PM_NOYIELD = 0x0002,
};

// msgWaitForMultipleObjects wake masks (every kind of input wakes the wait).
enum : UINT {
    QS_ALLINPUT = 0x04FF,
};

// sendMessageTimeout flags.
enum : UINT {
    SMTO_NORMAL = 0x0000,
    SMTO_BLOCK = 0x0001,
    SMTO_ABORTIFHUNG = 0x0002,
};

// Screen metrics.
enum : int32_t {
    SM_CXSCREEN = 0,
    SM_CYSCREEN = 1,
    SM_CXVSCROLL = 2,
    SM_CYHSCROLL = 3,
    SM_CYCAPTION = 4,
    SM_CXBORDER = 5,
    SM_CYBORDER = 6,
    SM_CXDLGFRAME = 7,
    SM_CYDLGFRAME = 8,
    // The indexes have gaps (9 and 10 here, 18 to 27 further down), so they cannot be used to step
    // through a dense table.
    SM_CXICON = 11,
    SM_CYICON = 12,
    SM_CXCURSOR = 13,
    SM_CYCURSOR = 14,
    SM_CYMENU = 15,
    SM_CXFULLSCREEN = 16,
    SM_CYFULLSCREEN = 17,
    SM_CXMIN = 28,
    SM_CYMIN = 29,
    SM_CXFRAME = 32,
    SM_CYFRAME = 33,
    SM_CXDOUBLECLK = 36,
    SM_CYDOUBLECLK = 37,
    SM_CMOUSEBUTTONS = 43,
    SM_CXSMICON = 49,
    SM_CYSMICON = 50,
};

// Virtual keys used by name in the callers; letters and digits are their
// ASCII capitals, function keys VK_F1 + n.
enum : uint32_t {
    VK_LBUTTON = 0x01,
    VK_RBUTTON = 0x02,
    VK_MBUTTON = 0x04,
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_RETURN = 0x0D,
    VK_SHIFT = 0x10,
    VK_CONTROL = 0x11,
    VK_MENU = 0x12,
    VK_PAUSE = 0x13,
    VK_CAPITAL = 0x14,
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    // From here to VK_DELETE the codes coincide with ASCII punctuation but are keys: 0x2E is
    // Delete, while the '.' key is VK_OEM_PERIOD. Characters come from WM_CHAR.
    VK_PRIOR = 0x21,
    VK_NEXT = 0x22,
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_SNAPSHOT = 0x2C,
    VK_INSERT = 0x2D,
    VK_DELETE = 0x2E,
    VK_LWIN = 0x5B,
    VK_APPS = 0x5D,
    // The other keypad digits follow by addition: 9 is 0x69, just before VK_MULTIPLY.
    VK_NUMPAD0 = 0x60,
    VK_MULTIPLY = 0x6A,
    VK_ADD = 0x6B,
    VK_SUBTRACT = 0x6D,
    VK_DECIMAL = 0x6E,
    VK_DIVIDE = 0x6F,
    // n counts from 0, so F10 is 0x70 + 9 = 0x79 and F24 is 0x70 + 23 = 0x87.
    VK_F1 = 0x70,
    VK_F10 = 0x79,
    VK_F23 = 0x86,
    VK_F24 = 0x87,
    VK_NUMLOCK = 0x90,
    VK_SCROLL = 0x91,
    VK_OEM_1 = 0xBA,
    VK_OEM_PLUS = 0xBB,
    VK_OEM_COMMA = 0xBC,
    VK_OEM_MINUS = 0xBD,
    VK_OEM_PERIOD = 0xBE,
    VK_OEM_2 = 0xBF,
    VK_OEM_3 = 0xC0,
    VK_OEM_4 = 0xDB,
    VK_OEM_5 = 0xDC,
    VK_OEM_6 = 0xDD,
    VK_OEM_7 = 0xDE,
};

// Cursors of loadCursor.
enum : uintptr_t {
    IDC_ARROW = 32512,
    IDC_IBEAM = 32513,
    IDC_WAIT = 32514,
    IDC_CROSS = 32515,
    IDC_SIZEALL = 32646,
    IDC_SIZENWSE = 32642,
    IDC_SIZENESW = 32643,
    IDC_SIZEWE = 32644,
    IDC_SIZENS = 32645,
    IDC_NO = 32648,
    IDC_HAND = 32649,
};

// Window-system errors in the last-error code.
inline constexpr uint32_t ERROR_INVALID_WINDOW_HANDLE = 1400;
// These codes share the namespace and the uint32_t type of those in platform/LastError.h, so a
// name may stand in only one of the two headers.
inline constexpr uint32_t ERROR_CANNOT_FIND_WND_CLASS = 1407;
inline constexpr uint32_t ERROR_CLASS_ALREADY_EXISTS = 1410;
inline constexpr uint32_t ERROR_CLASS_HAS_WINDOWS = 1412;

// Bits above the low 32 are ignored by all four readers: 0x00500014 gives 20 here and 80 from
// hiWord.
inline constexpr uint16_t loWord(uintptr_t v) { return static_cast<uint16_t>(v & 0xFFFF); }
inline constexpr uint16_t hiWord(uintptr_t v) { return static_cast<uint16_t>((v >> 16) & 0xFFFF); }
// For values that may be negative, such as a mouse position left of the client area: 0xFFFB reads
// as -5 here but as 65531 through loWord.
inline constexpr int16_t signedLoWord(uintptr_t v) { return static_cast<int16_t>(v & 0xFFFF); }
// A wheel turn of -120 arrives as 0xFF88, which hiWord would read as 65416.
inline constexpr int16_t signedHiWord(uintptr_t v) { return static_cast<int16_t>((v >> 16) & 0xFFFF); }
// Each half keeps 16 bits, so 70000 is stored as 4464. Without the mask on lo, a negative lo would
// set the upper bits and overwrite hi: (-5, 10) must give 0x000AFFFB.
inline constexpr LPARAM makeLParam(int32_t lo, int32_t hi)
{
    // Going through uint32_t leaves the upper half of a 64-bit LPARAM zero, so (-1, -1) gives
    // 4294967295 there and not -1. Read signs from the halves, not from the whole value.
    return static_cast<LPARAM>((static_cast<uint32_t>(hi & 0xFFFF) << 16) | static_cast<uint32_t>(lo & 0xFFFF));
}
// The same packing for the unsigned type: (MK_LBUTTON, -120) gives 0xFF880001, which loWord and
// signedHiWord take apart again.
inline constexpr WPARAM makeWParam(int32_t lo, int32_t hi)
{
    return static_cast<WPARAM>((static_cast<uint32_t>(hi & 0xFFFF) << 16) | static_cast<uint32_t>(lo & 0xFFFF));
}

} // namespace platform
