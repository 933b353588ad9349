// State per control window, notifications, text copies, brush handles and
// the registration of the control classes.
#include "platform/controls/ControlState.h"
#include "platform/controls/HtmlView.h"

#include "platform/system/LastError.h"
#include "platform/ui/WindowSystem.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace platform::controls {

namespace {

// Guards the map in states(). As a function-local static it is built on first use, so a control
// made during another file's static initialisation still finds it ready. It is not recursive: a
// thread that holds it must not call attachState, detachState or stateOf.
std::mutex& stateLock()
{
    static std::mutex m;
    return m;
}
// The map shares ownership of the state objects, and its callers hold stateLock() while they use
// the reference.
std::map<HWND, std::shared_ptr<ControlBase>>& states()
{
    static std::map<HWND, std::shared_ptr<ControlBase>> m;
    return m;
}

// Lowers ASCII letters and the accented capitals of 1252 by adding 32, so 0xC4 becomes 0xE4. 0xD7
// lies inside that range but is the multiplication sign, hence the exception. The cast to unsigned
// matters because a signed char would make bytes from 0x80 up negative.
char lowerAnsi(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    if ((u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7))
        return static_cast<char>(u + 32);
    return c;
}

bool startsNoCase(const std::string& s, const std::string& prefix, bool exact)
{
    // The length test comes first so that the loop never indexes past the end of s. An empty
    // prefix matches any text when exact is false.
    if (exact ? s.size() != prefix.size() : s.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (lowerAnsi(s[i]) != lowerAnsi(prefix[i]))
            return false;
    return true;
}

} // namespace

void attachState(HWND hwnd, std::shared_ptr<ControlBase> state)
{
    std::lock_guard lk(stateLock());
    states()[hwnd] = std::move(state);
}

void detachState(HWND hwnd)
{
    // Declared before the guard so that it is destroyed after the lock is released. A state's
    // destructor may then call stateOf without blocking on the mutex this thread would still hold.
    std::shared_ptr<ControlBase> gone;
    std::lock_guard lk(stateLock());
    auto it = states().find(hwnd);
    if (it != states().end()) {
        gone = std::move(it->second);
        states().erase(it);
    }
}

// The caller gets a share of the ownership, so the object outlives a detachState that happens
// while a message is still being handled. A window without state gives null.
std::shared_ptr<ControlBase> stateOf(HWND hwnd)
{
    std::lock_guard lk(stateLock());
    auto it = states().find(hwnd);
    return it == states().end() ? nullptr : it->second;
}

uint32_t styleOf(HWND hwnd)
{
    return static_cast<uint32_t>(getWindowLongPtr(hwnd, GWL_STYLE));
}

// A failed class lookup counts as no match. The whole name must agree, so a longer class name that
// merely begins with className is refused.
bool classIs(HWND hwnd, const char* className)
{
    char cls[64] = {};
    if (getClassName(hwnd, cls, sizeof cls) <= 0)
        return false;
    return startsNoCase(cls, className, true);
}

std::vector<HWND> childrenOf(HWND parent)
{
    std::vector<HWND> kids;
    enumChildWindows(parent, &kids);
    return kids;
}

void notifyCommand(HWND hwnd, int32_t code)
{
    HWND parent = getParent(hwnd);
    if (!parent)
        return;
    int32_t id = getDlgCtrlID(hwnd);
    sendMessage(parent, WM_COMMAND, makeWParam(id, code), reinterpret_cast<LPARAM>(hwnd));
}

// The record is filled in place, and hdr may be the first member of a larger one such as
// NMTREEVIEW, which the parent reaches through the same pointer. The parent's answer is passed
// back; without a parent it is 0.
LRESULT notifyParent(HWND hwnd, NMHDR* hdr, int32_t code)
{
    HWND parent = getParent(hwnd);
    if (!parent)
        return 0;
    hdr->hwndFrom = hwnd;
    hdr->idFrom = static_cast<uintptr_t>(getDlgCtrlID(hwnd));
    hdr->code = code;
    return sendMessage(parent, WM_NOTIFY, hdr->idFrom, reinterpret_cast<LPARAM>(hdr));
}

// Asks defWindowProc directly instead of sending the message, so the control's own procedure is
// not entered again.
std::string windowText(HWND hwnd)
{
    LRESULT n = defWindowProc(hwnd, WM_GETTEXTLENGTH, 0, 0);
    if (n <= 0)
        return {};
    // WM_GETTEXT counts the NUL in its size: a length of 5 needs 6 bytes. The resize below then
    // cuts the string to the bytes really copied, and a negative answer leaves it empty.
    std::string s(static_cast<size_t>(n) + 1, '\0');
    LRESULT got = defWindowProc(hwnd, WM_GETTEXT, s.size(), reinterpret_cast<LPARAM>(s.data()));
    s.resize(static_cast<size_t>(std::max<LRESULT>(got, 0)));
    return s;
}

void storeWindowText(HWND hwnd, const std::string& text)
{
    defWindowProc(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// A text that is too long is cut: "hello" into 4 bytes stores "hel" and a NUL and answers 3.
LRESULT copyOut(const std::string& text, char* buffer, size_t size)
{
    // Without the zero test, size - 1 would wrap to the largest size_t and lift the limit.
    if (!buffer || size == 0)
        return 0;
    size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<LRESULT>(n);
}

LRESULT copyItem(const std::string& text, char* buffer)
{
    // -1 is also the value of LB_ERR and CB_ERR, so a list procedure can answer with it directly.
    if (!buffer)
        return -1;
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return static_cast<LRESULT>(text.size());
}

std::string textArg(LPARAM lParam)
{
    const char* p = reinterpret_cast<const char*>(lParam);
    return p ? std::string(p) : std::string();
}

std::string boundedText(const char* text, size_t max)
{
    if (!text)
        return {};
    size_t n = 0;
    // The bound is tested before the byte is read, so a field filled to its last byte without a
    // NUL is not read beyond its end.
    while (n < max && text[n])
        ++n;
    return std::string(text, n);
}

int32_t insertPosition(const std::vector<Item>& items, intptr_t index)
{
    if (index == -1)
        return static_cast<int32_t>(items.size());
    // An index equal to the size is valid and appends. With three items 0 to 3 are accepted, while
    // 4 and -2 give -1.
    if (index < 0 || static_cast<size_t>(index) > items.size())
        return -1;
    return static_cast<int32_t>(index);
}

int32_t findItem(const std::vector<Item>& items, intptr_t start, const std::string& text, bool exact)
{
    size_t n = items.size();
    if (n == 0)
        return -1;
    // With five items, start 2 begins at 3 and tests item 2 last. Start 4 gives first = 5, which
    // the modulo turns into 0. A start that is negative or past the end begins at 0.
    size_t first = (start < 0 || static_cast<size_t>(start) >= n) ? 0 : static_cast<size_t>(start) + 1;
    for (size_t k = 0; k < n; ++k) {
        size_t i = (first + k) % n;
        if (startsNoCase(items[i].text, text, exact))
            return static_cast<int32_t>(i);
    }
    return -1;
}

// Expects items to be sorted by this same order already, since it stops at the first greater one.
// Equal texts are passed over, so a new item lands after its equals: "b" among "a", "B", "c" gives
// 2.
int32_t sortedPosition(const std::vector<Item>& items, const std::string& text)
{
    // Compares lowered bytes as unsigned, so accented letters sort after the ASCII ones rather
    // than before them.
    auto less = [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
            [](char x, char y) { return static_cast<unsigned char>(lowerAnsi(x)) < static_cast<unsigned char>(lowerAnsi(y)); });
    };
    size_t i = 0;
    while (i < items.size() && !less(text, items[i].text))
        ++i;
    return static_cast<int32_t>(i);
}

ControlFont fontOf(const Font* font)
{
    ControlFont f;
    if (!font)
        return f;
    // A height of -12 gives 12 pixels. For zero or a positive height the metrics decide: a cell of
    // 16 with a leading of 3 gives 13, and the result is at least 1.
    const FontDescription& d = font->description();
    const TextMetrics& m = font->metrics();
    f.given = true;
    f.family = font->family();
    // the em height: asked for directly (negative), or the cell less its leading
    f.pixelHeight = d.height < 0 ? -d.height : std::max(1, m.height - m.internalLeading);
    f.bold = d.weight >= FW_BOLD;
    f.italic = d.italic;
    f.underline = d.underline;
    return f;
}

LRESULT commonMessages(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_ERASEBKGND:
        return 1; // the paint fills the whole control
    case WM_ENABLE:
        // An enabled control and a disabled one look different, so the change needs a repaint.
        invalidateRect(hwnd, nullptr, false);
        return 0;
    default:
        return defWindowProc(hwnd, message, wParam, lParam);
    }
}

} // namespace platform::controls

namespace platform {

namespace {

// Maps handle numbers to brushes. The mutex guards both the map and the counter; an HBRUSH is a
// key of this map and must not be dereferenced.
struct BrushTable {
    std::mutex m;
    std::map<uintptr_t, Brush> brushes;
    // Created brushes are numbered from here, well above the stock keys 0x100 to 0x110, so
    // deleteBrushHandle can tell the two kinds apart by value.
    uintptr_t next = 0x10000;
};
BrushTable& brushTable()
{
    static BrushTable t;
    return t;
}

} // namespace

HBRUSH getStockBrush(int which)
{
    if (which < 0 || which > 16)
        return nullptr;
    Brush b = stockBrush(which);
    auto& t = brushTable();
    std::lock_guard lk(t.m);
    // The offset keeps stock brush 0 from becoming a null handle. The same number always gives the
    // same key, so repeated calls refresh one entry.
    uintptr_t key = 0x100 + static_cast<uintptr_t>(which);
    t.brushes[key] = b;
    return reinterpret_cast<HBRUSH>(key);
}

HBRUSH createBrushHandle(uint32_t colorRef)
{
    auto& t = brushTable();
    std::lock_guard lk(t.m);
    // The counter moves on even after a deletion, so an old handle is not given to the next brush.
    uintptr_t key = t.next++;
    t.brushes[key] = createSolidBrush(colorRef);
    return reinterpret_cast<HBRUSH>(key);
}

bool deleteBrushHandle(HBRUSH brush)
{
    uintptr_t key = reinterpret_cast<uintptr_t>(brush);
    if (key < 0x10000)
        return false; // stock brushes stay
    auto& t = brushTable();
    std::lock_guard lk(t.m);
    // Answers true just for the call that removed the entry; a second deletion of the same handle
    // gives false.
    return t.brushes.erase(key) == 1;
}

bool brushOfHandle(HBRUSH handle, Brush* out)
{
    if (!handle)
        return false;
    auto& t = brushTable();
    std::lock_guard lk(t.m);
    auto it = t.brushes.find(reinterpret_cast<uintptr_t>(handle));
    if (it == t.brushes.end())
        return false;
    // A null out makes this a plain validity check. Otherwise the brush is copied out while the
    // lock is held.
    if (out)
        *out = it->second;
    return true;
}

int32_t getDlgCtrlID(HWND hwnd)
{
    return static_cast<int32_t>(getWindowLongPtr(hwnd, GWLP_ID));
}

bool initCommonControls()
{
    static std::once_flag once;
    static bool ok = true;
    // Later calls repeat the first result, and a thread that arrives during the registration waits
    // for it, so ok is not read half-way.
    std::call_once(once, [] {
        struct Entry {
            const char* name;
            WNDPROC proc;
            UINT style;
            int32_t extra;
        };
        const Entry entries[] = {
            {WC_STATIC, controls::staticProc, 0, 0},
            {WC_BUTTON, controls::buttonProc, 0, 0},
            {WC_EDIT, controls::editProc, CS_DBLCLKS, 0},
            {WC_COMBOBOX, controls::comboBoxProc, CS_DBLCLKS, 0},
            {WC_LISTBOX, controls::listBoxProc, CS_DBLCLKS, 0},
            {PROGRESS_CLASS, controls::progressProc, 0, 0},
            {STATUSCLASSNAME, controls::statusBarProc, 0, 0},
            {WC_TREEVIEW, controls::treeViewProc, CS_DBLCLKS, 0},
            {WC_LISTVIEW, controls::listViewProc, CS_DBLCLKS, 0},
            {WC_TABCONTROL, controls::tabControlProc, 0, 0},
            {TOOLBARCLASSNAME, controls::toolbarProc, 0, 0},
            {REBARCLASSNAME, controls::rebarProc, 0, 0},
            {TOOLTIPS_CLASS, controls::toolTipProc, 0, 0},
            {HTMLVIEW_CLASS, controls::htmlViewProc, 0, 0},
            {WC_DIALOG, controls::dialogClassProc, 0, DLGWINDOWEXTRA},
        };
        for (const Entry& e : entries) {
            WNDCLASS wc;
            wc.style = e.style;
            wc.lpfnWndProc = e.proc;
            wc.cbWndExtra = e.extra;
            wc.lpszClassName = e.name;
            // A class that already exists counts as success. getLastError is read right after the
            // failure, before another call can change it.
            if (!registerClass(wc) && getLastError() != ERROR_CLASS_ALREADY_EXISTS)
                ok = false;
            // The mark is set whether or not the registration succeeded; the dialog class is the
            // one entry left out.
            if (e.proc != controls::dialogClassProc)
                ui::markControlProcedure(e.proc);
        }
    });
    return ok;
}

} // namespace platform

namespace {
// The standard classes exist from the start, as a program expects of them.
[[maybe_unused]] const bool g_classesRegistered = platform::initCommonControls();
} // namespace
