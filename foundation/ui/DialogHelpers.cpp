// String and Storage wrappers over the platform's dialogs, controls, fonts
// and common dialogs.
#include "foundation/ui/DialogHelpers.h"

#include "platform/Window.h"
#include "platform/Message.h"
#include "platform/controls/Controls.h"
#include "platform/controls/Dialog.h"
#include "platform/controls/MessageBox.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/Surface.h"
#include "platform/system/SystemVersion.h"

#include <cstring>
#include <vector>

namespace foundation {

namespace {

// Moves text, selections and geometry between String or Storage and the window system. Outgoing
// text is converted in place and lent to the platform call as a pointer into the caller's String,
// so it holds only while that String stays unchanged. Incoming text is measured first, read into a
// local buffer and stored with the ANSI code page. Nothing is remembered between calls: the
// controls themselves hold the data and are reached by dialog handle and item id.
const char* ansiText(String& s)
{
    s.convertToAnsi();
    const char* p = s.cStr();
    return p ? p : "";
}

void assignAnsi(String& out, const char* bytes, size_t length)
{
    out.assign(bytes, static_cast<uint32_t>(length), ansiCodePage());
}

} // namespace

int32_t messageBox(platform::HWND owner, String& caption, String& text, uint32_t type)
{
    const char* c = ansiText(caption);
    const char* t = ansiText(text);
    return platform::messageBox(owner, t, c, type);
}

void getDlgItemText(platform::HWND dialog, int32_t id, String& out)
{
    platform::LRESULT n = platform::sendDlgItemMessage(dialog, id, platform::WM_GETTEXTLENGTH, 0, 0);
    if (n <= 0) {
        out.clear();
        return;
    }
    std::vector<char> buffer;
    try {
        buffer.resize(static_cast<size_t>(n) + 1);
    } catch (const std::bad_alloc&) {
        out.clear();
        return;
    }
    // The count returned here, not the length asked for earlier, decides how much is stored,
    // because a control may announce more than it then delivers.
    uint32_t got = platform::getDlgItemText(dialog, id, buffer.data(), static_cast<int32_t>(buffer.size()));
    assignAnsi(out, buffer.data(), got);
}

void setDlgItemText(platform::HWND dialog, int32_t id, String& text)
{
    platform::setDlgItemText(dialog, id, ansiText(text));
}

void setWindowText(platform::HWND window, String& text)
{
    platform::setWindowText(window, ansiText(text));
}

bool isDlgButtonChecked(platform::HWND dialog, int32_t id)
{
    // The low bit marks a checked button, and other bits report focus or being pressed. A checked
    // button with the focus gives 9 and counts as checked; the undetermined state of a three-state
    // box gives 2 and does not.
    return (platform::sendDlgItemMessage(dialog, id, platform::BM_GETSTATE, 0, 0) & 1) != 0;
}

void checkDlgButton(platform::HWND dialog, int32_t id, bool checked)
{
    platform::sendDlgItemMessage(dialog, id, platform::BM_SETCHECK, checked ? 1 : 0, 0);
}

void addComboString(platform::HWND dialog, int32_t id, String& text)
{
    // Index -1 puts the text after the last item and, unlike CB_ADDSTRING, does not sort it into
    // place.
    platform::sendDlgItemMessage(dialog, id, platform::CB_INSERTSTRING, static_cast<platform::WPARAM>(-1),
        reinterpret_cast<platform::LPARAM>(ansiText(text)));
}

int32_t getComboSelection(platform::HWND dialog, int32_t id)
{
    return static_cast<int32_t>(platform::sendDlgItemMessage(dialog, id, platform::CB_GETCURSEL, 0, 0));
}

void getComboSelectedText(platform::HWND dialog, int32_t id, String& out)
{
    platform::LRESULT sel = platform::sendDlgItemMessage(dialog, id, platform::CB_GETCURSEL, 0, 0);
    // Without a selection no length is requested and n becomes 0, which takes the same clearing
    // path as an empty text.
    platform::LRESULT n = sel < 0 ? 0 : platform::sendDlgItemMessage(dialog, id, platform::CB_GETLBTEXTLEN, static_cast<platform::WPARAM>(sel), 0);
    if (n <= 0) {
        out.clear();
        return;
    }
    std::vector<char> buffer(static_cast<size_t>(n) + 1, '\0');
    platform::LRESULT got = platform::sendDlgItemMessage(dialog, id, platform::CB_GETLBTEXT, static_cast<platform::WPARAM>(sel),
        reinterpret_cast<platform::LPARAM>(buffer.data()));
    // An error comes back as -1, which the cast below would turn into a huge size. A count above
    // the measured length is refused as well.
    if (got <= 0 || got > n) {
        out.clear();
        return;
    }
    assignAnsi(out, buffer.data(), static_cast<size_t>(got));
}

void setComboSelection(platform::HWND dialog, int32_t id, int32_t index)
{
    // Widening through intptr_t keeps the sign, so -1 arrives as -1 in a 64-bit WPARAM and clears
    // the selection.
    platform::sendDlgItemMessage(dialog, id, platform::CB_SETCURSEL, static_cast<platform::WPARAM>(static_cast<intptr_t>(index)), 0);
}

void deleteListString(platform::HWND dialog, int32_t id, int32_t index)
{
    // Later items move down by one after a deletion, so a caller removing several indexes has to
    // start with the highest.
    if (index >= 0)
        platform::sendDlgItemMessage(dialog, id, platform::LB_DELETESTRING, static_cast<platform::WPARAM>(index), 0);
}

void addListString(platform::HWND dialog, int32_t id, String& text)
{
    platform::sendDlgItemMessage(dialog, id, platform::LB_INSERTSTRING, static_cast<platform::WPARAM>(-1),
        reinterpret_cast<platform::LPARAM>(ansiText(text)));
}

void getListSelection(platform::HWND dialog, int32_t id, Storage<int32_t>& out)
{
    platform::LRESULT count = platform::sendDlgItemMessage(dialog, id, platform::LB_GETSELCOUNT, 0, 0);
    // A single-selection list box answers LB_ERR (-1) here, so out stays untouched, just as when
    // nothing is selected.
    if (count <= 0)
        return;
    std::vector<int32_t> items(static_cast<size_t>(count));
    platform::LRESULT got = platform::sendDlgItemMessage(dialog, id, platform::LB_GETSELITEMS, static_cast<platform::WPARAM>(count),
        reinterpret_cast<platform::LPARAM>(items.data()));
    for (platform::LRESULT i = 0; i < got && i < count; ++i)
        out.append(items[static_cast<size_t>(i)]);
}

void showDlgItem(platform::HWND dialog, int32_t id, bool show)
{
    platform::showWindow(platform::getDlgItem(dialog, id), show ? platform::SW_SHOW : platform::SW_HIDE);
}

platform::RECT getDlgItemRect(platform::HWND dialog, int32_t id)
{
    platform::RECT item, dlg, client;
    if (!platform::getWindowRect(platform::getDlgItem(dialog, id), &item) || !platform::getWindowRect(dialog, &dlg)
        || !platform::getClientRect(dialog, &client))
        return {};
    // For a dialog window from (100, 100) to (500, 400) with a client height of 270, top is 400 -
    // 270 = 130. An item from (120, 150) to (200, 175) then gives (20, 20, 100, 45).
    int32_t top = dlg.bottom - client.bottom;
    return platform::RECT {item.left - dlg.left, item.top - top, item.right - dlg.left, item.bottom - top};
}

void fillWithStockBrush(platform::HWND window, platform::Surface& dc, int stockObject)
{
    platform::RECT r;
    if (!platform::getWindowRect(window, &r))
        return;
    platform::Brush previous = dc.selectBrush(platform::stockBrush(stockObject));
    dc.fillRect(platform::PixelRect {0, 0, r.right - r.left, r.bottom - r.top}, dc.brush());
    dc.selectBrush(previous);
}

FontHandle createFont(String& face, int32_t height, int32_t bold, int32_t underline, int32_t italic)
{
    platform::FontDescription d;
    const char* name = ansiText(face);
    // Stops one byte short of the field so that the terminator fits; a longer name is cut, not
    // refused.
    size_t n = strnlen(name, platform::FACE_NAME_BYTES - 1);
    std::memcpy(d.faceName, name, n);
    d.faceName[n] = '\0';
    d.height = height;
    d.weight = bold == 1 ? platform::FW_BOLD : platform::FW_NORMAL;
    d.italic = italic == 1;
    d.underline = underline == 1;
    d.strikeOut = false;
    return platform::Font::create(d);
}

void listFontFamilies(Storage<String>& families, platform::HWND /*window: every window shows the same fonts*/)
{
    families.reset(5);
    for (const std::string& name : platform::enumerateFontFamilies()) {
        String s;
        assignAnsi(s, name.data(), name.size());
        families.append(s);
    }
}

void getOsVersion(int32_t& major, int32_t& minor)
{
    const platform::SystemVersion v = platform::systemVersion();
    major = int32_t(v.major);
    minor = int32_t(v.minor);
}

bool chooseFile(platform::HINSTANCE instance, platform::HWND owner, String& filter, String& path, bool open, String* folder)
{
    filter.convertToAnsi();
    // The list ends with two NULs whatever the String held, so the dialog
    // never reads past it.
    const char* fb = filter.data() ? reinterpret_cast<const char*>(filter.data()) : "";
    // Copied by byte length because the parts are separated by NULs; a plain string copy would
    // stop after the first description.
    std::vector<char> filterBytes(fb, fb + filter.byteLength());
    filterBytes.push_back('\0');
    filterBytes.push_back('\0');
    std::vector<char> file(260, '\0'), title(260, '\0');
    platform::OPENFILENAME ofn;
    ofn.lStructSize = 76;
    ofn.hwndOwner = owner;
    ofn.hInstance = instance;
    ofn.lpstrFilter = filterBytes.data();
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<uint32_t>(file.size());
    ofn.lpstrFileTitle = title.data();
    ofn.nMaxFileTitle = static_cast<uint32_t>(title.size());
    ofn.Flags = 0;
    // The dialog borrows the folder's bytes, so this String must not change until the call
    // returns.
    if (folder)
        ofn.lpstrInitialDir = ansiText(*folder);
    bool chosen = open ? platform::getOpenFileName(&ofn) : platform::getSaveFileName(&ofn);
    if (!chosen)
        return false;
    size_t n = strnlen(file.data(), file.size());
    assignAnsi(path, file.data(), n);
    if (folder) {
        // cut ends at the last separator of either kind: in C:\docs\a.txt it is 7, which leaves
        // C:\docs. With no separator it stays 0 and the folder becomes empty.
        size_t cut = 0;
        for (size_t i = 0; i < n; ++i)
            if (file[i] == '/' || file[i] == '\\')
                cut = i;
        assignAnsi(*folder, file.data(), cut);
    }
    return true;
}

} // namespace foundation
