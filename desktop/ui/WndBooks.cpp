/*
 * Runs the tab that lists the store's titles and lets the user send, add, delete or refresh them.
 * Each list row carries in lParam its index in store_.Titles(), or READER_ROW, so a later change
 * to the store is followed by Rebuild to renew the indices. Buttons come in through WindowProc as
 * WM_COMMAND, while Delete, Enter and double clicks are caught by listProc on the subclassed list;
 * both lead to the same handlers. These read the selection back with GetSelectedTitle and work on
 * the store, the device link or the frame's status bar.
 */
#include "desktop/ui/WndBooks.h"

#include "desktop/DesktopConfigKey.h"
#include "desktop/ui/MainFrame.h"
#include "desktop/ui/TabChrome.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/controls/Controls.h"
#include "platform/controls/ImageList.h"
#include "platform/controls/MessageBox.h"
#include "platform/gfx/Bitmap.h"
#include "platform/system/Process.h"
#include "platform/system/Registry.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

namespace desktop {

using namespace platform;

namespace {

constexpr int kBackgroundBitmap = 183;
constexpr int kImagesBitmap = 149;
constexpr int kImageWidth = 18;
constexpr int kCaptionHeight = 18;
constexpr const char* kNotSelected = "No title selected. Select a title, then click ->";
constexpr const char* kAskDelete = "Are you sure you want to delete this file from your computer?";
// Pairs of a shown name and its patterns, each ended by a zero character; an empty string ends the
// list.
constexpr const char* kAddFilter = "Corvane Files (*.qvb,*.prc)\0*.qvb; *.prc\0\0";

// listProc is static and gets just a handle, so this map leads it to the tab. OnCreate adds the
// entry and WM_NCDESTROY takes it out.
std::map<HWND, CWndBooks*>& listOwners()
{
    static std::map<HWND, CWndBooks*> map;
    return map;
}

// The list tells its tab about the selection before the first click of the
// process moves it, as the tab's label expects.
bool g_firstClickSeen = false;

} // namespace

std::string SizeText(int64_t bytes)
{
    // The division drops the remainder: 1999 bytes give "1KB" and 999 give "0KB".
    return std::to_string(bytes / 1000) + "KB";
}

CWndBooks::CWndBooks(CMainFrame& frame) : frame_(frame) {}

void CWndBooks::SetStatus(const std::string& text)
{
    status_.SetText(text);
}

void CWndBooks::AddRow(const std::string& text, int image, int index, int64_t size)
{
    if (!list_)
        return;
    std::string label = text;
    LVITEM item;
    item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
    item.iItem = static_cast<int32_t>(sendMessage(list_, LVM_GETITEMCOUNT, 0, 0));
    item.pszText = label.data();
    item.iImage = image;
    item.lParam = index;
    const auto row = static_cast<int32_t>(sendMessage(list_, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item)));
    // The reader row has index -1 and keeps an empty size cell, so the size passed for it is not
    // shown.
    if (row < 0 || index < 0)
        return;
    std::string cell = SizeText(size);
    LVITEM sub;
    sub.iSubItem = 1;
    sub.pszText = cell.data();
    sendMessage(list_, LVM_SETITEMTEXT, WPARAM(row), reinterpret_cast<LPARAM>(&sub));
}

// Appends without clearing, so the list has to be empty beforehand: OnCreate calls it on a new
// list and Rebuild clears first. The reader row comes first, which puts title 0 in row 1.
void CWndBooks::FillList()
{
    AddRow(READER_ROW_TEXT, 2, READER_ROW, -1);
    const auto& titles = store_.Titles();
    for (size_t i = 0; i < titles.size(); ++i)
        AddRow(titles[i].record.GetTitle(), 1, int(i), titles[i].record.GetContentLength());
    if (list_)
        invalidateRect(list_, nullptr, true);
    Invalidate();
}

void CWndBooks::Rebuild()
{
    if (list_)
        sendMessage(list_, LVM_DELETEALLITEMS, 0, 0);
    FillList();
    OnSelChanged();
}

bool CWndBooks::GetSelectedTitle(int* index, TitleEntry* entry) const
{
    if (!list_)
        return false;
    const auto row = static_cast<int32_t>(sendMessage(list_, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED));
    if (row < 0)
        return false;
    LVITEM item;
    item.mask = LVIF_PARAM;
    item.iItem = row;
    if (!sendMessage(list_, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item)))
        return false;
    const int at = static_cast<int>(item.lParam);
    // Turns away an index the store no longer has: with three titles -1 to 2 pass and 3 fails. The
    // reader row passes with entry left untouched.
    if (at >= 0 && size_t(at) >= store_.Titles().size())
        return false;
    *index = at;
    if (at >= 0 && entry)
        *entry = store_.Titles()[size_t(at)];
    return true;
}

bool CWndBooks::IsLinkReady() const
{
    return frame_.Link().IsReady();
}

void CWndBooks::OnSend()
{
    if (!IsLinkReady())
        return;
    int index = 0;
    TitleEntry entry;
    if (!GetSelectedTitle(&index, &entry))
        return;
    if (index == READER_ROW) {
        SendReaderTitles();
        return;
    }
    HWND frame = frame_.GetSafeHwnd();
    // An answer other than 1 leaves the status line, the progress bar and the send button as they
    // were.
    if (frame_.Link().SendTitle(entry, frame, nullptr, frame) != 1)
        return;
    // The bar counts blocks, not bytes; the division leaves a partial last block out of the range.
    frame_.StatusBar().InitProgress(0, int(entry.record.GetContentLength() / TITLE_BLOCK));
    frame_.StatusBar().SetProgress(1);
    SetStatus(texts::SENDING);
    frame_.EnableSend(false);
}

// Looks up the reader program's full path in the machine's registry and starts it with the send
// argument. The number in the message tells which lookup failed: 2 for the key, 3 for the value in
// it.
void CWndBooks::SendReaderTitles()
{
    HWND owner = frame_.GetSafeHwnd();
    RegistryKey machine(RegistryHive::LocalMachine);
    RegistryKey key(RegistryHive::LocalMachine);
    if (machine.openKey(READER_KEY, key) != 0) {
        messageBox(owner, "No Key 2", MANAGER_CAPTION, MB_OK);
        return;
    }
    const auto path = key.queryString("PCReaderFullName");
    if (!path) {
        messageBox(owner, "No Key 3", MANAGER_CAPTION, MB_OK);
        return;
    }
    // The reader gets its argument as one argument, never through a shell.
    Process reader = startProcess(*path, {READER_SEND_ARGUMENT});
    if (!reader.valid()) {
        messageBox(owner, "Shell Fail", MANAGER_CAPTION, MB_OK);
        messageBox(owner, path->c_str(), MANAGER_CAPTION, MB_OK);
    }
}

void CWndBooks::OnAdd()
{
    char file[1024] = {};
    OPENFILENAME ofn;
    ofn.hwndOwner = m_hWnd;
    ofn.lpstrFilter = kAddFilter;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.Flags = OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    getOpenFileName(&ofn);
    // The store's paths are in the system's form.
    const std::string path = ansiToOsText(file);
    // Any picked path is offered here, whatever its extension; when the callback is unset or
    // answers false, the file goes on to the .qvb test below.
    if (sendPrcToReader && !path.empty() && sendPrcToReader(path))
        return;
    std::string extension = FileExtension(path);
    // Lower case makes "QVB" count as "qvb"; the lambda takes unsigned char because tolower is
    // undefined for most negative values.
    std::transform(extension.begin(), extension.end(), extension.begin(),
        [](unsigned char c) { return char(std::tolower(c)); });
    if (extension != "qvb")
        return;
    store_.AddFile(path);
    Rebuild();
}

void CWndBooks::OnDelete()
{
    int index = 0;
    // The reader row stands for no store entry, and its -1 would turn into a huge index in the
    // cast below.
    if (!GetSelectedTitle(&index, nullptr) || index == READER_ROW)
        return;
    if (messageBox(frame_.GetSafeHwnd(), kAskDelete, MANAGER_CAPTION, MB_OKCANCEL) != IDOK)
        return;
    store_.DeleteTitle(size_t(index));
    Rebuild();
}

void CWndBooks::OnRefresh()
{
    store_.Refresh();
    Rebuild();
}

void CWndBooks::OnSelChanged()
{
    int index = 0;
    TitleEntry entry;
    if (!GetSelectedTitle(&index, &entry))
        return;
    selection_.SetText(index == READER_ROW ? std::string(READER_ROW_TEXT) : entry.record.GetTitle());
}

void CWndBooks::OnListKeyDown(int key)
{
    if (key == VK_DELETE)
        OnDelete();
    else if (key == VK_RETURN)
        OnSend();
}

const char* CWndBooks::ToolTipText(HWND tool)
{
    const int id = tool ? getDlgCtrlID(tool) : 0;
    switch (id) {
    case SEND_BUTTON_ID: return "Send the selected title to your QUILLOX Expansion Card";
    case ADD_BUTTON_ID: return "Add a title to the QUILLOX Desktop Manager";
    case REFRESH_BUTTON_ID: return "Refresh the list of titles";
    case DELETE_BUTTON_ID: return "Delete a title from your computer";
    case STATUS_LINE_ID:
        // Kept in a member because the returned pointer is read after this method ends; the next
        // request for this tip replaces it.
        tipBuffer_ = status_.Message();
        return tipBuffer_.c_str();
    default: return nullptr;
    }
}

int CWndBooks::OnCreate()
{
    const HWND self = m_hWnd;
    add_.LoadBitmaps(144, 143);
    delete_.LoadBitmaps(148, 150);
    refresh_.LoadBitmaps(146, 145);
    // A -1 from here becomes the answer to WM_CREATE, which makes the creation of the tab fail.
    if (!add_.Create(RECT{30, 30, 62, 62}, self, ADD_BUTTON_ID) ||
        !delete_.Create(RECT{72, 30, 104, 62}, self, DELETE_BUTTON_ID) ||
        !refresh_.Create(RECT{114, 30, 146, 62}, self, REFRESH_BUTTON_ID))
        return -1;
    statusCaption_.Create(self, "Handheld device status:", RECT{30, 67, 440, 87}, rgb(255, 255, 255), 16, false);
    status_.Create(RECT{30, 87, 440, 107}, self, STATUS_LINE_ID);
    status_.SetText(texts::NOT_FOUND);
    send_.LoadBitmaps(179, 179, 0, 179);
    send_.Create(RECT{382, 180, 440, 238}, self, SEND_BUTTON_ID);
    send_.EnableWindow(false);
    selectionCaption_.Create(self, "Title currently selected:", RECT{30, 180, 377, 200}, rgb(255, 255, 255), 16, false);
    selection_.Create(self, kNotSelected, RECT{30, 200, 377, 220}, rgb(255, 255, 255), 16, true);
    list_ = createWindowEx(0, WC_LISTVIEW, "", WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_SINGLESEL |
        LVS_SHOWSELALWAYS, 30, 240, 410, 370 - kCaptionHeight - 240, self, TITLE_LIST_ID, nullptr, nullptr);
    if (!list_)
        return -1;
    // The owner is entered before the procedure is swapped, since listProc needs it to find the
    // tab. The former procedure is kept to be called for everything not handled here.
    listOwners()[list_] = this;
    listBase_ = reinterpret_cast<WNDPROC>(setWindowLongPtr(list_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&listProc)));
    const int width = 410;
    // Integer arithmetic gives 344 and 49 of the 410 pixels; the third column has no width and
    // stays out of sight.
    struct Column {
        const char* text;
        int cx;
    } columns[3] = {{"Title Name", width * 84 / 100}, {"Size", width * 12 / 100}, {"", 0}};
    for (int i = 0; i < 3; ++i) {
        std::string text = columns[i].text;
        LVCOLUMN column;
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.cx = columns[i].cx;
        column.pszText = text.data();
        column.iSubItem = i;
        sendMessage(list_, LVM_INSERTCOLUMN, WPARAM(i), reinterpret_cast<LPARAM>(&column));
    }
    if (auto strip = LoadBitmap(kImagesBitmap)) {
        images_ = imageListFromBitmap(*strip, kImageWidth, rgb(255, 0, 255));
        sendMessage(list_, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images_));
    }
    // The store is read first, as both the rows and the directory passed on below come from it.
    store_.Refresh();
    FillList();
    CKX7Registry().SetContentsDirectory(store_.StorePath());
    // Tool tips for the tab's children, their texts asked for when shown.
    toolTips_ = CreateToolTips(self, {send_.GetSafeHwnd(), add_.GetSafeHwnd(), refresh_.GetSafeHwnd(),
                                         delete_.GetSafeHwnd(), status_.GetSafeHwnd()});
    // An erase that comes before this finds no picture and paints just the white and the bands.
    background_ = LoadBitmap(kBackgroundBitmap);
    whiteBrush_ = createBrushHandle(rgb(255, 255, 255));
    return 0;
}

LRESULT CWndBooks::listProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto it = listOwners().find(hwnd);
    if (it == listOwners().end())
        return defWindowProc(hwnd, message, wParam, lParam);
    CWndBooks* self = it->second;
    const WNDPROC base = self->listBase_;
    switch (message) {
    case WM_LBUTTONDOWN:
        if (!g_firstClickSeen) {
            g_firstClickSeen = true;
            self->OnSelChanged();
        }
        break;
    case WM_LBUTTONDBLCLK: {
        // The list handles the click first, so the selection is up to date when OnSend reads it.
        const LRESULT result = callWindowProc(base, hwnd, message, wParam, lParam);
        self->OnListKeyDown(VK_RETURN);
        return result;
    }
    case WM_KEYDOWN:
        if (wParam == VK_DELETE || wParam == VK_RETURN) {
            self->OnListKeyDown(int(wParam));
            return 0;
        }
        break;
    case WM_NCDESTROY:
        // From here on the handle is unknown to listProc; base was copied earlier, so the last
        // message still reaches the list's own procedure.
        listOwners().erase(hwnd);
        return callWindowProc(base, hwnd, message, wParam, lParam);
    default:
        break;
    }
    return callWindowProc(base, hwnd, message, wParam, lParam);
}

LRESULT CWndBooks::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        if (CWnd::WindowProc(message, wParam, lParam) == -1)
            return -1;
        return OnCreate();
    case WM_ERASEBKGND:
        EraseTabBackground(m_hWnd, background_, TAB_BAND_HEIGHT);
        return 1;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
        return reinterpret_cast<LRESULT>(whiteBrush_);
    case WM_COMMAND:
        // The low word is the control id; the notification code in the high word is not looked at.
        switch (wParam & 0xFFFF) {
        case SEND_BUTTON_ID: OnSend(); return 0;
        case ADD_BUTTON_ID: OnAdd(); return 0;
        case REFRESH_BUTTON_ID: OnRefresh(); return 0;
        case DELETE_BUTTON_ID: OnDelete(); return 0;
        default: break;
        }
        break;
    case WM_NOTIFY: {
        auto* hdr = reinterpret_cast<NMHDR*>(lParam);
        if (!hdr)
            break;
        // idFrom holds the tool's window handle here, since CreateToolTips registers tools by
        // handle; for the list below it is a control id.
        if (hdr->code == TTN_NEEDTEXT) {
            if (AnswerToolTip(lParam, ToolTipText(reinterpret_cast<HWND>(hdr->idFrom))))
                return 0;
            break;
        }
        if (hdr->idFrom == TITLE_LIST_ID && hdr->code == LVN_ITEMCHANGED) {
            const auto* change = reinterpret_cast<const NMLISTVIEW*>(lParam);
            // A move of the selection reports both the row that loses it and the row that gains
            // it; just the latter updates the label.
            if (change->uNewState & LVIS_SELECTED)
                OnSelChanged();
            return 0;
        }
        break;
    }
    case WM_DESTROY:
        if (images_) {
            imageListDestroy(images_);
            images_ = nullptr;
        }
        if (whiteBrush_) {
            deleteBrushHandle(whiteBrush_);
            whiteBrush_ = nullptr;
        }
        break;
    default:
        break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

} // namespace desktop
