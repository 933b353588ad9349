/*
 * Runs a top-level reader window, from its creation through input and painting to its end.
 * create() hands the frame to the window procedure, which keeps it in the window's user data and
 * sends later messages to the frame's methods. A key is tried as a menu command first and as an
 * input event for the canvas second. create() has to come before showAndNavigate(), which uses the
 * window handle. Closing deletes both the ReaderWindow and the frame, so the frame must be on the
 * heap and must not be used afterwards.
 */
#include "reader/app/window/ReaderFrame.h"

#include "reader/app/support/ProgramFolder.h"
#include "reader/app/commands/ReaderController.h"
#include "reader/app/window/ReaderPreferences.h"
#include "reader/app/view/ReaderView.h"
#include "reader/app/window/ReaderWindow.h"

#include "foundation/ui/DialogHelpers.h"
#include "foundation/ui/Canvas.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/controls/ControlTypes.h"

using foundation::InputEvent;
using foundation::Point;

namespace reader {

// Passed by create() to createWindowEx as the owning instance, so it is expected to be set before
// the first window is made.
platform::HINSTANCE programInstance = nullptr;

namespace {

// Each half goes through int16_t to keep its sign, since a point can lie left of or above the
// origin. 0xFFF60014 gives x 20 and y -10; without the cast y would be 65526.
Point pointOf(platform::LPARAM lParam)
{
    return {int16_t(lParam & 0xFFFF), int16_t((lParam >> 16) & 0xFFFF)};
}

// The high bit of the key state means down; the low bit is only the toggle state and is masked
// out.
bool held(int32_t virtualKey) { return (platform::getKeyState(virtualKey) & 0x8000) != 0; }

} // namespace

// Looks the key up and picks one of its three codes from the modifiers. out is written only when
// the key is found.
bool frameKeyInput(uint32_t virtualKey, bool shift, bool ctrl, InputEvent& out)
{
    using namespace foundation;
    struct Entry {
        uint32_t key;
        // A negative control value means that Ctrl has no form of its own for the key.
        int32_t plain, shifted, control;
    };
    // Tab, Home and End take no Ctrl form: Shift alone decides.
    static const Entry table[] = {
        {platform::VK_BACK, INPUT_BACKSPACE, INPUT_BACKSPACE, INPUT_BACKSPACE},
        {platform::VK_TAB, INPUT_TAB, INPUT_SHIFT_TAB, -1},
        {platform::VK_RETURN, INPUT_ENTER, INPUT_ENTER, INPUT_ENTER},
        {platform::VK_ESCAPE, INPUT_ESCAPE, INPUT_ESCAPE, INPUT_ESCAPE},
        {platform::VK_SPACE, INPUT_SPACE, INPUT_SPACE, INPUT_SPACE},
        {platform::VK_PRIOR, INPUT_PAGE_UP, INPUT_PAGE_UP, INPUT_PAGE_UP},
        {platform::VK_NEXT, INPUT_PAGE_DOWN, INPUT_PAGE_DOWN, INPUT_PAGE_DOWN},
        {platform::VK_END, INPUT_END, INPUT_SHIFT_END, -1},
        {platform::VK_HOME, INPUT_HOME, INPUT_SHIFT_HOME, -1},
        {platform::VK_LEFT, INPUT_LEFT, INPUT_SHIFT_LEFT, INPUT_CTRL_LEFT},
        {platform::VK_UP, INPUT_UP, INPUT_SHIFT_UP, INPUT_CTRL_UP},
        {platform::VK_RIGHT, INPUT_RIGHT, INPUT_SHIFT_RIGHT, INPUT_CTRL_RIGHT},
        {platform::VK_DOWN, INPUT_DOWN, INPUT_SHIFT_DOWN, INPUT_CTRL_DOWN},
        {platform::VK_DELETE, INPUT_DELETE, INPUT_DELETE, INPUT_DELETE},
        {platform::VK_F23, INPUT_FIND, INPUT_FIND, INPUT_FIND},
    };
    for (const Entry& e : table) {
        if (e.key != virtualKey)
            continue;
        // Ctrl wins over Shift where it has a code: Ctrl+Shift+Left gives INPUT_CTRL_LEFT. With -1
        // the choice falls through to Shift, so Ctrl+Shift+Tab gives INPUT_SHIFT_TAB and Ctrl+Tab
        // gives INPUT_TAB.
        out.code = ctrl && e.control >= 0 ? e.control : shift ? e.shifted : e.plain;
        out.character = 0;
        return true;
    }
    return false;
}

// Ctrl has to match the entry exactly while Shift is ignored: Ctrl+Shift+O still runs 25, but
// Ctrl+F11 finds nothing. A plain letter also gives -1 and reaches the canvas later through
// WM_CHAR.
int32_t frameKeyCommand(uint32_t virtualKey, bool /*shift*/, bool ctrl)
{
    struct Entry {
        uint32_t key;
        bool ctrl;
        int32_t command;
    };
    // Ctrl+plus is Ctrl+= on the main keyboard, with or without Shift.
    static const Entry table[] = {
        {'O', true, 25},
        {'F', true, 4},
        {'G', true, 18},
        {'C', true, 50},
        {platform::VK_OEM_PLUS, true, 11},
        {platform::VK_ADD, true, 11},
        {platform::VK_OEM_MINUS, true, 12},
        {platform::VK_SUBTRACT, true, 12},
        {platform::VK_F1 + 10, false, 54},
    };
    for (const Entry& e : table)
        if (e.key == virtualKey && e.ctrl == ctrl)
            return e.command;
    return -1;
}

bool ReaderFrame::deliver(InputEvent event)
{
    if (!readerWindow || !readerWindow->canvas)
        return false;
    return readerWindow->canvas->onInput(event);
}

// Runs inside createWindowEx, before create() gets its handle back, so it relies on the window
// member that the procedure has just set.
void ReaderFrame::onCreate()
{
    platform::dragAcceptFiles(window, true);
    if (!readerWindow)
        return;
    if (readerWindow->canvas)
        readerWindow->canvas->setWindow(window);
    onSize();
}

void ReaderFrame::onClose()
{
    // Needs the handle, so it comes before window is cleared.
    platform::dragAcceptFiles(window, false);
    delete readerWindow;
    readerWindow = nullptr;
    window = nullptr;
    // No member may be touched after this; the window procedure goes on with its own copy of the
    // handle.
    delete this;
}

void ReaderFrame::onKeyDown(uint32_t virtualKey)
{
    const bool shift = held(platform::VK_SHIFT), ctrl = held(platform::VK_CONTROL);
    if (const int32_t command = frameKeyCommand(virtualKey, shift, ctrl); command >= 0) {
        if (readerWindow && readerWindow->controller)
            readerWindow->controller->runMenuCommand(command);
        // A key that has a command ends here even when no controller could run it, so the canvas
        // never sees it as input.
        return;
    }
    InputEvent event;
    if (frameKeyInput(virtualKey, shift, ctrl, event))
        deliver(event);
}

void ReaderFrame::onPaint()
{
    platform::PAINTSTRUCT paint{};
    // beginPaint also marks the area as painted. It is called even without a canvas, or Windows
    // would keep sending WM_PAINT.
    if (!platform::beginPaint(window, &paint))
        return;
    if (readerWindow && readerWindow->canvas) {
        const platform::RECT& r = paint.rcPaint;
        // Turns edges into position and size: 10, 20, 110, 70 becomes x 10, y 20, width 100,
        // height 50.
        const foundation::Rect dirty{r.left, r.top, r.right - r.left, r.bottom - r.top};
        foundation::Canvas* canvas = readerWindow->canvas;
        canvas->beginPaint(paint);
        // Nothing shown: no page paints the window, which has no brush of
        // its own; the background is filled under the bars.
        const ReaderView* view = readerWindow->view;
        if (view && !view->currentDocument() && !view->subView() && readerWindow->preferences) {
            const foundation::Color c = readerWindow->preferences->backgroundColour();
            canvas->beginDraw();
            if (canvas->surface())
                canvas->surface()->fillRect({r.left, r.top, r.right, r.bottom}, platform::createSolidBrush(c.value));
            canvas->endDraw();
        }
        canvas->paint(&dirty);
        // Ends the canvas's use of the paint structure before the platform call below releases its
        // device context.
        canvas->endPaint();
    }
    platform::endPaint(window, &paint);
}

void ReaderFrame::onButtonDown(const Point& p)
{
    if (readerWindow && readerWindow->canvas)
        readerWindow->canvas->onPointerDown(p);
}

void ReaderFrame::onButtonUp(const Point& p)
{
    if (readerWindow && readerWindow->canvas)
        readerWindow->canvas->onPointerUp(p);
}

void ReaderFrame::onMouseMove(bool leftHeld, const Point& p)
{
    if (readerWindow && readerWindow->canvas)
        readerWindow->canvas->onPointerMove(leftHeld, p);
}

void ReaderFrame::onDropFiles(platform::HDROP drop)
{
    char path[260];
    // The index 0xFFFFFFFF asks for the number of files. Only the first of several dropped files
    // is opened.
    if (platform::dragQueryFile(drop, 0xFFFFFFFF, nullptr, 0) > 0) {
        const platform::UINT n = platform::dragQueryFile(drop, 0, path, sizeof path);
        if (n > 0 && readerWindow && readerWindow->view)
            readerWindow->view->navigate(foundation::ByteString(path, n));
    }
    // Reached whether or not a file was opened, because it frees the memory Windows set aside for
    // the drop.
    platform::dragFinish(drop);
}

// Reads the size from the window instead of from WM_SIZE, since onCreate() and showAndNavigate()
// call it too and have no message to read. With resizeContent at 0 it does nothing.
void ReaderFrame::onSize()
{
    if (!resizeContent || !readerWindow || !readerWindow->controller)
        return;
    platform::RECT client{};
    platform::getClientRect(window, &client);
    readerWindow->controller->setBounds(
        {client.left, client.top, client.right - client.left, client.bottom - client.top});
    platform::invalidateRect(window, nullptr, true);
}

bool ReaderFrame::create(const foundation::Rect& rect, const char* title, bool resize, bool topmost)
{
    // Set before the window is made: createWindowEx calls onCreate(), whose onSize() already tests
    // it.
    resizeContent = resize ? 1 : 0;
    foundation::Rect r = rect;
    // An all-zero rectangle asks for the default place and size.
    if (r.x == 0 && r.y == 0 && r.width == 0 && r.height == 0)
        r = defaultWindowRect();
    // The last argument reaches WM_CREATE as lpCreateParams, which is how the procedure learns
    // which frame the window belongs to.
    platform::HWND made = platform::createWindowEx(0, READER_WINDOW_CLASS, title, platform::WS_OVERLAPPEDWINDOW, r.x,
                                                   r.y, r.width, r.height, nullptr, 0, programInstance, this);
    if (!made || !platform::isWindow(made))
        return false;
    // The flags keep position, size and activation as they are, so the four zeros are ignored.
    if (topmost)
        platform::setWindowPos(made, platform::HWND_TOPMOST, 0, 0, 0, 0,
                               platform::SWP_NOMOVE | platform::SWP_NOSIZE | platform::SWP_NOACTIVATE);
    if (readerWindow && readerWindow->canvas)
        readerWindow->canvas->setWindow(made);
    return true;
}

void ReaderFrame::setTitle(foundation::String& text)
{
    foundation::setWindowText(window, text);
}

// Opens the location, or whatever start(false) brings up for an empty one, and then shows the
// window. True means the window was shown, not that the location opened: falling back to the
// library also gives true.
bool ReaderFrame::showAndNavigate(const foundation::ByteString& location, bool maximise, bool noFallback)
{
    ReaderView* view = readerWindow ? readerWindow->view : nullptr;
    if (!view)
        return false;
    bool ok;
    if (!location.isEmpty())
        ok = view->start(true) && view->navigate(location);
    else
        ok = view->start(false);
    if (!ok) {
        // Leaves before showWindow, so a caller that wants no fallback gets false and no window is
        // brought up.
        if (noFallback)
            return false;
        view->navigate(foundation::ByteString::fromCString("oeb:library"));
    }
    // Nothing could be shown: the window still gets its bars, with the
    // library and the menus on them.
    if (!view->currentDocument() && !view->subView() && readerWindow->controller)
        readerWindow->controller->onDocumentOpened(nullptr);
    platform::showWindow(window, maximise ? platform::SW_SHOWMAXIMIZED : platform::SW_SHOW);
    // What the window shows gets its client area, whatever the skin set before.
    onSize();
    platform::updateWindow(window);
    return true;
}

// The frame is null for messages that arrive before WM_CREATE, such as the first WM_GETMINMAXINFO,
// and again once WM_CLOSE has cleared it; the cases test for that. A case that breaks still gets
// the default handling at the end, one that returns does not.
platform::LRESULT readerWindowProc(platform::HWND hwnd, platform::UINT message, platform::WPARAM wParam,
                                   platform::LPARAM lParam)
{
    using namespace platform;
    auto* frame = reinterpret_cast<ReaderFrame*>(getWindowLongPtr(hwnd, GWLP_USERDATA));
    switch (message) {
    case WM_CREATE: {
        const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
        frame = cs ? static_cast<ReaderFrame*>(cs->lpCreateParams) : nullptr;
        if (frame) {
            // Both the handle and the user data are set before onCreate(), which uses the handle
            // and can set off further messages for this frame.
            frame->window = hwnd;
            setWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(frame));
            frame->onCreate();
        }
        break;
    }
    case WM_SIZE:
        if (frame)
            frame->onSize();
        break;
    case WM_PAINT:
        if (!frame)
            break;
        frame->onPaint();
        return 1;
    case WM_CLOSE:
        if (frame) {
            frame->onClose();
            // The frame is already deleted here. Clearing the pointer lets the messages sent while
            // the default handling destroys the window find null instead.
            setWindowLongPtr(hwnd, GWLP_USERDATA, 0);
        }
        break;
    case WM_GETMINMAXINFO:
        if (!frame)
            break;
        frame->onGetMinMaxInfo(lParam);
        return 0;
    case WM_NCPAINT:
    case WM_NCACTIVATE:
        // The default border is suppressed only if the frame draws its own and reports it done;
        // the base class answers false.
        if (frame && frame->customFrame && frame->onNcPaint())
            return 1;
        break;
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONUP:
        // For these messages the point is in screen coordinates, unlike the client mouse messages
        // below, and wParam holds the hit code.
        if (frame && frame->customFrame && frame->onNcButton(pointOf(lParam), wParam))
            return 0;
        break;
    case WM_KEYDOWN:
        if (!frame)
            break;
        frame->onKeyDown(uint32_t(wParam));
        return 0;
    case WM_CHAR:
        if (!frame)
            break;
        // Ctrl+X arrives as character 24, X being the 24th letter. sendMessage closes at once, so
        // the frame is gone when it returns and the case must leave directly.
        if (wParam == 24) {
            sendMessage(hwnd, WM_CLOSE, 0, 0);
            return 0;
        }
        // Starts above the space: Backspace, Tab, Enter, Escape and Space also produce characters,
        // but onKeyDown() has already delivered them and they would count twice.
        if (wParam >= 33 && wParam <= 255)
            frame->deliver({foundation::INPUT_CHARACTER, uint16_t(wParam)});
        break;
    case WM_COMMAND:
        if (!frame)
            break;
        // The high word carries a control's notification. A changed edit field is passed on as a
        // character event with character 0.
        if (((wParam >> 16) & 0xFFFF) == EN_CHANGE)
            return frame->deliver({foundation::INPUT_CHARACTER, 0}) ? 1 : 0;
        if ((wParam & 0xFFFF) == COMMAND_CLOSE_WINDOW) {
            // Posted, not sent, so the window closes only after this message has been dealt with.
            postMessage(hwnd, WM_CLOSE, 0, 0);
            return 0;
        }
        break;
    case WM_MOUSEMOVE:
        if (frame)
            frame->onMouseMove((wParam & MK_LBUTTON) != 0, pointOf(lParam));
        break;
    case WM_LBUTTONDOWN:
    // Both buttons take the same path, so the canvas is not told which one was pressed.
    case WM_RBUTTONDOWN:
        if (frame)
            frame->onButtonDown(pointOf(lParam));
        break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
        if (frame)
            frame->onButtonUp(pointOf(lParam));
        break;
    // The high word is a signed distance: 120 pages up, while 0xFF88 is -120 and pages down. A
    // larger turn in one message still moves by one event.
    case WM_MOUSEWHEEL:
        if (!frame)
            break;
        // The sign decides: away from the user pages back.
        frame->deliver({int16_t((wParam >> 16) & 0xFFFF) > 0 ? foundation::INPUT_PAGE_UP : foundation::INPUT_PAGE_DOWN, 0});
        return 0;
    case WM_DROPFILES:
        if (!frame)
            break;
        frame->onDropFiles(reinterpret_cast<HDROP>(wParam));
        return 0;
    case MESSAGE_TOGGLE_FULL_SCREEN:
    case MESSAGE_LEAVE_FULL_SCREEN:
        if (!frame)
            break;
        // The argument is true only for the leave message; the toggle passes false.
        frame->setFullScreen(message == MESSAGE_LEAVE_FULL_SCREEN);
        return 1;
    default:
        break;
    }
    return defWindowProc(hwnd, message, wParam, lParam);
}

} // namespace reader
