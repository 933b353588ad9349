// EDIT: single and multi line text in 1252 with a selection, a length
// limit, read-only, password and number styles. Every change of the text
// tells the parent EN_CHANGE. The procedure is an ordinary class procedure,
// so a program can subclass it and pass messages on with callWindowProc.
#include "platform/controls/ControlState.h"

#include <algorithm>

namespace platform::controls {

namespace {

// EM_LIMITTEXT with 0 comes back to this value, so that message cannot set a limit of zero.
constexpr size_t kDefaultLimit = 0x7FFFFFFE;

// The text itself is not kept here: it is read with windowText and written with storeWindowText.
// The offsets are bytes into that text, so code that changes or replaces the text has to set them
// again.
struct EditState final : ControlBase {
    // The fixed end of the selection. Extending to the left puts it after selEnd, so code that
    // needs the two in order takes their min and max.
    size_t selStart = 0;
    size_t selEnd = 0; // the caret
    size_t limit = kDefaultLimit;
    bool modified = false;
    // Drawn while ES_PASSWORD is set; a zero here is drawn as '*'.
    char passwordChar = '*';
    bool focused = false;
};

// Call this once the new text and selection are stored, so that a parent reading the control from
// its handler finds the new state.
void changed(HWND hwnd)
{
    invalidateRect(hwnd, nullptr, false);
    notifyCommand(hwnd, EN_UPDATE);
    notifyCommand(hwnd, EN_CHANGE);
}

// Replaces the selection with text as far as the limit allows; answers
// whether anything changed.
bool replaceSelection(EditState& st, HWND hwnd, std::string text)
{
    uint32_t style = styleOf(hwnd);
    // A single line edit keeps what stands before the first line break: "ab\r\ncd" inserts "ab".
    // Text that begins with a break becomes empty, and then just the selection is deleted.
    if (!(style & ES_MULTILINE)) {
        size_t nl = text.find_first_of("\r\n");
        if (nl != std::string::npos)
            text.resize(nl);
    }
    // Converts the letters a to z and A to Z; accented 1252 letters go in unchanged.
    for (char& c : text) {
        if ((style & ES_UPPERCASE) && c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
        else if ((style & ES_LOWERCASE) && c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    }
    std::string s = windowText(hwnd);
    size_t a = std::min(std::min(st.selStart, st.selEnd), s.size());
    size_t b = std::min(std::max(st.selStart, st.selEnd), s.size());
    // Room is the limit less what stays once the selection is gone: limit 10, 8 bytes of text and
    // 3 selected leave 5, so 5 more fit. The comparison comes first because EM_LIMITTEXT may have
    // set a limit below the present length, and the unsigned subtraction would then wrap.
    size_t room = st.limit > s.size() - (b - a) ? st.limit - (s.size() - (b - a)) : 0;
    bool cut = text.size() > room;
    if (cut)
        text.resize(room);
    // With no selection and nothing to insert the text stays as it is, so EN_CHANGE is not sent,
    // though EN_MAXTEXT still is if the limit took everything. Empty text with a selection passes
    // on and deletes it.
    if (a == b && text.empty()) {
        if (cut)
            notifyCommand(hwnd, EN_MAXTEXT);
        return false;
    }
    s.replace(a, b - a, text);
    storeWindowText(hwnd, s);
    st.selStart = st.selEnd = a + text.size();
    st.modified = true;
    changed(hwnd);
    if (cut)
        notifyCommand(hwnd, EN_MAXTEXT);
    return true;
}

// Backspace, Enter and ordinary characters all end in replaceSelection, which applies the limit
// and tells the parent. Ctrl+A is handled before the read-only test because selecting does not
// change the text.
void onChar(EditState& st, HWND hwnd, unsigned char c)
{
    uint32_t style = styleOf(hwnd);
    if (c == 1) { // Ctrl+A
        st.selStart = 0;
        st.selEnd = windowText(hwnd).size();
        invalidateRect(hwnd, nullptr, false);
        return;
    }
    if (style & ES_READONLY)
        return;
    if (c == 8) {
        if (st.selStart == st.selEnd) {
            if (st.selEnd == 0)
                return;
            // Without a selection Backspace selects the byte before the caret and lets the common
            // path delete it.
            st.selStart = st.selEnd - 1;
            // a CR LF pair goes as one
            std::string s = windowText(hwnd);
            // In "ab\r\n" with the caret at 4, selStart is 3, on the LF, and moves to 2 because a
            // CR stands there. The test of selEnd against the size keeps the index inside the
            // text.
            if (st.selStart > 0 && st.selEnd <= s.size() && s[st.selStart] == '\n' && s[st.selStart - 1] == '\r')
                --st.selStart;
        }
        replaceSelection(st, hwnd, {});
        return;
    }
    if (c == '\r') {
        if (style & ES_MULTILINE)
            replaceSelection(st, hwnd, "\r\n");
        return;
    }
    if (c < 0x20 && c != '\t')
        return;
    // This filters typing alone; text from EM_REPLACESEL or WM_SETTEXT does not pass here.
    if ((style & ES_NUMBER) && !(c >= '0' && c <= '9'))
        return;
    replaceSelection(st, hwnd, std::string(1, static_cast<char>(c)));
}

void onKey(EditState& st, HWND hwnd, uint32_t vk)
{
    size_t n = windowText(hwnd).size();
    bool shift = (getKeyState(VK_SHIFT) & 0x8000) != 0;
    size_t caret = st.selEnd;
    switch (vk) {
    case VK_LEFT: caret = caret > 0 ? caret - 1 : 0; break;
    case VK_RIGHT: caret = std::min(caret + 1, n); break;
    case VK_HOME: caret = 0; break;
    case VK_END: caret = n; break;
    case VK_DELETE:
        if (styleOf(hwnd) & ES_READONLY)
            return;
        // At the end of the text the selection stays empty, and replaceSelection then returns
        // without telling the parent.
        if (st.selStart == st.selEnd)
            st.selEnd = std::min(st.selEnd + 1, n);
        replaceSelection(st, hwnd, {});
        return;
    default:
        return;
    }
    st.selEnd = caret;
    // With Shift held the anchor stays: from 5, two steps left give selStart 5 and selEnd 3.
    // Without it both ends meet at the caret.
    if (!shift)
        st.selStart = caret;
    invalidateRect(hwnd, nullptr, false);
}

LRESULT handleEdit(EditState& st, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    uint32_t style = styleOf(hwnd);
    switch (message) {
    case WM_CREATE:
        return 0;
    // Sets the whole text without replaceSelection: the caret returns to the start, the modified
    // flag is cleared, and a cut at the limit sends no EN_MAXTEXT.
    case WM_SETTEXT: {
        std::string text = textArg(lParam);
        if (!(style & ES_MULTILINE)) {
            size_t nl = text.find_first_of("\r\n");
            if (nl != std::string::npos)
                text.resize(nl);
        }
        if (text.size() > st.limit)
            text.resize(st.limit);
        storeWindowText(hwnd, text);
        st.selStart = st.selEnd = 0;
        st.modified = false;
        // as there, a multi-line edit does not report a text set this way
        if (style & ES_MULTILINE)
            invalidateRect(hwnd, nullptr, false);
        else
            changed(hwnd);
        return 1;
    }
    case EM_GETSEL: {
        size_t a = std::min(st.selStart, st.selEnd), b = std::max(st.selStart, st.selEnd);
        if (auto* p = reinterpret_cast<uint32_t*>(wParam))
            *p = static_cast<uint32_t>(a);
        if (auto* p = reinterpret_cast<uint32_t*>(lParam))
            *p = static_cast<uint32_t>(b);
        // The answer has 16 bits for each end, so offsets above 65535 are capped; a caller with
        // longer text must pass the pointers to get exact values.
        return makeLParam(static_cast<int32_t>(std::min<size_t>(a, 0xFFFF)), static_cast<int32_t>(std::min<size_t>(b, 0xFFFF)));
    }
    case EM_SETSEL: {
        size_t n = windowText(hwnd).size();
        intptr_t a = static_cast<intptr_t>(wParam), b = lParam;
        if (a == -1) { // no selection: the caret stays
            st.selStart = st.selEnd;
        } else {
            // A negative end means the end of the text, so 0 and -1 select everything. The ends
            // are then put in order, which leaves the caret at the greater one.
            size_t sa = a < 0 ? n : std::min<size_t>(static_cast<size_t>(a), n);
            size_t sb = b < 0 ? n : std::min<size_t>(static_cast<size_t>(b), n);
            st.selStart = std::min(sa, sb);
            st.selEnd = std::max(sa, sb);
        }
        invalidateRect(hwnd, nullptr, false);
        return 0;
    }
    case EM_REPLACESEL:
        replaceSelection(st, hwnd, textArg(lParam));
        return 0;
    case EM_LIMITTEXT:
        // Text already longer than a new limit is not cut; replaceSelection just finds no room for
        // more.
        st.limit = wParam == 0 ? kDefaultLimit : static_cast<size_t>(wParam);
        return 0;
    case EM_GETLIMITTEXT:
        return static_cast<LRESULT>(st.limit);
    case EM_SETREADONLY:
        setWindowLongPtr(hwnd, GWL_STYLE, static_cast<LONG_PTR>(wParam ? (style | ES_READONLY) : (style & ~ES_READONLY)));
        invalidateRect(hwnd, nullptr, false);
        return 1;
    case EM_GETMODIFY:
        return st.modified ? 1 : 0;
    case EM_SETMODIFY:
        st.modified = wParam != 0;
        return 0;
    case EM_GETLINECOUNT: {
        if (!(style & ES_MULTILINE))
            return 1;
        std::string s = windowText(hwnd);
        // Counts LF bytes, so an empty text has one line and "a\r\nb" has two.
        return static_cast<LRESULT>(std::count(s.begin(), s.end(), '\n') + 1);
    }
    case EM_SETPASSWORDCHAR:
        st.passwordChar = static_cast<char>(wParam);
        setWindowLongPtr(hwnd, GWL_STYLE, static_cast<LONG_PTR>(wParam ? (style | ES_PASSWORD) : (style & ~ES_PASSWORD)));
        invalidateRect(hwnd, nullptr, false);
        return 0;
    case EM_GETPASSWORDCHAR:
        // The unsigned cast keeps a character above 0x7F from coming back as a negative number.
        return (style & ES_PASSWORD) ? static_cast<unsigned char>(st.passwordChar) : 0;
    case WM_GETDLGCODE: {
        LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
        // Asks the dialog to leave all keys to the edit, so that Enter makes a new line instead of
        // pressing the default button.
        if ((style & ES_MULTILINE) && (style & ES_WANTRETURN))
            code |= DLGC_WANTALLKEYS;
        return code;
    }
    case WM_CHAR:
        onChar(st, hwnd, static_cast<unsigned char>(wParam));
        return 0;
    case WM_KEYDOWN:
        onKey(st, hwnd, static_cast<uint32_t>(wParam));
        return 0;
    case WM_LBUTTONDOWN: {
        setFocus(hwnd);
        if (style & ES_MULTILINE)
            return 0;
        // The kind, masked text and alignment must match those WM_PAINT uses, or the click is
        // measured against text other than that on the screen.
        ControlLook look;
        look.kind = ControlLook::LineEdit;
        look.text = windowText(hwnd);
        if (style & ES_PASSWORD)
            look.text.assign(look.text.size(), st.passwordChar ? st.passwordChar : '*');
        look.align = static_cast<int>(style & 3);
        int32_t at = editPositionAt(hwnd, look, POINT {signedLoWord(static_cast<uintptr_t>(lParam)), signedHiWord(static_cast<uintptr_t>(lParam))});
        if (at >= 0) {
            st.selEnd = std::min(static_cast<size_t>(at), look.text.size());
            if (!(wParam & MK_SHIFT))
                st.selStart = st.selEnd;
            invalidateRect(hwnd, nullptr, false);
        }
        return 0;
    }
    case WM_SETFOCUS:
        st.focused = true;
        invalidateRect(hwnd, nullptr, false);
        notifyCommand(hwnd, EN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        st.focused = false;
        invalidateRect(hwnd, nullptr, false);
        notifyCommand(hwnd, EN_KILLFOCUS);
        return 0;
    case WM_PAINT: {
        ControlLook look;
        look.kind = (style & ES_MULTILINE) ? ControlLook::TextEdit : ControlLook::LineEdit;
        look.text = windowText(hwnd);
        // The mask has one character for each byte of the text, so the caret offset fits both.
        if (style & ES_PASSWORD)
            look.text.assign(look.text.size(), st.passwordChar ? st.passwordChar : '*');
        look.pos = static_cast<int>(st.selEnd);
        look.align = static_cast<int>(style & 3);
        look.enabled = isWindowEnabled(hwnd);
        look.focused = st.focused;
        bool greyed = (style & ES_READONLY) || !look.enabled;
        paintControl(hwnd, look, greyed ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT);
        return 0;
    }
    default:
        return commonMessages(hwnd, message, wParam, lParam);
    }
}

} // namespace

LRESULT editProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return controlProc<EditState, handleEdit>(hwnd, message, wParam, lParam);
}

} // namespace platform::controls
