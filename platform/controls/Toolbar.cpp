// Toolbar: a row of buttons with command ids and states (enabled, checked,
// pressed, hidden, indeterminate), each with an image of the strip and a
// label of the string list below it. A click on an enabled button sends
// WM_COMMAND with its command id to the parent; with TBSTYLE_TOOLTIPS the
// parent is asked for a button's tip (TTN_NEEDTEXT) when the pointer
// comes to rest on it.
#include "platform/controls/ControlState.h"
#include "platform/controls/ToolTipShow.h"
#include "platform/gfx/Bitmap.h"

#include <algorithm>
#include <string>

namespace platform::controls {

namespace {

// Limits on what messages may add; kMaxStringList bounds the bytes walked in one TB_ADDSTRING
// list.
constexpr size_t kMaxButtons = 1024;
constexpr size_t kMaxStrings = 1024;
constexpr size_t kMaxStringList = 64 * 1024;
// The label line under a button's image, and the width a label's character
// takes (the toolbar's font is the dialog font).
constexpr int32_t kLabelHeight = 14;
constexpr int32_t kLabelCharWidth = 7;

// pressed and hover are indexes into buttons, with -1 for none. strip is borrowed: nothing here
// deletes it, so the bitmap has to stay alive while WM_PAINT can still use it. width and height
// are the size asked for, which buttonSize enlarges once there are strings.
struct ToolbarState final : ControlBase {
    std::vector<TBBUTTON> buttons;
    std::vector<std::string> strings;
    int32_t width = 24, height = 22;
    int32_t bitmapWidth = 16, bitmapHeight = 15;
    int32_t pressed = -1;
    int32_t hover = -1;
    HWND tooltips = nullptr;
    Bitmap* strip = nullptr;
    int32_t stripImages = 0;
};

// The button's label: a text of its own, or its entry of the string list.
std::string labelOf(const ToolbarState& st, const TBBUTTON& b)
{
    if (b.fsStyle & TBSTYLE_SEP)
        return std::string();
    // A value above 0xFFFF is taken as a pointer to a text, a smaller one as an index. The pointer
    // stays in the stored button and is read again for each layout and paint, so the caller's text
    // must live as long as the button does.
    if (b.iString > 0xFFFF)
        return boundedText(reinterpret_cast<const char*>(b.iString), 256);
    // A negative index, or one past the end of the list, gives an empty label.
    return b.iString >= 0 && size_t(b.iString) < st.strings.size() ? st.strings[size_t(b.iString)] : std::string();
}

// With labels, buttons grow to hold the image with the label below it and
// the widest label, as there.
POINT buttonSize(const ToolbarState& st)
{
    POINT size {st.width, st.height};
    if (st.strings.empty())
        return size;
    // One width serves the whole row, so the longest label sets it, and hidden buttons count here
    // too.
    size_t widest = 0;
    for (const TBBUTTON& b : st.buttons)
        widest = std::max(widest, labelOf(st, b).size());
    // With the default sizes and a longest label of 5 characters, x is the largest of 24, 16 + 7 =
    // 23 and 5 * 7 + 8 = 43, so 43; y is the larger of 22 and 15 + 7 + 14 = 36, so 36.
    size.x = std::max({size.x, st.bitmapWidth + 7, int32_t(widest) * kLabelCharWidth + 8});
    size.y = std::max(size.y, st.bitmapHeight + 7 + kLabelHeight);
    return size;
}

// size: buttonSize(st), taken once by callers that walk the buttons.
RECT buttonRect(const ToolbarState& st, size_t i, POINT size)
{
    // Buttons lie edge to edge from 0, a separator taking 8 and a hidden button nothing. For
    // button, separator, button at width 24, the third one starts at 24 + 8 = 32 and ends at 56.
    int32_t x = 0;
    for (size_t k = 0; k < i; ++k)
        if (!(st.buttons[k].fsState & TBSTATE_HIDDEN))
            x += (st.buttons[k].fsStyle & TBSTYLE_SEP) ? 8 : size.x;
    // A hidden button still gets a rectangle here, at the place it would take; buttonAt and
    // WM_PAINT skip hidden ones themselves.
    int32_t w = (st.buttons[i].fsStyle & TBSTYLE_SEP) ? 8 : size.x;
    return RECT {x, 0, x + w, size.y};
}

// The index of the button at the point packed in lParam, or -1 for empty space and separators. The
// words are read as signed because a captured mouse can be left of or above the window: a low word
// of 0xFFFF is x = -1, not 65535.
int32_t buttonAt(const ToolbarState& st, LPARAM lParam)
{
    int32_t x = signedLoWord(static_cast<uintptr_t>(lParam)), y = signedHiWord(static_cast<uintptr_t>(lParam));
    const POINT size = buttonSize(st);
    for (size_t i = 0; i < st.buttons.size(); ++i) {
        if (st.buttons[i].fsState & TBSTATE_HIDDEN)
            continue;
        RECT r = buttonRect(st, i, size);
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
            return (st.buttons[i].fsStyle & TBSTYLE_SEP) ? -1 : static_cast<int32_t>(i);
    }
    return -1;
}

// The first button with this command id, or -1. Both sides are compared as 32 unsigned bits, so an
// id of -1 matches whether the caller widened it to 0xFFFFFFFF or to a 64-bit WPARAM with the
// upper half set.
int32_t indexOf(const ToolbarState& st, WPARAM command)
{
    for (size_t i = 0; i < st.buttons.size(); ++i)
        if (static_cast<WPARAM>(static_cast<uint32_t>(st.buttons[i].idCommand)) == (command & 0xFFFFFFFFu))
            return static_cast<int32_t>(i);
    return -1;
}

// Sets or clears one state bit and leaves the others alone. The result tells whether the command
// was found, not whether the bit changed.
LRESULT setBit(ToolbarState& st, HWND hwnd, WPARAM command, uint8_t bit, bool on)
{
    int32_t i = indexOf(st, command);
    if (i < 0)
        return 0;
    uint8_t& s = st.buttons[size_t(i)].fsState;
    s = on ? static_cast<uint8_t>(s | bit) : static_cast<uint8_t>(s & ~bit);
    invalidateRect(hwnd, nullptr, false);
    return 1;
}

// An unknown command and a cleared bit both give 0; TB_GETSTATE tells them apart.
LRESULT getBit(ToolbarState& st, WPARAM command, uint8_t bit)
{
    int32_t i = indexOf(st, command);
    return i < 0 ? 0 : (st.buttons[size_t(i)].fsState & bit) ? 1 : 0;
}

LRESULT handleToolbar(ToolbarState& st, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case TB_BUTTONSTRUCTSIZE:
        return 0;
    case TB_ADDBUTTONS:
    case TB_INSERTBUTTON: {
        auto* b = reinterpret_cast<const TBBUTTON*>(lParam);
        size_t count = message == TB_ADDBUTTONS ? static_cast<size_t>(wParam) : 1;
        if (!b || st.buttons.size() + count > kMaxButtons)
            return 0;
        // An insert index past the end appends, so begin() + at stays within the vector. The
        // records are copied, and the caller's array is not needed afterwards.
        size_t at = message == TB_ADDBUTTONS ? st.buttons.size() : std::min<size_t>(wParam, st.buttons.size());
        st.buttons.insert(st.buttons.begin() + static_cast<std::ptrdiff_t>(at), b, b + count);
        invalidateRect(hwnd, nullptr, false);
        return 1;
    }
    case TB_DELETEBUTTON:
        if (wParam >= st.buttons.size())
            return 0;
        st.buttons.erase(st.buttons.begin() + static_cast<std::ptrdiff_t>(wParam));
        invalidateRect(hwnd, nullptr, false);
        return 1;
    case TB_GETBUTTON: {
        auto* out = reinterpret_cast<TBBUTTON*>(lParam);
        if (!out || wParam >= st.buttons.size())
            return 0;
        *out = st.buttons[wParam];
        return 1;
    }
    case TB_BUTTONCOUNT:
        return static_cast<LRESULT>(st.buttons.size());
    case TB_COMMANDTOINDEX:
        return indexOf(st, wParam);
    case TB_ENABLEBUTTON: return setBit(st, hwnd, wParam, TBSTATE_ENABLED, loWord(static_cast<uintptr_t>(lParam)) != 0);
    case TB_CHECKBUTTON: return setBit(st, hwnd, wParam, TBSTATE_CHECKED, loWord(static_cast<uintptr_t>(lParam)) != 0);
    case TB_PRESSBUTTON: return setBit(st, hwnd, wParam, TBSTATE_PRESSED, loWord(static_cast<uintptr_t>(lParam)) != 0);
    case TB_HIDEBUTTON: return setBit(st, hwnd, wParam, TBSTATE_HIDDEN, loWord(static_cast<uintptr_t>(lParam)) != 0);
    case TB_INDETERMINATE: return setBit(st, hwnd, wParam, TBSTATE_INDETERMINATE, loWord(static_cast<uintptr_t>(lParam)) != 0);
    case TB_ISBUTTONENABLED: return getBit(st, wParam, TBSTATE_ENABLED);
    case TB_ISBUTTONCHECKED: return getBit(st, wParam, TBSTATE_CHECKED);
    case TB_ISBUTTONINDETERMINATE: return getBit(st, wParam, TBSTATE_INDETERMINATE);
    case TB_GETSTATE: {
        int32_t i = indexOf(st, wParam);
        // A state with no bits set is 0, so -1 is what marks an unknown command.
        return i < 0 ? -1 : st.buttons[size_t(i)].fsState;
    }
    case TB_SETSTATE: {
        int32_t i = indexOf(st, wParam);
        if (i < 0)
            return 0;
        // The whole state byte is replaced, unlike the single-bit messages that go through setBit:
        // a caller that wants to keep TBSTATE_ENABLED has to pass it again.
        st.buttons[size_t(i)].fsState = static_cast<uint8_t>(loWord(static_cast<uintptr_t>(lParam)));
        invalidateRect(hwnd, nullptr, false);
        return 1;
    }
    case TB_SETBUTTONSIZE:
        // A zero in either word becomes 1, so a button keeps an area that buttonAt can hit.
        st.width = std::max(1, static_cast<int32_t>(loWord(static_cast<uintptr_t>(lParam))));
        st.height = std::max(1, static_cast<int32_t>(hiWord(static_cast<uintptr_t>(lParam))));
        return 1;
    case TB_ADDBITMAP: {
        auto* add = reinterpret_cast<const TBADDBITMAP*>(lParam);
        // Only a bitmap passed in nID is taken; a module instance, an empty strip or an image
        // count out of range gives -1. The count is later the divisor for the image width.
        if (!add || add->hInst || !add->nID || wParam == 0 || wParam > kMaxButtons)
            return -1;
        // One strip at a time: a later one replaces it, its images from 0.
        st.strip = reinterpret_cast<Bitmap*>(add->nID);
        st.stripImages = static_cast<int32_t>(wParam);
        invalidateRect(hwnd, nullptr, false);
        return 0;
    }
    case TB_SETBITMAPSIZE:
        st.bitmapWidth = std::max(1, static_cast<int32_t>(loWord(static_cast<uintptr_t>(lParam))));
        st.bitmapHeight = std::max(1, static_cast<int32_t>(hiWord(static_cast<uintptr_t>(lParam))));
        return 1;
    case TB_AUTOSIZE:
        return 1;
    case TB_ADDSTRING: {
        // Texts separated by NULs and ended by two; strings of a module's
        // resources are not supported. The index of the first one added.
        const char* list = reinterpret_cast<const char*>(lParam);
        if (wParam || !list)
            return -1;
        const LRESULT first = static_cast<LRESULT>(st.strings.size());
        // For "Open", NUL, "Save", NUL, NUL, at goes 0, 5, 10 and stops on the NUL at 10, with two
        // strings added. A button refers to them as first and first + 1.
        size_t at = 0;
        while (at < kMaxStringList && list[at] && st.strings.size() < kMaxStrings) {
            std::string text = boundedText(list + at, kMaxStringList - at);
            at += text.size() + 1;
            st.strings.push_back(std::move(text));
        }
        invalidateRect(hwnd, nullptr, false);
        return first;
    }
    case TB_GETITEMRECT: {
        auto* r = reinterpret_cast<RECT*>(lParam);
        if (!r || wParam >= st.buttons.size())
            return 0;
        *r = buttonRect(st, wParam, buttonSize(st));
        return 1;
    }
    case TB_SETTOOLTIPS:
        // Kept to be handed back by TB_GETTOOLTIPS; the tips on hover do not go through this
        // window but through showToolTip.
        st.tooltips = reinterpret_cast<HWND>(wParam);
        return 0;
    case TB_GETTOOLTIPS:
        return reinterpret_cast<LRESULT>(st.tooltips);
    case WM_LBUTTONDOWN: {
        int32_t i = buttonAt(st, lParam);
        if (i >= 0 && (st.buttons[size_t(i)].fsState & TBSTATE_ENABLED)) {
            st.pressed = i;
            // With the capture the matching WM_LBUTTONUP arrives even when the button is released
            // outside the toolbar, so pressed does not stay set.
            setCapture(hwnd);
            invalidateRect(hwnd, nullptr, false);
        }
        return 0;
    }
    case WM_LBUTTONUP: {
        int32_t was = st.pressed;
        if (was < 0)
            return 0;
        // Cleared before the capture is released and the command is sent, so messages that come
        // back meanwhile find no button held down.
        st.pressed = -1;
        releaseCapture();
        invalidateRect(hwnd, nullptr, false);
        // A click counts when it ends on the button it began on; dragging off and letting go
        // cancels it.
        if (buttonAt(st, lParam) != was || static_cast<size_t>(was) >= st.buttons.size())
            return 0;
        TBBUTTON& b = st.buttons[size_t(was)];
        // The check flips before the parent hears of the click, so TB_ISBUTTONCHECKED asked from
        // its WM_COMMAND handler gives the new state.
        if (b.fsStyle & TBSTYLE_CHECK)
            b.fsState ^= TBSTATE_CHECKED;
        // b refers into the vector, which the parent's handler may change, so nothing is read from
        // it after the send.
        if (HWND parent = getParent(hwnd))
            sendMessage(parent, WM_COMMAND, makeWParam(b.idCommand, BN_CLICKED), reinterpret_cast<LPARAM>(hwnd));
        return 0;
    }
    case WM_MOUSEMOVE: {
        int32_t i = buttonAt(st, lParam);
        if (i == st.hover)
            return 0;
        // Remembered before the style is looked at, so the parent is asked once on entering a
        // button and not for each move within it.
        st.hover = i;
        if (i < 0 || !(styleOf(hwnd) & TBSTYLE_TOOLTIPS))
            return 0;
        NMTTDISPINFO info;
        info.hdr.idFrom = static_cast<uintptr_t>(st.buttons[size_t(i)].idCommand);
        info.hdr.hwndFrom = hwnd;
        info.hdr.code = TTN_NEEDTEXT;
        HWND parent = getParent(hwnd);
        if (parent)
            sendMessage(parent, WM_NOTIFY, info.hdr.idFrom, reinterpret_cast<LPARAM>(&info));
        // The parent may answer with a pointer or in the szText buffer; an empty answer makes
        // showToolTip hide the tip.
        std::string tip = info.lpszText && info.lpszText != LPSTR_TEXTCALLBACK ? std::string(info.lpszText)
                                                                               : boundedText(info.szText, sizeof info.szText);
        showToolTip(hwnd, tip);
        return 0;
    }
    case WM_PAINT: {
        ControlLook look;
        look.kind = ControlLook::Toolbar;
        look.picture = st.strip;
        // The images lie side by side in the strip: 160 pixels with 10 images gives 16 for each.
        // This width comes from the strip, not from TB_SETBITMAPSIZE, which affects the button
        // size.
        look.imageWidth = st.strip && st.stripImages > 0 ? st.strip->width() / st.stripImages : 0;
        const POINT size = buttonSize(st);
        look.buttonHeight = size.y;
        // The lists in look run in parallel, so each visible button pushes one entry to each of
        // them. Hidden buttons are left out, which means a position in look is not a button index.
        for (size_t i = 0; i < st.buttons.size(); ++i) {
            const TBBUTTON& b = st.buttons[i];
            if (b.fsState & TBSTATE_HIDDEN)
                continue;
            bool sep = (b.fsStyle & TBSTYLE_SEP) != 0;
            look.items.push_back(labelOf(st, b));
            // -1 stands for no image: separators get it, and so do buttons whose image number is
            // beyond the strip.
            look.images.push_back(sep || b.iBitmap >= st.stripImages ? -1 : b.iBitmap);
            look.itemEnabled.push_back(sep || (b.fsState & TBSTATE_ENABLED));
            look.itemDown.push_back(!sep && (static_cast<int32_t>(i) == st.pressed || (b.fsState & (TBSTATE_CHECKED | TBSTATE_PRESSED))));
            // These are right edges, not widths: button, separator, button at width 24 gives 24,
            // 32, 56.
            look.widths.push_back(buttonRect(st, i, size).right);
        }
        paintControl(hwnd, look, 0);
        return 0;
    }
    default:
        return commonMessages(hwnd, message, wParam, lParam);
    }
}

} // namespace

LRESULT toolbarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return controlProc<ToolbarState, handleToolbar>(hwnd, message, wParam, lParam);
}

} // namespace platform::controls
