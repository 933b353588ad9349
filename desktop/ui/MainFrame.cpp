/*
 * Ties the device link to the manager's window: it lays out the strip, pages and status bar, and
 * turns link messages and handed-over files into changes on them. Link codes arrive as
 * WM_LINK_STATUS, go to the session first and then set the status text, the send button, the
 * progress bar and the boxes. Files come in by WM_COPYDATA and are either added to the store or
 * sent to the card. A send disables the button, and a later info reading with normal power enables
 * it again. info_ holds the last card info copied from the link.
 */
#include "desktop/ui/MainFrame.h"

#include "desktop/DesktopConfigKey.h"
#include "devicelink/kx7.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/controls/ControlTypes.h"
#include "platform/controls/MessageBox.h"
#include "platform/system/FileFind.h"
#include "platform/system/Files.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace desktop {

using namespace platform;

namespace {

constexpr size_t kModelAt = 8;
constexpr size_t kCardTitleAt = 53;
constexpr size_t kFieldChars = 31;
constexpr size_t kModelChars = 8;

std::string field(const uint8_t* info, size_t at)
{
    const char* text = reinterpret_cast<const char*>(info + at);
    // The text ends at a zero byte or after 31 characters, so a field that fills its space without
    // a zero is not read past.
    return std::string(text, strnlen(text, kFieldChars));
}

} // namespace

std::string FileExtension(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "a.b/c" has no extension, while "a/b.qvb"
    // gives "qvb".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return path.substr(dot + 1);
}

// Returns the first reason that stands against a send, or null when there is none. The order
// counts: without a card the later questions mean little, so that one is asked first.
const char* LinkRefusal(const CComThread& link)
{
    if (!link.IsCardPresent())
        return texts::NOT_FOUND;
    if (link.IsInfoPending())
        return texts::SEARCHING;
    if (link.IsBusy())
        return texts::BUSY;
    if (link.PowerState() != POWER_NORMAL)
        return texts::LOW_POWER;
    return nullptr;
}

void DeleteTitleLists(const std::string& folder)
{
    FileFinder finder;
    FindData found;
    std::vector<std::string> lists;
    // The names are gathered first and deleted after the search is closed, so the deletions do not
    // disturb the listing. Folders and links are left alone.
    for (bool more = finder.first(PathArg::native(joinPath(folder, "*.lst")), found); more; more = finder.next(found))
        if (!(found.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
            lists.push_back(found.osName);
    finder.close();
    for (const std::string& name : lists)
        deleteFile(PathArg::native(joinPath(folder, name)));
}

std::string CardModel(const uint8_t* info)
{
    return field(info, kModelAt);
}

std::string CardTitle(const uint8_t* info)
{
    return field(info, kCardTitleAt);
}

// Finds the store title whose file name begins with the first word of the card's title. "Big-Title
// One" becomes "bigtitle one" with d = 8, so a file "bigtitle.qvb" matches and its title is shown.
// Only the card's side is put in lower case; the file name is compared as it stands. The first
// match in the list wins.
std::string CardContentText(const std::string& cardTitle, const std::vector<TitleEntry>& titles)
{
    if (cardTitle.empty())
        return texts::BLANK;
    std::string t;
    for (char c : cardTitle)
        if (c != '-')
            t += c;
    // The part before the first blank is what a file name starts with; a
    // title without a blank compares whole, and one that starts with a blank
    // matches nothing (no file name starts with nothing in particular).
    const size_t blank = t.find(' ');
    const size_t d = blank == std::string::npos ? t.size() : blank;
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (d > 0)
        for (const TitleEntry& entry : titles) {
            const std::string name = entry.record.GetFileName();
            if (name.size() >= d && name.compare(0, d, t, 0, d) == 0)
                return std::string(texts::CONTAINS) + entry.record.GetTitle();
        }
    if (t.find("inkvale reader") != std::string::npos)
        return std::string(texts::CONTAINS) + texts::READER_TITLE;
    // A title found nowhere is shown in its changed form: "My-Book 2" appears as "mybook 2".
    return std::string(texts::CONTAINS) + t;
}

CMainFrame::CMainFrame(CComThread& link) : link_(link), books_(*this), dataBank_(*this) {}

CMainFrame::~CMainFrame()
{
    // Done here rather than left to the base class, so that WM_DESTROY still reaches this class's
    // WindowProc while the pages and bars exist.
    DestroyWindow();
}

bool CMainFrame::CreateFrame(int x, int y)
{
    const uint32_t style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    RECT r{0, 0, FRAME_SIZE, FRAME_SIZE};
    r.left += x;
    r.top += y;
    r.right += x;
    r.bottom += y;
    return Create(MANAGER_CAPTION, style, r, nullptr, 0);
}

CWnd& CMainFrame::TabWindow(int index)
{
    switch (index) {
    case 1: return web_;
    case 2: return dataBank_;
    case 3: return help_;
    // Any other index leads to the books page, so the reference returned is valid for every value.
    default: return books_;
    }
}

int CMainFrame::OnCreate()
{
    // The status bar and the strip come before the pages because the pages fill what these leave:
    // in a client area 460 high, a 40 high strip and a 20 high bar leave 40 to 440. A -1 from any
    // step makes the window's creation fail.
    if (!statusBar_.Create(m_hWnd))
        return -1;
    CKX7Registry registry;
    statusBar_.Setup();
    if (!tabs_.Create(m_hWnd))
        return -1;
    RECT tabArea = GetClientRect();
    tabArea.top = tabs_.StripRect().bottom;
    tabArea.bottom -= statusBar_.Height();
    // All pages are created now and only the first is visible, as the strip starts on tab 0; later
    // tab changes just hide and show them.
    for (int i = 0; i < TAB_COUNT; ++i)
        if (!TabWindow(i).Create("", i == 0 ? uint32_t(WS_VISIBLE) : 0u, tabArea, m_hWnd, 0))
            return -1;
    // Last, because the link reports to this window and the handlers use the pages and the bar.
    link_.Ping(m_hWnd);
    return 0;
}

void CMainFrame::OnTabNotify()
{
    // The strip has already moved its selection, so current_ is the only record of the page to
    // hide and must be used before it is overwritten.
    TabWindow(current_).ShowWindow(SW_HIDE);
    current_ = tabs_.GetCurSel();
    TabWindow(current_).ShowWindow(SW_SHOW);
}

void CMainFrame::EnableSend(bool on)
{
    books_.SendButton().EnableWindow(on);
}

void CMainFrame::Box(const char* text, unsigned icon)
{
    messageBox(m_hWnd, text, MANAGER_CAPTION, MB_OK | icon);
}

void CMainFrame::ShowCardInfo()
{
    // The field may hold up to 31 characters, but only the first 8 are stored as the model.
    CKX7Registry().SetModel(CardModel(info_).substr(0, kModelChars));
    const std::string title = CardTitle(info_);
    books_.SetStatus(title);
    books_.SetStatus(CardContentText(title, books_.Store().Titles()));
}

void CMainFrame::OnLinkStatus(WPARAM wParam, LPARAM lParam)
{
    using namespace devicelink;
    // The code is the high word of wParam: 0x00050000 gives 5.
    const int code = int((wParam >> 16) & 0xFFFF);
    // Code 5 is read against the power the card had before it: the session
    // marks the power low on it.
    const int powerBefore = link_.PowerState();
    link_.OnStatus(code);
    // Only these two codes refresh the copy. ShowCardInfo reads info_, so on LINK_POWER_OK it
    // shows what the last of them brought.
    if (code == LINK_INFO_READY || code == LINK_INFO_NO_CA_ACK)
        std::memcpy(info_, link_.Info(), sizeof info_);
    const HWND self = m_hWnd;
    switch (code) {
    case LINK_INFO_REQUEST:
        books_.SetStatus(texts::GETTING_INFO);
        link_.RequestInfo(self, nullptr);
        break;
    case LINK_DEVICE_PRESENT:
        books_.SetStatus(texts::FOUND);
        link_.StartInfoThread(self);
        // Sending stays off until the info reading started here has reported.
        EnableSend(false);
        break;
    case LINK_DEVICE_GONE:
        books_.SetStatus(texts::NOT_FOUND);
        EnableSend(false);
        break;
    case LINK_INFO_READY:
        if (link_.PowerState() == POWER_NORMAL) {
            ShowCardInfo();
            EnableSend(true);
        } else {
            EnableSend(false);
            books_.SetStatus(texts::LOW_POWER);
        }
        break;
    case LINK_INFO_NO_CA_ACK:
        EnableSend(false);
        if (powerBefore == POWER_NORMAL)
            ShowCardInfo();
        else
            books_.SetStatus(texts::LOW_POWER);
        break;
    case LINK_INFO_FAILED:
        // A failed reading is tried again for as long as the card is present; once it is gone the
        // retries end.
        if (link_.IsCardPresent())
            link_.StartInfoThread(self);
        break;
    case LINK_DOWNLOAD_DONE:
    case LINK_DOWNLOAD_FAILED:
        statusBar_.EndProgress();
        books_.SetStatus(texts::GETTING_INFO);
        // The card may hold something else now, so its info is read anew. This starts before the
        // box, which keeps this method waiting until the user answers it. Sending is not enabled
        // here; LINK_INFO_READY does that.
        link_.StartInfoThread(self);
        if (code == LINK_DOWNLOAD_DONE)
            Box(texts::WRITTEN, MB_ICONINFORMATION);
        else
            Box(texts::NOT_WRITTEN, MB_ICONERROR);
        break;
    case LINK_BACKUP_DONE:
        // No new info reading follows a backup or restore, so the button is enabled directly.
        EnableSend(true);
        dataBank_.ShowBackupDate();
        dataBank_.StopProgress();
        Box(texts::BACKED_UP, MB_ICONINFORMATION);
        break;
    case LINK_BACKUP_FAILED:
    case LINK_RESTORE_DONE:
    case LINK_RESTORE_FAILED:
        EnableSend(true);
        dataBank_.StopProgress();
        Box(code == LINK_BACKUP_FAILED ? texts::BACKUP_FAILED
                : code == LINK_RESTORE_DONE ? texts::RESTORED
                                            : texts::RESTORE_FAILED,
            code == LINK_RESTORE_DONE ? MB_ICONINFORMATION : MB_ICONERROR);
        break;
    case LINK_ERASE_DONE:
        Box(texts::ERASED, MB_ICONINFORMATION);
        link_.StartInfoThread(self);
        break;
    case LINK_ERASE_FAILED:
        Box(texts::NOT_ERASED, MB_ICONERROR);
        link_.StartInfoThread(self);
        break;
    case LINK_PROGRESS:
        // Progress is shown on the status bar only for a download. The high word of lParam is
        // raised by one, so a value of 9 sets the bar to 10.
        if (link_.IsDownloadRunning())
            statusBar_.SetProgress(int((lParam >> 16) & 0xFFFF) + 1);
        break;
    case LINK_NO_PORT:
        books_.SetStatus(texts::NO_PORT);
        break;
    case LINK_POWER_OK:
        EnableSend(true);
        ShowCardInfo();
        break;
    case LINK_POWER_LOW:
        books_.SetStatus(texts::LOW_POWER);
        EnableSend(false);
        break;
    default:
        break;
    }
}

// Handles a path passed in by another process. A path the callback takes goes no further, one
// without the marker can only add to the store, and one with it is a bundle to split and send.
// Every way out returns the base class's answer, so the sender does not learn the outcome from
// this code.
LRESULT CMainFrame::OnCopyData(WPARAM wParam, LPARAM lParam)
{
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    // Only a path that ends inside the bytes sent is read.
    if (!data || !data->lpData || data->cbData == 0)
        return CWnd::WindowProc(WM_COPYDATA, wParam, lParam);
    const char* bytes = static_cast<const char*>(data->lpData);
    const void* end = std::memchr(bytes, 0, data->cbData);
    if (!end)
        return CWnd::WindowProc(WM_COPYDATA, wParam, lParam);
    // Copied because the sender's bytes are valid only while this message is being handled.
    const std::string path(bytes, static_cast<const char*>(end));
    if (books_.sendPrcToReader && books_.sendPrcToReader(path))
        return CWnd::WindowProc(WM_COPYDATA, wParam, lParam);
    if (path.find(HANDOFF_MARKER) == std::string::npos) {
        // Only title files go into the store, whatever else is handed over.
        std::string ext = FileExtension(path);
        // In lower case, so that "A.QVB" is taken as well.
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (ext == "qvb") {
            books_.Store().AddFile(path);
            // The list is refreshed after the file is added, so that it can show it, and then the
            // window is brought to the front.
            books_.OnRefresh();
            setForegroundWindow(m_hWnd);
            setActiveWindow(m_hWnd);
            setFocus(m_hWnd);
        }
        return CWnd::WindowProc(WM_COPYDATA, wParam, lParam);
    }
    // Splits a bundle into title files of the store; the list shown stays.
    // A corrupted hand-off is said there and not sent.
    const bool whole = CQvbFile().ImportFile(path);
    // Each refusal is said once: the link's state here, a title too big,
    // corrupted or unreadable by SendReaderTitle itself.
    const char* refusal = whole ? LinkRefusal(link_) : nullptr;
    // A length of 0 means no send was started, either because it was not tried or because the call
    // refused it.
    const uint32_t length = whole && !refusal ? link_.SendReaderTitle(path, m_hWnd, nullptr, m_hWnd) : 0;
    DeleteTitleLists(books_.Store().StorePath());
    // The bundle is deleted whether or not it was sent, so another try needs a new hand-off.
    deleteFile(PathArg::native(path));
    if (length > 0) {
        // The bar counts whole blocks: a length of two and a half blocks gives an upper end of 2.
        statusBar_.InitProgress(0, int(length / TITLE_BLOCK));
        books_.SetStatus(texts::SENDING);
        EnableSend(false);
    } else if (refusal) {
        // Reached only when the link's state stopped the send. For a corrupted bundle refusal is
        // null and no second box appears.
        Box(refusal, MB_OK);
    }
    return CWnd::WindowProc(WM_COPYDATA, wParam, lParam);
}

LRESULT CMainFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        if (CWnd::WindowProc(message, wParam, lParam) == -1)
            return -1;
        return OnCreate();
    case WM_COPYDATA:
        return OnCopyData(wParam, lParam);
    case WM_NOTIFY: {
        const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
        // Both the control and the code are checked, so notifications from other children go on to
        // the base class.
        if (hdr && hdr->idFrom == TAB_STRIP_ID && hdr->code == TAB_CLICK_CODE) {
            OnTabNotify();
            return 0;
        }
        break;
    }
    case devicelink::WM_LINK_STATUS:
        OnLinkStatus(wParam, lParam);
        return 0;
    case WM_DESTROY:
        // With the flag set, closing the frame ends the message loop; without it the loop runs on
        // after the window is gone.
        if (quitOnDestroy)
            postQuitMessage(0);
        break;
    default:
        break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

} // namespace desktop
