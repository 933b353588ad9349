// The edit box's subclass keeps the keys that move through the reader's
// lists (Tab, Enter, Escape, paging, up and down) away from the control and
// hands them to the canvas; their characters would only beep or type.
#include "reader/app/view/InputControl.h"

#include "foundation/ui/DialogHelpers.h"
#include "foundation/ui/Canvas.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/controls/Controls.h"

namespace reader {

namespace {

// Every edit box is of the same class, so one previous procedure serves.
platform::WNDPROC previousEditProcedure = nullptr;

// Maps a virtual key to the canvas's input code; -1 leaves the key with the edit box, so typing,
// left, right, Home and End still work there.
int32_t inputCodeOfKey(uint32_t virtualKey)
{
    switch (virtualKey) {
    case platform::VK_TAB:
        // getKeyState sets the high bit while a key is held, so the mask tests Shift being down
        // now and ignores its low toggle bit.
        return (platform::getKeyState(platform::VK_SHIFT) & 0x8000) ? foundation::INPUT_SHIFT_TAB
                                                                     : foundation::INPUT_TAB;
    case platform::VK_RETURN: return foundation::INPUT_ENTER;
    case platform::VK_ESCAPE: return foundation::INPUT_ESCAPE;
    case platform::VK_PRIOR: return foundation::INPUT_PAGE_UP;
    case platform::VK_NEXT: return foundation::INPUT_PAGE_DOWN;
    case platform::VK_UP: return foundation::INPUT_UP;
    case platform::VK_DOWN: return foundation::INPUT_DOWN;
    default: return -1;
    }
}

// Runs in front of the control's own procedure. The canvas comes from the window's user data,
// which create fills before it installs this procedure; what is not handled here goes on to
// previousEditProcedure.
platform::LRESULT editProcedure(platform::HWND hwnd, platform::UINT message, platform::WPARAM wParam,
                                platform::LPARAM lParam)
{
    if (message == platform::WM_KEYDOWN) {
        const int32_t code = inputCodeOfKey(uint32_t(wParam));
        if (code >= 0) {
            // The canvas may close what owns the control: nothing of it is
            // touched afterwards.
            if (auto* canvas = reinterpret_cast<foundation::Canvas*>(
                    platform::getWindowLongPtr(hwnd, platform::GWLP_USERDATA))) {
                foundation::InputEvent event{code, 0};
                canvas->onInput(event);
            }
            // Returning without callWindowProc keeps the key from the edit box, and also avoids
            // using hwnd after the canvas may have closed it.
            return 0;
        }
    } else if (message == platform::WM_CHAR && (wParam == 9 || wParam == 13 || wParam == 27)) {
        // Tab (9), Enter (13) and Escape (27) also arrive as a separate character message, so
        // swallowing the key press alone would not be enough.
        return 0;
    }
    return platform::callWindowProc(previousEditProcedure, hwnd, message, wParam, lParam);
}

} // namespace

bool InputControl::create(int32_t controlId, int32_t kind, const foundation::Rect& rect,
                          foundation::Canvas* onCanvas)
{
    using namespace platform;
    const char* className = nullptr;
    uint32_t style = WS_CHILD | WS_VISIBLE;
    switch (kind) {
    case INPUT_CONTROL_EDIT:
        className = WC_EDIT;
        style |= WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
        break;
    case INPUT_CONTROL_COMBOBOX:
        className = WC_COMBOBOX;
        style |= CBS_DROPDOWNLIST;
        break;
    case INPUT_CONTROL_STATIC: className = WC_STATIC; break;
    default: return false;
    }
    // Kind and canvas are checked before destroy, so a refused call leaves an earlier control in
    // place. If createWindowEx fails later, the earlier one is already gone and window is null.
    if (!onCanvas || !onCanvas->window())
        return false;
    destroy();
    initCommonControls();
    HWND made = createWindowEx(0, className, "", style, rect.x, rect.y, rect.width, rect.height, onCanvas->window(),
                               uintptr_t(controlId), nullptr, nullptr);
    if (!made)
        return false;
    canvas = onCanvas;
    id = controlId;
    window = made;
    if (kind == INPUT_CONTROL_EDIT) {
        sendMessage(made, EM_LIMITTEXT, INPUT_CONTROL_TEXT_LIMIT, 0);
        // User data goes in before the procedure is swapped, so editProcedure finds its canvas
        // from its first message on.
        setWindowLongPtr(made, GWLP_USERDATA, LONG_PTR(onCanvas));
        previousEditProcedure = reinterpret_cast<WNDPROC>(setWindowLongPtr(made, GWLP_WNDPROC, LONG_PTR(&editProcedure)));
    }
    setFocus(made);
    return true;
}

void InputControl::setText(foundation::String& text)
{
    if (window && canvas)
        foundation::setDlgItemText(canvas->window(), id, text);
}

void InputControl::getText(foundation::String& out) const
{
    if (window && canvas)
        foundation::getDlgItemText(canvas->window(), id, out);
    else
        out.clear();
}

void InputControl::destroy()
{
    // Clearing window makes a second call harmless, which the destructor relies on, and turns
    // setText and getText into their no-control cases. canvas and id keep their values.
    if (window)
        platform::destroyWindow(window);
    window = nullptr;
}

} // namespace reader
